#include "base/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

namespace kiosk {
namespace {

// The live blocks: few, since each is at least HUGE_PAGE_WORTHY bytes.
struct Block {
  uintptr_t start = 0;  // 0: a free slot
  size_t length = 0;
};
constexpr size_t MAX_BLOCKS = 256;
Block blocks[MAX_BLOCKS];
std::mutex blocks_mutex;

bool remember(uintptr_t start, size_t length) {
  std::lock_guard<std::mutex> lock(blocks_mutex);
  for (Block& block : blocks) {
    if (block.start == 0) {
      block = {start, length};
      return true;
    }
  }
  return false;
}

// The length of the block at `start`, which is then forgotten; 0 for none.
size_t forget(uintptr_t start) {
  std::lock_guard<std::mutex> lock(blocks_mutex);
  for (Block& block : blocks) {
    if (block.start == start) {
      block.start = 0;
      return block.length;
    }
  }
  return 0;
}

}  // namespace

void* map_huge_block(size_t size) {
  const size_t length = (size + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  if (length < size || length + HUGE_PAGE < length) return nullptr;
  // Room for a huge page's start anywhere in the first huge page; the rest
  // is given back at once.
  void* mapped = ::mmap(nullptr, length + HUGE_PAGE, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto first = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t start = (first + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  if (start > first) ::munmap(mapped, start - first);
  const uintptr_t tail = first + length + HUGE_PAGE - (start + length);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(start + length), tail);
  auto* block = reinterpret_cast<void*>(start);
  if (!remember(start, length)) {
    ::munmap(block, length);
    return nullptr;
  }
  // Both are hints: refused, the pages come small and as they are touched.
  ::madvise(block, length, MADV_HUGEPAGE);
  ::madvise(block, length, MADV_POPULATE_WRITE);
  return block;
}

bool unmap_huge_block(void* data) {
  const auto start = reinterpret_cast<uintptr_t>(data);
  if (start == 0 || start % HUGE_PAGE != 0) return false;
  const size_t length = forget(start);
  if (length == 0) return false;
  ::munmap(data, length);
  return true;
}

}  // namespace kiosk
