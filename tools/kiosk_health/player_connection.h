// A TCP connection as a player holds it, every wait bounded by one deadline:
// lines and the rest of the stream read, bytes sent whole.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "cli/tool_failure.h"

namespace kiosk {

class PlayerConnection {
 public:
  using Clock = std::chrono::steady_clock;

  // Connected to HOST (a name or an address) on PORT by `deadline`, or the
  // failure that says what failed ("Connection refused", "no answer in time", ...).
  static std::variant<PlayerConnection, ToolFailure> open(const std::string& host, uint16_t port,
                                                          Clock::time_point deadline);
  PlayerConnection(PlayerConnection&& other) noexcept;
  PlayerConnection& operator=(PlayerConnection&&) = delete;
  ~PlayerConnection();

  // One line, its line feed included; what came before the end of the
  // stream when no line feed did; nullopt at the deadline or past `limit`.
  std::optional<std::string> read_line(Clock::time_point deadline, size_t limit);
  // Everything up to the end of the stream; nullopt at the deadline or
  // past `limit` bytes.
  std::optional<std::string> read_rest(Clock::time_point deadline, size_t limit);
  bool send_all(const std::string& bytes);
  // No more bytes from this side: the kiosk reads the end of its input.
  void finish_sending();

 private:
  explicit PlayerConnection(int fd) : fd_(fd) {}
  // Reads what is there into buffered_; false at the deadline or on an error.
  bool fill(Clock::time_point deadline);

  int fd_ = -1;
  std::string buffered_;
  bool ended_ = false;
};

}  // namespace kiosk
