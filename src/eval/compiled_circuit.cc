#include "eval/compiled_circuit.h"

#include "eval/replay.h"

namespace kiosk {
namespace {

// The gates whose values the output depends on, as flags by step.
std::vector<bool> steps_needed(const Replay& replay) {
  std::vector<bool> needed(replay.steps.size(), false);
  needed[replay.output - FIRST_GATE_VALUE] = true;
  for (size_t k = replay.steps.size(); k-- > 0;) {
    if (!needed[k]) continue;
    for (uint32_t source : {replay.steps[k].first, replay.steps[k].second}) {
      if (source >= FIRST_GATE_VALUE) needed[source - FIRST_GATE_VALUE] = true;
    }
  }
  return needed;
}

// Evaluates over bytes (one PIN) or 64-bit words (64 PINs, one per bit).
// Branch-free: which operation a step has is no better than a coin toss.
template <typename Value, typename Step>
void run_steps(const std::vector<Step>& steps, Value* values, uint32_t first_step_slot,
               uint32_t xor_flag) {
  Value* out = values + first_step_slot;
  for (const Step& s : steps) {
    const Value a = values[s.first];
    const Value b = values[s.second_and_op & ~xor_flag];
    const Value is_xor = (s.second_and_op & xor_flag) != 0 ? static_cast<Value>(~Value{0}) : Value{0};
    *out++ = static_cast<Value>(((a ^ b) & is_xor) | (a & b & ~is_xor));
  }
}

}  // namespace

CompiledCircuit CompiledCircuit::compile(const Circuit& master) {
  CompiledCircuit compiled;
  Replay replay = replay_evaluation(master);
  if (!replay.answered()) {
    compiled.fault_ = std::move(replay.fault);
    return compiled;
  }
  const std::vector<bool> needed = steps_needed(replay);
  std::vector<uint32_t> slot_of(replay.steps.size(), 0);
  auto slot = [&](uint32_t value) {
    return value < FIRST_GATE_VALUE ? value : slot_of[value - FIRST_GATE_VALUE];
  };
  for (size_t k = 0; k < replay.steps.size(); ++k) {
    if (!needed[k]) continue;
    const ReplayStep& s = replay.steps[k];
    slot_of[k] = FIRST_STEP_SLOT + static_cast<uint32_t>(compiled.steps_.size());
    Step step{slot(s.first), slot(s.second)};
    if (s.op == GateOp::NOT) step.second_and_op = TRUE_SLOT;
    if (s.op != GateOp::AND) step.second_and_op |= XOR_FLAG;
    compiled.steps_.push_back(step);
  }
  compiled.output_slot_ = slot(replay.output);
  return compiled;
}

EvalOutcome CompiledCircuit::run(uint64_t pin) const {
  if (!fault_.empty()) return EvalOutcome::stop(fault_);
  values_.resize(FIRST_STEP_SLOT + steps_.size());
  for (uint32_t i = 0; i < INPUT_COUNT; ++i) values_[i] = static_cast<uint8_t>((pin >> i) & 1);
  values_[TRUE_SLOT] = 1;
  run_steps(steps_, values_.data(), FIRST_STEP_SLOT, XOR_FLAG);
  return EvalOutcome::answer(values_[output_slot_] != 0);
}

uint64_t CompiledCircuit::run_batch(std::span<const uint64_t, 64> pins) const {
  lanes_.resize(FIRST_STEP_SLOT + steps_.size());
  for (uint32_t i = 0; i < INPUT_COUNT; ++i) {
    uint64_t lane = 0;
    for (uint32_t j = 0; j < 64; ++j) lane |= ((pins[j] >> i) & 1) << j;
    lanes_[i] = lane;
  }
  lanes_[TRUE_SLOT] = ~uint64_t{0};
  run_steps(steps_, lanes_.data(), FIRST_STEP_SLOT, XOR_FLAG);
  return lanes_[output_slot_];
}

}  // namespace kiosk
