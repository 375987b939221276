// SPDX-License-Identifier: Apache-2.0
#include "stream_batches.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "failure.h"

namespace korvelsec {

using KorvelSecurity::kStreamMaxSegments;
using KorvelSecurity::kStreamTagBytes;
using KorvelSecurity::StreamSegmentBytes;
using KorvelSecurity::StreamSegmentOffset;
using KorvelSecurity::StreamSegmentPlainBytes;

namespace {

constexpr std::size_t kBatchBytes = 1 << 20;

}  // namespace

// A batch holds at least one segment, even where a single one is larger than kBatchBytes and the
// division gives 0.
SegmentShape::SegmentShape(KorvelSecurity::StreamSegment segment, bool sealing)
    : segment_(segment),
      sealing_(sealing),
      per_batch_(std::max<std::size_t>(1, kBatchBytes / StreamSegmentBytes(segment))) {}

std::size_t SegmentShape::in_bytes(std::uint64_t index) const {
  return StreamSegmentPlainBytes(segment_, index) + (sealing_ ? 0 : kStreamTagBytes);
}

// Counts every segment as a full one, then takes off what segment 0 lacks: three segments from 0
// give in_bytes(0) + 2 * in_bytes(1). From 0 the count must be at least 1, or the subtraction
// could wrap.
std::size_t SegmentShape::in_bytes(std::uint64_t first, std::size_t count) const {
  return count * in_bytes(1) - (first == 0 ? in_bytes(1) - in_bytes(0) : 0);
}

// Opening takes a tag off each segment, so room for the input is enough; sealing adds one tag per
// segment.
std::size_t SegmentShape::batch_out_bytes() const {
  return batch_in_bytes() + (sealing_ ? per_batch_ * kStreamTagBytes : 0);
}

// Stops at the first segment that fails: out_length then covers just the segments before it, and
// failed_at is an index in the whole stream, not in the batch.
void SegmentShape::transform(KorvelSecurity::StreamSegmentCipher& cipher,
                             SegmentBatch& batch) const {
  std::size_t in_at = 0;
  std::size_t out_at = 0;
  batch.failed = false;
  batch.failed_cut = false;
  for (std::size_t i = 0; i < batch.count; ++i) {
    const std::uint64_t index = batch.first + i;
    const bool last = i + 1 == batch.count;
    // The last segment takes whatever is left, since it may be shorter than a full one.
    const std::size_t length = last ? batch.in_length - in_at : in_bytes(index);
    const bool closes = last && batch.closes_stream;
    bool ok;
    if (sealing_) {
      ok = cipher.SealSegment(index, closes, batch.in.data() + in_at, length,
                              batch.out.data() + out_at);
      out_at += ok ? length + kStreamTagBytes : 0;
    } else {
      // The length is tested first, so a piece too short to hold a tag never reaches
      // OpenSegment(); failed_cut tells that case from a segment that was refused.
      ok = length >= kStreamTagBytes && cipher.OpenSegment(index, closes, batch.in.data() + in_at,
                                                           length, batch.out.data() + out_at);
      out_at += ok ? length - kStreamTagBytes : 0;
    }
    if (!ok) {
      batch.failed = true;
      batch.failed_at = index;
      batch.failed_cut = !sealing_ && length < kStreamTagBytes;
      break;
    }
    in_at += length;
  }
  batch.out_length = out_at;
}

FlowingBatches::FlowingBatches(StreamReader& reader, const SegmentShape& shape)
    : reader_(reader), shape_(shape) {}

// When sealing, the carried byte is plaintext.
FlowingBatches::~FlowingBatches() { OPENSSL_cleanse(&carry_, sizeof carry_); }

void FlowingBatches::read(SegmentBatch& batch) {
  const std::size_t want = shape_.in_bytes(next_, shape_.per_batch());
  std::size_t got = 0;
  if (carried_) batch.in[got++] = carry_;
  got += reader_.read(batch.in.data() + got, want - got);
  // The closing segment is processed differently from the others, so one byte past a full batch is
  // read to learn whether the stream goes on. That byte becomes the first of the next batch.
  carried_ = got == want && reader_.read(&carry_, 1) == 1;
  batch.first = next_;
  batch.in_length = got;
  batch.final = !carried_;
  batch.closes_stream = batch.final;
  batch.count = 0;
  // A partly filled segment at the end counts as a whole one.
  for (std::size_t covered = 0; covered < got; ++batch.count)
    covered += shape_.in_bytes(next_ + batch.count);
  batch.count = std::max<std::size_t>(batch.count, 1);  // an empty last segment
  next_ += batch.count;
  // Exactly 2^32 segments pass if nothing follows them; a carried byte would need one more.
  if (next_ > kStreamMaxSegments || (carried_ && next_ == kStreamMaxSegments))
    fail_operation(reader_.label() + ": too large, a stream holds at most 2^32 segments");
}

RangeBatches::RangeBatches(StreamReader& reader, const SegmentShape& shape,
                           const KorvelSecurity::StreamRange& range)
    : reader_(reader), shape_(shape), range_(range), next_(range.first_segment) {}

// Not to be called again once final was set, as no segments of the range are left.
void RangeBatches::read(SegmentBatch& batch) {
  const std::uint64_t end = range_.first_segment + range_.segment_count;
  const auto count =
      static_cast<std::size_t>(std::min<std::uint64_t>(shape_.per_batch(), end - next_));
  const std::uint64_t from = StreamSegmentOffset(shape_.segment(), next_);
  // The last batch ends where the range's bytes end, because its last segment may be short; other
  // batches end where the next segment starts.
  const std::uint64_t to = next_ + count == end
                               ? range_.cipher_offset + range_.cipher_bytes
                               : StreamSegmentOffset(shape_.segment(), next_ + count);
  const auto want = static_cast<std::size_t>(to - from);
  batch.first = next_;
  batch.count = count;
  batch.final = next_ + count == end;
  // A range may stop before the stream does; its last segment must then be opened as an ordinary
  // one, not as the closing one.
  batch.closes_stream = batch.final && range_.ends_stream;
  batch.in_length = reader_.read_at(from, batch.in.data(), want);
  if (batch.in_length != want)
    fail_operation(reader_.label() + ": the stream shrank while being read");
  next_ += count;
}

}  // namespace korvelsec
