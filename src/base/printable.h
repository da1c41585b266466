// Which characters an error description shows as they are: letters, marks,
// numbers, punctuation, symbols and the plain space. Every other one is escaped.
#pragma once

#include <span>

namespace kiosk {

// An inclusive range of code points.
struct CodePointRange {
  char32_t first;
  char32_t last;
};

// The printable code points in ascending, disjoint ranges, generated from the
// Unicode general categories by make_printable_ranges.py.
extern const std::span<const CodePointRange> PRINTABLE_RANGES;

// Whether `code_point` is printable: its general category is L*, M*, N*, P*
// or S*, or it is U+0020. Controls, format characters, line and paragraph
// separators, other spaces, surrogates, private use and unassigned code
// points are not.
bool is_printable(char32_t code_point);

}  // namespace kiosk
