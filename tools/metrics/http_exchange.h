// The metrics port's one exchange per connection, plain HTTP/1.x: a request
// head in, one response out, then the connection closes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "metrics/server_metrics.h"

namespace kiosk {

// The most of a request head read; a longer one is answered 431.
inline constexpr size_t MAX_REQUEST_HEAD = 4096;
// Seconds a client has to send its head before the connection closes.
inline constexpr unsigned REQUEST_HEAD_SECONDS = 5;

enum class HeadState { Incomplete, Complete, TooLong };

// Whether `received` holds a whole head (up to its empty line).
HeadState request_head_state(std::string_view received);

// The response to the head in `received`: GET (or HEAD) /metrics the
// metrics, /ready 200 while a new player would get a session and 503
// otherwise, another path 404, another method 405, a malformed or too long
// head 400 or 431.
std::string answer_request(std::string_view received, const ServerMetrics& metrics);

}  // namespace kiosk
