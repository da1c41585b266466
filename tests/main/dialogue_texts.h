// The dialogue's texts as the end-to-end tests expect them, written out here
// rather than taken from the program so that a changed byte shows up.
#pragma once

#include <string>

namespace kiosk::testing {

inline const std::string PROMPT =
    "Thanks for using the Tobb stop! Please enter your 16-digit PIN: \n";
inline const std::string GOODBYE = "Okay nvm bye!\n";
inline const std::string NEED_16 = "We need 16 digits (for security)\n";
inline const std::string NOT_A_PIN = "That doesn't look like a PIN number :(\n";
inline const std::string WRONG = "Wrong PIN, sorry\n";
inline const std::string TOO_MANY = "Too many wrong PIN attempts. Bye!\n";
inline const std::string BANNER = "DEBUG MODE: READING FROM CIRCUIT FILE\n";

inline const std::string INVALID_UTF8_DESCRIPTION =
    "Custom { kind: InvalidData, error: \"stream did not contain valid UTF-8\" }";

// The start of a failed circuit reading's message, before the error's
// description; split so that "??!" is not read as a trigraph.
inline const std::string DESERIALIZE_FAILED =
    "Couldn't deserialize data?"
    "?!?: ";

}  // namespace kiosk::testing
