// Importing AIGER and BLIF files: hand-written files answered by the real
// kiosk, malformed files refused with their message, and random AIGs
// evaluated by the kiosk's own evaluation against their direct evaluation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <random>
#include <variant>

#include "circuit_cli/check_report.h"
#include "eval/compiled_circuit.h"
#include "netlist/netlist_file.h"
#include "netlist/network_circuit.h"
#include "pickle/pickle_writer.h"
#include "random_aigs.h"
#include "tool_runs.h"

namespace kiosk {
namespace {

using namespace testing;

bool bit(uint64_t pin, int i) { return ((pin >> i) & 1) != 0; }

struct ImportCase {
  std::string name;
  std::string file;
  std::function<bool(uint64_t)> expected;
};

// A chain of 3000 AND gates, each inverting the last one and reading one of
// three inputs in turn.
std::string deep_chain_aag() {
  std::string text = "aag 3003 3 0 1 3000\n2\n4\n6\n" + std::to_string(2 * 3003) + "\n";
  for (uint32_t k = 0; k < 3000; ++k) {
    const uint32_t previous = k == 0 ? 2 : 2 * (3 + k) + 1;
    text += std::to_string(2 * (4 + k)) + " " + std::to_string(previous) + " " +
            std::to_string(2 * (1 + k % 3)) + "\n";
  }
  return text;
}

bool deep_chain(uint64_t pin) {
  bool value = bit(pin, 0);
  for (int k = 0; k < 3000; ++k) value = (k == 0 ? value : !value) && bit(pin, k % 3);
  return value;
}

std::vector<ImportCase> import_cases() {
  return {
      {"constant true", "aag 0 0 0 1 0\n1\n", [](uint64_t) { return true; }},
      {"constant false", "aag 0 0 0 1 0\n0\n", [](uint64_t) { return false; }},
      {"constant operand", "aag 2 1 0 1 1\n2\n5\n4 2 1\n", [](uint64_t p) { return !bit(p, 0); }},
      {"inverted output", "aag 3 2 0 1 1\n2\n4\n7\n6 2 4\n",
       [](uint64_t p) { return !(bit(p, 0) && bit(p, 1)); }},
      {"input read inverted and plain", "aag 4 2 0 1 2\n2\n4\n9\n6 2 5\n8 7 4\n",
       [](uint64_t p) { return !(!(bit(p, 0) && !bit(p, 1)) && bit(p, 1)); }},
      {"unused inputs; the output is an input", "aag 3 3 0 1 0\n2\n4\n6\n4\n",
       [](uint64_t p) { return bit(p, 1); }},
      {"the output is an inverted input", "aag 1 1 0 1 0\n2\n3\n",
       [](uint64_t p) { return !bit(p, 0); }},
      {"one signal read by many gates",
       "aag 11 5 0 1 6\n2\n4\n6\n8\n10\n23\n12 2 4\n14 12 6\n16 12 9\n18 13 10\n20 15 17\n"
       "22 21 19\n",
       [](uint64_t p) {
         const bool g = bit(p, 0) && bit(p, 1);
         const bool v10 = !(g && bit(p, 2)) && !(g && !bit(p, 3));
         return !(!v10 && !(!g && bit(p, 4)));
       }},
      {"gates out of order, sparse variables", "aag 10 2 0 1 2\n2\n4\n20\n20 19 2\n18 2 4\n",
       [](uint64_t p) { return bit(p, 0) && !bit(p, 1); }},
      {"deep chain", deep_chain_aag(), deep_chain},
      {"binary form", std::string("aig 3 2 0 1 1\n7\n\x02\x02", 18),
       [](uint64_t p) { return !(bit(p, 0) && bit(p, 1)); }},
      {"bits 40 and 53 of 64 inputs",
       [] {
         std::string text = "aag 65 64 0 1 1\n";
         for (int i = 1; i <= 64; ++i) text += std::to_string(2 * i) + "\n";
         return text + "131\n130 82 109\n";
       }(),
       [](uint64_t p) { return !(bit(p, 40) && !bit(p, 53)); }},
      {"BLIF multiplexer cover",
       ".model mux\n.inputs a b c\n.outputs y\n.names a b c y\n1-0 1\n-11 1\n.end\n",
       [](uint64_t p) { return bit(p, 2) ? bit(p, 1) : bit(p, 0); }},
      {"BLIF off-set cover", ".model m\n.inputs a b\n.outputs y\n.names a b y\n11 0\n.end\n",
       [](uint64_t p) { return !(bit(p, 0) && bit(p, 1)); }},
      {"BLIF XOR, XNOR, constants, a buffer, use before definition",
       "# a comment\n.model m\n.inputs a b \\\n  c\n.outputs y\n"
       ".names x n y\n11 1\n.names a b x\n10 1\n01 1\n.names c one n\n00 0\n11 0\n"
       ".names one\n1\n.names zero\n.names zero unused\n1 1\n.end\n",
       [](uint64_t p) { return (bit(p, 0) != bit(p, 1)) && (bit(p, 2) != true); }},
      {"BLIF output is an input", ".model m\n.inputs a b\n.outputs b\n.end\n",
       [](uint64_t p) { return bit(p, 1); }},
      {"BLIF constant output, cover of don't-cares",
       ".model m\n.inputs a\n.outputs y\n.names a y\n- 1\n.end\n", [](uint64_t) { return true; }},
  };
}

// PINs of 16 digits, as the dialogue takes them: below 10^16, under 2^54.
const std::vector<uint64_t> KIOSK_PINS = {0,
                                          1,
                                          2,
                                          3,
                                          4,
                                          5,
                                          6,
                                          7,
                                          9999999999999999,
                                          1234567890123456,
                                          0x15555555555555,
                                          1099511627776,
                                          0x20000000000000 | 6};

TEST(NetlistImportTest, KioskAnswersAsTheFileComputes) {
  for (const ImportCase& c : import_cases()) {
    SCOPED_TRACE(c.name);
    const RunResult imported = run_tool({"import", "-"}, c.file);
    ASSERT_EQ(imported.exit_status, 0) << imported.err;
    EXPECT_TRUE(imported.err.starts_with("kiosk-circuit import: ")) << imported.err;
    const CheckResult check = std::get<CheckResult>(check_circuit("imported", imported.out));
    EXPECT_TRUE(check.every_attempt_answers);
    EXPECT_NE(check.report.find("\nwiring: no findings\n"), std::string::npos) << check.report;
    for (uint64_t pin : KIOSK_PINS) {
      SCOPED_TRACE(pin);
      EXPECT_EQ(revealed(run_kiosk_on(imported.out, pin_text(pin) + "\n")), c.expected(pin));
    }
    // Beyond 16 digits: every bit of the PIN value, through the compiled attempts.
    const NetworkCircuit built =
        circuit_from_network(std::get<LogicNetwork>(read_netlist_file(c.file)));
    const uint64_t output_node = built.circuit.gates.size() + INPUT_COUNT;
    const auto targets = built.circuit.netlist.all_targets();
    EXPECT_EQ(std::count(targets.begin(), targets.end(), output_node), 1);  // the output gate's
    CompiledCircuit compiled = CompiledCircuit::compile(built.circuit);
    std::mt19937_64 rng(7);
    for (int k = 0; k < 64; ++k) {
      const uint64_t pin = rng();
      ASSERT_EQ(compiled.evaluate(pin), EvalOutcome::answer(c.expected(pin))) << pin;
    }
  }
}

TEST(NetlistImportTest, ReportsInputsGatesAndDepth) {
  const RunResult mux = run_tool({"import", "-"}, import_cases()[12].file);
  // (a AND NOT c) OR (b AND c): two ANDs, an AND for the OR, NOT gates for
  // c, both products and the OR's result.
  EXPECT_EQ(mux.err,
            "kiosk-circuit import: -: declared inputs: 3, inputs used: 3 (PIN bits 0-2), gates: 7 "
            "(3 AND, 0 XOR, 4 NOT), depth: 5\n");
  // The output is an input: one AND gate reads it twice.
  const Circuit pass =
      circuit_from_network(std::get<LogicNetwork>(read_netlist_file("aag 1 1 0 1 0\n2\n2\n")))
          .circuit;
  ASSERT_EQ(pass.gates.size(), 1u);
  EXPECT_EQ(pass.netlist.entries()[1], (std::vector<uint64_t>{0, 0}));
}

struct MalformedCase {
  std::string file;
  std::string error;
};

TEST(NetlistImportTest, RefusesMalformedFilesNamingWhere) {
  const std::vector<MalformedCase> cases = {
      {"hello\n",
       "byte 0: neither AIGER (an \"aag\" or \"aig\" header) nor BLIF (a first command "
       "such as .model)"},
      {"aag 3 2 0 1\n", "line 1: the header holds 4 numbers, not M I L O A and at most B C J F"},
      {"aag 1 x 0 1 0\n", "line 1: \"x\" is not a number below 2^32"},
      {"aag 65 65 0 1 0\n",
       "line 1: 65 inputs; the kiosk has 64 (with --output, only the inputs that output reads "
       "count)"},
      {"aag 2 1 1 1 0\n2\n4 2\n4\n",
       "line 1: 1 latch; only combinational circuits can be imported"},
      {"aag 1 1 0 2 0\n2\n2\n3\n", "line 1: 2 outputs; a kiosk circuit has exactly one"},
      {"aag 1 1 0 0 0\n2\n", "line 1: 0 outputs; a kiosk circuit has exactly one"},
      {"aag 1 1 0 1 0 0 1\r\n2\r\n2\r\n",
       "line 1: 1 invariant constraint; a kiosk circuit has one output and nothing else"},
      {"aag 1 1 0 1 0 1\n2\n2\n3\n",
       "line 1: 1 bad-state property; a kiosk circuit has one output and nothing else"},
      {"aag 1 1 0 1 0 0 0 2\n2\n2\n",
       "line 1: 2 justice properties; a kiosk circuit has one output and nothing else"},
      {"aag 1 1 0 1 1\n2\n2\n2 2 2\n",
       "line 1: M is below I + A: there are not that many variables"},
      {"aag 1 1 0 1 0\n2\n4\n", "line 3: literal 4 is beyond 2M + 1 = 3"},
      {"aag 2 2 0 1 0\n2\n", "line 2: the header declares more lines than the file holds"},
      {"aag 3 3 0 1 0\n2\n4\n6  \n", "line 4: \"\" is not a number below 2^32"},
      // Bytes from the file reach the message escaped, and a long word cut.
      {"aag 1 \x1b]0;owned\x07 0 1 0\n",
       "line 1: \"\\u{1b}]0;owned\\u{7}\" is not a number below 2^32"},
      {"aag 1 1\r\xff 0 1 0\n", "line 1: \"1\\r\ufffd\" is not a number below 2^32"},
      {"aag 1 " + std::string(100'000, '7') + " 0 1 0\n",
       "line 1: \"" + std::string(64, '7') + "\"... (100000 bytes) is not a number below 2^32"},
      {"aag 3 2 0 1 0\n2\n3\n2\n", "line 3: input literal 3 is not an even literal above 1"},
      {"aag 3 2 0 1 0\n2\n2\n2\n", "line 3: variable 1 is defined twice"},
      {"aag 3 1 0 1 1\n2\n6\n6 2 4\n",
       "line 4: literal 4 refers to variable 2, which nothing defines"},
      {"aag 3 1 0 1 1\n2\n4\n6 2 3\n",
       "line 3: literal 4 refers to variable 2, which nothing defines"},
      {"aag 3 1 0 1 2\n2\n6\n4 6 2\n6 4 2\n",
       "line 5: AND gate 6 depends on itself through variable 2"},
      {"aag 3 1 0 1 1\n2\n6\n6 2\n", "line 4: an AND gate is three literals: lhs rhs0 rhs1"},
      {"aag 3 1 0 1 1\n2\n6\n", "line 4: the file ends before AND gate 0"},
      {"aig 3 2 0 1 1\n6\n\x82\x80", "byte 18: the file ends inside the deltas of AND gate 0"},
      {"aig 4 2 0 1 1\n6\n\x02\x02", "M is not I + L + A, as the binary form requires"},
      {std::string("aig 3 2 0 1 1\n6\n\x00\x02", 18),
       "byte 16: the deltas of AND gate 0 lead outside 0 to 5"},
      {std::string("aig 3 2 0 1 1\n6\n\x02\x05", 18),
       "byte 16: the deltas of AND gate 0 lead outside 0 to 5"},
      {"aig 3 0 0 1 3\n6\n\x02\x02",
       "byte 16: the header declares 3 AND gates, more than the rest of the file can hold"},
      {std::string("aig 3 2 0 1 1\n6\n\xff\xff\xff\xff\xff\x01", 22),
       "byte 21: a delta of AND gate 0 is too large"},
      {".model m\n.inputs a\n.outputs y\n.latch a y 0\n.end\n",
       "line 4: \".latch\": only combinational circuits can be imported"},
      // An annotation of timing no longer hides the latch after it.
      {".model m\n.inputs a\n.outputs y\n.wire_load_slope 0.1\n.latch a y 0\n.end\n",
       "line 5: \".latch\": only combinational circuits can be imported"},
      {"aig 1 x 0 1 0\n", "\"x\" is not a number below 2^32"},
      {"aig 65 65 0 1 0\n",
       "65 inputs; the kiosk has 64 (with --output, only the inputs that "
       "output reads count)"},
      {".model m\n.inputs a\n.outputs y\n.subckt f x=a y=y\n.end\n",
       "line 4: \".subckt\" is not supported: flatten the design to .names covers"},
      {".model m\n.inputs a\n.outputs y z\n.end\n",
       "line 3: a second output: a kiosk circuit has exactly one"},
      {".model m\n.inputs a\n.end\n", "line 3: the model has no .outputs"},
      {".model m\n.inputs a\n.outputs y\n.names a b y\n11 1\n.end\n",
       "line 4: signal \"b\" is never defined"},
      {".model m\n.inputs a\n.outputs y\n.end\n", "line 3: signal \"y\" is never defined"},
      {".model m\n.inputs a\n.outputs \x1b[2J\x9b\n.end\n",
       "line 3: signal \"\\u{1b}[2J\ufffd\" is never defined"},
      {".model m\n." + std::string(1'000'000, 'x') + "\n",
       "line 2: \"." + std::string(63, 'x') +
           "\"... (1000001 bytes) is not supported: flatten the "
           "design to .names covers"},
      {".model m\n.inputs a\n.outputs y\n.names a z y\n11 1\n.names y z\n1 1\n.end\n",
       "line 6: signal \"z\" depends on itself through \"y\""},
      {".model m\n.inputs a\n.outputs y\n.names a y\n1 1\n.names a y\n0 1\n.end\n",
       "line 6: signal \"y\" is defined twice"},
      {".model m\n.inputs a\n.outputs a\n.names a\n1\n.end\n",
       "line 4: signal \"a\" is defined twice"},
      {".model m\n.inputs a b\n.outputs y\n.names a b y\n1 1\n.end\n",
       "line 5: a row of this cover is 2 input values and one output value"},
      {".model m\n.inputs a b\n.outputs y\n.names a b y\n1x 1\n.end\n",
       "line 5: input values are 0, 1 or -"},
      {".model m\n.inputs a b\n.outputs y\n.names a b y\n11 1\n00 0\n.end\n",
       "line 6: the rows of one cover give the output one value, 0 or 1"},
      {".model m\n.inputs a\n.outputs y\n.names a y\n1 2\n.end\n",
       "line 5: the output value is 0 or 1"},
      {".model m\n11 1\n", "line 2: a cover row outside .names"},
      {".model m\n.model n\n", "line 2: a second .model: only one model can be imported"},
      {".model m\n.outputs y\n.conn a\n", "line 3: .conn takes two signals"},
      {[] {
         std::string text = ".model m\n.inputs";
         for (int i = 0; i < 65; ++i) text += " x" + std::to_string(i);
         return text + "\n";
       }(),
       "line 2: 65 inputs; the kiosk has 64 (with --output, only the inputs that output reads "
       "count)"},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.file);
    const NetlistRead read = read_netlist_file(c.file);
    ASSERT_TRUE(std::holds_alternative<ToolFailure>(read));
    EXPECT_EQ(std::get<ToolFailure>(read).message, c.error);
    EXPECT_EQ(std::get<ToolFailure>(read).status, EXIT_FAILED);
  }
}

TEST(NetlistImportTest, RandomAigsAgreeWithTheKiosksEvaluation) {
  std::mt19937_64 rng(20261215);
  for (int round = 0; round < 300; ++round) {
    const uint32_t inputs = 1 + static_cast<uint32_t>(rng() % 64);
    const uint32_t ands = static_cast<uint32_t>(rng() % (round % 10 == 0 ? 4000 : 400));
    const TestAig aig = random_aig(rng, inputs, ands);
    SCOPED_TRACE(::testing::Message()
                 << "round " << round << ", " << inputs << " inputs, " << ands << " ands");
    const std::string file = round % 2 == 0 ? aag_text(aig, rng) : aig_binary(aig, inputs);
    const NetlistRead read = read_netlist_file(file);
    ASSERT_TRUE(std::holds_alternative<LogicNetwork>(read)) << std::get<ToolFailure>(read).message;
    const NetworkCircuit built = circuit_from_network(std::get<LogicNetwork>(read));
    CompiledCircuit compiled = CompiledCircuit::compile(built.circuit);
    ASSERT_EQ(compiled.fault(), "");
    std::array<uint64_t, 64> pins;
    for (int batch = 0; batch < 64; ++batch) {
      for (uint64_t& pin : pins) pin = rng();
      ASSERT_EQ(compiled.evaluate_batch(pins), evaluate_aig(aig, pins));
    }
    if (round % 25 == 0) {
      const std::string pickle = write_circuit_pickle(built.circuit);
      EXPECT_TRUE(std::get<CheckResult>(check_circuit("random", pickle)).every_attempt_answers);
    }
  }
}

TEST(NetlistImportTest, ErrorsOfTheCommandLine) {
  TempDir dir;
  dir.write("bad.aag", "aag 1 1 0 1 0\n2\n4\n");
  dir.write("good.aag", "aag 1 1 0 1 0\n2\n3\n");
  dir.write("demo.pkl", write_circuit_pickle(Circuit{}));
  dir.write("design.v", "// the design\nmodule top(input [63:0] pin, output open);\n");
  dir.write("notes.txt", "notes\n");
  const std::string neither =
      ": byte 0: neither AIGER (an \"aag\" or \"aig\" header) nor BLIF (a first command such as "
      ".model)\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"import", dir.file("missing.aag")},
       "kiosk-circuit import: cannot read " + dir.file("missing.aag") +
           ": No such file or directory (os error 2)\n"},
      {{"import", dir.path()},
       "kiosk-circuit import: cannot read " + dir.path() + ": Is a directory (os error 21)\n"},
      {{"import", dir.file("demo.pkl"), "-o", dir.file("out.pkl")},
       "kiosk-circuit import: " + dir.file("demo.pkl") + neither +
           "hint: this is a pickle, already the kiosk's form of a circuit; kiosk-circuit check\n"
           "  tells what the kiosk does with it:\n  kiosk-circuit check " +
           dir.file("demo.pkl") + "\n"},
      {{"import", dir.file("design.v"), "-o", dir.file("out.pkl")},
       "kiosk-circuit import: " + dir.file("design.v") + neither +
           "hint: this is Verilog. Yosys and kiosk-circuit import make it a circuit:\n"
           "  examples/verilog/verilog-to-circuit " +
           dir.file("design.v") + " -o circuit.pkl\n"},
      {{"import", dir.file("notes.txt"), "-o", dir.file("out.pkl")},
       "kiosk-circuit import: " + dir.file("notes.txt") + neither},
      {{"import", dir.file("bad.aag"), "-o", dir.file("out.pkl")},
       "kiosk-circuit import: " + dir.file("bad.aag") +
           ": line 3: literal 4 is beyond 2M + 1 = 3\n"},
      {{"import", dir.file("good.aag"), "-o", dir.file("no/such/dir.pkl")},
       "kiosk-circuit import: cannot write " + dir.file("no/such/dir.pkl") +
           ": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    const RunResult run = run_tool(c.arguments);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.error);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.pkl")));  // never a circuit written
  }
  EXPECT_EQ(run_tool({"import"}).exit_status, 2);
  EXPECT_EQ(run_tool({"import", dir.file("good.aag"), "--protocol", "9"}).exit_status, 2);
  const RunResult good =
      run_tool({"import", dir.file("good.aag"), "-o", dir.file("out.pkl"), "--protocol", "0"});
  EXPECT_EQ(good.exit_status, 0);
  EXPECT_EQ(good.err,
            "kiosk-circuit import: " + dir.file("good.aag") +
                ": declared inputs: 1, inputs used: 1 (PIN bit 0), gates: 1 (0 AND, 0 XOR, 1 NOT), "
                "depth: 1\n");
  EXPECT_TRUE(std::get<CheckResult>(check_circuit("out", read_file_or_die(dir.file("out.pkl"))))
                  .every_attempt_answers);
}

}  // namespace
}  // namespace kiosk
