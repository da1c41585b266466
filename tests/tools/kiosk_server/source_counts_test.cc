// Sessions per source: which addresses share a prefix, in both families and
// as IPv4-mapped IPv6, and how a prefix is named in the log.
#include "kiosk_server/source_counts.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>

namespace kiosk {
namespace {

sockaddr_storage address(const std::string& text) {
  sockaddr_storage storage{};
  auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
  auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
  if (::inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
  } else if (::inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
  } else {
    ADD_FAILURE() << "not an address: " << text;
  }
  return storage;
}

TEST(SourceCounts, PrefixesGroupAddresses) {
  struct Case {
    const char* first;
    const char* second;
    uint64_t prefix4;
    uint64_t prefix6;
    bool shared;
    const char* named;  // the first's prefix as the log names it
  };
  const Case cases[] = {
      {"203.0.113.7", "203.0.113.200", 24, 64, true, "203.0.113.0/24"},
      {"203.0.113.7", "203.0.114.7", 24, 64, false, "203.0.113.0/24"},
      {"203.0.113.7", "203.0.113.8", 32, 64, false, "203.0.113.7/32"},
      {"203.0.113.7", "203.0.113.8", 31, 64, false, "203.0.113.6/31"},
      {"2001:db8:1:2::1", "2001:db8:1:2:ffff::9", 24, 64, true, "2001:db8:1:2::/64"},
      {"2001:db8:1:2::1", "2001:db8:1:3::1", 24, 64, false, "2001:db8:1:2::/64"},
      {"2001:db8:1:2::1", "2001:db8:1:3::1", 24, 48, true, "2001:db8:1::/48"},
      // An IPv4 player on a socket of both families counts as IPv4.
      {"::ffff:203.0.113.7", "203.0.113.9", 24, 64, true, "203.0.113.0/24"},
      // The families never share a source, whatever the bits.
      {"::cb00:7107", "203.0.113.7", 24, 64, false, "::/64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " and " + c.second);
    SourceLimits limits;
    limits.prefix4 = c.prefix4;
    limits.prefix6 = c.prefix6;
    limits.per_source = 1;
    SourceCounts counts(limits);
    const SourceKey first = counts.key_of(address(c.first));
    EXPECT_EQ(source_text(first, limits), c.named);
    counts.take(first);
    EXPECT_EQ(counts.full(counts.key_of(address(c.second))), c.shared);
    counts.give_back(first);
    EXPECT_FALSE(counts.full(first));
    EXPECT_EQ(counts.sources(), 0U);
  }
}

}  // namespace
}  // namespace kiosk
