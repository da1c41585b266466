// Whole-file reads of a path, with failures as input/output error values.
#pragma once

#include <string>
#include <variant>

#include "base/io_error.h"

namespace kiosk {

// Opens `path` for reading and reads all of it; interrupted reads are retried.
std::variant<std::string, IoError> read_whole_file(const char* path);

}  // namespace kiosk
