// A compiled circuit as bytes that the build writes once and the kiosk runs
// in place, read-only: a header, the steps, then the fault's text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "eval/compiled_circuit.h"

namespace kiosk {

// Changes whenever the layout of the header or of a step changes.
inline constexpr uint32_t COMPILED_IMAGE_VERSION = 1;

// Little-endian, 8-byte aligned. `checksum` is image_checksum() of the
// whole image with the checksum's own bytes as zeros; `kind` says what
// follows.
struct CompiledImageHeader {
  enum Kind : uint32_t { NONE = 0, STEPS = 1, FAULT = 2 };

  char magic[8];  // IMAGE_MAGIC
  uint32_t version;
  uint32_t kind;  // NONE: no compiled form, the kiosk unpacks its text
  uint64_t step_count;
  uint32_t output_slot;
  uint32_t fault_length;
  uint64_t checksum;
};

inline constexpr char IMAGE_MAGIC[8] = {'K', 'C', 'I', 'R', 'C', 'I', 'M', 'G'};

// The image of `compiled`, or one without a compiled form.
std::string write_compiled_image(const CompiledCircuit& compiled);
std::string write_empty_image();

// FNV-1a over `bytes`, 64 bits, going on from `hash`.
inline constexpr uint64_t IMAGE_CHECKSUM_START = 0xcbf29ce484222325;
uint64_t image_checksum(std::string_view bytes, uint64_t hash = IMAGE_CHECKSUM_START);

// `image` read without a pass over its steps, in O(1): its header checked
// (the output slot a step's, never a PIN bit or the constant), the steps
// borrowed where they lie (8-byte aligned, outliving the result).
// nullopt for an image without a compiled form; an error text for a damaged
// one.
using ImageRead = std::variant<std::optional<CompiledCircuit>, std::string>;
ImageRead view_compiled_image(std::string_view image);

// The same, after checking the checksum and that every step reads only
// slots before its own: for images from elsewhere than the build.
ImageRead read_compiled_image(std::string_view image);

}  // namespace kiosk
