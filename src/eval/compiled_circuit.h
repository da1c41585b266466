// A circuit compiled for repeated evaluation: the replayed order of
// evaluation cut down to the gates the output depends on, run as a straight
// line over a flat array of values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "circuit/circuit.h"
#include "eval/eval_outcome.h"

namespace kiosk {

class CompiledCircuit {
 public:
  // Requires fits_replay(master) (replay.h). Never fails: a faulty circuit
  // compiles to its fault, which every evaluation answers.
  static CompiledCircuit compile(const Circuit& master);

  // Value slots: 0 to 63 the PIN's bits, then the constant true (NOT x is
  // x XOR true), then one slot per step.
  static constexpr uint32_t TRUE_SLOT = 64;
  static constexpr uint32_t FIRST_STEP_SLOT = 65;
  static constexpr uint32_t XOR_FLAG = uint32_t{1} << 31;

  struct Step {
    uint32_t first;
    uint32_t second_and_op;  // second slot, with XOR_FLAG for XOR (and NOT)
  };

  // Runs `steps`, held elsewhere and never copied: they must outlive the
  // object, each must read only slots below its own, and `output_slot` is
  // a step's (compile() makes it one).
  static CompiledCircuit borrowing(std::span<const Step> steps, uint32_t output_slot);
  // Every evaluation ends with `fault`, which must not be empty.
  static CompiledCircuit faulted(std::string fault);

  std::span<const Step> steps() const {
    return borrowed_ ? *borrowed_ : std::span<const Step>(steps_);
  }
  uint32_t output_slot() const { return output_slot_; }

  // What evaluating `pin` on a fresh copy of the master answers. Writes to a
  // scratch array held by the object, so an evaluation changes the object.
  EvalOutcome evaluate(uint64_t pin);

  // The message every evaluation ends with; empty when they answer.
  const std::string& fault() const { return fault_; }

  // Bit j of the result is the answer for pins[j]. Requires an empty fault().
  uint64_t evaluate_batch(std::span<const uint64_t, 64> pins);

  // Gates left to evaluate per attempt.
  size_t step_count() const { return steps().size(); }

 private:
  std::string fault_;
  std::vector<Step> steps_;
  std::optional<std::span<const Step>> borrowed_;  // steps held elsewhere
  uint32_t output_slot_ = 0;
  std::vector<uint8_t> values_;  // scratch of evaluate()
  std::vector<uint64_t> lanes_;  // scratch of evaluate_batch()
};

}  // namespace kiosk
