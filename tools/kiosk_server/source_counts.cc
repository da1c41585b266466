#include "kiosk_server/source_counts.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace kiosk {
namespace {

void keep_prefix(uint8_t* bytes, size_t size, uint64_t bits) {
  for (size_t i = 0; i < size; ++i) {
    const uint64_t first = i * 8;
    if (first >= bits) {
      bytes[i] = 0;
    } else if (bits - first < 8) {
      bytes[i] &= static_cast<uint8_t>(0xff << (8 - (bits - first)));
    }
  }
}

}  // namespace

size_t SourceKeyHash::operator()(const SourceKey& key) const {
  uint64_t hash = 1469598103934665603ULL;  // FNV-1a
  for (uint8_t byte : key.bytes) hash = (hash ^ byte) * 1099511628211ULL;
  return static_cast<size_t>(hash);
}

SourceKey SourceCounts::key_of(const sockaddr_storage& address) const {
  SourceKey key;
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    if (!IN6_IS_ADDR_V4MAPPED(&v6)) {
      key.bytes[0] = 6;
      std::memcpy(&key.bytes[1], v6.s6_addr, 16);
      keep_prefix(&key.bytes[1], 16, limits_.prefix6);
      return key;
    }
    key.bytes[0] = 4;
    std::memcpy(&key.bytes[1], v6.s6_addr + 12, 4);
  } else {
    key.bytes[0] = 4;
    std::memcpy(&key.bytes[1], &reinterpret_cast<const sockaddr_in&>(address).sin_addr, 4);
  }
  keep_prefix(&key.bytes[1], 4, limits_.prefix4);
  return key;
}

bool SourceCounts::full(const SourceKey& key) const {
  const auto found = held_.find(key);
  return found != held_.end() && found->second >= limits_.per_source;
}

void SourceCounts::take(const SourceKey& key) { ++held_[key]; }

void SourceCounts::give_back(const SourceKey& key) {
  const auto found = held_.find(key);
  if (found == held_.end()) return;
  if (--found->second == 0) held_.erase(found);
}

std::string source_text(const SourceKey& key, const SourceLimits& limits) {
  char text[INET6_ADDRSTRLEN] = {};
  const bool v6 = key.bytes[0] == 6;
  ::inet_ntop(v6 ? AF_INET6 : AF_INET, &key.bytes[1], text, sizeof text);
  return std::string(text) + "/" + std::to_string(v6 ? limits.prefix6 : limits.prefix4);
}

}  // namespace kiosk
