// The built-in circuit's unpacking: base64 text of one gzip member holding
// the circuit's pickle, turned into the circuit bytes or the first fault.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace kiosk {

// The generic wording for a failed result taken as a success.
inline constexpr std::string_view GENERIC_FAILED_RESULT =
    "called a failed result as if it had succeeded";
inline constexpr std::string_view DECOMPRESS_FAILED = "Couldn't decompress data!!?!";

struct UnpackError {
  enum class Step { Base64, Gzip };

  Step step;
  std::string description;  // of the base64 error or the input/output error

  // The fatal stop's message: the step's text, ": " and the description.
  std::string message() const;
};

// Base64 decoding, then the gzip member read to its end; the first fault.
// Never stops the program: the caller decides what a fault means.
std::variant<std::string, UnpackError> try_unpack_circuit_text(std::string_view text);

}  // namespace kiosk
