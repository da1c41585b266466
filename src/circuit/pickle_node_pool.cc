#include "circuit/pickle_node_pool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

namespace kiosk {
namespace {

constexpr size_t FIRST_SLAB_BYTES = 4096;
constexpr size_t LARGEST_SLAB_BYTES = size_t{1} << 20;

// The global allocation function reports exhausted memory like every other
// failed request; a block it hands out instead is used as it is.
void* after_failed_heap_request(size_t bytes) { return ::operator new(bytes); }

}  // namespace

constinit NodePool the_node_pool;

// Large blocks are plain heap blocks, so that they can grow in place; a node
// never holds anything that minds being moved bitwise.
void* NodePool::allocate_large(size_t bytes) {
  void* pointer = std::malloc(bytes);
  return pointer != nullptr ? pointer : after_failed_heap_request(bytes);
}

void NodePool::release_large(void* pointer) { std::free(pointer); }

void* NodePool::reallocate(void* pointer, size_t old_bytes, size_t new_bytes) {
  if (old_bytes > NODE_POOL_MAX_BLOCK && new_bytes > NODE_POOL_MAX_BLOCK) {
    if (void* grown = std::realloc(pointer, new_bytes)) return grown;
  }
  void* moved = allocate(new_bytes);
  std::memcpy(moved, pointer, std::min(old_bytes, new_bytes));
  release(pointer, old_bytes);
  return moved;
}

// A new slab for one size class; slabs grow with use so that small trees
// stay small and large ones need few slabs.
void* NodePool::refill(SizeClass& size_class) {
  size_class.block_bytes = static_cast<size_t>(&size_class - classes_ + 1) * NODE_POOL_GRAIN;
  size_class.slab_bytes = size_class.slab_bytes == 0
                              ? FIRST_SLAB_BYTES
                              : std::min(size_class.slab_bytes * 2, LARGEST_SLAB_BYTES);
  auto* slab = static_cast<Slab*>(allocate_large(size_class.slab_bytes));
  slab->next = slabs_;
  slabs_ = slab;
  char* first = reinterpret_cast<char*>(slab) + NODE_POOL_GRAIN;
  size_t count = (size_class.slab_bytes - NODE_POOL_GRAIN) / size_class.block_bytes;
  size_class.next = first + size_class.block_bytes;
  size_class.end = first + count * size_class.block_bytes;
  poison_memory(first, size_class.slab_bytes - NODE_POOL_GRAIN);
  return first;
}

// With no live block left the slabs go back to the heap, so a tree that
// was read and released leaves nothing behind.
void NodePool::release_slabs() {
  while (slabs_ != nullptr) {
    Slab* next = slabs_->next;
    release_large(slabs_);
    slabs_ = next;
  }
  std::fill(std::begin(classes_), std::end(classes_), SizeClass{});
}

}  // namespace kiosk
