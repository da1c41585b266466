// A hint that a large block of memory be backed by huge pages. On virtual
// machines the first touch of each small page costs microseconds.
#pragma once

#include <cstddef>

namespace kiosk {

// Blocks at least this large are worth the hint: loading a circuit of a
// million gates touches tens of megabytes once, page by page.
inline constexpr size_t HUGE_PAGE_WORTHY = size_t{4} << 20;

// Asks the kernel to back the whole pages inside [data, data + size) with
// huge pages where it can. Only a hint: nothing changes when it is refused.
void advise_huge_pages(void* data, size_t size);

}  // namespace kiosk
