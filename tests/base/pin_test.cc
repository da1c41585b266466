/*
 * Checks the two ways a PIN is read. check_pin_line is lenient, trimming a console line and
 * telling why it is refused, while parse_pin takes exactly sixteen digits and pin_digits turns the
 * number back into them. parse_pin_number is tested on its own because a 16-byte line is too short
 * to reach the 64-bit limit.
 */
#include "base/pin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kiosk {
namespace {

// A refused line expects the default pin of 0, and that is compared too.
struct LineCase {
  std::string line;
  PinLine expected;
};

// Length is counted in UTF-8 bytes: eight two-byte letters make 16 and fail only as a number, as
// do four three-byte digits followed by four ASCII ones. A plus sign takes up one byte, so it
// passes with 15 digits and is too long with 16. White space inside the line is kept and counted.
TEST(PinLineTest, TrimsThenTestsLengthThenNumber) {
  const uint64_t PIN = 1234567890123456;
  const LineCase cases[] = {
      {"", {PinLineKind::Empty}},
      {"\n", {PinLineKind::Empty}},
      {" \t\r\n", {PinLineKind::Empty}},
      {"\u00a0\u3000\u2028\u0085\v\f\n", {PinLineKind::Empty}},
      {"1234567890123456\n", {PinLineKind::Pin, PIN}},
      {"1234567890123456", {PinLineKind::Pin, PIN}},
      {" \t1234567890123456\r\n", {PinLineKind::Pin, PIN}},
      {"\u00a01234567890123456\u3000\n", {PinLineKind::Pin, PIN}},
      {"\u2000\u200a\u202f\u205f1234567890123456\u1680\u2029", {PinLineKind::Pin, PIN}},
      // Not white space, so they stay and make the text too long.
      {"\u200b1234567890123456\n", {PinLineKind::WrongLength}},
      {"1234567890123456\ufeff\n", {PinLineKind::WrongLength}},
      {"123456789012345\n", {PinLineKind::WrongLength}},
      {"12345678901234567\n", {PinLineKind::WrongLength}},
      {"1234 5678 9012 3456\n", {PinLineKind::WrongLength}},
      {"+1234567890123456\n", {PinLineKind::WrongLength}},
      {"1234-5678-901234\n", {PinLineKind::NotANumber}},
      {"12345678 9012345\n", {PinLineKind::NotANumber}},
      {"12345678\n1234567\n", {PinLineKind::NotANumber}},
      {"-123456789012345\n", {PinLineKind::NotANumber}},
      {"++12345678901234\n", {PinLineKind::NotANumber}},
      {"1234567890123+45\n", {PinLineKind::NotANumber}},
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\n", {PinLineKind::NotANumber}},
      {"\uff11\uff12\uff13\uff141234\n", {PinLineKind::NotANumber}},
      {"+123456789012345\n", {PinLineKind::Pin, 123456789012345}},
      {"0000000000000042\n", {PinLineKind::Pin, 42}},
      {"+000000000000000\n", {PinLineKind::Pin, 0}},
      {"9999999999999999\n", {PinLineKind::Pin, 9999999999999999}},
  };
  for (const LineCase& c : cases) {
    PinLine got = check_pin_line(c.line);
    // PrintToString makes control characters visible in the failure message.
    EXPECT_EQ(got.kind, c.expected.kind) << ::testing::PrintToString(c.line);
    EXPECT_EQ(got.pin, c.expected.pin) << ::testing::PrintToString(c.line);
  }
}

// The limit is on the value, not the digit count: 21 digits with a leading zero still fit, while
// 18446744073709551616 is one past the largest and would wrap to 0. The slash and the colon are
// the ASCII neighbours of 0 and 9, so they catch a digit range that is one too wide.
TEST(PinLineTest, NumberRuleStopsAtSixtyFourBits) {
  const std::pair<std::string, std::optional<uint64_t>> cases[] = {
      {"18446744073709551615", UINT64_MAX},
      {"+018446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"18446744073709551620", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"0", 0},
      {"+0", 0},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"+-1", std::nullopt},
      {"-0", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x10", std::nullopt},
      {"12/3", std::nullopt},
      {"12:3", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_pin_number(text), expected) << text;
  }
}

// A plus sign is refused here even when the text is 16 bytes long, unlike on a console line.
TEST(PinTest, ParsesSixteenDigitsOnlyAndSpellsThemBack) {
  EXPECT_EQ(parse_pin("2718281828459045"), uint64_t{2718281828459045});
  EXPECT_EQ(parse_pin("0000000000000042"), uint64_t{42});
  EXPECT_EQ(parse_pin("271828182845904"), std::nullopt);
  EXPECT_EQ(parse_pin("27182818284590450"), std::nullopt);
  EXPECT_EQ(parse_pin("+718281828459045"), std::nullopt);
  EXPECT_EQ(parse_pin("271828182845904x"), std::nullopt);
  // Leading zeros are restored, so the result has the full length that parse_pin demands.
  EXPECT_EQ(pin_digits(42), "0000000000000042");
  EXPECT_EQ(pin_digits(LARGEST_PIN), "9999999999999999");
  EXPECT_EQ(parse_pin(pin_digits(LARGEST_PIN)), LARGEST_PIN);
}

}  // namespace
}  // namespace kiosk
