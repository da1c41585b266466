// The compiled form that the build writes of the built-in circuit, checked
// against the kiosk's evaluation of copies before it is taken.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "circuit/circuit.h"
#include "cli/tool_failure.h"
#include "eval/replay.h"

namespace kiosk {

// The PINs the check tries: none and all bits set, and a fixed sample.
std::span<const uint64_t> image_check_pins();

// Where an image and the work-queue evaluation of copies of `master` part
// on `pins`, said in words; nullopt when they agree on every one. The image
// is read back as the kiosk reads it, its checksum and steps checked first.
std::optional<std::string> image_disagreement(const Circuit& master, std::string_view image,
                                              std::span<const uint64_t> pins);

// The image of `master` compiled, checked on image_check_pins(); an image
// without a compiled form when `master` is beyond `limits`; the failure,
// for the command to title, when the check finds a disagreement.
struct PackedImage {
  std::string image;
  bool compiled = false;
};
std::variant<PackedImage, ToolFailure> make_checked_image(const Circuit& master,
                                                          const ReplayLimits& limits);

}  // namespace kiosk
