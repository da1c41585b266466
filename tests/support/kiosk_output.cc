/*
 * Takes apart the stderr text of a finished run and, with its exit status or signal, decides how
 * the run ended. Text of the wrong shape gives an empty string or nullopt, which the two judging
 * functions turn into a mismatch.
 */
#include "support/kiosk_output.h"

#include <csignal>

#include "base/fatal.h"

namespace kiosk::testing {

std::string fatal_message(const std::string& err) {
  static const std::string PREFIX = "kiosk stopped at ";
  const std::string first_line = err.substr(0, err.find('\n'));
  if (!first_line.starts_with(PREFIX)) return "";
  // The position has colons but no space after them, so the first ": " ends it, even when the
  // message holds another.
  const size_t position_end = first_line.find(": ", PREFIX.size());
  return position_end == std::string::npos ? "" : first_line.substr(position_end + 2);
}

bool stopped_with(const RunResult& result, const std::string& message) {
  return result.exit_status == FATAL_EXIT_STATUS && fatal_message(result) == message;
}

std::optional<unsigned long long> reported_request_size(const std::string& err) {
  static const std::string SUFFIX = " bytes\n";
  if (!err.ends_with(SUFFIX) || err.find('\n') != err.size() - 1) return std::nullopt;
  const std::string head = err.substr(0, err.size() - SUFFIX.size());
  // With no space in head, find_last_of gives npos and npos + 1 is 0, so the whole of head is
  // taken.
  const std::string digits = head.substr(head.find_last_of(' ') + 1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoull(digits);
}

std::string out_of_memory_abort_mismatch(const RunResult& result, const std::string& out,
                                         unsigned long long least_bytes) {
  if (result.signal != SIGABRT) return "no SIGABRT; stderr: " + result.err;
  if (result.out != out) return "stdout: " + result.out;
  const std::optional<unsigned long long> size = reported_request_size(result.err);
  if (!size) return "no one-line report of the request: " + result.err;
  if (*size < least_bytes) return "a request of only " + std::to_string(*size) + " bytes";
  return "";
}

}  // namespace kiosk::testing
