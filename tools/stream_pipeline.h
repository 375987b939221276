// SPDX-License-Identifier: Apache-2.0
// The stream commands' pipeline: a reader thread, worker threads that seal or open batches
// of segments, and the calling thread writing the batches in order, with a fixed number of
// batches in flight.
#ifndef KORVELSEC_STREAM_PIPELINE_H
#define KORVELSEC_STREAM_PIPELINE_H

#include <KorvelSecurity.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "secret.h"

namespace korvelsec {

// Plaintext passes through these buffers: they are wiped when released.
using StreamBytes = std::vector<unsigned char, WipingAllocator<unsigned char>>;

// A run of consecutive segments of one stream, as read and as sealed or opened.
struct SegmentBatch {
  std::uint64_t first = 0;     // the index of its first segment
  std::size_t count = 0;       // its segments, at least 1
  bool final = false;          // no batch follows it
  bool closes_stream = false;  // its last segment is the stream's last
  StreamBytes in;              // sized once; in_length bytes of it read
  std::size_t in_length = 0;
  StreamBytes out;  // sized once; out_length bytes of it made
  std::size_t out_length = 0;
  bool failed = false;          // a segment failed: out holds those before it
  std::uint64_t failed_at = 0;  // that segment's index
  bool failed_cut = false;      // it was too short to hold its tag
};

struct PipelineSteps {
  // On the reader thread: fills the next batch (first, count, final, closes_stream,
  // in_length and in); the pipeline asks for no batch after a final one. May throw: the
  // failure reaches the caller once the batches before it are written.
  std::function<void(SegmentBatch&)> read;
  // On a worker: seals or opens the batch's in into its out with that worker's cipher,
  // setting out_length, failed and failed_at.
  std::function<void(KorvelSecurity::StreamSegmentCipher&, SegmentBatch&)> transform;
  // On the calling thread, batch after batch in the stream's order. May throw, which stops
  // the pipeline.
  std::function<void(const SegmentBatch&)> write;
  // From any thread, when the pipeline stops early: makes a read blocked on its input give
  // up (a pipe whose writer waits for something), so the reader can be joined. May be empty.
  std::function<void()> stop_reading;
};

// Runs the steps until the final batch is written, one worker a cipher (each begun on the
// stream already), with a batch in flight a worker and two more (one being read, one being
// written), each batch's buffers of in_bytes and out_bytes. When read or write
// fails, the threads are stopped and joined and the failure is rethrown. The threads are
// started with the cleanup signals blocked, so those reach the calling thread alone.
void run_pipeline(const PipelineSteps& steps,
                  std::vector<KorvelSecurity::StreamSegmentCipher>& ciphers, std::size_t in_bytes,
                  std::size_t out_bytes);

}  // namespace korvelsec

#endif
