// Evaluation of many PINs against one circuit for `kiosk-circuit eval`: 64
// PINs per pass over the compiled straight line, one bit of a word each.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "circuit/circuit.h"
#include "eval/attempt_evaluator.h"
#include "eval/compiled_circuit.h"
#include "eval/replay.h"

namespace kiosk {

class PinSweep {
 public:
  // Keeps a reference to `master`, which must outlive the sweep. A master
  // beyond `limits` is evaluated one copy per PIN.
  explicit PinSweep(const Circuit& master, const ReplayLimits& limits = REPLAY_LIMITS);
  PinSweep(const PinSweep&) = delete;  // compiled_ points into attempts_
  PinSweep& operator=(const PinSweep&) = delete;

  // Appends "TEXT true", "TEXT false" or "TEXT fatal: MESSAGE" and a line
  // feed to `out` for each PIN, in the order added; lines of a batch come
  // once it is full or finished.
  void add(std::string_view text, uint64_t pin, std::string& out);
  void finish(std::string& out);

  // The message that every attempt stops the kiosk with; empty when the
  // attempts answer.
  const std::string& fault() const { return fault_; }

 private:
  void run_batch(std::string& out);

  AttemptEvaluator attempts_;
  CompiledCircuit* compiled_;  // null for circuits too large to replay
  std::string fault_;
  std::array<uint64_t, 64> pins_{};
  std::array<uint32_t, 65> text_ends_{};  // pending_texts_ offsets, by batch slot
  std::string pending_texts_;
  size_t pending_ = 0;
};

}  // namespace kiosk
