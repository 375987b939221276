// SPDX-License-Identifier: Apache-2.0
#include "stream_pipeline.h"

#include <string.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#include "cleanup.h"

namespace korvelsec {

namespace {

// What a worker's OpenSSL calls left below its frames, blocks of plaintext among it: glibc
// keeps an ended thread's stack for the next thread it starts, unwiped.
__attribute__((noinline)) void wipe_stack_below() {
  // The array covers the stack just under the caller's frame, where the calls made by work() had
  // their own frames. Inlining would put it inside the caller's frame instead, and explicit_bzero
  // is a wipe the optimizer may not drop although nothing reads the array afterwards.
  unsigned char below[64 * 1024];
  explicit_bzero(below, sizeof below);
}

// The batches live in a ring of slots: the reader fills them in the stream's order and the
// writer empties them in that order, so batch n is always in slot n % slots.
class Pipeline {
 public:
  Pipeline(const PipelineSteps& steps, std::size_t slots, std::size_t in_bytes,
           std::size_t out_bytes)
      : steps_(steps), slots_(slots) {
    for (Slot& slot : slots_) {
      slot.batch.in.resize(in_bytes);
      slot.batch.out.resize(out_bytes);
    }
  }

  // Setting stop_ under the mutex keeps a thread that has just tested its condition from missing
  // the wake-up. The notification frees threads waiting on changed_, and stop_reading frees a
  // reader blocked on its input, so both must precede the joins. This runs after a normal finish
  // too, and the threads use the members until they are joined.
  ~Pipeline() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (steps_.stop_reading) steps_.stop_reading();
    for (std::thread& thread : threads_) thread.join();
  }

  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  void start(std::vector<KorvelSecurity::StreamSegmentCipher>& ciphers) {
    // The block must exist before the first thread is created, since a new thread copies its
    // creator's signal mask.
    const SignalBlock block;  // inherited by the threads
    threads_.emplace_back([this] { read_all(); });
    for (KorvelSecurity::StreamSegmentCipher& cipher : ciphers)
      threads_.emplace_back([this, &cipher] {
        work(cipher);
        wipe_stack_below();
      });
  }

  void write_all() {
    for (std::uint64_t sequence = 0;; ++sequence) {
      Slot& slot = slot_of(sequence);
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // The second condition ends the loop: with batch 4 final, end_ is 5, and waiting for
        // sequence 5 returns at once with its slot not done.
        changed_.wait(lock, [&] { return slot.state == State::kDone || sequence >= end_; });
        if (slot.state != State::kDone) return;
      }
      // No lock is needed here: once a slot is kDone, neither the reader nor a worker touches it
      // until this thread sets it to kFree.
      if (slot.error) std::rethrow_exception(slot.error);
      steps_.write(slot.batch);
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        slot.state = State::kFree;
      }
      changed_.notify_all();
    }
  }

 private:
  enum class State { kFree, kReady, kDone };
  struct Slot {
    SegmentBatch batch;
    State state = State::kFree;
    std::exception_ptr error;
  };

  // With 4 ciphers there are 6 slots, so batch 7 uses slot 1 and can be read only after batch 1
  // was written and its slot freed.
  Slot& slot_of(std::uint64_t sequence) { return slots_[sequence % slots_.size()]; }

  void read_all() {
    for (std::uint64_t sequence = 0;; ++sequence) {
      Slot& slot = slot_of(sequence);
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return slot.state == State::kFree || stop_; });
        if (stop_) return;
      }
      std::exception_ptr error;
      try {
        steps_.read(slot.batch);
      } catch (...) {
        error = std::current_exception();
      }
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        // A failed read skips the workers and goes straight to kDone, so the writer meets the
        // error in its turn, after the earlier batches.
        if (error) {
          slot.error = error;
          slot.state = State::kDone;
        } else {
          slot.state = State::kReady;
          ready_.push_back(sequence);
        }
        // Set in the same locked section as the state, so that no thread sees the last batch
        // without also seeing where the stream ends.
        if (error || slot.batch.final) end_ = sequence + 1;
      }
      changed_.notify_all();
      if (error || slot.batch.final) return;
    }
  }

  void work(KorvelSecurity::StreamSegmentCipher& cipher) {
    for (;;) {
      std::uint64_t sequence = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // Once the final batch is taken, taken_ equals end_ and idle workers leave. After a read
        // error the failed batch is never queued, so taken_ stays below end_ and they wait for
        // stop_.
        changed_.wait(lock, [&] { return !ready_.empty() || stop_ || taken_ >= end_; });
        if (stop_ || ready_.empty()) return;
        sequence = ready_.front();
        ready_.pop_front();
        ++taken_;
      }
      Slot& slot = slot_of(sequence);
      steps_.transform(cipher, slot.batch);
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        slot.state = State::kDone;
      }
      changed_.notify_all();
    }
  }

  const PipelineSteps& steps_;
  std::vector<Slot> slots_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::uint64_t> ready_;  // batches read, waiting for a worker
  std::uint64_t taken_ = 0;          // batches a worker took
  std::uint64_t end_ = std::numeric_limits<std::uint64_t>::max();  // batches, once known
  bool stop_ = false;
};

}  // namespace

void run_pipeline(const PipelineSteps& steps,
                  std::vector<KorvelSecurity::StreamSegmentCipher>& ciphers, std::size_t in_bytes,
                  std::size_t out_bytes) {
  // If start or write_all throws, the destructor still stops and joins the threads already started
  // before the exception reaches the caller.
  Pipeline pipeline(steps, ciphers.size() + 2, in_bytes, out_bytes);
  pipeline.start(ciphers);
  pipeline.write_all();
}

}  // namespace korvelsec
