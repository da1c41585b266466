// Counting a text's pieces in test output: how often a part occurs.
#pragma once

#include <cstddef>
#include <string_view>

namespace kiosk::testing {

// Occurrences of `part` (not empty) in `text`, overlapping ones included.
inline size_t occurrences(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace kiosk::testing
