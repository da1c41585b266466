#include "base/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace kiosk {

void advise_huge_pages(void* data, size_t size) {
  constexpr uintptr_t PAGE = 4096;
  const uintptr_t start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t begin = (start + PAGE - 1) & ~(PAGE - 1);
  const uintptr_t end = (start + size) & ~(PAGE - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace kiosk
