// Fuzz target: a circuit made from the fuzzer's bytes, well wired or not,
// evaluated along every path the project has (work queue, replay, compiled
// straight line, 64-lane batch); all must agree with the literal reference
// on the answer or on the fault's message.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "eval_paths.h"

namespace {

using kiosk::Circuit;
using kiosk::EvalOutcome;

[[noreturn]] void fail(const char* what) {
  __builtin_printf("fuzz_eval_differential: %s\n", what);
  std::abort();
}

constexpr uint64_t MAX_GATES = 48;
constexpr int MAX_WIRES = 512;

// Most bytes wire a few inputs to gates and gates to gates or to the output;
// the rest make the faults: short netlists, wires to inputs, to gates that
// do not exist, to numbers far beyond the output node.
Circuit circuit_from(FuzzedDataProvider& in) {
  Circuit c;
  const uint64_t g = in.ConsumeIntegralInRange<uint64_t>(0, MAX_GATES);
  c.gates.resize(g);
  for (kiosk::Gate& gate : c.gates) {
    gate.op = static_cast<kiosk::GateOp>(in.ConsumeIntegralInRange<int>(0, 2));
  }
  uint64_t entries = g + kiosk::INPUT_COUNT + 1;
  const uint8_t shape = in.ConsumeIntegral<uint8_t>();
  if (shape < 8) entries = g + kiosk::INPUT_COUNT;
  if (shape >= 8 && shape < 12) entries = in.ConsumeIntegralInRange<uint64_t>(0, entries + 1);
  c.netlist.resize(entries);
  if (entries == 0) return c;

  for (int wire = 0; wire < MAX_WIRES && in.remaining_bytes() >= 2; ++wire) {
    const uint8_t from = in.ConsumeIntegral<uint8_t>();
    const uint8_t to = in.ConsumeIntegral<uint8_t>();
    // Sources: one of the first eight inputs, or a gate.
    uint64_t source = from < 96 || g == 0 ? g + from % 8 : from % g;
    if (source >= entries) source = from % entries;
    uint64_t target = 0;
    if (to < 192 && g > 0) {
      target = to % g;
    } else if (to < 232) {
      target = g + kiosk::INPUT_COUNT;
    } else if (to < 244) {
      target = g + to % kiosk::INPUT_COUNT;
    } else if (to < 254) {
      target = g + kiosk::INPUT_COUNT + (to - 243);
    } else {
      target = to == 254 ? UINT64_MAX : uint64_t{1} << 40;
    }
    c.netlist[source].push_back(target);
  }
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint64_t chosen_pin = in.ConsumeIntegral<uint64_t>();
  const Circuit circuit = circuit_from(in);
  if (!kiosk::fits_replay(circuit)) fail("a small circuit does not fit the replay");

  const kiosk::CompiledCircuit compiled = kiosk::CompiledCircuit::compile(circuit);
  const uint64_t pins[] = {chosen_pin, 0, ~uint64_t{0}, chosen_pin ^ 0x5555555555555555};
  for (uint64_t pin : pins) {
    const EvalOutcome expected = kiosk::via_reference(pin, circuit);
    for (const auto& [name, run] : kiosk::eval_paths()) {
      if (run(pin, circuit) != expected) {
        __builtin_printf("path %s, PIN %llu\n", name.c_str(),
                         static_cast<unsigned long long>(pin));
        fail("an evaluation path disagrees with the reference");
      }
    }
    if (compiled.run(pin) != expected) fail("a reused compiled circuit disagrees");
  }

  if (compiled.fault().empty()) {
    std::array<uint64_t, 64> lanes;
    for (size_t j = 0; j < lanes.size(); ++j) lanes[j] = chosen_pin * (j + 1) ^ (j << 58);
    const uint64_t answers = compiled.run_batch(lanes);
    for (size_t j = 0; j < lanes.size(); ++j) {
      if (((answers >> j) & 1) != (compiled.run(lanes[j]).value ? 1u : 0u)) {
        fail("a batch lane disagrees");
      }
    }
  }
  return 0;
}
