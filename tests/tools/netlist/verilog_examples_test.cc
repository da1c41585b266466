// The Verilog examples end to end: Yosys and kiosk-circuit import through
// examples/verilog/verilog-to-circuit, then the real kiosk opens for the
// PIN that each example names and for no other; and ABC proves the export
// of each imported circuit equivalent to what Yosys wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "analysis/answer_cone.h"
#include "hardware_tools.h"
#include "main/dialogue_texts.h"
#include "netlist/cone_network.h"
#include "netlist/netlist_file.h"
#include "netlist/network_circuit.h"
#include "support/substrings.h"
#include "tool_runs.h"

namespace kiosk {
namespace {

using namespace testing;

const std::string EXAMPLES = std::string(KIOSK_SOURCE_DIR) + "/examples/verilog";

// The PIN that the example's first comment names.
uint64_t intended_pin(const std::string& source) {
  std::smatch match;
  const std::string text = read_file_or_die(source);
  if (!std::regex_search(text, match, std::regex("PIN ([0-9]{16})"))) return 0;
  return std::stoull(match[1]);
}

TEST(VerilogExamplesTest, KioskOpensForTheNamedPinOnly) {
  if (program_on_path({"yosys"}).empty()) GTEST_SKIP() << "Yosys is not installed";
  const std::string abc = abc_program();
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> proofs;
  int examples = 0;
  for (const auto& entry : std::filesystem::directory_iterator(EXAMPLES)) {
    if (entry.path().extension() != ".v") continue;
    ++examples;
    const std::string name = entry.path().stem();
    SCOPED_TRACE(name);
    const uint64_t pin = intended_pin(entry.path());
    ASSERT_NE(pin, 0u) << "the example names no 16-digit PIN";
    RunOptions options;
    options.arguments = {"KIOSK_CIRCUIT=" KIOSK_CIRCUIT_BINARY,
                         EXAMPLES + "/verilog-to-circuit",
                         entry.path(),
                         "-o",
                         dir.file(name + ".pkl"),
                         "--aiger",
                         dir.file(name + ".aig")};
    options.time_limit_seconds = 300;
    const RunResult made = run_program("/usr/bin/env", options);
    ASSERT_EQ(made.exit_status, 0) << made.err;
    EXPECT_NE(made.err.find(": declared inputs: 64, inputs used: 64 (PIN bits 0-63), "),
              std::string::npos)
        << made.err;

    // Wrong PINs first (neighbours, single flipped bits, extremes), then the
    // right one: the kiosk refuses each wrong one and opens at the end.
    std::vector<uint64_t> wrong = {pin - 1, pin + 1, 0, 9999999999999999};
    for (int k : {0, 1, 17, 31, 52}) wrong.push_back(pin ^ (uint64_t{1} << k));
    std::string lines;
    for (uint64_t w : wrong) lines += pin_text(w) + "\n";
    const RunResult kiosk =
        run_kiosk_on(read_file_or_die(dir.file(name + ".pkl")), lines + pin_text(pin) + "\n");
    EXPECT_TRUE(revealed(kiosk)) << kiosk.out << kiosk.err;
    EXPECT_EQ(occurrences(kiosk.out, WRONG), wrong.size());

    // Export of the import, against Yosys's own graph.
    const std::string graph = read_file_or_die(dir.file(name + ".aig"));
    const Circuit circuit =
        circuit_from_network(std::get<LogicNetwork>(read_netlist_file(graph))).circuit;
    dir.write(name + "_export.blif",
              write_netlist_file(network_from_cone(std::get<AnswerCone>(answer_cone(circuit))),
                                 *netlist_format_named("blif")));
    proofs.emplace_back(dir.file(name + ".aig"), dir.file(name + "_export.blif"));
  }
  EXPECT_EQ(examples, 3);
  if (abc.empty()) return;
  const std::vector<std::string> verdicts = abc_cec(abc, dir, proofs);
  ASSERT_EQ(verdicts.size(), proofs.size());
  for (size_t k = 0; k < proofs.size(); ++k)
    EXPECT_TRUE(equivalent(verdicts[k])) << proofs[k].first << ": " << verdicts[k];
}

// A module of several outputs, and one whose output is an input bit.
const std::string TWO_OUTPUTS =
    "module two(input [63:0] pin, output open, output [1:0] flags);\n"
    "  assign open = pin == 64'd1234567890123456;\n"
    "  assign flags = {pin[0] & pin[1], pin[5] & ~pin[6]};\n"
    "endmodule\n";
const std::string PASSED_THROUGH =
    "module pass(input [63:0] pin, output open, output bit5);\n"
    "  assign open = pin == 64'd1234567890123456;\n"
    "  assign bit5 = pin[5];\n"
    "endmodule\n";

struct ScriptCase {
  const std::string* module;
  std::vector<std::string> arguments;  // after the source file and -o
  int exit_status;
  std::string err;  // FILE stands for the source's path
};

// Each output is chosen by its name or index; a refusal lists them by name
// under the user's own file name; inputs out of the PIN's bit order are
// refused.
TEST(VerilogToCircuitTest, ChoosesAnOutputOfSeveralByItsName) {
  if (program_on_path({"yosys"}).empty()) GTEST_SKIP() << "Yosys is not installed";
  TempDir dir;
  const std::string import = "kiosk-circuit import: FILE: ";
  const std::string used = import + "declared inputs: 64, inputs used: ";
  const std::vector<ScriptCase> cases = {
      {&TWO_OUTPUTS,
       {},
       1,
       import + "3 outputs; a kiosk circuit has exactly one\nchoose one with --output NAME or "
                "INDEX:\n  0 open\n  1 flags[0]\n  2 flags[1]\n"},
      {&TWO_OUTPUTS,
       {"--output", "flags[1]"},
       0,
       used + "2 (PIN bits 0-1), gates: 1 (1 AND, 0 XOR, 0 NOT), depth: 1\n"},
      {&TWO_OUTPUTS,
       {"--output", "1"},
       0,
       used + "2 (PIN bits 5-6), gates: 2 (1 AND, 0 XOR, 1 NOT), depth: 2\n"},
      {&PASSED_THROUGH,
       {"--output", "open"},
       1,
       "verilog-to-circuit: FILE: Yosys wrote pin[6] as input 5 of the graph, out of the "
       "input's bit order, so the PIN's bits would reach the wrong signals; this happens when "
       "an output is an input bit unchanged: give that output a gate\n"},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "no --output" : c.arguments[1]);
    dir.write("design.v", *c.module);
    std::filesystem::remove(dir.file("design.pkl"));
    RunOptions options;
    options.arguments = {"KIOSK_CIRCUIT=" KIOSK_CIRCUIT_BINARY, EXAMPLES + "/verilog-to-circuit",
                         dir.file("design.v"), "-o", dir.file("design.pkl")};
    options.arguments.insert(options.arguments.end(), c.arguments.begin(), c.arguments.end());
    options.time_limit_seconds = 300;
    const RunResult made = run_program("/usr/bin/env", options);
    EXPECT_EQ(made.exit_status, c.exit_status);
    EXPECT_EQ(made.err, std::regex_replace(c.err, std::regex("FILE"), dir.file("design.v")));
    EXPECT_EQ(std::filesystem::exists(dir.file("design.pkl")), c.exit_status == 0);
  }
}

}  // namespace
}  // namespace kiosk
