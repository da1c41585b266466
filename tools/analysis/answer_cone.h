// The function the kiosk computes for a circuit, as one replay of its work
// queue determines it: the gate that answers and the gates its value depends
// on, over the 64 PIN bits; or why no attempt answers.
//
// Every well-formed PIN runs the same evaluation (run_verdict.h), so the
// cone is the kiosk's answer for every PIN value: a gate that the output's
// value does not depend on is left out, and so is every NOT gate's wiring
// beyond the one value it inverts.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "circuit/circuit.h"

namespace kiosk {

// A value reference: 0 to 63 are the PIN's bits (bit 0 the least
// significant), CONE_GATE_VALUE + k the output of AnswerCone::gates[k].
inline constexpr uint32_t CONE_GATE_VALUE = 64;

struct ConeGate {
  GateOp op = GateOp::AND;
  uint32_t first = 0;   // reference of the first value
  uint32_t second = 0;  // of the second; equal to `first` for NOT
};

struct AnswerCone {
  // In evaluation order, so topologically ordered: a gate refers only to
  // PIN bits and to gates before it. Every gate is in the output's cone.
  std::vector<ConeGate> gates;
  uint32_t output = 0;       // the reference of the answer: always a gate
  uint64_t inputs_used = 0;  // bit i set when some gate refers to PIN bit i
};

// Why a circuit has no answering cone.
struct ConeRefusal {
  // The kiosk's fatal stop that every attempt ends in ("Too many inputs for
  // one gate!"); empty when the circuit is too large to replay.
  std::string kiosk_message;
  // One line without a line feed, for a deployer: "every attempt stops the
  // kiosk after 3 gate evaluations: Too many inputs for one gate!".
  std::string description;
};

// Linear in the circuit after its replay (O((gates + deliveries) · log gates)).
std::variant<AnswerCone, ConeRefusal> answer_cone(const Circuit& circuit);

// The cone's answer for one PIN value: a plain evaluation in gate order.
bool cone_value(const AnswerCone& cone, uint64_t pin);

}  // namespace kiosk
