// The words that tell how every attempt on a circuit ends, shared by check's
// report and the refusal of a circuit that computes no function.
#pragma once

#include <string>

#include "analysis/run_verdict.h"

namespace kiosk {

// " after 1 gate evaluation", " after 3 gate evaluations"; empty when the
// run was not replayed and the count is unknown.
std::string after_evaluations(const RunVerdict& verdict);

// "every attempt stops the kiosk after 3 gate evaluations: MESSAGE"; without
// the count when the run was not replayed.
std::string fault_words(const RunVerdict& verdict);

// "every attempt stalls after 3 gate evaluations", likewise.
std::string stall_words(const RunVerdict& verdict);

// The gates a stalled run leaves waiting: "gate 7", "gates 2-4, 9".
std::string waiting_gates_words(const RunVerdict& verdict);

}  // namespace kiosk
