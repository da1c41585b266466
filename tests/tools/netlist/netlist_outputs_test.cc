// What import and export tell an engineer: the output chosen among several,
// the PIN bits a circuit reads and what no PIN can set, exports with as many
// inputs as the file they are compared with, and a circuit every PIN opens.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "circuit_cli/check_report.h"
#include "eval/compiled_circuit.h"
#include "hardware_tools.h"
#include "netlist/netlist_file.h"
#include "netlist/network_circuit.h"
#include "tool_runs.h"

namespace kiosk {
namespace {

using namespace testing;

// Input i of a netlist is bit i of the PIN, so input a is bit 0 and input b is bit 1 in the files
// below.
bool bit(uint64_t pin, int i) { return ((pin >> i) & 1) != 0; }

// Outputs a AND b (named "and") and NOT a (named "nota").
const std::string TWO_AAG =
    "aag 3 2 0 2 1\n2\n4\n6\n3\n6 2 4\ni0 a\no0 and\no1 nota\nc\nmade by hand\n";
// The binary form has no lines for inputs and leaves out the gate's own literal, here 6. The two
// delta bytes give the operands: 6 - 2 = 4 and 4 - 2 = 2, so b AND a. The length 20 is 14 bytes of
// header, 4 of output lines and the 2 deltas.
const std::string TWO_AIG = std::string("aig 3 2 0 2 1\n6\n3\n\x02\x02", 20) + "o0 and\no1 nota\n";
// Outputs s = a XOR b and c = a AND b.
const std::string TWO_BLIF =
    ".model half\n.inputs a b\n.outputs s\n.outputs c\n.names a b s\n10 1\n01 1\n"
    ".names a b c\n11 1\n.end\n";

// `wanted` is what --output takes, a name or an index written as text. The lambdas given for
// `expected` capture nothing, which lets them convert to a plain function pointer.
struct ChoiceCase {
  std::string file;
  std::string wanted;
  bool (*expected)(uint64_t);
};

TEST(NetlistOutputsTest, ImportsTheChosenOutput) {
  auto a_and_b = [](uint64_t p) { return bit(p, 0) && bit(p, 1); };
  auto not_a = [](uint64_t p) { return !bit(p, 0); };
  auto a_xor_b = [](uint64_t p) { return bit(p, 0) != bit(p, 1); };
  const std::vector<ChoiceCase> cases = {
      {TWO_AAG, "and", a_and_b}, {TWO_AAG, "1", not_a},    {TWO_AIG, "nota", not_a},
      {TWO_AIG, "0", a_and_b},   {TWO_BLIF, "c", a_and_b}, {TWO_BLIF, "0", a_xor_b},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.file + " --output " + c.wanted);
    OutputChoice choice;
    choice.wanted = c.wanted;
    const NetlistRead read = read_netlist_file(c.file, choice);
    ASSERT_TRUE(std::holds_alternative<LogicNetwork>(read)) << std::get<ToolFailure>(read).message;
    CompiledCircuit compiled =
        CompiledCircuit::compile(circuit_from_network(std::get<LogicNetwork>(read)).circuit);
    for (uint64_t pin = 0; pin < 4; ++pin) {
      EXPECT_EQ(compiled.evaluate(pin), EvalOutcome::answer(c.expected(pin))) << pin;
    }
  }
  const RunResult chosen = run_tool({"import", "-", "--output", "nota"}, TWO_AAG);
  ASSERT_EQ(chosen.exit_status, 0) << chosen.err;
  EXPECT_TRUE(revealed(run_kiosk_on(chosen.out, pin_text(2) + "\n")));
  EXPECT_FALSE(revealed(run_kiosk_on(chosen.out, pin_text(1) + "\n")));
}

// `error` is the text that follows the title, including the list of outputs and the last newline.
struct RefusalCase {
  std::string file;
  std::vector<std::string> arguments;
  std::string error;
};

TEST(NetlistOutputsTest, RefusalListsTheOutputs) {
  const std::string title = "kiosk-circuit import: -: ";
  const std::string choose = "choose one with --output NAME or INDEX:\n";
  const std::vector<RefusalCase> cases = {
      {TWO_AAG,
       {},
       "line 1: 2 outputs; a kiosk circuit has exactly one\n" + choose + "  0 and\n  1 nota\n"},
      {TWO_AIG,
       {"--output", "2"},
       "no output is named or numbered 2\n" + choose + "  0 and\n  1 nota\n"},
      {"aag 1 1 0 2 0\n2\n2\n3\n",
       {},
       "line 1: 2 outputs; a kiosk circuit has exactly one\n" + choose + "  0\n  1\n"},
      {TWO_BLIF,
       {},
       "line 4: a second output: a kiosk circuit has exactly one\n" + choose + "  0 s\n  1 c\n"},
      {TWO_BLIF,
       {"--output", "carry"},
       "line 3: no output is named or numbered carry\n" + choose + "  0 s\n  1 c\n"},
      // One output, named otherwise.
      {"aag 1 1 0 1 0\n2\n2\no0 y\n",
       {"--output", "x"},
       "line 1: no output is named or numbered x\n" + choose + "  0 y\n"},
      // Not a refusal of the choice: no list.
      {"aag 1 1 0 2 0\n2\n4\n3\n", {}, "line 3: literal 4 is beyond 2M + 1 = 3\n"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> arguments = {"import", "-"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const RunResult run = run_tool(arguments, c.file);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, title + c.error);
  }
}

// 65 inputs x0..x64: output y reads x0 to x44, output z reads x64.
std::string wide_blif() {
  std::string text = ".model e\n.inputs";
  for (int i = 0; i < 65; ++i) text += " x" + std::to_string(i);
  text += "\n.outputs y z\n.names";
  for (int i = 0; i < 45; ++i) text += " x" + std::to_string(i);
  return text + " y\n" + std::string(45, '1') + " 1\n.names x64 x0 z\n11 1\n.end\n";
}

struct LeftOutCase {
  std::string file;
  std::vector<std::string> arguments;  // after import -
  int exit_status;
  std::string err;  // after each line's "kiosk-circuit import: -: "
};

// What changes no logic is left out with a note; what would is refused.
TEST(NetlistOutputsTest, LeavesOutWhatChangesNoLogicAndSaysSo) {
  const std::string blif_and = ".model m\n.inputs a b\n.outputs y\n";
  const std::string cover = ".names a b y\n11 1\n";
  const std::string stats =
      "declared inputs: 2, inputs used: 2 (PIN bits 0-1), gates: 1 (1 AND, 0 XOR, 0 NOT), "
      "depth: 1\n";
  const std::vector<LeftOutCase> cases = {
      {blif_and + cover + ".exdc\n.names a y\n1 1\n.end\n",
       {},
       0,
       "note: line 6: the don't-care network after .exdc was left out\n" + stats},
      {blif_and + ".wire_load_slope 0.1\n.input_arrival a 1 1\n.input_arrival b 1 1\n" + cover +
           ".end\n",
       {},
       0,
       "note: line 4: \".wire_load_slope\" skipped: it annotates timing or area and changes no "
       "logic\n"
       "note: line 5: \".input_arrival\" (2 lines) skipped: it annotates timing or area and "
       "changes no logic\n" +
           stats},
      {wide_blif(),
       {"--output", "0"},
       0,
       "note: the file declares 65 inputs; output 0 reads 45 of them, all among inputs 0 to 63, "
       "and the rest are left out\n"
       "declared inputs: 64, inputs used: 45 (PIN bits 0-44), gates: 44 (44 AND, 0 XOR, 0 NOT), "
       "depth: 6\n"},
      {wide_blif(),
       {"--output", "z"},
       1,
       "output z reads 2 of the 65 inputs, input 64 among them; the kiosk has 64, the file's "
       "inputs 0 to 63. Its cone alone, with the inputs it reads in file order, fits: "
       "berkeley-abc -c \"read FILE; strash; cone -O INDEX; write_aiger -s cone.aig\"\n"},
      {wide_blif(),
       {},
       1,
       "line 2: 65 inputs; the kiosk has 64 (with --output, only the inputs that output reads "
       "count)\n"},
  };
  for (const LeftOutCase& c : cases) {
    SCOPED_TRACE(c.file.substr(0, 60));
    std::vector<std::string> arguments = {"import", "-", "-o", "/dev/null"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const RunResult run = run_tool(arguments, c.file);
    EXPECT_EQ(run.exit_status, c.exit_status);
    std::string expected;
    for (size_t start = 0; start < c.err.size();) {
      const size_t end = c.err.find('\n', start) + 1;
      expected += "kiosk-circuit import: -: " + c.err.substr(start, end - start);
      start = end;
    }
    EXPECT_EQ(run.err, expected);
  }
}

// A file of `inputs` inputs whose output is the AND of `bits`.
std::string and_of_bits(int inputs, const std::vector<int>& bits) {
  // Each gate joins one more bit to the result so far, so n bits take n - 1 gates, and `bits` must
  // not be empty. For 7 inputs and bits 0, 1, 2, 3, 6 the gates are "16 2 4", "18 16 6", "20 18 8"
  // and "22 20 14".
  const int gates = static_cast<int>(bits.size()) - 1;
  std::string text = "aag " + std::to_string(inputs + gates) + " " + std::to_string(inputs) +
                     " 0 1 " + std::to_string(gates) + "\n";
  for (int i = 1; i <= inputs; ++i) text += std::to_string(2 * i) + "\n";
  // Bit b is variable b + 1 and thus literal 2 * (b + 1). With a single bit there is no gate, and
  // the output is that input's literal; otherwise it is the last gate's.
  text += std::to_string(gates == 0 ? 2 * (bits[0] + 1) : 2 * (inputs + gates)) + "\n";
  int last = 2 * (bits[0] + 1);
  for (int g = 1; g <= gates; ++g) {
    text += std::to_string(2 * (inputs + g)) + " " + std::to_string(last) + " " +
            std::to_string(2 * (bits[g] + 1)) + "\n";
    last = 2 * (inputs + g);
  }
  return text;
}

// A file of 64 inputs with `gates` AND gates after them (variables 65 up)
// and the output and gate lines `rest`.
std::string over_64_inputs(int gates, const std::string& rest) {
  std::string text =
      "aag " + std::to_string(64 + gates) + " 64 0 1 " + std::to_string(gates) + "\n";
  for (int i = 1; i <= 64; ++i) text += std::to_string(2 * i) + "\n";
  return text + rest;
}

struct ReportCase {
  std::string file;
  std::string report;
};

// Reading PIN bits 54 to 63, which every PIN leaves 0, is warned of only
// when those zeros make the output a constant.
TEST(NetlistOutputsTest, ImportReportsTheBitsReadAndWarns) {
  const std::string title = "kiosk-circuit import: -: ";
  const std::string zero =
      "; every PIN has 0 there, since 16 digits reach at most 9999999999999999, below 2^54\n";
  const std::vector<ReportCase> cases = {
      {and_of_bits(7, {0, 1, 2, 3, 6}),
       "declared inputs: 7, inputs used: 5 (PIN bits 0-3, 6), gates: 4 (4 AND, 0 XOR, 0 NOT), "
       "depth: 4\n"},
      {and_of_bits(64, {2, 60}),
       "declared inputs: 64, inputs used: 2 (PIN bits 2, 60), gates: 1 (1 AND, 0 XOR, 0 NOT), "
       "depth: 1\n" +
           title + "warning: no PIN opens the kiosk: the output needs a 1 in PIN bit 60" + zero},
      {and_of_bits(64, {53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63}),
       "declared inputs: 64, inputs used: 11 (PIN bits 53-63), gates: 10 (10 AND, 0 XOR, 0 NOT), "
       "depth: 10\n" +
           title +
           "warning: no PIN opens the kiosk: the output needs a 1 in at least one of PIN bits "
           "54-63" +
           zero},
      // Bit 2 and bit 60 clear, as a comparison with a PIN reads them: no warning.
      {over_64_inputs(1, "130\n130 6 123\n"),
       "declared inputs: 64, inputs used: 2 (PIN bits 2, 60), gates: 2 (1 AND, 0 XOR, 1 NOT), "
       "depth: 2\n"},
      {over_64_inputs(0, "123\n"),
       "declared inputs: 64, inputs used: 1 (PIN bit 60), gates: 1 (0 AND, 0 XOR, 1 NOT), "
       "depth: 1\n" +
           title + "warning: every PIN opens the kiosk: the output is true when PIN bit 60 is 0" +
           zero},
      {"aag 0 0 0 1 0\n1\n",
       "declared inputs: 0, inputs used: 0, gates: 2 (0 AND, 1 XOR, 1 NOT), depth: 2\n" + title +
           "warning: the output is the constant true: every PIN opens the kiosk\n"},
      {".model m\n.inputs a b\n.outputs y\n.names a b y\n1- 1\n0- 1\n.end\n",
       "declared inputs: 2, inputs used: 0, gates: 2 (0 AND, 1 XOR, 1 NOT), depth: 2\n" + title +
           "warning: the output is the constant true: every PIN opens the kiosk\n"},
      {".model m\n.inputs a\n.outputs y\n.names a y\n.end\n",
       "declared inputs: 1, inputs used: 0, gates: 1 (0 AND, 1 XOR, 0 NOT), depth: 1\n" + title +
           "warning: the output is the constant false: no PIN opens the kiosk\n"},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.file);
    const RunResult run = run_tool({"import", "-"}, c.file);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, title + c.report);
  }
}

TEST(NetlistOutputsTest, CheckProvesThatEveryPinOpens) {
  // a OR (NOT a AND b) OR NOT b: true everywhere, though no gate folds.
  const std::string always = "aag 5 2 0 1 3\n2\n4\n11\n6 3 4\n8 7 4\n10 3 8\n";
  // Gate 6 is NOT a AND b, gate 8 is NOT 6 AND b, and gate 10 is NOT a AND 8. Gate 10 would need
  // gate 6 to be both true and false, so it is 0 for every PIN and the inverted output 11 is 1.
  const RunResult run = run_tool({"import", "-"}, always);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // Import warns of constants that it finds while building the gates. This one remains hidden in
  // the logic, so it is left to the audit in check to prove it.
  EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
  const CheckResult check = std::get<CheckResult>(check_circuit("always", run.out, 30));
  EXPECT_NE(check.report.find("\naudit: every PIN opens the kiosk\n"), std::string::npos)
      << check.report;
}

// A start is enough to compare: the header of an exported file holds the input count under test,
// and the gate lines after it are left to ABC.
struct ExportCase {
  std::vector<std::string> arguments;
  int exit_status;
  std::string out_start;  // of standard output, or of standard error when refused
};

TEST(NetlistOutputsTest, ExportWritesTheInputsAsked) {
  TempDir dir;
  // A 7-input file whose output reads bits 0, 4 and 6.
  dir.write("source.blif",
            ".model s\n.inputs a b c d e f g\n.outputs y\n.names a e g y\n111 1\n.end\n");
  // The importer stores the circuit as a pickle, and the exports below read that file and not the
  // BLIF source.
  const RunResult imported = run_tool({"import", dir.file("source.blif"), "-o", dir.file("c.pkl")});
  ASSERT_EQ(imported.exit_status, 0) << imported.err;
  const std::string pkl = dir.file("c.pkl");
  // An AND of three inputs takes two gates, so M is 7 + 2 = 9, or 64 + 2 = 66 when padded. Without
  // --inputs the export has the source's 7 inputs, though the output reads three of them. Six
  // inputs are bits 0 to 5 and would lose bit 6: a refusal with status 1, while counts outside 1
  // to 64 are usage errors with status 2.
  const std::vector<ExportCase> cases = {
      {{}, 0, "aag 9 7 0 1 2\n"},
      {{"--inputs", "7"}, 0, "aag 9 7 0 1 2\n"},
      {{"--inputs", "64"}, 0, "aag 66 64 0 1 2\n"},
      {{"--inputs", "6"},
       1,
       "kiosk-circuit export: " + pkl + " reads PIN bit 6, beyond --inputs 6\n"},
      {{"--inputs", "0"}, 2, "kiosk-circuit export: --inputs takes 1 to 64; given \"0\"\n"},
      {{"--inputs", "65"}, 2, "kiosk-circuit export: --inputs takes 1 to 64; given \"65\"\n"},
  };
  for (const ExportCase& c : cases) {
    std::vector<std::string> arguments = {"export", pkl, "-o", "-", "--format", "aag"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    SCOPED_TRACE(arguments.back());
    const RunResult run = run_tool(arguments);
    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_TRUE((c.exit_status == 0 ? run.out : run.err).starts_with(c.out_start))
        << run.out << run.err;
  }
  // ABC proves the export equal to the source as it is, unpadded.
  const std::string abc = abc_program();
  // The header checks above need no ABC and have run by now; the skip drops just the proofs below.
  if (abc.empty()) GTEST_SKIP() << "ABC (berkeley-abc) is not installed";
  for (const char* format : {"aig", "blif"}) {
    // No --format is given here, so the ending of the file name has to select the format.
    const std::string out = dir.file(std::string("c.") + format);
    ASSERT_EQ(run_tool({"export", pkl, "-o", out}).exit_status, 0);
    // cec pairs inputs by their order, which needs the same number of inputs on both sides. An
    // export padded to 64 would not match the 7 of the source.
    const std::vector<std::string> verdicts = abc_cec(abc, dir, {{dir.file("source.blif"), out}});
    // An ABC run that printed no verdict gives an empty list, so the count is asserted before the
    // first element is read.
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_TRUE(equivalent(verdicts[0])) << verdicts[0];
  }
}

}  // namespace
}  // namespace kiosk
