// The proof of work's two costs at the default difficulty: the server's
// check of an answer (per connection) and the work of solving it.
#include <benchmark/benchmark.h>

#include "proof_of_work/challenge.h"

namespace kiosk {
namespace {

const PowChallenge CHALLENGE{.difficulty = DEFAULT_POW_DIFFICULTY,
                             .seed = "0123456789abcdef0123456789abcdef"};

void BM_PowCheck(benchmark::State& state) {
  const std::string answer = solve_pow(CHALLENGE) + "\n";
  for (auto _ : state) {
    benchmark::DoNotOptimize(judge_pow_answer(CHALLENGE, nullptr, answer));
  }
}
BENCHMARK(BM_PowCheck)->Unit(benchmark::kMicrosecond);

void BM_PowSolve(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(solve_pow(CHALLENGE));
}
BENCHMARK(BM_PowSolve)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace kiosk
