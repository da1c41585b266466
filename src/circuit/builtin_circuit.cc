/*
 * Runs base64 decoding and then gzip inflation, and turns the first failure into an UnpackError
 * whose step later selects the opening words of message().
 */
#include "circuit/builtin_circuit.h"

#include "circuit/base64.h"
#include "circuit/gzip_member_reader.h"

namespace kiosk {

std::string UnpackError::message() const {
  std::string text(step == Step::Base64 ? GENERIC_FAILED_RESULT : DECOMPRESS_FAILED);
  text += ": ";
  text += description;
  return text;
}

std::variant<std::string, UnpackError> try_unpack_circuit_text(std::string_view text) {
  std::variant<std::string, Base64Error> decoded = decode_base64(text);
  // The std::get below relies on this early return, since it throws when the variant holds the
  // error.
  if (auto* error = std::get_if<Base64Error>(&decoded)) {
    return UnpackError{UnpackError::Step::Base64, error->description()};
  }
  std::variant<std::string, IoError> inflated;
  {
    // The reader and its staging buffer go before the decoded bytes.
    GzipMemberReader reader(std::get<std::string>(decoded));
    inflated = read_to_end(reader, reader.size_hint());
  }
  decoded = std::string();
  if (auto* error = std::get_if<IoError>(&inflated)) {
    return UnpackError{UnpackError::Step::Gzip, error->description()};
  }
  // std::get yields an lvalue here, so without the move the whole text would be copied.
  return std::move(std::get<std::string>(inflated));
}

}  // namespace kiosk
