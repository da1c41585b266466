/*
 * Collects PINs until a batch is full, evaluates them in one pass and prints the answers in the
 * order added. Without a compiled circuit, or when every attempt faults, add() writes its line at
 * once and nothing is pending. The caller must end with finish(), or a partly filled last batch is
 * never printed.
 */
#include "analysis/pin_sweep.h"

namespace kiosk {

PinSweep::PinSweep(const Circuit& master, const ReplayLimits& limits)
    : attempts_(master, limits), compiled_(attempts_.compiled()) {
  if (compiled_ != nullptr) fault_ = compiled_->fault();
}

void PinSweep::add(std::string_view text, uint64_t pin, std::string& out) {
  if (compiled_ == nullptr) {
    const EvalOutcome outcome = attempts_.evaluate(pin);
    out += text;
    out += outcome.answered() ? (outcome.value ? " true\n" : " false\n")
                              : " fatal: " + outcome.fault + "\n";
    return;
  }
  if (!fault_.empty()) {
    out += text;
    out += " fatal: ";
    out += fault_;
    out += '\n';
    return;
  }
  pins_[pending_] = pin;
  pending_texts_ += text;
  // Slot 0 stays 0: texts "12" and "345" give the ends 0, 2, 5, so the second text starts at 2 and
  // is 3 long.
  text_ends_[++pending_] = static_cast<uint32_t>(pending_texts_.size());
  if (pending_ == pins_.size()) run_batch(out);
}

void PinSweep::finish(std::string& out) {
  if (pending_ > 0) run_batch(out);
}

void PinSweep::run_batch(std::string& out) {
  // Unused lanes repeat the first PIN; their answers are not printed.
  for (size_t j = pending_; j < pins_.size(); ++j) pins_[j] = pins_[0];
  const uint64_t answers = compiled_->evaluate_batch(pins_);
  for (size_t j = 0; j < pending_; ++j) {
    out.append(pending_texts_, text_ends_[j], text_ends_[j + 1] - text_ends_[j]);
    out += (answers >> j & 1) != 0 ? " true\n" : " false\n";
  }
  pending_ = 0;
  pending_texts_.clear();
}

}  // namespace kiosk
