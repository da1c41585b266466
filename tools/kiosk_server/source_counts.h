// Sessions at once per source, in the server's own memory: a player's
// address cut to its prefix (a /24 of IPv4, a /64 of IPv6 by default; an
// IPv4-mapped IPv6 address counts as IPv4) and the sessions it holds.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "kiosk_server/source_limits.h"

namespace kiosk {

// The family's byte, then the address with the bits past the prefix cleared.
struct SourceKey {
  std::array<uint8_t, 17> bytes{};
  bool operator==(const SourceKey&) const = default;
};

struct SourceKeyHash {
  size_t operator()(const SourceKey& key) const;
};

class SourceCounts {
 public:
  explicit SourceCounts(const SourceLimits& limits) : limits_(limits) {}

  SourceKey key_of(const sockaddr_storage& address) const;
  bool full(const SourceKey& key) const;
  void take(const SourceKey& key);
  void give_back(const SourceKey& key);
  size_t sources() const { return held_.size(); }

 private:
  SourceLimits limits_;
  std::unordered_map<SourceKey, uint32_t, SourceKeyHash> held_;
};

// "203.0.113.0/24", "2001:db8:1:2::/64".
std::string source_text(const SourceKey& key, const SourceLimits& limits);

}  // namespace kiosk
