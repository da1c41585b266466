// Exhausted memory: every global allocation function reports a request it
// cannot serve on one line of stderr, naming its size, and aborts. The report
// bypasses the fatal stop and allocates nothing. Large blocks come on whole
// huge pages, faulted in at once.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/huge_pages.h"

namespace {

// Takes the size the caller asked for, so a zero-byte request would be reported as 0. As it never
// returns, the allocators can hand on their pointer without another check.
[[noreturn]] void out_of_memory(std::size_t size) noexcept {
  static constexpr char PREFIX[] = "kiosk: out of memory: failed to allocate ";
  static constexpr char SUFFIX[] = " bytes\n";
  // 24 digits are ample, since a 64-bit size has at most 20. Each sizeof also counts a terminating
  // zero that is not copied.
  char line[sizeof PREFIX + 24 + sizeof SUFFIX];
  char digits[24];
  size_t digit_count = 0;
  // The digits come out lowest first and are copied backwards below: 1536 is stored as 6, 3, 5, 1.
  // Testing at the end gives size 0 its one digit.
  do {
    digits[digit_count++] = static_cast<char>('0' + size % 10);
    size /= 10;
  } while (size != 0);
  size_t length = sizeof PREFIX - 1;
  std::memcpy(line, PREFIX, length);
  while (digit_count > 0) line[length++] = digits[--digit_count];
  std::memcpy(line + length, SUFFIX, sizeof SUFFIX - 1);
  length += sizeof SUFFIX - 1;
  if (::write(STDERR_FILENO, line, length) < 0) {
    // Nothing more can be said.
  }
  // Abort runs no destructors or exit handlers, which might allocate again.
  std::abort();
}

// Large blocks come on whole huge pages, faulted in at once.
void* allocate(std::size_t size) noexcept {
  // A null block is not yet exhaustion: the request falls through to malloc.
  if (size >= kiosk::HUGE_PAGE_WORTHY) {
    if (void* block = kiosk::map_huge_block(size)) return block;
  }
  // malloc(0) may return null, which would pass for exhausted memory, so an empty request takes
  // one byte.
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) out_of_memory(size);
  return memory;
}

// Every operator delete ends here, so the pointer alone must tell where the block came from: what
// unmap_huge_block does not claim goes to free.
void release(void* memory) noexcept {
  if (!kiosk::unmap_huge_block(memory)) std::free(memory);
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) noexcept {
  // posix_memalign refuses alignments below the size of a pointer, so on a 64-bit system 4 becomes
  // 8.
  std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
  void* memory = nullptr;
  // Failure is told by the return value, not by a null pointer.
  if (::posix_memalign(&memory, align, size == 0 ? 1 : size) != 0) out_of_memory(size);
  return memory;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow forms abort as well, so their callers never see null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
// Aligned requests skip the huge pages, whatever their size.
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate_aligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, alignment);
}

void operator delete(void* memory) noexcept { release(memory); }
void operator delete[](void* memory) noexcept { release(memory); }
void operator delete(void* memory, std::size_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { release(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { release(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { release(memory); }
// The aligned forms can share release because posix_memalign blocks are returned with free.
void operator delete(void* memory, std::align_val_t) noexcept { release(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { release(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { release(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  release(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  release(memory);
}
