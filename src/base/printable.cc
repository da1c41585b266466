#include "base/printable.h"

#include <algorithm>

namespace kiosk {

bool is_printable(char32_t code_point) {
  if (code_point < 0x80) return code_point >= 0x20 && code_point < 0x7f;
  // The first range that ends at or after the code point holds it, if any does.
  auto range = std::lower_bound(PRINTABLE_RANGES.begin(), PRINTABLE_RANGES.end(), code_point,
                                [](const CodePointRange& r, char32_t c) { return r.last < c; });
  return range != PRINTABLE_RANGES.end() && range->first <= code_point;
}

}  // namespace kiosk
