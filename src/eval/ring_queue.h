// A first-in first-out queue of ids over a fixed ring buffer: a work queue
// whose length has a known bound costs a few instructions a step.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kiosk {

class RingQueue {
 public:
  // Room for `max_size` ids at once. The buffer is left uninitialised, so
  // only the part that the queue reaches is ever touched.
  explicit RingQueue(size_t max_size)
      : mask_(std::bit_ceil(max_size + 1) - 1), ids_(new uint32_t[mask_ + 1]) {}

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Requires size() < max_size.
  void push_back(uint32_t id) { push_back_if(id, true); }

  // Appends `id` when `keep`; without a branch, for callers whose `keep`
  // is a coin toss. Requires size() < max_size.
  void push_back_if(uint32_t id, bool keep) {
    assert(size_ <= mask_);  // a free slot: the capacity exceeds max_size
    ids_[(head_ + size_) & mask_] = id;
    size_ += keep;
  }

  // Requires !empty().
  uint32_t pop_front() {
    assert(size_ > 0);
    const uint32_t id = ids_[head_];
    head_ = (head_ + 1) & mask_;
    --size_;
    return id;
  }

 private:
  size_t mask_;  // the capacity, a power of two, less one
  std::unique_ptr<uint32_t[]> ids_;
  size_t head_ = 0;
  size_t size_ = 0;
};

}  // namespace kiosk
