// What every attempt on a circuit does, told by one replay of its work
// queue: the PIN's bits never steer an evaluation, so every well-formed PIN
// reaches the output node the same way, or meets the same fatal stop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "circuit/circuit.h"
#include "eval/replay.h"

namespace kiosk {

struct RunVerdict {
  enum class Kind {
    OUTPUT,  // every attempt answers
    FAULT,   // every attempt stops the kiosk with `message`
    STALL,   // every attempt waits on `waiting` for good; the kiosk stops with `message`
  };

  Kind kind = Kind::FAULT;
  std::string message;             // FAULT and STALL: the fatal stop's message
  bool replayed = true;            // false: too large to replay; only kind and message are known
  uint64_t evaluations = 0;        // gates evaluated before the end
  uint64_t depth = 0;              // the longest chain of evaluated gates (to the output's value)
  GateOp output_op = GateOp::AND;  // OUTPUT: the operation of the gate that answers
  std::vector<uint64_t> output_gates;  // OUTPUT: the gates that can be that one
  std::vector<uint64_t> waiting;       // STALL: two-input gates holding one value
};

// A circuit beyond `limits` is told by one literal evaluation instead.
RunVerdict predict_run(const Circuit& circuit, const ReplayLimits& limits = REPLAY_LIMITS);

}  // namespace kiosk
