/*
 * Builds the fault texts that carry numbers, written in decimal; the fixed texts are constants in
 * the header.
 */
#include "eval/eval_faults.h"

namespace kiosk {

std::string index_out_of_bounds_message(uint64_t length, uint64_t index) {
  return "index out of bounds: the len is " + std::to_string(length) + " but the index is " +
         std::to_string(index);
}

std::string no_such_gate_message(uint64_t node) {
  return "Hang on, there's no gate " + std::to_string(node);
}

}  // namespace kiosk
