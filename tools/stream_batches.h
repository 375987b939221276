// SPDX-License-Identifier: Apache-2.0
// How the stream commands cut their input into batches of segments, and seal or open one.
#ifndef KORVELSEC_STREAM_BATCHES_H
#define KORVELSEC_STREAM_BATCHES_H

#include <KorvelSecurity.h>

#include <cstddef>
#include <cstdint>

#include "stream_pipeline.h"
#include "stream_reader.h"

namespace korvelsec {

// The segments of a batch as the input holds them: plaintext when sealing, ciphertext and
// tag when opening. A batch holds whole segments of about 1 MiB in all, so that 4 KiB
// segments are read and written in large pieces too.
class SegmentShape {
 public:
  SegmentShape(KorvelSecurity::StreamSegment segment, bool sealing);

  KorvelSecurity::StreamSegment segment() const { return segment_; }
  // The input bytes of segment index when it is not the last, and at most when it is.
  std::size_t in_bytes(std::uint64_t index) const;
  // Those of count segments from first, none of them the last.
  std::size_t in_bytes(std::uint64_t first, std::size_t count) const;
  std::size_t per_batch() const { return per_batch_; }
  // The most a batch reads, and makes.
  std::size_t batch_in_bytes() const { return in_bytes(1, per_batch_); }
  std::size_t batch_out_bytes() const;

  // Seals or opens batch.in into batch.out, segment after segment, stopping at the first
  // that fails (one too short to hold a tag fails to open).
  void transform(KorvelSecurity::StreamSegmentCipher& cipher, SegmentBatch& batch) const;

 private:
  KorvelSecurity::StreamSegment segment_;
  bool sealing_;
  std::size_t per_batch_;
};

// A stream's input as it flows, after its header when opening: batch after batch, the one
// that meets the end of the input final. Reading one byte past each whole batch tells a
// full last segment from one that more input follows.
class FlowingBatches {
 public:
  FlowingBatches(StreamReader& reader, const SegmentShape& shape);
  ~FlowingBatches();
  FlowingBatches(const FlowingBatches&) = delete;
  FlowingBatches& operator=(const FlowingBatches&) = delete;

  // Fails with status 1 on a read error, or at a segment past the format's 2^32.
  void read(SegmentBatch& batch);

 private:
  StreamReader& reader_;
  const SegmentShape& shape_;
  std::uint64_t next_ = 0;  // the index of the next batch's first segment
  bool carried_ = false;    // the byte read past the last batch starts the next
  unsigned char carry_ = 0;
};

// The segments of a stored stream that a byte range spans, read at their offsets.
class RangeBatches {
 public:
  RangeBatches(StreamReader& reader, const SegmentShape& shape,
               const KorvelSecurity::StreamRange& range);

  // Fails with status 1 on a read error or a file that shrank.
  void read(SegmentBatch& batch);

 private:
  StreamReader& reader_;
  const SegmentShape& shape_;
  KorvelSecurity::StreamRange range_;
  std::uint64_t next_;  // the index of the next batch's first segment
};

}  // namespace korvelsec

#endif
