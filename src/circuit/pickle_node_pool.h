// The allocator of value-tree nodes: small blocks come from slabs in size
// classes with free lists, so a tree of millions of small nodes costs no
// per-node overhead; large blocks come from the heap and grow in place.
// Under the address sanitizer every byte of a slab that is not handed out
// (free blocks, the untouched rest, the tail of a block past its request) is
// poisoned, so use after release and overruns are caught in the real pool.
#pragma once

#include <cstddef>

#include "base/sanitizer.h"

namespace kiosk {

// Blocks up to this size come from the pool, larger ones from the heap.
inline constexpr size_t NODE_POOL_MAX_BLOCK = 256;
inline constexpr size_t NODE_POOL_GRAIN = 16;

class NodePool {
 public:
  // `bytes` is at least 1.
  void* allocate(size_t bytes) {
    if (bytes > NODE_POOL_MAX_BLOCK) return allocate_large(bytes);
    SizeClass& size_class = classes_[class_index(bytes)];
    ++live_;
    void* block;
    if (size_class.free != nullptr) {
      block = size_class.free;
      unpoison_memory(block, sizeof(FreeBlock));
      size_class.free = size_class.free->next;
    } else if (size_class.next != size_class.end) {
      block = size_class.next;
      size_class.next += size_class.block_bytes;
    } else {
      block = refill(size_class);
    }
    unpoison_memory(block, bytes);
    return block;
  }

  // `bytes` is what the block was allocated with.
  void release(void* pointer, size_t bytes) {
    if (bytes > NODE_POOL_MAX_BLOCK) {
      release_large(pointer);
      return;
    }
    SizeClass& size_class = classes_[class_index(bytes)];
    auto* block = static_cast<FreeBlock*>(pointer);
    unpoison_memory(block, sizeof(FreeBlock));
    block->next = size_class.free;
    size_class.free = block;
    poison_memory(block, size_class.block_bytes);
    if (--live_ == 0) release_slabs();
  }

  // Moves a block to a new size; large blocks grow in place where the heap can.
  void* reallocate(void* pointer, size_t old_bytes, size_t new_bytes);

  // Blocks handed out and not yet released.
  size_t live_blocks() const { return live_; }
  // Whether any slab is held; none is once every block went back.
  bool holds_slabs() const { return slabs_ != nullptr; }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  struct Slab {
    Slab* next;
  };
  // Blocks of one size: released ones first, then the untouched rest of the
  // newest slab, so that memory is touched only when it is used.
  struct SizeClass {
    FreeBlock* free = nullptr;
    char* next = nullptr;
    char* end = nullptr;
    size_t block_bytes = 0;
    size_t slab_bytes = 0;
  };
  static constexpr size_t CLASS_COUNT = NODE_POOL_MAX_BLOCK / NODE_POOL_GRAIN;

  static size_t class_index(size_t bytes) { return (bytes - 1) / NODE_POOL_GRAIN; }
  static void* allocate_large(size_t bytes);
  static void release_large(void* pointer);
  void* refill(SizeClass& size_class);
  void release_slabs();

  SizeClass classes_[CLASS_COUNT];
  Slab* slabs_ = nullptr;
  size_t live_ = 0;
};

// The one pool of the process (single-threaded), initialised before any
// code runs.
extern constinit NodePool the_node_pool;

inline NodePool& node_pool() { return the_node_pool; }

}  // namespace kiosk
