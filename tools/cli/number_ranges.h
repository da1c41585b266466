// Lists of numbers as a reader takes them in: runs of consecutive numbers
// joined, a long list cut short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kiosk {

// "3", "3-7", "1, 3-7, 9": ascending numbers with runs joined; after
// `max_runs` runs, ", ..." stands for the rest.
std::string number_ranges(const std::vector<uint64_t>& ascending, size_t max_runs = 20);

}  // namespace kiosk
