/*
 * Checks the UTF-8 helpers against fixed tables: which code points count as white space, what
 * trimming leaves, which byte strings are well formed and what lossy decoding puts in place of bad
 * bytes. The white space set feeds the first two tests, encoded through append_utf8 for the
 * trimming. Failures print the code point in hex or the input in escaped form.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kiosk {
namespace {

std::string utf8(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

const std::set<char32_t> WHITE_SPACE = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                        0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                        0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                        0x2029, 0x202F, 0x205F, 0x3000};

TEST(Utf8Test, WhiteSpaceIsExactlyTheTwentyFiveCodePoints) {
  EXPECT_EQ(WHITE_SPACE.size(), 25u);
  // The range runs past U+FFFF, so a check that cut code points to 16 bits would fail here:
  // 0x10020 would pass for 0x20.
  for (char32_t c = 0; c < 0x11000; ++c) {
    EXPECT_EQ(is_white_space(c), WHITE_SPACE.count(c) == 1) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(Utf8Test, TrimRemovesWhiteSpaceAtBothEndsOnly) {
  for (char32_t c : WHITE_SPACE) {
    std::string w = utf8(c);
    // Two copies at each end make the trim repeat, and the plain space between the digits has to
    // stay.
    EXPECT_EQ(trim_white_space(w + w + "1 2" + w + w), "1 2")
        << std::hex << static_cast<unsigned>(c);
  }
  // The strings with NUL bytes are given a length, since a plain literal would end at the first
  // NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"\u3000\u00a0\u2028", ""},
      {"\u200b1\u200b", "\u200b1\u200b"},
      {"\ufeff1\ufeff", "\ufeff1\ufeff"},
      {"\u180e1", "\u180e1"},
      {std::string("\0x\0", 3), std::string("\0x\0", 3)},
      {"\n\n  line one\n\n  line two\r\n\n", "line one\n\n  line two"},
      {" \u00e9 ", "\u00e9"},
      {"\xe3\x80\x80\xe3\x80", "\xe3\x80"},  // a cut-off U+3000 at the end stays
  };
  for (const auto& [text, trimmed] : cases) {
    EXPECT_EQ(trim_white_space(text), trimmed) << ::testing::PrintToString(text);
  }
}

TEST(Utf8Test, ValidationFollowsTheWellFormedByteSequences) {
  // F4 8F BF BF is U+10FFFF, the last code point; F4 90 80 80 would be one more and is refused.
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain ASCII text, longer than eight bytes", true},
      {"\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", true},
      {"\xed\x9f\xbf\xee\x80\x80", true},  // around the surrogates
      {"\x80", false},
      {"\xc0\xaf", false},
      {"\xc1\xbf", false},
      {"\xe0\x9f\xbf", false},
      {"\xed\xa0\x80", false},
      {"\xf0\x8f\xbf\xbf", false},
      {"\xf4\x90\x80\x80", false},
      {"\xf5\x80\x80\x80", false},
      {"\xff", false},
      {"\xc3", false},
      {"\xe2\x82", false},
      {"12345678\xe2\x82", false},
      {"abcdefgh\xc3(", false},
      {"abcdefghijklmnop\x80", false},
  };
  for (const auto& [bytes, valid] : cases) {
    EXPECT_EQ(is_valid_utf8(bytes), valid) << ::testing::PrintToString(bytes);
  }
}

TEST(Utf8Test, LossyDecodingReplacesMaximalSubparts) {
  // Bytes that start a valid sequence without finishing it share one U+FFFD: F1 80 80 gives one,
  // E1 80 and C2 one each. In E0 80 80 the second byte cannot follow E0, so the three bytes are
  // replaced singly.
  const std::pair<std::string, std::string> cases[] = {
      {"a\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64",
       "a\ufffd\ufffd\ufffdb\ufffdc\ufffd\ufffdd"},
      {"\xf0\x9f\x98", "\ufffd"},
      {"\xe0\x80\x80", "\ufffd\ufffd\ufffd"},
      {"\xed\xa0\x80", "\ufffd\ufffd\ufffd"},
      {"ok \u00e9", "ok \u00e9"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(to_utf8_lossy(bytes), text) << ::testing::PrintToString(bytes);
  }
}

}  // namespace
}  // namespace kiosk
