// Evaluation per attempt on large circuits of three shapes: the compiled
// straight line, the do_eval path, the literal reference and a topological
// baseline, plus the one-off replay that compiling costs.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>

#include "bench/circuit_shapes.h"
#include "bench/straight_line.h"
#include "eval/compiled_circuit.h"
#include "eval/queue_evaluator.h"
#include "support/reference_evaluator.h"

namespace kiosk::bench {
namespace {

// Benchmarks run in registration order, grouped by circuit: one circuit is
// kept at a time (a 10^6-gate circuit takes well over 100 MB).
const Circuit& circuit_for(Shape shape, uint64_t gates) {
  static std::unique_ptr<Circuit> held;
  static Shape held_shape;
  static uint64_t held_gates = 0;
  if (!held || held_shape != shape || held_gates != gates) {
    held.reset();
    held = std::make_unique<Circuit>(make_circuit(shape, gates));
    held_shape = shape;
    held_gates = gates;
  }
  return *held;
}

// PINs of 16 digits or fewer, a different one each attempt.
uint64_t pin_of(uint64_t attempt) { return (attempt * 0x9e3779b97f4a7c15u) % 10000000000000000u; }

void straight_line(benchmark::State& state, Shape shape, uint64_t gates) {
  const StraightLine line = StraightLine::build(circuit_for(shape, gates));
  uint64_t attempt = 0;
  for (auto _ : state) benchmark::DoNotOptimize(line.run(pin_of(attempt++)));
  state.counters["gates"] = static_cast<double>(line.gate_count());
}

// The one-off cost of the baseline: ordering the circuit topologically.
void straight_line_build(benchmark::State& state, Shape shape, uint64_t gates) {
  const Circuit& master = circuit_for(shape, gates);
  for (auto _ : state) benchmark::DoNotOptimize(StraightLine::build(master).gate_count());
}

void compiled(benchmark::State& state, Shape shape, uint64_t gates) {
  CompiledCircuit compiled = CompiledCircuit::compile(circuit_for(shape, gates));
  if (!compiled.fault().empty()) state.SkipWithError(compiled.fault().c_str());
  uint64_t attempt = 0;
  for (auto _ : state) benchmark::DoNotOptimize(compiled.evaluate(pin_of(attempt++)).value);
  state.counters["gates"] = static_cast<double>(compiled.step_count());
}

// Per 64 PINs; the comparison divides by 64.
void batch(benchmark::State& state, Shape shape, uint64_t gates) {
  CompiledCircuit compiled = CompiledCircuit::compile(circuit_for(shape, gates));
  std::array<uint64_t, 64> pins;
  uint64_t attempt = 0;
  for (auto _ : state) {
    for (uint64_t& pin : pins) pin = pin_of(attempt++);
    benchmark::DoNotOptimize(compiled.evaluate_batch(pins));
  }
  state.SetItemsProcessed(state.iterations() * 64);
}

// What an attempt cost before compiling: a deep copy, then the work queue.
void do_eval_path(benchmark::State& state, Shape shape, uint64_t gates) {
  const Circuit& master = circuit_for(shape, gates);
  uint64_t attempt = 0;
  for (auto _ : state) {
    Circuit copy = master;
    benchmark::DoNotOptimize(evaluate(pin_of(attempt++), copy).value);
  }
}

void reference(benchmark::State& state, Shape shape, uint64_t gates) {
  const Circuit& master = circuit_for(shape, gates);
  uint64_t attempt = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(testing::reference_evaluate(pin_of(attempt++), master).value);
  }
}

void replay(benchmark::State& state, Shape shape, uint64_t gates) {
  const Circuit& master = circuit_for(shape, gates);
  for (auto _ : state) benchmark::DoNotOptimize(CompiledCircuit::compile(master).step_count());
}

// On the rotation-heavy shape the work queue is quadratic, and the
// reference's front removal makes that cubic: the largest sizes that still
// finish in seconds (10^5 takes the queue about 8 s, 10^4 the reference 3 s).
uint64_t largest_size(const std::string& kind, Shape shape) {
  if (shape != Shape::ROTATION_HEAVY) return 1'000'000;
  if (kind == "reference") return 10'000;
  if (kind == "do_eval") return 100'000;
  return 1'000'000;
}

int register_all() {
  using Body = void (*)(benchmark::State&, Shape, uint64_t);
  const std::pair<std::string, Body> kinds[] = {
      {"straight_line", straight_line},
      {"compiled", compiled},
      {"batch", batch},
      {"do_eval", do_eval_path},
      {"reference", reference},
      {"replay", replay},
      {"topological_order", straight_line_build},
  };
  for (Shape shape : ALL_SHAPES) {
    for (uint64_t gates : {1'000u, 10'000u, 100'000u, 1'000'000u}) {
      for (const auto& [kind, body] : kinds) {
        const std::string name =
            "Eval/" + kind + "/" + std::string(shape_name(shape)) + "/" + std::to_string(gates);
        if (gates > largest_size(kind, shape)) {
          benchmark::RegisterBenchmark(name.c_str(), [](benchmark::State& state) {
            state.SkipWithError("capped: the quadratic queue would take minutes at this size");
            for (auto _ : state) {
            }
          });
          continue;
        }
        benchmark::RegisterBenchmark(name.c_str(), body, shape, gates)
            ->Unit(benchmark::kMicrosecond);
      }
    }
  }
  return 0;
}

const int registered = register_all();

}  // namespace
}  // namespace kiosk::bench
