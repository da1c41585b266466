// What the server checks once before it listens: the sessions' user, the
// kiosk, DIR and its flag.txt as sessions will find them, and no debug.pkl.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "cli/tool_failure.h"

#include "kiosk_server/server_options.h"
#include "kiosk_server/session_jail.h"

namespace kiosk {

// The user sessions run as: `name` when the server runs as root (never
// root itself), else the server's own; or why it cannot be.
std::variant<SessionUser, ToolFailure> session_user(const std::string& name);

// What is wrong with serving `kiosk` in `dir` (both absolute) to sessions
// of `user`, or nullopt: flag.txt must be a regular file in DIR itself (a
// symbolic link is refused, since sessions read flag.txt inside DIR only),
// readable by the user; DIR must not be the user's to write or own; no
// debug.pkl; the kiosk runnable by the user.
std::optional<ToolFailure> start_problem(const std::string& kiosk, const std::string& dir,
                                         const SessionUser& user);

// Whether DIR (open as `dir_fd`) holds a debug.pkl, which would put the
// kiosk in debug mode; checked again before every session.
bool holds_debug_file(int dir_fd);

}  // namespace kiosk
