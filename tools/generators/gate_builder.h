// Builds a well-formed circuit gate by gate from AND, XOR and NOT over the
// PIN's bits: every gate is fed exactly the values its operation takes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "circuit/circuit.h"

namespace kiosk {

class GateBuilder {
 public:
  // A value: one of the PIN's bits, or the output of a gate made so far.
  class Value {
   public:
    Value() = default;  // bit 0, until assigned
    bool operator==(const Value&) const = default;

   private:
    friend class GateBuilder;
    static constexpr uint64_t INPUT = uint64_t{1} << 63;
    explicit Value(uint64_t code) : code_(code) {}
    uint64_t code_ = INPUT;  // INPUT | bit, or a gate number
  };

  // Bit `bit` (below 64) of the PIN value.
  static Value input(uint64_t bit) { return Value(Value::INPUT | bit); }

  Value and_of(Value a, Value b) { return add(GateOp::AND, a, &b); }
  Value xor_of(Value a, Value b) { return add(GateOp::XOR, a, &b); }
  Value not_of(Value a) { return add(GateOp::NOT, a, nullptr); }
  // Three gates: NOT (AND (NOT a, NOT b)).
  Value or_of(Value a, Value b) { return not_of(and_of(not_of(a), not_of(b))); }
  // True when each of `bits` (2 or more) equals that bit of `constant`: a
  // NOT gate where the constant's bit is 0, then a tree of AND gates.
  Value equals(std::vector<Value> bits, uint64_t constant);

  uint64_t gate_count() const { return ops_.size(); }

  // The circuit whose answer is `output`, which must be a gate. Gates that
  // nothing reads are kept, evaluated and their values dropped. Consumes
  // the builder.
  Circuit finish(Value output) &&;

 private:
  Value add(GateOp op, Value a, const Value* b);
  std::vector<uint64_t>& readers_of(Value value);

  std::vector<GateOp> ops_;
  std::vector<std::vector<uint64_t>> gate_readers_;  // per gate, the gates it feeds
  std::array<std::vector<uint64_t>, INPUT_COUNT> input_readers_;
};

}  // namespace kiosk
