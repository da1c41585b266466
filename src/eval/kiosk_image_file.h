// The compiled image inside a kiosk executable, found and checked whole
// (checksum, steps' order, output slot) once, before a server serves it.
#pragma once

#include <optional>
#include <string>

namespace kiosk {

// nullopt when the executable at `path` holds one intact compiled image
// (a compiled form, a fault, or none); otherwise what is wrong, in words.
std::optional<std::string> verify_kiosk_image(const std::string& path);

}  // namespace kiosk
