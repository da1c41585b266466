// The pickle writer: streams that the kiosk and python3 both read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <variant>

#include "circuit/circuit.h"
#include "circuit/circuit_pickle.h"
#include "generators/pin_circuit.h"
#include "pickle/pickle_writer.h"
#include "support/run_kiosk.h"
#include "support/test_files.h"

namespace kiosk {
namespace {

using namespace testing;

// A circuit whose node numbers need every integer opcode the writer has.
Circuit wide_numbers_circuit() {
  Circuit circuit = make_pin_circuit(KIOSK_DEMO_PIN);
  circuit.gates.push_back({GateOp::XOR, {}});
  // Values on both sides of the widths pickle has for integers: one byte up to 255, two bytes up
  // to 65535, signed four bytes up to 2^31 - 1, and long integers beyond. The circuit is only
  // written and read here, not run, so the targets need not exist.
  circuit.netlist.push_back({0, 255, 256, 65535, 65536, (uint64_t{1} << 31) - 1, uint64_t{1} << 31,
                             uint64_t{1} << 32, (uint64_t{1} << 63) - 1});
  // An empty list must survive the round trip too.
  circuit.netlist.push_back({});
  return circuit;
}

TEST(PickleWriterTest, TheKiosksReaderReadsEveryProtocol) {
  for (const Circuit& circuit : {make_pin_circuit(KIOSK_DEMO_PIN), wide_numbers_circuit()}) {
    for (int protocol = MIN_PICKLE_PROTOCOL; protocol <= MAX_PICKLE_PROTOCOL; ++protocol) {
      SCOPED_TRACE(protocol);
      std::variant<Circuit, PickleError> read =
          read_circuit_pickle(write_circuit_pickle(circuit, protocol));
      ASSERT_TRUE(std::holds_alternative<Circuit>(read))
          << std::get<PickleError>(read).description();
      EXPECT_EQ(std::get<Circuit>(read), circuit);
    }
  }
}

// Takes the first executable python3 in the order of PATH. An unset PATH is treated as empty, and
// finding nothing gives "", on which the test skips.
std::string find_python3() {
  const char* path = std::getenv("PATH");
  std::stringstream directories(path != nullptr ? path : "");
  for (std::string directory; std::getline(directories, directory, ':');) {
    std::string candidate = directory + "/python3";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// The circuit as python3 prints it after json.dumps of what pickle.loads gave.
std::string expected_json(const Circuit& circuit) {
  // Indexed by the value of GateOp, so the names must stay in the order of the enumerators.
  const char* names[] = {"AND", "XOR", "NOT"};
  // json.dumps keeps the order of a dict's keys, so "gates" has to come first in the pickle as
  // well. The spaces after commas and colons are its default separators.
  std::string json = "{\"gates\": [";
  for (size_t g = 0; g < circuit.gates.size(); ++g) {
    json += g == 0 ? "" : ", ";
    json += std::string("{\"op\": \"") + names[static_cast<int>(circuit.gates[g].op)] + "\"}";
  }
  json += "], \"netlist\": [";
  for (size_t n = 0; n < circuit.netlist.size(); ++n) {
    // A netlist of {0, 65} and an empty list becomes [[0, 65], []].
    json += n == 0 ? "[" : ", [";
    for (size_t t = 0; t < circuit.netlist[n].size(); ++t) {
      json += (t == 0 ? "" : ", ") + std::to_string(circuit.netlist[n][t]);
    }
    json += "]";
  }
  return json + "]}\n";
}

TEST(PickleWriterTest, Python3ReadsPlainDictsAndLists) {
  std::string python3 = find_python3();
  if (python3.empty()) GTEST_SKIP() << "python3 is not installed";
  // The types are tested exactly, since json.dumps would print a tuple like a list. A failed
  // assert puts a traceback on stderr, which the test expects to be empty.
  const char* script =
      "import json, pickle, sys\n"
      "for path in sys.argv[1:]:\n"
      "    value = pickle.load(open(path, 'rb'))\n"
      "    assert type(value) is dict\n"
      "    assert all(type(g) is dict and type(g['op']) is str for g in value['gates'])\n"
      "    assert all(type(e) is list and all(type(n) is int for n in e)\n"
      "               for e in value['netlist'])\n"
      "    print(json.dumps(value))\n";
  Circuit circuit = wide_numbers_circuit();
  TempDir dir;
  RunOptions options;
  // Under -c, python3 sets sys.argv[0] to "-c", so the paths added below begin at sys.argv[1].
  options.arguments = {"-c", script};
  std::string expected;
  for (int protocol = MIN_PICKLE_PROTOCOL; protocol <= MAX_PICKLE_PROTOCOL; ++protocol) {
    std::string name = "protocol" + std::to_string(protocol) + ".pkl";
    dir.write(name, write_circuit_pickle(circuit, protocol));
    options.arguments.push_back(dir.file(name));
    // One process reads all the files and prints a line for each, so the same text is expected
    // once per protocol.
    expected += expected_json(circuit);
  }
  RunResult result = run_program(python3, options);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, expected);
}

}  // namespace
}  // namespace kiosk
