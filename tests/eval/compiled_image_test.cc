// The compiled image: every damage to its bytes is caught when it is read
// with its checks, and an image read back runs as the circuit compiled.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <variant>

#include "eval/compiled_image.h"
#include "support/random_circuits.h"
#include "support/test_circuits.h"

namespace kiosk {
namespace {

using Header = CompiledImageHeader;

// A compiled circuit of a few steps whose output is the last of them.
std::string demo_image() {
  std::mt19937_64 rng(5);
  for (;;) {
    const Circuit c = testing::random_well_formed_circuit(rng, 40);
    CompiledCircuit compiled = CompiledCircuit::compile(c);
    if (compiled.fault().empty() && compiled.step_count() >= 4) {
      return write_compiled_image(compiled);
    }
  }
}

// Writes the checksum that the image's other bytes call for.
void reseal(std::string& image) {
  std::memset(image.data() + offsetof(Header, checksum), 0, sizeof(uint64_t));
  const uint64_t sum = image_checksum(image);
  std::memcpy(image.data() + offsetof(Header, checksum), &sum, sizeof sum);
}

std::string error_of(std::string_view image) {
  ImageRead read = read_compiled_image(image);
  auto* error = std::get_if<std::string>(&read);
  return error == nullptr ? "" : *error;
}

struct DamageCase {
  const char* name;
  size_t offset;  // the byte changed
  bool resealed;  // the checksum then made good again
  const char* error;
};

TEST(CompiledImageTest, DamageIsCaught) {
  const size_t step = sizeof(Header);
  const DamageCase cases[] = {
      {"mark", 0, false, "the compiled image lacks its mark"},
      {"version", offsetof(Header, version), false, "the compiled image has version 0, not 1"},
      {"kind", offsetof(Header, kind), false, "the compiled image's sizes disagree"},
      {"step count", offsetof(Header, step_count), false, "the compiled image's sizes disagree"},
      {"output slot", offsetof(Header, output_slot), false,
       "the compiled image's output is no step's"},
      {"checksum", offsetof(Header, checksum), false,
       "the compiled image's checksum disagrees with its bytes"},
      {"a step", step + 3 * 8, false, "the compiled image's checksum disagrees with its bytes"},
      {"a step, resealed", step + 3 * 8 + 1, true,
       "a step of the compiled image reads a slot not yet written"},
  };
  for (const DamageCase& c : cases) {
    std::string image = demo_image();
    ASSERT_EQ(error_of(image), "");
    // Version 1 becomes 0; elsewhere the byte gains bits that reach past
    // anything the image holds.
    image[c.offset] =
        c.offset == offsetof(Header, version) ? '\0' : static_cast<char>(image[c.offset] ^ 0x70);
    if (c.resealed) reseal(image);
    EXPECT_EQ(error_of(image), c.error) << c.name;
  }
}

TEST(CompiledImageTest, CutShortOrMisalignedIsRefused) {
  const std::string image = demo_image();
  EXPECT_EQ(error_of(image.substr(0, sizeof(Header) - 1)), "the compiled image is cut short");
  EXPECT_EQ(error_of(image.substr(0, image.size() - 1)), "the compiled image's sizes disagree");
  const std::string shifted = " " + image;  // the steps one byte off their alignment
  EXPECT_EQ(error_of(std::string_view(shifted).substr(1)), "the compiled image's sizes disagree");
}

TEST(CompiledImageTest, FaultAndNoneRoundTrip) {
  ImageRead none = read_compiled_image(write_empty_image());
  ASSERT_TRUE(std::holds_alternative<std::optional<CompiledCircuit>>(none));
  EXPECT_FALSE(std::get<std::optional<CompiledCircuit>>(none).has_value());

  ImageRead fault = read_compiled_image(
      write_compiled_image(CompiledCircuit::faulted("Never evaluated the output gate!")));
  auto& compiled = std::get<std::optional<CompiledCircuit>>(fault);
  ASSERT_TRUE(compiled.has_value());
  EXPECT_EQ(compiled->evaluate(7), EvalOutcome::faulted("Never evaluated the output gate!"));
}

}  // namespace
}  // namespace kiosk
