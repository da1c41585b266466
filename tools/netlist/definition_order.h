// Definitions that read one another in any order (the gates of a netlist
// file), visited so that each comes after everything it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kiosk {

// Calls emit(k) once for every definition k from 0 to count - 1, after
// emit(j) for every definition j that k reads, with an explicit stack: a
// chain of a million definitions needs no deep recursion. reads(k, visit)
// calls visit(j) for each definition j that k reads. When k reads itself,
// directly or through others, cycle(k, j) is called with j the definition on
// the loop that k reads; it must not return (it throws). O(count + reads).
template <typename Reads, typename Emit, typename Cycle>
void in_definition_order(size_t count, Reads reads, Emit emit, Cycle cycle) {
  enum State : uint8_t { NEW, OPEN, DONE };
  std::vector<State> state(count, NEW);
  std::vector<size_t> stack;
  for (size_t root = 0; root < count; ++root) {
    stack.push_back(root);
    while (!stack.empty()) {
      const size_t k = stack.back();
      if (state[k] == DONE) {
        stack.pop_back();
        continue;
      }
      state[k] = OPEN;
      bool waiting = false;
      reads(k, [&](size_t j) {
        if (state[j] == DONE) return;
        if (state[j] == OPEN) cycle(k, j);
        stack.push_back(j);
        waiting = true;
      });
      if (waiting) continue;
      emit(k);
      state[k] = DONE;
      stack.pop_back();
    }
  }
}

}  // namespace kiosk
