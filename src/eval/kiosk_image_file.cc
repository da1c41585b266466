#include "eval/kiosk_image_file.h"

#include <cstring>
#include <string_view>
#include <variant>

#include "base/read_file.h"
#include "eval/compiled_image.h"

namespace kiosk {
namespace {

// The bytes an image starting at `at` claims, or 0 when its header names
// no kind this version knows or reaches past `size`.
size_t claimed_length(std::string_view bytes, size_t at) {
  CompiledImageHeader header;
  if (bytes.size() - at < sizeof header) return 0;
  std::memcpy(&header, bytes.data() + at, sizeof header);
  if (header.version != COMPILED_IMAGE_VERSION) return 0;
  const size_t room = bytes.size() - at - sizeof header;
  uint64_t body = 0;
  switch (header.kind) {
    case CompiledImageHeader::NONE: break;
    case CompiledImageHeader::FAULT: body = header.fault_length; break;
    case CompiledImageHeader::STEPS:
      if (header.step_count > room / sizeof(CompiledCircuit::Step)) return 0;
      body = header.step_count * sizeof(CompiledCircuit::Step);
      break;
    default: return 0;
  }
  return body <= room ? sizeof header + body : 0;
}

}  // namespace

std::optional<std::string> verify_kiosk_image(const std::string& path) {
  std::variant<std::string, IoError> read = read_whole_file(path.c_str());
  if (auto* error = std::get_if<IoError>(&read)) {
    return "cannot read " + path + ": " + error->description();
  }
  const std::string_view program = std::get<std::string>(read);
  const std::string_view mark(IMAGE_MAGIC, sizeof IMAGE_MAGIC);
  // The mark also lies in the code that checks it; the image is where a
  // header of this version follows it.
  std::optional<std::string> problem;
  for (size_t at = program.find(mark); at != std::string_view::npos;
       at = program.find(mark, at + 1)) {
    const size_t length = claimed_length(program, at);
    if (length == 0) continue;
    const std::string image(program.substr(at, length));  // aligned as the steps need
    ImageRead checked = read_compiled_image(image);
    if (std::holds_alternative<std::optional<CompiledCircuit>>(checked)) return std::nullopt;
    if (!problem) problem = path + ": " + std::get<std::string>(checked);
  }
  return problem ? problem
                 : path + ": no compiled image of version " +
                       std::to_string(COMPILED_IMAGE_VERSION) + " in it";
}

}  // namespace kiosk
