// The files the dynamic loader opens to start a program: the program, its
// interpreter and every shared library it needs, found as the loader finds
// them without a cache (the object's run path, then the system directories).
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "cli/tool_failure.h"

namespace kiosk {

// Absolute paths, the program first; or a message saying what could not be
// read or found. A statically linked program needs only itself.
std::variant<std::vector<std::string>, ToolFailure> loaded_files(const std::string& program);

}  // namespace kiosk
