// Speed of the built-in circuit's unpacking: base64 decoding alone, and the
// whole road from text to inflated bytes (MB/s of text).

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <variant>

#include "circuit/base64.h"
#include "circuit/builtin_circuit.h"
#include "pickle/circuit_text.h"

namespace kiosk {
namespace {

std::string random_bytes(size_t size) {
  std::mt19937_64 random(42);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

// Pickle-like content: small opcodes and node numbers, as compressible as a
// large generated circuit is.
std::string circuit_like_bytes(size_t size) {
  std::mt19937 random(7);
  std::string bytes;
  bytes.reserve(size + 16);
  while (bytes.size() < size) {
    if (random() % 4 == 0) {
      bytes += "}\x8c\x02op\x8c\x03";
      bytes += (random() % 2 != 0) ? "AND" : "XOR";
      bytes += 's';
      continue;
    }
    auto node = static_cast<uint32_t>(random() % 60000);
    bytes += 'M';
    bytes += static_cast<char>(node & 0xff);
    bytes += static_cast<char>(node >> 8);
  }
  return bytes;
}

void BM_DecodeBase64(benchmark::State& state) {
  std::string text = encode_base64(random_bytes(static_cast<size_t>(state.range(0))));
  for (auto _ : state) {
    auto decoded = decode_base64(text);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeBase64)->Arg(64 << 10)->Arg(8 << 20);

void BM_UnpackCircuitText(benchmark::State& state) {
  std::string content = circuit_like_bytes(static_cast<size_t>(state.range(0)));
  std::string text = pack_circuit_text(content);
  for (auto _ : state) {
    auto inflated = try_unpack_circuit_text(text);
    benchmark::DoNotOptimize(inflated);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["inflated_MB/s"] = benchmark::Counter(
      static_cast<double>(content.size()) * static_cast<double>(state.iterations()) / 1e6,
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UnpackCircuitText)->Arg(1 << 20)->Arg(32 << 20);

}  // namespace
}  // namespace kiosk
