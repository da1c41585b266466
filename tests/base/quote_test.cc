#include "base/quote.h"

#include <gtest/gtest.h>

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
      {"caf\u00e9 \u00a0\u4e2d\U0001f600", "\"caf\u00e9 \u00a0\u4e2d\U0001f600\""},
      // Invalid sequences show as U+FFFD, one per maximal subpart.
      {"a\xff\xe0\x80z", "\"a\ufffd\ufffd\ufffdz\""},
  };
  for (const auto& [text, quoted] : cases) {
    EXPECT_EQ(quote_text(text), quoted) << ::testing::PrintToString(text);
  }
}

TEST(QuoteTest, CharactersAreQuotedAndEscaped) {
  const std::pair<char32_t, std::string> cases[] = {
      {U'a', "'a'"},         {U'\'', "'\\''"},       {U'"', "'\\\"'"},
      {U'\\', "'\\\\'"},     {U'\n', "'\\n'"},       {U'\t', "'\\t'"},
      {U'\r', "'\\r'"},      {U'\0', "'\\u{0}'"},    {U'\u00e9', "'\u00e9'"},
      {U'\U0010ffff', "'\U0010ffff'"},
  };
  for (const auto& [c, quoted] : cases) {
    EXPECT_EQ(quote_char(c), quoted) << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace kiosk
