// The operator's health check: one session played against a kiosk server as
// a player plays it, past the proof of work with the health secret, judged
// healthy only when the PIN reveals the flag. The flag itself is never kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kiosk {

struct HealthTarget {
  std::string host = "127.0.0.1";
  uint16_t port = 2323;
  std::string pin;  // 16 digits that open the kiosk
  // The server's --health-secret file, read only when it asks for a proof
  // of work ("" for none).
  std::string secret_file;
  std::chrono::milliseconds patience{10'000};  // for the whole check
};

enum class HealthFailure { None, NoAnswer, Refused, FatalStop, WrongText };

struct HealthVerdict {
  HealthFailure failure = HealthFailure::None;
  std::string what;  // what failed, in the operator's words; "" when healthy
};

HealthVerdict check_health(const HealthTarget& target);

// "no answer", "refused", "a fatal stop", "wrong text".
const char* failure_words(HealthFailure failure);

}  // namespace kiosk
