/*
 * Records gates in the order they are made, along with the readers of each value, and turns those
 * lists into a circuit's netlist in finish(). A gate's number is its position in ops_, so ops_ and
 * gate_readers_ must grow together.
 */
#include "generators/gate_builder.h"

#include <stdexcept>

namespace kiosk {

std::vector<uint64_t>& GateBuilder::readers_of(Value value) {
  if (value.code_ & Value::INPUT) return input_readers_.at(value.code_ & ~Value::INPUT);
  return gate_readers_.at(value.code_);
}

GateBuilder::Value GateBuilder::add(GateOp op, Value a, const Value* b) {
  const uint64_t gate = ops_.size();
  // The operands are looked up before gate_readers_ grows, so a gate cannot read itself or a later
  // one: at() would throw.
  readers_of(a).push_back(gate);
  if (b != nullptr) readers_of(*b).push_back(gate);
  ops_.push_back(op);
  gate_readers_.emplace_back();
  return Value(gate);
}

GateBuilder::Value GateBuilder::equals(std::vector<Value> bits, uint64_t constant) {
  // A single bit equal to 1 would come back as a bare input, which finish() refuses; beyond 64
  // bits the shift of the constant would be undefined.
  if (bits.size() < 2 || bits.size() > 64) throw std::invalid_argument("compares 2 to 64 bits");
  for (size_t i = 0; i < bits.size(); ++i) {
    if ((constant >> i & 1) == 0) bits[i] = not_of(bits[i]);
  }
  while (bits.size() > 1) {
    std::vector<Value> joined;
    for (size_t i = 0; i + 1 < bits.size(); i += 2) joined.push_back(and_of(bits[i], bits[i + 1]));
    // An odd value out moves up a level unchanged, so 5 bits shrink to 3, 2 and then 1.
    if (bits.size() % 2 == 1) joined.push_back(bits.back());
    bits = std::move(joined);
  }
  return bits[0];
}

Circuit GateBuilder::finish(Value output) && {
  if (output.code_ & Value::INPUT) throw std::invalid_argument("the answer must be a gate");
  const uint64_t gate_count = ops_.size();
  // Nodes are numbered gates first, then inputs, then the output node; the rows pushed below must
  // keep that order.
  gate_readers_.at(output.code_).push_back(gate_count + INPUT_COUNT);
  Circuit circuit;
  circuit.gates.resize(gate_count);
  for (uint64_t g = 0; g < gate_count; ++g) circuit.gates[g].op = ops_[g];
  uint64_t targets = 0;
  for (const auto& readers : gate_readers_) targets += readers.size();
  for (const auto& readers : input_readers_) targets += readers.size();
  circuit.netlist.reserve(gate_count + INPUT_COUNT, targets);
  for (const auto& readers : gate_readers_) circuit.netlist.push_back(readers);
  for (const auto& readers : input_readers_) circuit.netlist.push_back(readers);
  return circuit;
}

}  // namespace kiosk
