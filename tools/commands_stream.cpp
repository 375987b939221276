// SPDX-License-Identifier: Apache-2.0
// korvelsec stream seal|open: Tink's AES-GCM-HKDF streaming format, for input of any size,
// in segments sealed and opened on several threads, and byte ranges of a stored stream.
#include <KorvelSecurity.h>
#include <sched.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "aad_option.h"
#include "command_io.h"
#include "commands.h"
#include "failure.h"
#include "options.h"
#include "stream_batches.h"
#include "stream_pipeline.h"
#include "stream_progress.h"
#include "stream_reader.h"
#include "stream_spool.h"

namespace korvelsec {

namespace {

using KorvelSecurity::kStreamHeaderBytes;
using KorvelSecurity::kStreamKeyBytes;
using KorvelSecurity::StreamSegment;
using KorvelSecurity::StreamSegmentCipher;

// The associated data is HKDF's info, of which OpenSSL 3 takes at most 32 KiB; the library
// fails a longer one only as an OpenSSL failure, so the tool says it first.
constexpr std::size_t kMaxAadBytes = 32768;
// Caps only the default: --threads may ask for more, up to kMaxThreads.
constexpr int kMaxDefaultThreads = 8;
constexpr int kMaxThreads = 64;

// The cores this process may run on (as nproc counts them), at most 8: past that the reads
// and writes, not the sealing, set the pace.
int default_threads() {
  // The affinity call can fail, for one when the kernel's mask is larger than cpu_set_t; the count
  // is then 1. With 32 usable cores the result is 8, with 3 it is 3.
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int count = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  return std::clamp(count, 1, kMaxDefaultThreads);
}

// Positions in the plaintext, not in the stored stream, whose header and tags shift every byte.
struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// "OFFSET:LENGTH", both decimal; nothing for any other text.
std::optional<ByteRange> parse_range(const std::string& text) {
  // Splits at the first colon. "1:2:3" gives the length text "2:3", which the digit test then
  // refuses.
  const auto colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const auto number = [](const std::string& digits) -> std::optional<std::uint64_t> {
    // Nineteen digits reach at most 9999999999999999999, below 2^64 (about 1.8e19), so stoull
    // cannot throw for overflow; leading zeros count towards the 19. The digit test also refuses
    // signs and spaces, which stoull alone would accept.
    if (digits.empty() || digits.size() > 19 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    return std::stoull(digits);
  };
  const auto offset = number(text.substr(0, colon));
  const auto length = number(text.substr(colon + 1));
  if (!offset || !length) return std::nullopt;
  return ByteRange{*offset, *length};
}

// Shared by seal and open; only open registers --range, so the text stays empty for seal. The
// fields are bound to CLI11 by reference, so the object must not move after add_stream_command has
// made it.
struct StreamOptions {
  explicit StreamOptions(CLI::App& command)
      : key(command, "key-hex", std::to_string(2 * kStreamKeyBytes) + "HEX",
            "AES-256 key as " + std::to_string(2 * kStreamKeyBytes) + " hex digits", "key"),
        aad(command, "stream") {}
  SecretOption key;
  AadOption aad;
  std::string segment = "1m";
  int threads = default_threads();
  std::string range;
  std::string input;
  std::string output;

  // The option's check admits only 4k and 1m, so everything but "4k" can stand for 1 MiB here.
  StreamSegment segment_size() const {
    return segment == "4k" ? StreamSegment::k4KiB : StreamSegment::k1MiB;
  }
};

// The associated data, within what the key derivation takes.
std::string aad_of(const StreamOptions& options, const CommandIo& io) {
  // The value is taken with io and the key at hand because input, key and associated data may all
  // want standard input.
  std::string aad = options.aad.value(io, options.key);
  if (aad.size() > kMaxAadBytes)
    fail_operation("the associated data of a stream holds at most " + std::to_string(kMaxAadBytes) +
                   " bytes (" + std::to_string(aad.size()) + " given)");
  return aad;
}

const unsigned char* key_bytes(const SecretString& key) {
  return reinterpret_cast<const unsigned char*>(key.data());
}

// Borrows the bytes without copying: the view must be used up before its buffer is filled again.
std::string_view text_of(const unsigned char* bytes, std::size_t length) {
  return std::string_view(reinterpret_cast<const char*>(bytes), length);
}

// One cipher a worker, each taking up the stream of header. Fails with status 1 on a header
// not of this format.
std::vector<StreamSegmentCipher> ciphers_for(const StreamOptions& options, const SecretString& key,
                                             const std::string& aad, const unsigned char* header) {
  // The length of this vector sets the number of worker threads, as run_batches runs one for each
  // cipher. The ciphers are separate objects so that no two threads share one.
  std::vector<StreamSegmentCipher> ciphers;
  for (int i = 0; i < options.threads; ++i) {
    ciphers.emplace_back(options.segment_size());
    // Resume returns false both for a header it does not accept and for a failed derivation. The
    // first header byte, which holds the header's own length, tells the two apart for the message.
    if (ciphers.back().Resume(key_bytes(key), aad_bytes(aad), aad.size(), header)) continue;
    if (header[0] != kStreamHeaderBytes)
      fail_operation("not a sealed stream: it does not start with the byte 40 of its header");
    fail_operation("the stream's key could not be derived (an OpenSSL failure)");
  }
  return ciphers;
}

// Why the batch's failed segment did not open.
[[noreturn]] void fail_segment(const SegmentBatch& batch) {
  // The order of the tests matters: a cut segment is reported as such wherever it is, and segment
  // 0 comes before the test for the last one, so a stream of a single segment gets the message
  // about the key.
  const std::uint64_t index = batch.failed_at;
  const std::string segment = "segment " + std::to_string(index);
  if (batch.failed_cut)
    fail_operation("the stream is cut short: " + segment + " ends before its 16-byte tag");
  // The first segment is the first use of the derived key, so a wrong key, wrong associated data
  // or wrong segment size shows up here and not further on.
  if (index == 0)
    fail_operation(
        "segment 0 does not check: wrong key or associated data, another --segment size, or "
        "a damaged or truncated stream");
  // first + count is one past the batch's end: with first 8 and count 4, segment 11 is the last.
  // Tink's format marks the final segment in its nonce, so a stream cut exactly between two
  // segments fails here, its new last segment having been sealed as a middle one.
  if (batch.closes_stream && index + 1 == batch.first + batch.count)
    fail_operation(segment + " does not check as the last: the stream is truncated or damaged");
  fail_operation(segment + " does not check: the stream is damaged");
}

// The batches, sealed or opened as shape says on one thread a cipher, each written in the
// stream's order by write.
template <typename Batches>
void run_batches(Batches& batches, const SegmentShape& shape, StreamReader& reader,
                 std::vector<StreamSegmentCipher>& ciphers,
                 std::function<void(const SegmentBatch&)> write) {
  // The steps hold references to this function's arguments, and write to the caller's locals, so
  // none of them may be used after run_pipeline has returned.
  PipelineSteps steps;
  steps.read = [&batches](SegmentBatch& batch) { batches.read(batch); };
  steps.transform = [&shape](StreamSegmentCipher& cipher, SegmentBatch& batch) {
    shape.transform(cipher, batch);
  };
  steps.write = std::move(write);
  steps.stop_reading = [&reader] { reader.stop(); };
  run_pipeline(steps, ciphers, shape.batch_in_bytes(), shape.batch_out_bytes());
}

// Associated data, key and the terminal test are settled before io.open(), so a mistake in the
// options leaves the output alone. Every later failure throws past the commit at the end.
void seal(const StreamOptions& options, const std::string& command) {
  CommandIo io(options.input, options.output, Secrecy::kPublic);
  const std::string aad = aad_of(options, io);
  const SecretString key = options.key.hex_bytes(kStreamKeyBytes, io.input_reader());
  io.refuse_terminal("stream");
  io.open();
  StreamReader reader(options.input);
  unsigned char header[kStreamHeaderBytes];
  // This cipher serves only to make the header. The workers then take up the stream from that
  // header, which gives them all the same derived key; calling Begin in each would start a
  // separate stream every time.
  StreamSegmentCipher starter(options.segment_size());
  if (!starter.Begin(key_bytes(key), aad_bytes(aad), aad.size(), header))
    fail_operation("sealing failed: no random bytes for the header, or an OpenSSL failure");
  std::vector<StreamSegmentCipher> ciphers = ciphers_for(options, key, aad, header);
  // Has to go out before the pipeline starts, as open expects the header in front of segment 0.
  io.write(text_of(header, sizeof header));

  const SegmentShape shape(options.segment_size(), true);
  FlowingBatches batches(reader, shape);
  StreamProgress progress(command, reader.remainder());
  run_batches(batches, shape, reader, ciphers, [&io, &progress](const SegmentBatch& batch) {
    // Tested before the write, so nothing of a failed batch reaches the output; the exception ends
    // the run.
    if (batch.failed)
      fail_operation("sealing failed at segment " + std::to_string(batch.failed_at));
    io.write(text_of(batch.out.data(), batch.out_length));
    progress.advance(batch.in_length);
  });
  io.commit();
}

// Where opened plaintext goes until the commit: the output itself, or a spool when the output
// is a file written in place, which must not hold a part of a stream that may yet fail.
class OpenedSink {
 public:
  // The choice is made once, before any plaintext exists, and holds for the life of the sink. io
  // must outlive it.
  explicit OpenedSink(CommandIo& io) : io_(io) {
    if (io.rewrites_in_place()) spool_.emplace();
  }
  void write(std::string_view data) {
    if (spool_)
      spool_->write(data);
    else
      io_.write(data);
  }
  // With a spool, this is the first moment plaintext reaches the output, so it may be called only
  // after run_batches has returned without throwing. An opening that fails never gets here.
  void commit() {
    if (spool_) spool_->replay(io_);
    io_.commit();
  }

 private:
  CommandIo& io_;
  std::optional<PrivateSpool> spool_;
};

// The writer of opened batches: the plaintext of the segments that checked, then the
// failure of the first that did not.
void write_opened(OpenedSink& sink, const SegmentBatch& batch, std::string_view plaintext) {
  // The order is deliberate: on standard output the plaintext that checked is passed on before
  // fail_segment throws, while a file is never committed after the throw.
  sink.write(plaintext);
  if (batch.failed) fail_segment(batch);
}

// Opens the whole stream from front to back, so it works on pipes too. Plaintext goes through the
// sink, and commit is reached only if every batch was written without a failure.
void open_flowing(const StreamOptions& options, const std::string& command) {
  CommandIo io(options.input, options.output, Secrecy::kSecret);
  const std::string aad = aad_of(options, io);
  const SecretString key = options.key.hex_bytes(kStreamKeyBytes, io.input_reader());
  OpenedSink sink(io);
  StreamReader reader(options.input);
  unsigned char header[kStreamHeaderBytes];
  // A count below 40 means that the input ended inside the header, since read otherwise fills the
  // buffer.
  const std::size_t got = reader.read(header, sizeof header);
  if (got < sizeof header)
    fail_operation("not a sealed stream: " + std::to_string(got) +
                   " bytes, fewer than its 40-byte header and a segment's tag");
  std::vector<StreamSegmentCipher> ciphers = ciphers_for(options, key, aad, header);

  const SegmentShape shape(options.segment_size(), false);
  FlowingBatches batches(reader, shape);
  // Asked after the header has been read, so that it covers the segments alone, which is what the
  // in_length of the batches adds up to. It holds nothing when the size is not known, as for a
  // pipe.
  std::optional<std::uint64_t> total = reader.remainder();
  StreamProgress progress(command, total);
  run_batches(batches, shape, reader, ciphers, [&sink, &progress](const SegmentBatch& batch) {
    write_opened(sink, batch, text_of(batch.out.data(), batch.out_length));
    progress.advance(batch.in_length);
  });
  sink.commit();
}

// Needs the stream's length before anything else, because the length decides which segments exist
// and which one is last. Only the header and the segments the range spans are read.
void open_range(const StreamOptions& options, const ByteRange& wanted) {
  CommandIo io(options.input, options.output, Secrecy::kSecret);
  const std::string aad = aad_of(options, io);
  const SecretString key = options.key.hex_bytes(kStreamKeyBytes, io.input_reader());
  OpenedSink sink(io);
  StreamReader reader(options.input, StreamReader::Access::kAtOffsets);
  if (!reader.remainder())
    fail_operation(reader.label() +
                   ": --range reads a stored stream by seeking, and this is no regular file "
                   "(open a pipe whole, without --range)");
  const KorvelSecurity::StreamRange range = KorvelSecurity::StreamRangeOf(
      *reader.remainder(), wanted.offset, wanted.length, options.segment_size());
  if (!range.valid)
    fail_operation(reader.label() + ": not a sealed stream of " + options.segment +
                   " segments (no stream has its length)");
  unsigned char header[kStreamHeaderBytes];
  // The length was found valid just above, so a short read here means that the file has changed
  // since.
  if (reader.read_at(0, header, sizeof header) != sizeof header)
    fail_operation(reader.label() + ": the stream shrank while being read");
  std::vector<StreamSegmentCipher> ciphers = ciphers_for(options, key, aad, header);
  // There is no segment to open, but the header has been through ciphers_for and the commit still
  // produces the empty output.
  if (range.length == 0) {
    sink.commit();
    return;
  }

  const SegmentShape shape(options.segment_size(), false);
  RangeBatches batches(reader, shape, range);
  // Relies on batches being written in stream order: it grows by each batch's whole plaintext, not
  // by the part that was kept.
  std::uint64_t at = 0;  // where the batch's plaintext starts, from the first segment's
  run_batches(batches, shape, reader, ciphers, [&sink, &range, &at](const SegmentBatch& batch) {
    // Clamping both ends to the batch leaves the overlap. Take skip 10, length 50 and two batches
    // of 40 bytes: the first writes 10 to 40, the second 40 to 60, which makes 30 + 20 = 50 bytes.
    // A batch outside the range gives from == to, an empty write.
    const std::uint64_t from = std::clamp(range.skip, at, at + batch.out_length);
    const std::uint64_t to = std::clamp(range.skip + range.length, at, at + batch.out_length);
    write_opened(sink, batch,
                 text_of(batch.out.data() + (from - at), static_cast<std::size_t>(to - from)));
    at += batch.out_length;
  });
  sink.commit();
}

// Without --range the text is empty and the whole stream is opened.
void open(const StreamOptions& options, const std::string& command) {
  if (options.range.empty()) return open_flowing(options, command);
  const std::optional<ByteRange> range = parse_range(options.range);
  open_range(options, *range);  // checked when parsed
}

// Registers what seal and open have in common. The new options come back through the reference so
// that the caller can add options of its own and capture the pointer in its callback, which keeps
// the bound fields alive.
CLI::App* add_stream_command(CLI::App& parent, const std::string& name, const std::string& about,
                             std::shared_ptr<StreamOptions>& options) {
  CLI::App* command = parent.add_subcommand(name, about);
  options = std::make_shared<StreamOptions>(*command);
  command
      ->add_option("--segment", options->segment,
                   "Segment size: 4k or 1m (the default); a stream opens with the size it was "
                   "sealed with")
      ->type_name("SIZE")
      ->check(one_of({"4k", "1m"}));
  command
      ->add_option("--threads", options->threads,
                   "Seal or open segments on N threads (default: the cores, at most " +
                       std::to_string(kMaxDefaultThreads) + "; here " +
                       std::to_string(default_threads()) + ")")
      ->type_name("N")
      ->check(whole_number_in(1, kMaxThreads));
  add_input_argument(*command, options->input);
  add_output_option(*command, options->output);
  return command;
}

}  // namespace

void add_stream_command(CLI::App& app) {
  CLI::App* stream = app.add_subcommand(
      "stream",
      "Streams: any size, from files or pipes, in segments (Tink's AES-GCM-HKDF streaming "
      "format)");
  require_subcommand(*stream);
  stream->footer(
      "Make a key with: korvelsec key new --hex -o key.hex. A stream is a 40-byte header and "
      "segments of 4 KiB or 1 MiB, each sealed "
      "with AES-256-GCM under a key derived for that stream, so memory stays at a few "
      "segments a thread whatever the size. open writes -o FILE only once every segment "
      "checked; to standard output the plaintext flows as segments check, and the exit "
      "status is 1 when a later segment fails or the stream is cut short: act on it only "
      "after the status is 0. Java, Go, Python and C++ programs using Tink's streaming AEAD "
      "(AES256_GCM_HKDF_1MB or _4KB) read these streams, and these commands theirs.");

  // Empty until add_stream_command fills it. Since C++17 the expression before ->callback is
  // evaluated before the call's arguments, so the lambda copies the filled pointer.
  std::shared_ptr<StreamOptions> seal_options;
  add_stream_command(*stream, "seal", "Bytes of any size, from a file or a pipe, to a stream",
                     seal_options)
      ->callback([seal_options] { seal(*seal_options, "korvelsec stream seal"); });

  std::shared_ptr<StreamOptions> open_options;
  CLI::App* open_command = add_stream_command(
      *stream, "open",
      "A stream to its bytes, segment by segment as each checks; written readable by the "
      "owner alone",
      open_options);
  open_command
      ->add_option("--range", open_options->range,
                   "Only the LENGTH bytes of plaintext from OFFSET (decimal), of a stored stream "
                   "(a file, read by seeking): only the segments they span are read")
      ->type_name("OFFSET:LENGTH")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // For CLI11 an empty string means that the value is valid. This check is also what
            // allows open() to dereference the result of parse_range without testing it.
            return parse_range(text) ? "" : "expected OFFSET:LENGTH, two decimal numbers";
          },
          ""));
  open_command->callback([open_options] { open(*open_options, "korvelsec stream open"); });
}

}  // namespace korvelsec
