#include "base/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

namespace kiosk {
namespace {

constexpr uintptr_t PAGE = 4096;

// Applies `advice` to the whole pages inside [data, data + size).
void advise_whole_pages(void* data, size_t size, int advice) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t begin = (start + PAGE - 1) & ~(PAGE - 1);
  const uintptr_t end = (start + size) & ~(PAGE - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}

}  // namespace

void advise_huge_pages(void* data, size_t size) { advise_whole_pages(data, size, MADV_HUGEPAGE); }

void fault_in(void* data, size_t size) { advise_whole_pages(data, size, MADV_POPULATE_WRITE); }

}  // namespace kiosk
