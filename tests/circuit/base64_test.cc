#include "circuit/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <variant>

namespace kiosk {
namespace {

std::string decoded_or_description(std::string_view text) {
  std::variant<std::string, Base64Error> result = decode_base64(text);
  if (auto* error = std::get_if<Base64Error>(&result)) return "error " + error->description();
  return std::get<std::string>(result);
}

struct Case {
  std::string text;
  std::string expected;  // the bytes, or "error " and the description
};

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(decoded_or_description(c.text), c.expected) << "text: " << c.text;
  }
}

TEST(Base64Test, DecodesWithAndWithoutPadding) {
  expect_cases({
      {"", ""},
      {"QQ", "A"},
      {"QQ=", "A"},
      {"QQ==", "A"},
      {"QUI", "AB"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"QUJDRA", "ABCD"},
      {"QUJDRA==", "ABCD"},
      {"QUJDREU", "ABCDE"},
      {"QUJDREU=", "ABCDE"},
      {"QUJDREVG", "ABCDEF"},
      {"QUJDREVGR0g", "ABCDEFGH"},
      {"QUJDREVGR0hJSks", "ABCDEFGHIJK"},
      {"QUJDREVGR0hJSktM", "ABCDEFGHIJKL"},
      {"+/+/", "\xfb\xff\xbf"},
      // The leftover low bits of the last character are not checked.
      {"QR", "A"},
      {"QR==", "A"},
      {"QUJ=", "AB"},
      {"QUK", "AB"},
  });
}

TEST(Base64Test, RefusesBytesOutsideTheAlphabet) {
  expect_cases({
      // A line break stops at its position, in the leading part or the final group.
      {"QUJD\nREVG", "error InvalidByte(4, 10)"},
      {"SGVsbG8s\nIHdvcmxkIQ==", "error InvalidByte(8, 10)"},
      {"QUJDREVG\r\n", "error InvalidByte(8, 13)"},
      {"QUJD REVG", "error InvalidByte(4, 32)"},
      {"QUJ-", "error InvalidByte(3, 45)"},
      {"QUJ_", "error InvalidByte(3, 95)"},
      {"QUJ\xff", "error InvalidByte(3, 255)"},
      {std::string("QU\0D", 4), "error InvalidByte(2, 0)"},
      // "=" in the leading part, whatever the final group holds.
      {"QQ==QUJDREVG", "error InvalidByte(2, 61)"},
      {"QUJDREV=Q", "error InvalidByte(7, 61)"},
      // The leading part is checked whole before the final group.
      {"QUJ-REVGQ", "error InvalidByte(3, 45)"},
      {"QUJDREVG-UJDREVG=", "error InvalidByte(8, 45)"},
  });
}

TEST(Base64Test, PaddingRules) {
  expect_cases({
      // "=" where a position mod 4 is 0 or 1.
      {"=", "error InvalidByte(0, 61)"},
      {"Q=", "error InvalidByte(1, 61)"},
      {"QUJD=", "error InvalidByte(4, 61)"},
      {"QUJDR===", "error InvalidByte(5, 61)"},
      {"QQ===", "error InvalidByte(4, 61)"},
      // Anything after padding points at the first padding byte.
      {"QQ=Q", "error InvalidByte(2, 61)"},
      {"QQ=\n", "error InvalidByte(2, 61)"},
      {"QQ==QQ", "error InvalidByte(2, 61)"},
      {"QUJDRE=R", "error InvalidByte(6, 61)"},
      {"QUJDRA=-", "error InvalidByte(6, 61)"},
  });
}

TEST(Base64Test, RefusesOneOrFiveDataCharactersInTheFinalGroup) {
  expect_cases({
      {"Q", "error InvalidLength"},
      {"QUJDR", "error InvalidLength"},
      {"QUJDREVGR", "error InvalidLength"},
      {"QUJDREVGQUJDR", "error InvalidLength"},
  });
}

TEST(Base64Test, ErrorPositionsCountFromTheStartOfALongText) {
  std::string text = encode_base64(std::string(3000, 'x'));
  std::string broken = text;
  broken[2001] = '\n';
  EXPECT_EQ(decoded_or_description(broken), "error InvalidByte(2001, 10)");
  broken = text;
  broken[3999] = '*';  // the last character: in the final group
  EXPECT_EQ(decoded_or_description(broken), "error InvalidByte(3999, 42)");
}

TEST(Base64Test, EncodeThenDecodeGivesTheBytesBack) {
  std::mt19937 random(7);
  for (size_t length = 0; length < 200; ++length) {
    std::string bytes(length, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    std::string text = encode_base64(bytes);
    ASSERT_EQ(text.size(), (length + 2) / 3 * 4);
    ASSERT_EQ(decoded_or_description(text), bytes) << "length " << length;
    // The same without padding.
    while (!text.empty() && text.back() == '=') text.pop_back();
    ASSERT_EQ(decoded_or_description(text), bytes) << "length " << length;
  }
}

TEST(Base64Test, EncodesTheStandardAlphabet) {
  EXPECT_EQ(encode_base64(""), "");
  EXPECT_EQ(encode_base64("A"), "QQ==");
  EXPECT_EQ(encode_base64("AB"), "QUI=");
  EXPECT_EQ(encode_base64("\xfb\xff\xbf"), "+/+/");
}

}  // namespace
}  // namespace kiosk
