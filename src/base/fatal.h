// The fatal stop: the one way the program ends after a failure that it does
// not answer with a dialogue message. Exits with status 101.
#pragma once

#include <string_view>
#if !defined(__clang__)
#include <source_location>
#endif

namespace kiosk {

// Where in our sources a check failed. g++ fills it from std::source_location;
// clang, whose library support for that lags, from its own builtins.
struct SourcePosition {
  const char* file;
  unsigned line;
  unsigned column;

#if defined(__clang__)
  static constexpr SourcePosition current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE(),
                                          unsigned column = __builtin_COLUMN()) {
    return {file, line, column};
  }
#else
  static constexpr SourcePosition current(
      std::source_location where = std::source_location::current()) {
    return {where.file_name(), where.line(), where.column()};
  }
#endif
};

inline constexpr int FATAL_EXIT_STATUS = 101;

// Writes the message and the source position of the failing check to stderr,
// then a hint line, flushes stdout (errors ignored) and exits with status 101.
[[noreturn]] void fatal_stop(std::string_view message,
                             SourcePosition where = SourcePosition::current());

// The console output registers here what must be written out before exit.
void set_fatal_stop_flush(void (*flush)());

}  // namespace kiosk
