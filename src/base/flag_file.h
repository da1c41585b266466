// The secret shown after a correct PIN: the file it is read from, and what
// the kiosk writes of it when it reveals it.
#pragma once

#include <string_view>

#include "base/utf8.h"

namespace kiosk {

// In the kiosk's working directory, read only when a PIN opens it.
inline constexpr char FLAG_FILE[] = "flag.txt";

// A reveal is the flag's text (valid UTF-8) trimmed of white space at both
// ends, then FLAG_END, written as the kiosk's last output.
inline std::string_view shown_flag(std::string_view text) { return trim_white_space(text); }
inline constexpr std::string_view FLAG_END = "\n";

}  // namespace kiosk
