// SPDX-License-Identifier: Apache-2.0
// The stream commands' pipeline with stand-in steps: batches reach the writer in the
// stream's order however the workers finish, a failure arrives after the batches before it,
// and a failing writer stops a reader that waits on its input.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "failure.h"
#include "stream_pipeline.h"

namespace korvelsec {
namespace {

using KorvelSecurity::StreamSegmentCipher;

constexpr std::uint64_t kBatches = 60;

std::vector<StreamSegmentCipher> ciphers(std::size_t count) {
  std::vector<StreamSegmentCipher> made;
  for (std::size_t i = 0; i < count; ++i) made.emplace_back();
  return made;
}

// Reads batches 0 to kBatches - 1, the last final; throws instead at fail_at.
PipelineSteps counting_steps(std::vector<std::uint64_t>& written, std::uint64_t fail_at) {
  PipelineSteps steps;
  auto next = std::make_shared<std::uint64_t>(0);
  steps.read = [next, fail_at](SegmentBatch& batch) {
    if (*next == fail_at) fail_operation("read failed at " + std::to_string(fail_at));
    batch.first = (*next)++;
    batch.count = 1;
    batch.final = batch.first + 1 == kBatches;
    batch.in[0] = static_cast<unsigned char>(batch.first);
    batch.in_length = 1;
  };
  // Workers that take a random while, so later batches often finish first.
  steps.transform = [](StreamSegmentCipher&, SegmentBatch& batch) {
    thread_local std::minstd_rand random(std::random_device{}());
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
    batch.out[0] = static_cast<unsigned char>(batch.in[0] + 1);
    batch.out_length = 1;
  };
  steps.write = [&written](const SegmentBatch& batch) {
    EXPECT_EQ(batch.out[0], static_cast<unsigned char>(batch.first + 1));
    written.push_back(batch.first);
  };
  return steps;
}

TEST(StreamPipeline, WritesInTheStreamsOrderOnAnyNumberOfWorkers) {
  for (const std::size_t workers : {1u, 3u, 8u}) {
    SCOPED_TRACE(workers);
    std::vector<std::uint64_t> written;
    auto pool = ciphers(workers);
    run_pipeline(counting_steps(written, kBatches), pool, 1, 1);
    ASSERT_EQ(written.size(), kBatches);
    for (std::uint64_t i = 0; i < kBatches; ++i) EXPECT_EQ(written[i], i);
  }
}

TEST(StreamPipeline, AReadFailureArrivesAfterTheBatchesBeforeIt) {
  for (const std::size_t workers : {1u, 8u}) {
    SCOPED_TRACE(workers);
    std::vector<std::uint64_t> written;
    auto pool = ciphers(workers);
    try {
      run_pipeline(counting_steps(written, 17), pool, 1, 1);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_STREQ(failure.what(), "read failed at 17");
    }
    ASSERT_EQ(written.size(), 17u);
    for (std::uint64_t i = 0; i < 17; ++i) EXPECT_EQ(written[i], i);
  }
}

// A reader whose input never comes after its third batch, until stop_reading: a failing
// writer must not leave the command waiting for it.
TEST(StreamPipeline, AFailingWriterStopsAWaitingReader) {
  std::mutex mutex;
  std::condition_variable woken;
  bool stopped = false;
  std::uint64_t next = 0;
  PipelineSteps steps;
  steps.read = [&](SegmentBatch& batch) {
    if (next == 3) {
      std::unique_lock<std::mutex> lock(mutex);
      woken.wait(lock, [&] { return stopped; });
      fail_operation("stopped");
    }
    batch.first = next++;
    batch.count = 1;
    batch.in_length = 0;
  };
  steps.transform = [](StreamSegmentCipher&, SegmentBatch& batch) { batch.out_length = 0; };
  steps.write = [](const SegmentBatch& batch) {
    if (batch.first == 1) fail_operation("write failed");
  };
  steps.stop_reading = [&] {
    const std::lock_guard<std::mutex> lock(mutex);
    stopped = true;
    woken.notify_all();
  };
  auto pool = ciphers(2);
  try {
    run_pipeline(steps, pool, 1, 1);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "write failed");
  }
  EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace korvelsec
