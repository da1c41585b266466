// Fresh memory in bulk: a hint that a large block be backed by huge pages,
// and the fault-in of a whole block at once. On virtual machines the first
// touch of each small page costs microseconds.
#pragma once

#include <cstddef>

namespace kiosk {

// A huge page, and the alignment that lets a block start on one.
inline constexpr size_t HUGE_PAGE = size_t{2} << 20;

// Blocks at least this large are worth whole huge pages, faulted in at once:
// loading a circuit of a hundred thousand gates touches megabytes once, and
// a trap for each small page first touched costs more than the room wasted.
inline constexpr size_t HUGE_PAGE_WORTHY = size_t{256} << 10;

// Asks the kernel to back the whole pages inside [data, data + size) with
// huge pages where it can. Only a hint: nothing changes when it is refused.
void advise_huge_pages(void* data, size_t size);

// Makes the whole pages inside [data, data + size) present and writable in
// one request, as if each had been written. Where the kernel cannot, nothing
// changes: the pages are faulted in as they are touched.
void fault_in(void* data, size_t size);

}  // namespace kiosk
