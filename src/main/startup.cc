#include "main/startup.h"

#include <sys/stat.h>

#include <cstddef>
#include <string_view>
#include <variant>

#include "base/fatal.h"
#include "base/read_file.h"
#include "circuit/builtin_circuit.h"
#include "circuit/circuit_pickle.h"
#include "eval/compiled_image.h"
#include "main/stdout_writer.h"

// The built-in circuit, base64 text of one gzip member, and its compiled
// image (eval/compiled_image.h): a source that the build generates from the
// deployer's circuit (tools/embed_circuit.cmake) and links into kiosk alone.
// The text is followed by a zero byte that BUILTIN_CIRCUIT_LENGTH does not
// count; it is empty when the image holds a compiled form. The image starts
// on an 8-byte boundary.
extern "C" {
extern const char BUILTIN_CIRCUIT[];
extern const size_t BUILTIN_CIRCUIT_LENGTH;
extern const char BUILTIN_CIRCUIT_IMAGE[];
extern const size_t BUILTIN_CIRCUIT_IMAGE_LENGTH;
}

namespace kiosk {

std::string unpack_builtin_circuit() {
  std::variant<std::string, UnpackError> unpacked =
      try_unpack_circuit_text(std::string_view(BUILTIN_CIRCUIT, BUILTIN_CIRCUIT_LENGTH));
  if (auto* error = std::get_if<UnpackError>(&unpacked)) fatal_stop(error->message());
  return std::move(std::get<std::string>(unpacked));
}

std::optional<CompiledCircuit> builtin_compiled_circuit() {
  ImageRead read =
      view_compiled_image(std::string_view(BUILTIN_CIRCUIT_IMAGE, BUILTIN_CIRCUIT_IMAGE_LENGTH));
  if (auto* error = std::get_if<std::string>(&read)) fatal_stop(*error);
  return std::move(std::get<std::optional<CompiledCircuit>>(read));
}

bool debug_circuit_exists() {
  struct stat status;
  return ::stat(DEBUG_CIRCUIT_FILE, &status) == 0;
}

std::string load_circuit_bytes(bool debug_mode) {
  if (!debug_mode) return unpack_builtin_circuit();
  print(DEBUG_BANNER);
  std::variant<std::string, IoError> read = read_whole_file(DEBUG_CIRCUIT_FILE);
  if (auto* error = std::get_if<IoError>(&read)) {
    fatal_stop("Couldn't open debug design: " + error->description());
  }
  return std::move(std::get<std::string>(read));
}

// Both sources go through the same reading.
Circuit load_master_circuit(const std::string& circuit_bytes) {
  std::variant<Circuit, PickleError> read = read_circuit_pickle(circuit_bytes);
  if (auto* error = std::get_if<PickleError>(&read)) {
    fatal_stop(deserialize_failure(*error));
  }
  return std::move(std::get<Circuit>(read));
}

}  // namespace kiosk
