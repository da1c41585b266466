// What the kiosk's dialogue says, word for word: its prompt and its answers
// to each kind of line; the health check reads the dialogue by these too.
#pragma once

#include <string_view>

namespace kiosk {

inline constexpr std::string_view PROMPT =
    "Thanks for using the Tobb stop! Please enter your 16-digit PIN: \n";
inline constexpr std::string_view GOODBYE = "Okay nvm bye!\n";
inline constexpr std::string_view WRONG_LENGTH = "We need 16 digits (for security)\n";
inline constexpr std::string_view NOT_A_NUMBER = "That doesn't look like a PIN number :(\n";
inline constexpr std::string_view WRONG_PIN = "Wrong PIN, sorry\n";
inline constexpr std::string_view LAST_WRONG_PIN = "Too many wrong PIN attempts. Bye!\n";

}  // namespace kiosk
