/*
 * Runs circuit texts through base64 decoding and then gzip inflation, and compares either the
 * inflated bytes or the message of the stop. The wording tells which step failed: base64 faults
 * carry the generic prefix, gzip faults the decompress one.
 */
#include "circuit/builtin_circuit.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <variant>

#include "circuit/base64.h"
#include "support/deflate.h"

namespace kiosk {
namespace {

std::string gzip(std::string_view content) {
  return testing::compress(content, testing::GZIP_MEMBER, 9);
}

// The inflated bytes, or the fatal stop's message.
std::string outcome(std::string_view text) {
  std::variant<std::string, UnpackError> result = try_unpack_circuit_text(text);
  if (auto* error = std::get_if<UnpackError>(&result)) return error->message();
  return std::get<std::string>(result);
}

TEST(BuiltinCircuitTest, UnpacksBase64OfAGzipMember) {
  // Unpacking treats the content as plain bytes, so this need not be a circuit.
  std::string pickle = "\x80\x04}\x94.";
  EXPECT_EQ(outcome(encode_base64(gzip(pickle))), pickle);
  std::string text = encode_base64(gzip(""));
  EXPECT_EQ(outcome(text), "");
  // Padding is optional.
  while (text.back() == '=') text.pop_back();
  EXPECT_EQ(outcome(text), "");
}

TEST(BuiltinCircuitTest, MessagesOfEachStep) {
  const std::string decompress = "Couldn't decompress data!!?!: ";
  const std::string generic = "called a failed result as if it had succeeded: ";
  std::string good = encode_base64(gzip("circuit"));
  // The line break lands at index 8 and has byte value 10, hence InvalidByte(8, 10).
  std::string wrapped = good.substr(0, 8) + "\n" + good.substr(8);
  EXPECT_EQ(outcome(wrapped), generic + "InvalidByte(8, 10)");
  EXPECT_EQ(outcome("Q"), generic + "InvalidLength");
  // An empty text decodes to nothing: the gzip header cannot be read.
  EXPECT_EQ(outcome(""),
            decompress + "Custom { kind: UnexpectedEof, error: \"failed to fill whole buffer\" }");
  EXPECT_EQ(outcome(encode_base64("not a gzip member")),
            decompress + "Custom { kind: InvalidInput, error: \"invalid gzip header\" }");
  // A gzip member ends with 8 bytes, the CRC32 and the size. Cutting exactly those leaves the
  // header and the deflate data whole, so the fault comes from the missing trailer.
  std::string cut = gzip("circuit");
  cut.resize(cut.size() - 8);
  EXPECT_EQ(outcome(encode_base64(cut)), decompress + "Kind(UnexpectedEof)");
}

}  // namespace
}  // namespace kiosk
