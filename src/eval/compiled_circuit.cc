#include "eval/compiled_circuit.h"

#include "eval/replay.h"

namespace kiosk {
namespace {

// Evaluates over bytes (one PIN) or 64-bit words (64 PINs, one per bit).
// Branch-free: which operation a step has is no better than a coin toss.
template <typename Value, typename Step>
void run_steps(std::span<const Step> steps, Value* values, uint32_t first_step_slot,
               uint32_t xor_flag) {
  Value* out = values + first_step_slot;
  for (const Step& s : steps) {
    const Value a = values[s.first];
    const Value b = values[s.second_and_op & ~xor_flag];
    // All ones or all zeros, so the mask selects a ^ b or a & b in every bit at once. For a = b =
    // 1, XOR gives 0 and AND gives 1.
    const Value is_xor =
        (s.second_and_op & xor_flag) != 0 ? static_cast<Value>(~Value{0}) : Value{0};
    *out++ = static_cast<Value>(((a ^ b) & is_xor) | (a & b & ~is_xor));
  }
}

}  // namespace

CompiledCircuit CompiledCircuit::compile(const Circuit& master) {
  CompiledCircuit compiled;
  PackedReplay replay = replay_packed(master);
  if (!replay.answered()) {
    compiled.fault_ = std::move(replay.fault);
    return compiled;
  }
  const NeededSteps needed(replay);
  auto slot = [&](uint32_t value) {
    const uint32_t ranked =
        FIRST_STEP_SLOT + needed.rank(value >= FIRST_GATE_VALUE ? value - FIRST_GATE_VALUE : 0);
    return value < FIRST_GATE_VALUE ? value : ranked;
  };
  // Every step is written, and the next one overwrites it unless it is
  // needed; one spare place takes the writes after the last needed step.
  compiled.steps_.resize(needed.count() + size_t{1});
  Step* out = compiled.steps_.data();
  for (size_t k = 0; k < replay.steps.size(); ++k) {
    const PackedStep s = replay.steps[k];
    const GateOp op = s.op();
    out->first = slot(s.first());
    out->second_and_op =
        (op == GateOp::NOT ? TRUE_SLOT : slot(s.second())) | (op == GateOp::AND ? 0 : XOR_FLAG);
    out += needed.needed(k);
  }
  compiled.steps_.pop_back();
  compiled.output_slot_ = slot(replay.output);
  // The output is always a step's: one that is a PIN bit is copied (x AND
  // x), so that a kiosk can refuse any other output slot at start.
  if (compiled.output_slot_ < FIRST_STEP_SLOT) {
    compiled.steps_.push_back({compiled.output_slot_, compiled.output_slot_});
    compiled.output_slot_ = FIRST_STEP_SLOT + static_cast<uint32_t>(compiled.steps_.size() - 1);
  }
  return compiled;
}

CompiledCircuit CompiledCircuit::borrowing(std::span<const Step> steps, uint32_t output_slot) {
  CompiledCircuit compiled;
  compiled.borrowed_ = steps;
  compiled.output_slot_ = output_slot;
  return compiled;
}

CompiledCircuit CompiledCircuit::faulted(std::string fault) {
  CompiledCircuit compiled;
  compiled.fault_ = std::move(fault);
  return compiled;
}

EvalOutcome CompiledCircuit::evaluate(uint64_t pin) {
  if (!fault_.empty()) return EvalOutcome::faulted(fault_);
  values_.resize(FIRST_STEP_SLOT + step_count());
  for (uint32_t i = 0; i < INPUT_COUNT; ++i) values_[i] = static_cast<uint8_t>((pin >> i) & 1);
  values_[TRUE_SLOT] = 1;
  run_steps(steps(), values_.data(), FIRST_STEP_SLOT, XOR_FLAG);
  return EvalOutcome::answer(values_[output_slot_] != 0);
}

uint64_t CompiledCircuit::evaluate_batch(std::span<const uint64_t, 64> pins) {
  lanes_.resize(FIRST_STEP_SLOT + step_count());
  for (uint32_t i = 0; i < INPUT_COUNT; ++i) {
    uint64_t lane = 0;
    // Transposes the PINs: pins[3] = 5 sets bit 3 of lanes 0 and 2.
    for (uint32_t j = 0; j < 64; ++j) lane |= ((pins[j] >> i) & 1) << j;
    lanes_[i] = lane;
  }
  // All 64 bits must be set, or NOT would invert only some of the lanes.
  lanes_[TRUE_SLOT] = ~uint64_t{0};
  run_steps(steps(), lanes_.data(), FIRST_STEP_SLOT, XOR_FLAG);
  return lanes_[output_slot_];
}

}  // namespace kiosk
