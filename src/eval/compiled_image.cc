#include "eval/compiled_image.h"

#include <bit>
#include <cstring>
#include <span>

namespace kiosk {
namespace {

static_assert(std::endian::native == std::endian::little, "images are little-endian");
// Both structs are copied or viewed as raw memory, so their sizes are part of the format.
static_assert(sizeof(CompiledImageHeader) == 40 && sizeof(CompiledCircuit::Step) == 8);

using Step = CompiledCircuit::Step;

// The checksum of an image: of its bytes with the checksum's own as zeros.
uint64_t checksum_of(std::string_view image) {
  // The image must hold at least a whole header. Zeroing happens in a copy, as the view is
  // read-only.
  CompiledImageHeader header;
  std::memcpy(&header, image.data(), sizeof header);
  header.checksum = 0;
  const uint64_t of_header =
      image_checksum(std::string_view(reinterpret_cast<const char*>(&header), sizeof header));
  // Going on from the header's hash equals one pass over the whole image.
  return image_checksum(image.substr(sizeof header), of_header);
}

std::string with_header(CompiledImageHeader header, std::string_view body) {
  std::memcpy(header.magic, IMAGE_MAGIC, sizeof header.magic);
  header.version = COMPILED_IMAGE_VERSION;
  header.checksum = 0;
  std::string image(sizeof header, '\0');
  std::memcpy(image.data(), &header, sizeof header);
  image.append(body);
  header.checksum = checksum_of(image);
  std::memcpy(image.data(), &header, sizeof header);
  return image;
}

// Step k may read slots up to 64 + k, and the output may be any slot written by the end: with two
// steps, at most 66. This also keeps every index inside the value array.
bool steps_read_before_themselves(std::span<const Step> steps, uint32_t output_slot) {
  uint32_t slot = CompiledCircuit::FIRST_STEP_SLOT;
  for (const Step& s : steps) {
    if (s.first >= slot || (s.second_and_op & ~CompiledCircuit::XOR_FLAG) >= slot) return false;
    ++slot;
  }
  return output_slot < slot;
}

}  // namespace

std::string write_compiled_image(const CompiledCircuit& compiled) {
  CompiledImageHeader header{};
  if (!compiled.fault().empty()) {
    header.kind = CompiledImageHeader::FAULT;
    header.fault_length = static_cast<uint32_t>(compiled.fault().size());
    return with_header(header, compiled.fault());
  }
  const std::span<const Step> steps = compiled.steps();
  header.kind = CompiledImageHeader::STEPS;
  header.step_count = steps.size();
  header.output_slot = compiled.output_slot();
  return with_header(
      header, std::string_view(reinterpret_cast<const char*>(steps.data()), steps.size_bytes()));
}

std::string write_empty_image() { return with_header(CompiledImageHeader{}, {}); }

uint64_t image_checksum(std::string_view bytes, uint64_t hash) {
  // Unsigned bytes keep values above 127 from being sign-extended into the hash; the product wraps
  // modulo 2^64.
  for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3;
  return hash;
}

ImageRead view_compiled_image(std::string_view image) {
  CompiledImageHeader header;
  if (image.size() < sizeof header) return std::string("the compiled image is cut short");
  std::memcpy(&header, image.data(), sizeof header);
  if (std::memcmp(header.magic, IMAGE_MAGIC, sizeof header.magic) != 0) {
    return std::string("the compiled image lacks its mark");
  }
  if (header.version != COMPILED_IMAGE_VERSION) {
    return "the compiled image has version " + std::to_string(header.version) + ", not " +
           std::to_string(COMPILED_IMAGE_VERSION);
  }
  const std::string_view body = image.substr(sizeof header);
  switch (header.kind) {
    case CompiledImageHeader::NONE:
      if (!body.empty()) break;
      return std::optional<CompiledCircuit>();
    case CompiledImageHeader::FAULT:
      if (header.fault_length == 0 || body.size() != header.fault_length) break;
      return std::optional<CompiledCircuit>(CompiledCircuit::faulted(std::string(body)));
    case CompiledImageHeader::STEPS: {
      if (header.step_count != body.size() / sizeof(Step) || body.size() % sizeof(Step) != 0 ||
          reinterpret_cast<uintptr_t>(body.data()) % alignof(Step) != 0) {
        break;
      }
      // A PIN bit or the constant true as the output makes one answer for
      // every PIN; a slot beyond the steps reads outside the values.
      if (header.output_slot < CompiledCircuit::FIRST_STEP_SLOT ||
          header.output_slot - CompiledCircuit::FIRST_STEP_SLOT >= header.step_count) {
        return std::string("the compiled image's output is no step's");
      }
      const std::span<const Step> steps(reinterpret_cast<const Step*>(body.data()),
                                        header.step_count);
      return std::optional<CompiledCircuit>(CompiledCircuit::borrowing(steps, header.output_slot));
    }
  }
  return std::string("the compiled image's sizes disagree");
}

ImageRead read_compiled_image(std::string_view image) {
  ImageRead read = view_compiled_image(image);
  auto* compiled = std::get_if<std::optional<CompiledCircuit>>(&read);
  if (compiled == nullptr) return read;
  CompiledImageHeader header;
  std::memcpy(&header, image.data(), sizeof header);
  if (checksum_of(image) != header.checksum) {
    return std::string("the compiled image's checksum disagrees with its bytes");
  }
  // An image without a compiled form has no steps to check, and a faulted one never runs any.
  if (*compiled && (*compiled)->fault().empty() &&
      !steps_read_before_themselves((*compiled)->steps(), (*compiled)->output_slot())) {
    return std::string("a step of the compiled image reads a slot not yet written");
  }
  return read;
}

}  // namespace kiosk
