// kiosk_bench_circuit SHAPE GATES FILE: writes a benchmark circuit of about
// GATES gates as the pickle that kiosk reads (for the start-up section of
// bench/compare, which builds kiosks around such circuits).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/circuit_shapes.h"
#include "lib/pickle_writer.h"
#include "lib/tool_files.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: kiosk_bench_circuit SHAPE GATES FILE\n");
    return 2;
  }
  for (kiosk::bench::Shape shape : kiosk::bench::ALL_SHAPES) {
    if (kiosk::bench::shape_name(shape) != argv[1]) continue;
    uint64_t gates = std::strtoull(argv[2], nullptr, 10);
    std::string pickle = kiosk::write_circuit_pickle(kiosk::bench::make_circuit(shape, gates));
    return kiosk::write_tool_output("kiosk_bench_circuit", argv[3], pickle) ? 0 : 1;
  }
  std::fprintf(stderr, "kiosk_bench_circuit: unknown shape %s\n", argv[1]);
  return 2;
}
