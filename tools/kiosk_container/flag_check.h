// Whether the sessions' flag.txt is there for the kiosk: a regular file in
// the working directory that this process's user can read, opened without blocking.
#pragma once

#include <optional>

#include "cli/tool_failure.h"

namespace kiosk {

// Nothing when ./flag.txt is a regular file this process can read; else the
// failure, one line that says what is wrong and how to mend it.
std::optional<ToolFailure> flag_problem();

}  // namespace kiosk
