// Reading what the kiosk wrote when it ended: the message of a fatal stop and
// the size named by an out-of-memory report.
#pragma once

#include <optional>
#include <string>

#include "support/run_kiosk.h"

namespace kiosk::testing {

// The message of a fatal stop: the first line of stderr less the source
// position in front ("kiosk stopped at PATH:LINE:COLUMN: "); "" when stderr
// holds no such line.
std::string fatal_message(const std::string& err);
inline std::string fatal_message(const RunResult& result) { return fatal_message(result.err); }

// Whether the run ended in a fatal stop (status 101) with exactly `message`.
bool stopped_with(const RunResult& result, const std::string& message);

// The size of the failed request in a one-line out-of-memory report that ends
// in "<decimal> bytes\n"; nullopt for anything else.
std::optional<unsigned long long> reported_request_size(const std::string& err);

// Empty when `result` is the kiosk's out-of-memory abort: SIGABRT after
// `out` on stdout, and one line on stderr naming a failed request of at
// least `least_bytes`; otherwise what differs, for the test to show.
std::string out_of_memory_abort_mismatch(const RunResult& result, const std::string& out,
                                         unsigned long long least_bytes);

}  // namespace kiosk::testing
