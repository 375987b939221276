// Reading the data a command works on, and writing its result.
#ifndef KORVELSEC_IO_H
#define KORVELSEC_IO_H

#include <string>
#include <string_view>

namespace korvelsec {

// True for the names that stand for standard input or output: "" and "-".
bool isStandardStream(const std::string& path);

// All bytes of the file at path, or of standard input. Fails with status 1 when the file
// cannot be read or holds more bytes than the library's int counts can describe.
std::string readInput(const std::string& path);

// Writes data to standard output, or replaces the file at path: the bytes go to a temporary
// file in the same directory, which is renamed over path only once complete, so a failure
// never leaves a partial or truncated file behind. Fails with status 1.
void writeOutput(const std::string& path, std::string_view data);

// The text without one final line break (LF or CR LF): editors, `echo` and the tool's own text
// results end with one that is not part of the key, token or Base64 text before it.
std::string withoutFinalLineBreak(std::string text);

// A binary result as the user asked for it: the raw bytes, or hex text ending in a newline.
std::string binaryOutput(const std::string& bytes, bool asHex);

// The library's byte-input convention: a pointer to unsigned bytes and an int count.
const unsigned char* bytesOf(std::string_view data);
int countOf(std::string_view data);

}  // namespace korvelsec

#endif
