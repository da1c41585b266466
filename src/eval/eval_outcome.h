// The result of one evaluation as a value: the output's value, or the
// message of the fault that ends the program.
#pragma once

#include <string>
#include <utility>

namespace kiosk {

struct EvalOutcome {
  bool value = false;
  std::string fault;  // empty when the evaluation answered `value`

  static EvalOutcome answer(bool v) { return EvalOutcome{v, {}}; }
  static EvalOutcome faulted(std::string message) { return EvalOutcome{false, std::move(message)}; }

  bool answered() const { return fault.empty(); }
  bool operator==(const EvalOutcome&) const = default;
};

}  // namespace kiosk
