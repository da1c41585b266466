// Memory in the tools' own words: what was being built when memory ran out,
// how much memory the process can use, and refusals of what would not fit.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kiosk {

// Names, while it lives, what the tool is building, e.g. "reading the
// circuit in c.pkl (300 KB)". When an exception unwinds the innermost scope,
// its words become those of out_of_memory_words().
class BuildingScope {
 public:
  explicit BuildingScope(std::string what);
  ~BuildingScope();
  BuildingScope(const BuildingScope&) = delete;
  BuildingScope& operator=(const BuildingScope&) = delete;

 private:
  std::string what_;
  int exceptions_at_start_;
};

// "out of memory while reading the circuit in c.pkl (300 KB)", or "out of
// memory" when no scope was unwound.
std::string out_of_memory_words();

// The memory this process can use: the smaller of its address-space limit
// and the machine's physical memory.
uint64_t usable_memory();

// "512 bytes", "300 KB", "7.2 GB" (powers of 1000).
std::string byte_size_text(uint64_t bytes);

// Thrown where a count shows, before anything is built, that the result
// would not fit in usable_memory(); what() says what and how large.
class TooLarge : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kiosk
