// Fresh memory in bulk: large blocks on whole huge pages, faulted in at once.
// On virtual machines the first touch of each small page costs microseconds.
#pragma once

#include <cstddef>

namespace kiosk {

// A huge page, and the alignment that lets a block start on one.
inline constexpr size_t HUGE_PAGE = size_t{2} << 20;

// Blocks at least this large are worth whole huge pages, faulted in at once:
// loading a circuit of a hundred thousand gates touches megabytes once, and
// a trap for each small page first touched costs more than the room wasted.
inline constexpr size_t HUGE_PAGE_WORTHY = size_t{256} << 10;

// A block of `size` bytes that starts on a huge page and is a mapping of its
// own, whole huge pages long, hinted to huge pages and faulted in (zeroed).
// nullptr when the address space has no room for it (or its bookkeeping is
// full): the caller then allocates as usual.
void* map_huge_block(size_t size);

// Unmaps `data` and answers true when map_huge_block made it; otherwise
// leaves it alone and answers false.
bool unmap_huge_block(void* data);

}  // namespace kiosk
