// Authoring hints for a circuit pickle that the kiosk refuses: the known
// mistakes that explain a reading failure, and how to fix each.
#pragma once

#include <string>
#include <string_view>

#include "circuit/pickle_error.h"

namespace kiosk {

// The hint for the bytes of `file`, which the kiosk's reading refused with
// `error`; empty when no known mistake explains it. Lines end in "\n".
std::string load_hint(std::string_view file, std::string_view bytes, const PickleError& error);

}  // namespace kiosk
