// The fatal stop: the one way the program ends after a failure that it does
// not answer with a dialogue message. Exits with status 101.
#pragma once

#include <source_location>
#include <string_view>

namespace kiosk {

inline constexpr int FATAL_EXIT_STATUS = 101;

// Writes the message and the source position of the failing check to stderr,
// then a hint line, flushes stdout (errors ignored) and exits with status 101.
[[noreturn]] void fatal_stop(
    std::string_view message,
    std::source_location where = std::source_location::current());

// The console output registers here what must be written out before exit.
void set_fatal_stop_flush(void (*flush)());

}  // namespace kiosk
