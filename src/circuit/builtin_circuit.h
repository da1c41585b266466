// The built-in circuit: base64 text of one gzip member holding the circuit's
// pickle, fixed at build time, and its unpacking into the circuit bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace kiosk {

// Defined by a source that the build generates from the deployer's circuit
// and links into kiosk alone. The text is followed by a zero byte that
// BUILTIN_CIRCUIT_LENGTH does not count.
extern "C" {
extern const char BUILTIN_CIRCUIT[];
extern const size_t BUILTIN_CIRCUIT_LENGTH;
}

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
std::variant<std::string, UnpackError> try_unpack_circuit_text(std::string_view text);

// As above, but a fault is a fatal stop.
std::string unpack_circuit_text(std::string_view text);

// The inflated bytes of BUILTIN_CIRCUIT; every fault is a fatal stop.
inline std::string unpack_builtin_circuit() {
  return unpack_circuit_text(std::string_view(BUILTIN_CIRCUIT, BUILTIN_CIRCUIT_LENGTH));
}

}  // namespace kiosk
