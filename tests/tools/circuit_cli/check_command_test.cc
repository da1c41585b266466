// kiosk-circuit check: its report and verdict on circuits with each wiring
// fault, checked against what the kiosk then does with a PIN.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/sanitizer.h"
#include "circuit/circuit.h"
#include "generators/pin_circuit.h"
#include "pickle/pickle_writer.h"
#include "support/kiosk_output.h"
#include "support/random_circuits.h"
#include "support/test_circuits.h"
#include "support/test_files.h"
#include "tool_runs.h"

namespace kiosk {
namespace {

using namespace testing;

// One circuit together with the report it must produce and the way the kiosk must then behave, so
// that a prediction and the real run are tested from the same row.
struct CheckCase {
  const char* name;
  Circuit circuit;
  std::string finding;  // a wiring line the report must hold, or "" for none
  // The start of the run line; for the circuits that fail, the kiosk's own
  // message must follow it.
  std::string run;
  // Whether an attempt reaches the output node. It decides the exit status expected of check and
  // whether the kiosk must reveal or stop.
  bool answers;
  std::string pin = "0000000000000000";  // for the circuits that answer: one that reveals
};

// Node numbers in the rows follow from the number of gates: with one gate, node 0 is the gate,
// nodes 1 to 64 are the inputs and 65 is the output node; with two gates the inputs start at 2 and
// the output node is 66; with three it is 67. Adding a gate to a row therefore shifts its other
// numbers and the numbers in the expected texts.
std::vector<CheckCase> check_cases() {
  using enum GateOp;
  // The rows that answer need a PIN for which the output is true. A lone NOT gives true for a zero
  // bit, so the default PIN serves. In "NOT lists itself" two NOT gates follow each other, so bit
  // 0 must be 1: gate 0 gives 0 and gate 1 gives 1. In "a late second AND input" the AND takes bit
  // 0 directly and bit 1 through the NOT, so bit 0 must be 1 and bit 1 must be 0.
  return {
      {"short netlist", circuit_of({NOT}, {{0, {65}}, {1, {0}}}, 64),
       "  the netlist has 64 entries; the kiosk reads 65, one per gate and one per input\n",
       "run: every attempt stops the kiosk after 0 gate evaluations: ", false},
      {"input lists the output", circuit_of({NOT}, {{0, {65}}, {1, {0}}, {6, {65}}}),
       "  input 5 (node 6) lists node 65, the output node; an input feeds gates only\n",
       "run: every attempt stops the kiosk after 0 gate evaluations: ", false},
      {"input lists an input", circuit_of({NOT}, {{0, {65}}, {1, {0, 2}}}),
       "  input 0 (node 1) lists node 2, input 1; an input feeds gates only\n",
       "run: every attempt stops the kiosk after 0 gate evaluations: ", false},
      {"gate lists an input", circuit_of({NOT}, {{0, {2, 65}}, {1, {0}}}),
       "  gate 0 (NOT) lists node 2, input 1; a gate feeds gates and the output node only\n",
       "run: every attempt stops the kiosk after 1 gate evaluation: ", false},
      {"gate lists no node", circuit_of({NOT}, {{0, {66, 65}}, {1, {0}}}),
       "  gate 0 (NOT) lists node 66, which is no node; a gate feeds gates and the output node "
       "only\n",
       "run: every attempt stops the kiosk after 1 gate evaluation: ", false},
      {"AND listed three times", circuit_of({AND}, {{0, {65}}, {1, {0}}, {2, {0}}, {3, {0}}}),
       "  gate 0 (AND) is listed 3 times; it takes two values\n",
       "run: every attempt stops the kiosk after 0 gate evaluations: ", false},
      {"NOT listed twice", circuit_of({NOT}, {{0, {65}}, {1, {0}}, {2, {0}}}),
       "  gate 0 (NOT) is listed 2 times; it takes one value\n",
       "run: every attempt stops the kiosk after 0 gate evaluations: ", false},
      {"no gate lists the output", circuit_of({NOT}, {{1, {0}}}),
       "  no gate lists the output node (node 65)\n",
       "run: every attempt stops the kiosk after 1 gate evaluation: ", false},
      // Each AND waits for the other: no listing is missing, yet nothing moves.
      {"stall in a loop", circuit_of({AND, AND}, {{0, {1, 66}}, {1, {0}}, {2, {0}}, {3, {1}}}), "",
       "run: every attempt stalls after 0 gate evaluations: gates 0-1 hold one value each and "
       "wait for a second that never comes\nrun: the kiosk then stops: ",
       false},
      {"AND listed once", circuit_of({AND}, {{0, {65}}, {1, {0}}}),
       "  gate 0 (AND) is listed once; it can receive only one of the two values it needs\n",
       "run: every attempt stalls after 0 gate evaluations: gate 0 holds one value and waits for "
       "a second that never comes\nrun: the kiosk then stops: ",
       false},
      {"a gate never reached", circuit_of({NOT, XOR, XOR}, {{0, {67}}, {1, {2}}, {3, {0}}}),
       "  gates 1-2 (2) are never reached from an input\n",
       "run: every attempt reaches the output node after 1 gate evaluation; gate 0 (NOT) answers\n",
       true},
      // Its own value stays in its inputs and its entries leave the queue.
      {"NOT lists itself", circuit_of({NOT, NOT}, {{0, {0, 1}}, {1, {66}}, {2, {0}}}),
       "  gate 0 (NOT) is listed 2 times (1 by itself); it takes one value\n",
       "run: every attempt reaches the output node after 2 gate evaluations; gate 1 (NOT) "
       "answers\n",
       true, "0000000000000001"},
      {"bad node after the output node", circuit_of({NOT}, {{0, {65, 99}}, {1, {0}}}),
       "  gate 0 (NOT) lists node 99, which is no node; a gate feeds gates and the output node "
       "only (it follows the output node, so no attempt looks at it)\n",
       "run: every attempt reaches the output node after 1 gate evaluation; gate 0 (NOT) answers\n",
       true},
      {"a late second AND input", circuit_of({NOT, AND}, {{0, {1}}, {1, {66}}, {2, {1}}, {3, {0}}}),
       "",
       "run: every attempt reaches the output node after 2 gate evaluations; gate 1 (AND) "
       "answers\n",
       true, "0000000000000001"},
  };
}

// Each circuit is pickled once and the same bytes go to check and to the kiosk, so the report is
// held against what the kiosk does and not merely against fixed text.
TEST(CheckCommandTest, VerdictAgreesWithTheKiosk) {
  for (CheckCase& c : check_cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string pickle = write_circuit_pickle(c.circuit);
    dir.write("circuit.pkl", pickle);
    const RunResult check = run_tool({"check", dir.file("circuit.pkl")});
    EXPECT_EQ(check.err, "");
    // The status follows the run, not the findings: a circuit with a gate that is never reached
    // has a finding and still exits with 0, while the two AND gates in a loop have none and exit
    // with 1.
    EXPECT_EQ(check.exit_status, c.answers ? 0 : 1) << check.out;
    // A row without a finding requires the line that says so; merely looking for an empty text
    // would succeed on any report.
    EXPECT_NE(check.out.find(c.finding.empty() ? "wiring: no findings\n" : c.finding),
              std::string::npos)
        << check.out;

    const RunResult kiosk = run_kiosk_on(pickle, c.pin + "\n");
    if (c.answers) {
      EXPECT_TRUE(revealed(kiosk)) << kiosk.out << kiosk.err;
      EXPECT_NE(check.out.find(c.run), std::string::npos) << check.out;
    } else {
      EXPECT_EQ(kiosk.exit_status, 101);
      // The expected run text stops just where the kiosk's message begins, so the message is taken
      // from the kiosk's own output and joined on. A stalled row carries its text across two lines
      // for this reason, up to the words "the kiosk then stops: ".
      EXPECT_NE(check.out.find(c.run + fatal_message(kiosk) + "\n"), std::string::npos)
          << check.out << "kiosk: " << kiosk.err;
    }
  }
}

// Several breaches sit in one circuit, though an attempt would stop at the first it met, so the
// report has to come from looking at the wiring as well as from running it.
TEST(CheckCommandTest, ReportsEveryBreachNotOnlyTheFirst) {
  // Input 0 lists an input and the output node, gate 0 an input and a
  // number past the output node, and gate 1 is listed by nothing.
  const Circuit circuit = circuit_of({GateOp::NOT, GateOp::AND}, {{0, {3, 99}}, {2, {0, 4, 67}}});
  TempDir dir;
  dir.write("c.pkl", write_circuit_pickle(circuit));
  const RunResult check = run_tool({"check", dir.file("c.pkl")});
  EXPECT_EQ(check.exit_status, 1);
  // With two gates the inputs are nodes 2 to 65 and the output node is 66, so nodes 3 and 4 are
  // inputs 1 and 2, while 67 and 99 are no nodes. That makes two findings for input 0, two for
  // gate 0, one for the output node nobody lists and one for gate 1: six in total. Being one
  // unbroken text, it also fixes their order.
  const std::string expected =
      "wiring: 6 findings\n"
      "  input 0 (node 2) lists node 4, input 2; an input feeds gates only\n"
      "  input 0 (node 2) lists node 67, which is no node; an input feeds gates only\n"
      "  gate 0 (NOT) lists node 3, input 1; a gate feeds gates and the output node only\n"
      "  gate 0 (NOT) lists node 99, which is no node; a gate feeds gates and the output node "
      "only\n"
      "  no gate lists the output node (node 66)\n"
      "  gate 1 is never reached from an input\n";
  EXPECT_NE(check.out.find(expected), std::string::npos) << check.out;
}

TEST(CheckCommandTest, GroupsRepeatedFindings) {
  // Ten chained NOT gates, each listing a hundred numbers past the output node.
  std::vector<Wiring> wiring = {{10, {0}}};
  // Ten gates put input 0 at node 10 and the output node at 10 + 64 = 74, which the last gate
  // lists. The chain itself is sound, so the findings come from the extra numbers alone: 10 gates
  // with 100 each make 1000.
  for (uint64_t g = 0; g < 10; ++g) {
    std::vector<uint64_t> targets = {g < 9 ? g + 1 : 74};
    for (uint64_t t = 1000; t < 1100; ++t) targets.push_back(t);
    wiring.push_back({g, targets});
  }
  const Circuit circuit = circuit_of(std::vector<GateOp>(10, GateOp::NOT), wiring);
  const RunResult check = run_tool({"check", "-"}, write_circuit_pickle(circuit));
  EXPECT_EQ(check.exit_status, 1);
  std::string expected = "wiring: 1000 findings\n";
  // Five findings of a kind are written out before the rest are summed up. They belong to gate 0,
  // whose hundred come first, so 1000 - 5 = 995 remain, and gate 0 is still among the gates named
  // for them.
  for (uint64_t t = 1000; t < 1005; ++t) {
    expected += "  gate 0 (NOT) lists node " + std::to_string(t) +
                ", which is no node; a gate feeds gates and the output node only\n";
  }
  // Ending on "run:" shows that no finding of another kind follows the group.
  expected += "  ... and 995 more of this kind, from gates 0-9\nrun:";
  EXPECT_NE(check.out.find(expected), std::string::npos) << check.out;

  // A single gate must be counted in the singular; the 65 entries are 1 gate and 64 inputs.
  const RunResult one_gate = run_tool(
      {"check", "-"}, write_circuit_pickle(circuit_of({GateOp::NOT}, {{0, {65}}, {1, {0}}})));
  EXPECT_NE(one_gate.out.find("  netlist entries: 65 (1 gate, 64 inputs)\n"), std::string::npos)
      << one_gate.out;
}

TEST(CheckCommandTest, ReportsThePinCircuitsStats) {
  const RunResult check = run_tool({"check", "-"}, write_circuit_pickle(make_pin_circuit(0)));
  EXPECT_EQ(check.exit_status, 0);
  EXPECT_EQ(check.out,
            "-: the kiosk loads it\n"
            "stats:\n"
            "  gates: 127 (63 AND, 0 XOR, 64 NOT)\n"
            "  netlist entries: 191 (127 gates, 64 inputs)\n"
            "  fan-in (listings of a gate: gates): 1: 64, 2: 63\n"
            "  fan-out (targets of a gate: gates): 1: 127\n"
            "  fan-out (targets of an input: inputs): 1: 64\n"
            "  depth: 7 gates on the longest chain from an input to the output\n"
            "memory: a session needs about 3 MB to start and answer its first PIN "
            "(deploy/serve-kiosk --memory 3 or more); with the circuit in debug.pkl, about 7 MB\n"
            "wiring: no findings\n"
            "run: every attempt reaches the output node after 127 gate evaluations; gate 126 "
            "(AND) answers\n"
            "audit: exactly 1 PIN opens the kiosk\n");
}

// Each figure holds its session, and half of it does not: a random circuit
// of a hundred thousand gates read from debug.pkl, and the demo circuit run
// as the build compiled it into the kiosk.
TEST(CheckCommandTest, TheSessionMemoryItReportsHoldsASession) {
  // The session runs under an address-space limit, and the address
  // sanitizer reserves terabytes of shadow memory at start, beyond any limit.
  if (UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "the sanitizer reserves more than any limit";
  std::mt19937_64 rng(3);
  const Circuit circuit = random_well_formed_circuit(rng, 400000);
  // Guards the test's premise: a small circuit would say little about the memory that gates take.
  ASSERT_GT(circuit.gates.size(), 100000u);
  struct Case {
    std::string pickle;
    bool as_debug;  // the kiosk reads it from debug.pkl; else it is built in
    std::string words;
  };
  // The report gives two memory figures, and `words` is the text standing right before the one
  // that applies to the case: a circuit read from debug.pkl or one built in.
  const Case cases[] = {
      {write_circuit_pickle(circuit), true, "with the circuit in debug.pkl, about "},
      {read_file_or_die(std::string(KIOSK_SOURCE_DIR) + "/circuits/demo.pkl"), false,
       "memory: a session needs about "},
  };
  for (const Case& c : cases) {
    const RunResult check = run_tool({"check", "-"}, c.pickle);
    const size_t at = check.out.find(c.words);
    ASSERT_NE(at, std::string::npos) << check.out;
    // stol reads the digits that follow the words and stops at the space before "MB".
    const long megabytes = std::stol(check.out.substr(at + c.words.size()));
    TempDir dir;
    if (c.as_debug) dir.write("debug.pkl", c.pickle);
    dir.write("flag.txt", FLAG_TEXT + "\n");
    // Runs one session under the given limit and tells whether it got as far as an answer. Either
    // answer will do, since the PIN need not open the circuit; the exit status must be 0 as well,
    // so a session that fails after answering does not count.
    auto answers_within = [&](long limit_megabytes) {
      RunOptions options;
      options.working_directory = dir.path();
      options.stdin_bytes = "0000000000000001\n";
      // The limit is in bytes, and the shift by 20 multiplies by 1048576: 7 MB becomes 7340032.
      options.address_space_limit = limit_megabytes << 20;
      const RunResult kiosk = run_kiosk(options);
      return kiosk.exit_status == 0 && (kiosk.out.find("Wrong PIN") != std::string::npos ||
                                        kiosk.out.find(FLAG_TEXT) != std::string::npos);
    };
    EXPECT_TRUE(answers_within(megabytes)) << c.words << megabytes << " MB";
    // Without this a wildly generous figure would pass. Failing at half of it keeps the reported
    // number within a factor of two of what the session needs. The division rounds down, so 7
    // would be tried as 3.
    EXPECT_FALSE(answers_within(megabytes / 2)) << c.words << megabytes << " MB";
  }
}

TEST(CheckCommandTest, RefusedFileGetsTheKiosksMessageAndAHint) {
  const std::string fixtures = std::string(KIOSK_SOURCE_DIR) + "/tests/circuit/fixtures/";
  const std::string memoised = fixtures + "circuit_dict_default_p4.pkl";
  const RunResult check = run_tool({"check", memoised});
  EXPECT_EQ(check.exit_status, 1);
  const RunResult kiosk = run_kiosk_on(read_file_or_die(memoised), "");
  EXPECT_NE(check.out.find(memoised + ": the kiosk refuses it: " + fatal_message(kiosk) + "\n"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("fast is True"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("kiosk-circuit convert " + memoised + " -o FIXED.pkl"),
            std::string::npos);

  // Other mistakes with a known cause, and one without.
  std::string lower_case = write_circuit_pickle(make_pin_circuit(1), 0);
  lower_case.replace(lower_case.find("VNOT\n"), 5, "Vnot\n");
  const struct {
    std::string bytes;
    std::string hint;
    std::string name = "";  // read from stdin when empty
  } others[] = {
      {write_circuit_pickle(make_pin_circuit(1)) + "\x80", "hint: more bytes follow"},
      {lower_case, "hint: operations are the upper-case texts"},
      {"module top(input a, output y);\n", "verilog-to-circuit FILE.v -o circuit.pkl"},
      {"", "hint: this is no pickle at all"},
      // What else a file looks like, and the command that reads it.
      {"aag 1 1 0 1 0\n2\n3\n", "hint: this is a netlist (AIGER), no pickle."},
      {"# made by hand\n.model m\n", "  kiosk-circuit import - -o circuit.pkl\n"},
      {"\x7f"
       "ELF\x02\x01",
       "hint: this is an executable (ELF), no circuit."},
      {"#!/bin/sh\n", "hint: this is a script (it starts with #!), no circuit."},
      {"# kiosk\n\nThe kiosk reads a PIN.\n", "hint: this is a text, neither a pickle nor"},
      {"K\x05.", "hint: the pickle holds an integer; a circuit is {\"gates\": "},
      {"](K\x01K\x02K\x03"
       "e.",
       "hint: the pickle holds a list of 3 values; a circuit is"},
      {std::string("X\x01\x00\x00\x00", 5) + "a.", "hint: the pickle holds a text; a circuit is"},
      {std::string("}(X\x05\x00\x00\x00gates]X\x07\x00\x00\x00netlistK\x05u.", 29), ""},
      // Verilog by its name goes through verilog-to-circuit, not import.
      {"module top(input a, output y);\n", "hint: this is Verilog, no pickle", "design.v"},
      {"// top\n", "examples/verilog/verilog-to-circuit ", "top.SV"},
      {"-- top\nentity top is\n", "  A circuit comes from kiosk-circuit pin", "design.vhd"},
  };
  TempDir dir;
  for (const auto& other : others) {
    const std::string file = other.name.empty() ? "-" : dir.file(other.name);
    if (!other.name.empty()) dir.write(other.name, other.bytes);
    const RunResult result = run_tool({"check", file}, other.bytes);
    EXPECT_EQ(result.exit_status, 1);
    const size_t hint = result.out.find("hint:");
    if (other.hint.empty()) {
      EXPECT_EQ(hint, std::string::npos) << result.out;
    } else {
      EXPECT_NE(result.out.find(other.hint), std::string::npos) << result.out;
      EXPECT_EQ(result.out.find("kiosk-circuit convert"), std::string::npos) << result.out;
    }
  }
}

// A file that cannot be read exits with 1 and leaves stdout empty, so no half report is printed.
// Wrong usage is told apart by status 2, both with no file and with two.
TEST(CheckCommandTest, UnreadableFileAndUsage) {
  const RunResult missing = run_tool({"check", "/nonexistent/circuit.pkl"});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err,
            "kiosk-circuit check: cannot read /nonexistent/circuit.pkl: No such file or directory "
            "(os error 2)\n");
  EXPECT_EQ(run_tool({"check"}).exit_status, 2);
  EXPECT_EQ(run_tool({"check", "a.pkl", "b.pkl"}).exit_status, 2);
}

}  // namespace
}  // namespace kiosk
