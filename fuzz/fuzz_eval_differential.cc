// Fuzz target: a circuit made from the fuzzer's bytes, well wired or not,
// evaluated along every path the project has (work queue, replay, compiled
// straight line, 64-lane batch); all must agree with the literal reference
// on the answer or on the fault's message.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "finding.h"
#include "support/eval_paths.h"

namespace {

using kiosk::Circuit;
using kiosk::EvalOutcome;

// Enough gates for the replay's cycle to spread over several chunks.
constexpr uint64_t MAX_GATES = 300;
constexpr int MAX_EXTRA_WIRES = 256;

uint64_t source_node(uint8_t byte, uint64_t g, uint64_t before) {
  // One of the first eight inputs, or a gate numbered below `before`.
  return byte < 64 || before == 0 ? g + byte % 8 : byte % before;
}

uint64_t target_node(uint8_t byte, uint64_t g) {
  if (byte < 192 && g > 0) return byte % g;
  if (byte < 232) return g + kiosk::INPUT_COUNT;                 // the output node
  if (byte < 244) return g + byte % kiosk::INPUT_COUNT;          // an input node
  if (byte < 254) return g + kiosk::INPUT_COUNT + (byte - 243);  // no such gate
  return byte == 254 ? UINT64_MAX : uint64_t{1} << 40;
}

// With the first mode bit, gate k takes the values it needs from inputs or
// from earlier gates, which makes circuits that answer; without it every
// wire is free. Either way further wires may follow, and the netlist may be
// cut short: these make the faults.
Circuit circuit_from(FuzzedDataProvider& in) {
  Circuit c;
  const uint8_t mode = in.ConsumeIntegral<uint8_t>();
  const uint64_t g = in.ConsumeIntegralInRange<uint64_t>(0, MAX_GATES);
  c.gates.resize(g);
  std::vector<std::vector<uint64_t>> netlist(g + kiosk::INPUT_COUNT + 1);
  for (uint64_t k = 0; k < g; ++k) {
    c.gates[k].op = static_cast<kiosk::GateOp>(in.ConsumeIntegralInRange<int>(0, 2));
    if ((mode & 1) == 0) continue;
    const int fan_in = c.gates[k].op == kiosk::GateOp::NOT ? 1 : 2;
    for (int j = 0; j < fan_in; ++j) {
      netlist[source_node(in.ConsumeIntegral<uint8_t>(), g, k)].push_back(k);
    }
  }
  if ((mode & 1) != 0 && g > 0) {
    netlist[g - 1 - in.ConsumeIntegralInRange<uint64_t>(0, g - 1)].push_back(g +
                                                                             kiosk::INPUT_COUNT);
  }
  const int extra_wires = (mode & 1) != 0 ? (mode >> 1) % 8 : MAX_EXTRA_WIRES;
  for (int wire = 0; wire < extra_wires && in.remaining_bytes() >= 2; ++wire) {
    const uint64_t source = source_node(in.ConsumeIntegral<uint8_t>(), g, g);
    netlist[source].push_back(target_node(in.ConsumeIntegral<uint8_t>(), g));
  }
  if ((mode & 0x30) == 0x30) netlist.pop_back();  // the output's entry is optional
  if ((mode & 0xF0) == 0xC0) netlist.resize(in.ConsumeIntegralInRange<uint64_t>(0, g + 64));
  c.netlist = netlist;
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint64_t chosen_pin = in.ConsumeIntegral<uint64_t>();
  const Circuit circuit = circuit_from(in);
  if (!kiosk::fits_replay(circuit)) fail("a small circuit does not fit the replay");

  // Every path against the reference for one PIN; the reference is slow, so
  // further PINs hold the reused compiled circuit to the work queue.
  kiosk::CompiledCircuit compiled = kiosk::CompiledCircuit::compile(circuit);
  const EvalOutcome expected = kiosk::via_reference(chosen_pin, circuit);
  for (const auto& [name, run] : kiosk::eval_paths()) {
    if (run(chosen_pin, circuit) != expected) {
      __builtin_printf("path %s\n", name.c_str());
      fail("an evaluation path disagrees with the reference");
    }
  }
  for (uint64_t pin : {chosen_pin, uint64_t{0}, ~uint64_t{0}, chosen_pin ^ 0x5555555555555555}) {
    if (compiled.evaluate(pin) != kiosk::via_work_queue(pin, circuit)) {
      fail("a reused compiled circuit disagrees");
    }
  }

  if (compiled.fault().empty()) {
    std::array<uint64_t, 64> lanes;
    for (size_t j = 0; j < lanes.size(); ++j) lanes[j] = chosen_pin * (j + 1) ^ (j << 58);
    const uint64_t answers = compiled.evaluate_batch(lanes);
    for (size_t j = 0; j < lanes.size(); ++j) {
      if (((answers >> j) & 1) != (compiled.evaluate(lanes[j]).value ? 1u : 0u)) {
        fail("a batch lane disagrees");
      }
    }
  }
  return 0;
}
