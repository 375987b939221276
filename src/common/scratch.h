#ifndef KORVEL_COMMON_SCRATCH_H
#define KORVEL_COMMON_SCRATCH_H

#include <cstddef>
#include <memory>

namespace korvel {

// A working buffer of n bytes: on the stack when it is small, as most ciphertexts are, on the
// heap otherwise. Not zero-filled: every user writes before it reads.
class Scratch {
 public:
  explicit Scratch(std::size_t n) {
    if (n > sizeof local_) {
      heap_.reset(new unsigned char[n]);
      p_ = heap_.get();
    }
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  unsigned char* data() { return p_; }

 private:
  unsigned char local_[512];
  std::unique_ptr<unsigned char[]> heap_;
  unsigned char* p_ = local_;
};

}  // namespace korvel

#endif
