/*
 * Builds the phrases for a verdict from its count, message and waiting gates; the fault and stall
 * sentences share after_evaluations(), so both leave the count out alike.
 */
#include "analysis/verdict_words.h"

#include "cli/number_ranges.h"

namespace kiosk {

std::string after_evaluations(const RunVerdict& verdict) {
  // evaluations is still 0 here, and "after 0 gate evaluations" would be a false statement.
  if (!verdict.replayed) return "";
  return " after " + std::to_string(verdict.evaluations) +
         (verdict.evaluations == 1 ? " gate evaluation" : " gate evaluations");
}

std::string fault_words(const RunVerdict& verdict) {
  return "every attempt stops the kiosk" + after_evaluations(verdict) + ": " + verdict.message;
}

std::string stall_words(const RunVerdict& verdict) {
  return "every attempt stalls" + after_evaluations(verdict);
}

std::string waiting_gates_words(const RunVerdict& verdict) {
  return (verdict.waiting.size() == 1 ? "gate " : "gates ") + number_ranges(verdict.waiting);
}

}  // namespace kiosk
