// Each function adds one command, with its subcommands and their actions, to the tool.
#ifndef KORVELSEC_COMMANDS_H
#define KORVELSEC_COMMANDS_H

#include <CLI/CLI.hpp>

namespace korvelsec {

void addBase64Command(CLI::App& app);    // commands_base64.cpp
void addAes128Command(CLI::App& app);    // commands_aes128.cpp
void addAes256Command(CLI::App& app);    // commands_aes256.cpp
void addDigestCommand(CLI::App& app);    // commands_digest.cpp
void addHmacCommand(CLI::App& app);      // commands_digest.cpp
void addRandcodeCommand(CLI::App& app);  // commands_randcode.cpp
void addQrCommand(CLI::App& app);        // commands_qr.cpp

}  // namespace korvelsec

#endif
