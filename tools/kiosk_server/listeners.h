// The server's listening sockets: bound to the addresses given (both
// families by default), or handed over by systemd (LISTEN_FDS). Binding and
// listening are apart, so that a port in use is refused before anything
// slow runs, and nothing is accepted before the server is ready.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "cli/tool_failure.h"

namespace kiosk {

struct Listener {
  int fd = -1;
  std::string address;  // "127.0.0.1:2323", "[::]:2323"
};
using Listeners = std::vector<Listener>;

// Whether `text` is an address --bind takes: "127.0.0.1", "::1", "[::1]".
bool is_bind_address(const std::string& text);

// Binds every address of `binds` (none: "::" serving IPv4 too, or 0.0.0.0
// where the host has no IPv6) on `port`; port 0 takes a free port for the
// first and the same for the rest. What failed, naming the address.
std::variant<Listeners, ToolFailure> bind_listeners(const std::vector<std::string>& binds,
                                                    uint16_t port);

// Whether systemd handed this process its sockets.
bool sockets_handed_over();

// The sockets systemd handed over, made non-blocking and close-on-exec, its
// variables removed from the environment; or why they cannot serve.
std::variant<Listeners, ToolFailure> handed_listeners();

// listen(2) on each; what failed.
std::string start_listening(const Listeners& listeners, int backlog);

}  // namespace kiosk
