#include "metrics/http_exchange.h"

#include <algorithm>

namespace kiosk {
namespace {

constexpr std::string_view METRICS_TYPE = "text/plain; version=0.0.4; charset=utf-8";

std::string response(std::string_view status, std::string_view body, bool with_body,
                     std::string_view type = "text/plain; charset=utf-8",
                     std::string_view extra = {}) {
  std::string out = "HTTP/1.1 ";
  out.append(status).append("\r\nContent-Type: ").append(type);
  out.append("\r\nContent-Length: ").append(std::to_string(body.size()));
  out.append("\r\n").append(extra).append("Connection: close\r\n\r\n");
  if (with_body) out.append(body);
  return out;
}

size_t head_end(std::string_view received) {
  const size_t crlf = received.find("\r\n\r\n");
  const size_t lf = received.find("\n\n");
  return std::min(crlf == std::string_view::npos ? crlf : crlf + 4,
                  lf == std::string_view::npos ? lf : lf + 2);
}

}  // namespace

HeadState request_head_state(std::string_view received) {
  const size_t end = head_end(received);
  if (end != std::string_view::npos && end <= MAX_REQUEST_HEAD) return HeadState::Complete;
  return received.size() >= MAX_REQUEST_HEAD ? HeadState::TooLong : HeadState::Incomplete;
}

std::string answer_request(std::string_view received, const ServerMetrics& metrics) {
  if (request_head_state(received) == HeadState::TooLong) {
    return response("431 Request Header Fields Too Large", "request head too long\n", true);
  }
  // The request line: METHOD SP TARGET SP HTTP/1.x
  const std::string_view line = received.substr(0, received.find_first_of("\r\n"));
  const size_t first = line.find(' ');
  const size_t second = line.find(' ', first == std::string_view::npos ? first : first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos ||
      !line.substr(second + 1).starts_with("HTTP/1.")) {
    return response("400 Bad Request", "bad request\n", true);
  }
  const std::string_view method = line.substr(0, first);
  std::string_view path = line.substr(first + 1, second - first - 1);
  path = path.substr(0, path.find('?'));
  const bool head = method == "HEAD";
  if (method != "GET" && !head) {
    return response("405 Method Not Allowed", "GET only\n", true, "text/plain; charset=utf-8",
                    "Allow: GET, HEAD\r\n");
  }
  if (path == "/metrics") return response("200 OK", metrics.render(), !head, METRICS_TYPE);
  if (path == "/ready") {
    return metrics.ready() ? response("200 OK", "ready\n", !head)
                           : response("503 Service Unavailable", "full or stopping\n", !head);
  }
  return response("404 Not Found", "not found\n", !head);
}

}  // namespace kiosk
