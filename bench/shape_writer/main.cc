// bench-circuit SHAPE GATES OUT: writes one of the benchmarks' circuit
// shapes (bench/circuit_shapes.h) as a pickle, for scripts that time the
// deployer's tools on it.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "bench/circuit_shapes.h"
#include "cli/output_file.h"
#include "pickle/pickle_writer.h"

int main(int argc, char** argv) {
  using namespace kiosk;
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench-circuit SHAPE GATES OUT\n");
    return 2;
  }
  const std::string_view name = argv[1];
  const std::string_view gates_text = argv[2];
  uint64_t gates = 0;
  const auto [end, error] =
      std::from_chars(gates_text.data(), gates_text.data() + gates_text.size(), gates);
  for (bench::Shape shape : bench::ALL_SHAPES) {
    if (bench::shape_name(shape) != name) continue;
    if (error != std::errc() || end != gates_text.data() + gates_text.size() || gates == 0) break;
    const std::string pickle = write_circuit_pickle(bench::make_circuit(shape, gates));
    const std::optional<ToolFailure> failure = write_tool_output("bench-circuit", argv[3], pickle);
    if (failure) std::fprintf(stderr, "%s\n", failure->message.c_str());
    return failure ? 1 : 0;
  }
  std::fprintf(stderr, "bench-circuit: no shape %s of %s gates\n", argv[1], argv[2]);
  return 2;
}
