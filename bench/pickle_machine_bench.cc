// Speed of circuit loading from pickle bytes: the machine alone and the whole
// read_circuit_pickle, over a generated 10^6-gate circuit in protocols 0, 2
// and 4 (MB/s of pickle bytes).

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <variant>

#include "bench/circuit_shapes.h"
#include "circuit/circuit.h"
#include "circuit/circuit_pickle.h"
#include "circuit/pickle_machine.h"
#include "pickle/pickle_writer.h"

namespace kiosk {
namespace {

constexpr uint64_t GATES = 1000000;

// Builds a protocol's stream on first use and keeps it for both benchmarks, so generation stays
// outside the timed loops. Map nodes do not move, so a returned reference stays valid when another
// protocol is added.
const std::string& circuit_stream(int protocol) {
  static std::map<int, std::string> streams;
  auto it = streams.find(protocol);
  if (it == streams.end()) {
    Circuit circuit = bench::make_circuit(bench::Shape::RANDOM_LAYERED, GATES);
    it = streams.emplace(protocol, write_circuit_pickle(circuit, protocol)).first;
  }
  return it->second;
}

void BM_PickleMachine(benchmark::State& state) {
  const std::string& stream = circuit_stream(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Machine and result are also destroyed inside the loop, so the time includes freeing the
    // values.
    PickleMachine machine(stream);
    auto result = machine.run_to_stop();
    if (!std::holds_alternative<PickleValue>(result)) state.SkipWithError("stream refused");
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  // The protocols encode the same circuit in different sizes, so equal MB/s is not equal time: at
  // 200 MB/s, 40 MB take 200 ms but 20 MB take 100 ms.
  state.counters["MB"] = static_cast<double>(stream.size()) / 1e6;
}
BENCHMARK(BM_PickleMachine)->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// Uses the same streams as BM_PickleMachine, so the difference in time per pass shows what
// producing a Circuit adds.
void BM_ReadCircuitPickle(benchmark::State& state) {
  const std::string& stream = circuit_stream(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto result = read_circuit_pickle(stream);
    if (!std::holds_alternative<Circuit>(result)) state.SkipWithError("circuit refused");
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_ReadCircuitPickle)->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kiosk
