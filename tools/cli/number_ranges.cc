#include "cli/number_ranges.h"

namespace kiosk {

std::string number_ranges(const std::vector<uint64_t>& ascending, size_t max_runs) {
  std::string out;
  size_t runs = 0;
  for (size_t i = 0; i < ascending.size();) {
    if (runs++ == max_runs) return out + ", ...";
    size_t end = i + 1;
    while (end < ascending.size() && ascending[end] == ascending[end - 1] + 1) ++end;
    if (!out.empty()) out += ", ";
    out += std::to_string(ascending[i]);
    if (end - i > 1) {
      out += '-';
      out += std::to_string(ascending[end - 1]);
    }
    i = end;
  }
  return out;
}

}  // namespace kiosk
