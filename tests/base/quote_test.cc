#include "base/quote.h"

#include <gtest/gtest.h>

#include "base/printable.h"

namespace kiosk {
namespace {

TEST(QuoteTest, TextsAreQuotedAndEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"gates", "\"gates\""},
      {"a\"b", "\"a\\\"b\""},
      {"it's", "\"it\\'s\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"\t\n\r", "\"\\t\\n\\r\""},
      {std::string("\0\x01\x1f\x7f", 4), "\"\\u{0}\\u{1}\\u{1f}\\u{7f}\""},
      {"\u0085\u009f", "\"\\u{85}\\u{9f}\""},
      // Letters, marks, numbers, punctuation and symbols stand as they are.
      {"caf\u00e9 e\u0301 \u00bd\u00bf\u20ac\u4e2d\U0001f600\ufffd",
       "\"caf\u00e9 e\u0301 \u00bd\u00bf\u20ac\u4e2d\U0001f600\ufffd\""},
      // Spaces other than U+0020, line and paragraph separators, format
      // characters, private use and unassigned code points are escaped.
      {"\u00a0\u3000\u2028\u2029", "\"\\u{a0}\\u{3000}\\u{2028}\\u{2029}\""},
      {"\u00ad\u200b\u200e\u202e\u2066\ufeff",
       "\"\\u{ad}\\u{200b}\\u{200e}\\u{202e}\\u{2066}\\u{feff}\""},
      {"\ue000\U0010fffd\u0378\U0010ffff", "\"\\u{e000}\\u{10fffd}\\u{378}\\u{10ffff}\""},
      // Invalid sequences show as U+FFFD, one per maximal subpart.
      {"a\xff\xe0\x80z", "\"a\ufffd\ufffd\ufffdz\""},
  };
  for (const auto& [text, quoted] : cases) {
    EXPECT_EQ(quote_text(text), quoted) << ::testing::PrintToString(text);
  }
}

TEST(QuoteTest, LongWordsAreCutAtACharactersStart) {
  const struct {
    std::string word;
    size_t max_bytes;
    std::string quoted;
  } cases[] = {
      {"abcd", 4, "\"abcd\""},
      {"abcde", 4, "\"abcd\"... (5 bytes)"},
      {"\x1b]0;x\x07", 3, "\"\\u{1b}]0\"... (6 bytes)"},
      // A cut inside a character keeps none of it.
      {"ab\u20ac", 3, "\"ab\"... (5 bytes)"},
      {"ab\u20ac", 4, "\"ab\"... (5 bytes)"},
      {"ab\U0001f600c", 5, "\"ab\"... (7 bytes)"},
      // Stray continuation bytes: the cut goes back three bytes at most.
      {std::string(8, '\x80'), 4, "\"\ufffd\"... (8 bytes)"},
      {std::string(50'000, 'w'), 64, "\"" + std::string(64, 'w') + "\"... (50000 bytes)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote_word(c.word, c.max_bytes), c.quoted) << ::testing::PrintToString(c.word);
  }
}

TEST(QuoteTest, CharactersAreQuotedAndEscaped) {
  const std::pair<char32_t, std::string> cases[] = {
      {U'a', "'a'"},
      {U'\'', "'\\''"},
      {U'"', "'\\\"'"},
      {U'\\', "'\\\\'"},
      {U'\n', "'\\n'"},
      {U'\t', "'\\t'"},
      {U'\r', "'\\r'"},
      {U'\0', "'\\u{0}'"},
      {U'\u00e9', "'\u00e9'"},
      {U'\U0010fffd', "'\\u{10fffd}'"},
      {U'\u2028', "'\\u{2028}'"},
      {U'\U0001f600', "'\U0001f600'"},
  };
  for (const auto& [c, quoted] : cases) {
    EXPECT_EQ(quote_char(c), quoted) << static_cast<unsigned>(c);
  }
}

// The generated table: ascending, disjoint ranges within Unicode, and the
// categories at its edges.
TEST(PrintableTest, TableFollowsTheGeneralCategories) {
  char32_t next = 0;
  for (const CodePointRange& range : PRINTABLE_RANGES) {
    EXPECT_GE(range.first, next);
    EXPECT_LE(range.first, range.last);
    next = range.last + 2;  // two ranges that touch would be one
  }
  EXPECT_LE(PRINTABLE_RANGES.back().last, char32_t{0x10ffff});
  const std::pair<char32_t, bool> cases[] = {
      {U' ', true},    {U'~', true},    {0x7f, false},   {0x1f, false},    {0xa0, false},
      {0xa1, true},    {0xad, false},   {0x300, true},   {0x378, false},   {0x2028, false},
      {0x2029, false}, {0x202a, false}, {0x3000, false}, {0xd800, false},  {0xe000, false},
      {0xfeff, false}, {0xfffd, true},  {0x1f600, true}, {0xe0001, false}, {0x10ffff, false},
  };
  for (const auto& [c, printable] : cases) {
    EXPECT_EQ(is_printable(c), printable) << std::hex << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace kiosk
