// The build's check of the compiled image: it takes the image as compiled
// and refuses one that answers otherwise than evaluations of copies, even
// with its checksum made good.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <string>

#include "circuit_cli/pack_image.h"
#include "eval/compiled_image.h"
#include "support/random_circuits.h"
#include "support/test_circuits.h"

namespace kiosk {
namespace {

using Header = CompiledImageHeader;

// Writes sizeof(T) bytes, so the caller's type must match the field's width. The checksum is taken
// with its own field zeroed and then stored, so the altered image passes that test and has to be
// refused for its content.
template <typename T>
void set_field(std::string& image, size_t offset, T value) {
  std::memcpy(image.data() + offset, &value, sizeof value);
  std::memset(image.data() + offsetof(Header, checksum), 0, sizeof(uint64_t));
  const uint64_t sum = image_checksum(image);
  std::memcpy(image.data() + offsetof(Header, checksum), &sum, sizeof sum);
}

struct AlterCase {
  const char* name;
  void (*alter)(std::string& image);
  const char* disagreement_starts;
};

TEST(PackImageTest, CheckTakesTheCompiledFormAndRefusesAnAlteredOne) {
  const AlterCase cases[] = {
      {"output read from the constant true",
       [](std::string& image) {
         set_field(image, offsetof(Header, output_slot), CompiledCircuit::TRUE_SLOT);
       },
       "the compiled image's output is no step's"},
      {"the first step reads the last one's slot",
       [](std::string& image) {
         const size_t steps = (image.size() - sizeof(Header)) / 8;
         set_field(image, sizeof(Header),
                   static_cast<uint32_t>(CompiledCircuit::FIRST_STEP_SLOT + steps - 1));
       },
       "a step of the compiled image reads a slot not yet written"},
      {"a step's byte changed, checksum left",
       [](std::string& image) { image[sizeof(Header) + 8] ^= 1; },
       "the compiled image's checksum disagrees with its bytes"},
  };
  std::mt19937_64 rng(31);
  for (int checked = 0; checked < 10;) {
    const Circuit c = testing::random_well_formed_circuit(rng, 60);
    const auto made = make_checked_image(c, REPLAY_LIMITS);
    ASSERT_TRUE(std::holds_alternative<PackedImage>(made));
    const PackedImage& packed = std::get<PackedImage>(made);
    ASSERT_TRUE(packed.compiled);
    // Circuits with steps that refuse a PIN of the sample.
    CompiledCircuit compiled = CompiledCircuit::compile(c);
    bool refuses_one = false;
    for (uint64_t pin : image_check_pins()) {
      refuses_one |= compiled.evaluate(pin) == EvalOutcome::answer(false);
    }
    if (compiled.step_count() < 2 || !refuses_one) continue;
    ++checked;
    for (const AlterCase& a : cases) {
      std::string image = packed.image;
      a.alter(image);
      EXPECT_EQ(image_disagreement(c, image, image_check_pins())
                    .value_or("")
                    .rfind(a.disagreement_starts, 0),
                0u)
          << a.name;
    }
  }
}

TEST(PackImageTest, BeyondTheLimitsNoCompiledForm) {
  std::mt19937_64 rng(3);
  const Circuit c = testing::random_well_formed_circuit(rng, 60);
  ReplayLimits limits;
  limits.gates = 0;
  const auto checked = make_checked_image(c, limits);
  ASSERT_TRUE(std::holds_alternative<PackedImage>(checked));
  const PackedImage& packed = std::get<PackedImage>(checked);
  EXPECT_FALSE(packed.compiled);
  EXPECT_EQ(packed.image, write_empty_image());
  EXPECT_EQ(image_disagreement(c, packed.image, image_check_pins()),
            "the image holds no compiled form");
}

}  // namespace
}  // namespace kiosk
