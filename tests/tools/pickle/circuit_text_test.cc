// The built-in circuit text: packing a pickle and taking a ready text.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <variant>

#include "circuit/builtin_circuit.h"
#include "generators/pin_circuit.h"
#include "pickle/circuit_text.h"
#include "pickle/pickle_writer.h"

namespace kiosk {
namespace {

using namespace testing;

TEST(CircuitTextTest, PackedTextUnpacksToThePickle) {
  std::string pickle = write_circuit_pickle(make_pin_circuit(KIOSK_DEMO_PIN));
  for (size_t pad : {size_t{0}, size_t{100000}}) {
    std::variant<std::string, UnpackError> unpacked =
        try_unpack_circuit_text(pack_circuit_text(pickle, pad));
    ASSERT_TRUE(std::holds_alternative<std::string>(unpacked))
        << std::get<UnpackError>(unpacked).message();
    EXPECT_EQ(std::get<std::string>(unpacked), pickle);
  }
  // The same bytes every time: rebuilds give the same kiosk.
  EXPECT_EQ(pack_circuit_text(pickle), pack_circuit_text(pickle));
}

TEST(CircuitTextTest, ReadyTextLosesOneTrailingLineBreak) {
  EXPECT_EQ(ready_circuit_text("QUJD\n"), "QUJD");
  EXPECT_EQ(ready_circuit_text("QUJD\r\n"), "QUJD");
  EXPECT_EQ(ready_circuit_text("QUJD\n\n"), "QUJD\n");
  EXPECT_EQ(ready_circuit_text("QUJD\r"), "QUJD\r");
  EXPECT_EQ(ready_circuit_text("QU\nJD"), "QU\nJD");
  EXPECT_EQ(ready_circuit_text("\n"), "");
  EXPECT_EQ(ready_circuit_text(""), "");
}

}  // namespace
}  // namespace kiosk
