// Fuzz target: texts of any kind through the unpacking of a built-in circuit
// text (base64, then the gzip member), with its errors as values. Base64
// encoding of the same bytes must decode back to them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "circuit/base64.h"
#include "circuit/builtin_circuit.h"
#include "finding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto unpacked = kiosk::try_unpack_circuit_text(text);
  if (auto* error = std::get_if<kiosk::UnpackError>(&unpacked)) {
    if (error->message().empty()) fail("an error without message");
  }

  auto decoded = kiosk::decode_base64(kiosk::encode_base64(text));
  if (!std::holds_alternative<std::string>(decoded)) fail("encoded text does not decode");
  if (std::get<std::string>(decoded) != text) fail("encoded text decodes differently");
  return 0;
}
