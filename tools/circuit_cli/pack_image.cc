#include "circuit_cli/pack_image.h"

#include <array>
#include <variant>

#include "cli/memory_use.h"
#include "eval/compiled_circuit.h"
#include "eval/compiled_image.h"
#include "eval/evaluator.h"

namespace kiosk {
namespace {

constexpr size_t SAMPLE_PINS = 8;

// splitmix64 from a fixed seed: the same sample on every build.
constexpr std::array<uint64_t, SAMPLE_PINS> sample_pins() {
  std::array<uint64_t, SAMPLE_PINS> pins{0, ~uint64_t{0}};
  uint64_t state = 0x6b696f736b;
  for (size_t k = 2; k < SAMPLE_PINS; ++k) {
    uint64_t z = (state += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    pins[k] = z ^ (z >> 31);
  }
  return pins;
}

constexpr std::array<uint64_t, SAMPLE_PINS> SAMPLE = sample_pins();

std::string said(const EvalOutcome& outcome) {
  if (!outcome.answered()) return "the fault \"" + outcome.fault + "\"";
  return outcome.value ? "true" : "false";
}

}  // namespace

std::span<const uint64_t> image_check_pins() { return SAMPLE; }

std::optional<std::string> image_disagreement(const Circuit& master, std::string_view image,
                                              std::span<const uint64_t> pins) {
  ImageRead read = read_compiled_image(image);
  if (auto* error = std::get_if<std::string>(&read)) return *error;
  std::optional<CompiledCircuit>& compiled = std::get<std::optional<CompiledCircuit>>(read);
  if (!compiled) return "the image holds no compiled form";
  for (uint64_t pin : pins) {
    const EvalOutcome expected = do_eval(pin, master);
    const EvalOutcome got = compiled->evaluate(pin);
    if (got != expected) {
      return "for the PIN " + std::to_string(pin) + " the compiled form answers " + said(got) +
             ", the evaluation of a copy " + said(expected);
    }
  }
  return std::nullopt;
}

std::variant<PackedImage, ToolFailure> make_checked_image(const Circuit& master,
                                                          const ReplayLimits& limits) {
  PackedImage packed;
  if (!fits_replay(master, limits)) {
    packed.image = write_empty_image();
    return packed;
  }
  {
    BuildingScope scope("compiling the circuit of " + std::to_string(master.gates.size()) +
                        " gates");
    packed.image = write_compiled_image(CompiledCircuit::compile(master));
  }
  BuildingScope scope("checking the compiled circuit against copies on " +
                      std::to_string(SAMPLE_PINS) + " PINs");
  if (std::optional<std::string> disagreement =
          image_disagreement(master, packed.image, image_check_pins())) {
    return ToolFailure{"the compiled circuit disagrees with the kiosk's evaluation: " +
                       *disagreement};
  }
  packed.compiled = true;
  return packed;
}

}  // namespace kiosk
