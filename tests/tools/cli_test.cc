// kiosk-circuit's command line, and its dot and pack commands.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "circuit/builtin_circuit.h"
#include "eval/test_circuits.h"
#include "lib/circuit_text.h"
#include "lib/pickle_writer.h"
#include "lib/pin_circuit.h"
#include "tool_runs.h"

namespace kiosk {
namespace {

using namespace testing;

// Runs kiosk-circuit as a program and checks its exit status, standard output and standard error.
// The command-line tests fix where help and usage errors go. The dot and pack tests build a
// circuit in memory, hand its pickle to the tool through standard input or a temporary file, and
// check the text that comes back by counting or finding fragments, or by unpacking it again.
size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The search resumes one character further on, so overlapping matches count too: "aa" is found
  // twice in "aaa". The fragments counted below cannot overlap themselves.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Help that was asked for goes to standard output with status 0; usage errors go to standard error
// with status 2 and leave standard output empty, so a pipe never receives usage text as data.
TEST(CommandLineTest, HelpForEachCommandAndUsageErrors) {
  for (const char* command : {"check", "pin", "convert", "eval", "dot", "pack", "solve"}) {
    SCOPED_TRACE(command);
    const RunResult help = run_tool({command, "--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_TRUE(help.out.starts_with(std::string("usage: kiosk-circuit ") + command + " "))
        << help.out;
    EXPECT_EQ(help.err, "");
    const RunResult unknown = run_tool({command, "--frobnicate"});
    EXPECT_EQ(unknown.exit_status, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_TRUE(unknown.err.starts_with(std::string("kiosk-circuit ") + command +
                                        ": unknown option --frobnicate\nusage: "))
        << unknown.err;
  }
  const RunResult help = run_tool({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: kiosk-circuit COMMAND"));
  const RunResult none = run_tool({});
  EXPECT_EQ(none.exit_status, 2);
  EXPECT_EQ(none.out, "");
  // Running without a command prints the same text as --help, but as an error.
  EXPECT_EQ(none.err, help.out);
  const RunResult unknown = run_tool({"frobnicate"});
  EXPECT_EQ(unknown.exit_status, 2);
  EXPECT_TRUE(unknown.err.starts_with("kiosk-circuit: unknown command frobnicate\nusage: "));
}

TEST(DotCommandTest, DrawsEveryListing) {
  const Circuit circuit = make_pin_circuit(KIOSK_DEMO_PIN);
  const RunResult dot = run_tool({"dot", "-"}, write_circuit_pickle(circuit));
  EXPECT_EQ(dot.exit_status, 0);
  EXPECT_TRUE(dot.out.starts_with("digraph circuit {\n")) << dot.out;
  EXPECT_TRUE(dot.out.ends_with("}\n"));
  EXPECT_EQ(occurrences(dot.out, " -> "), 105u + 64u);  // one target per gate and per input
  EXPECT_EQ(occurrences(dot.out, "label=\"input "), 64u);
  // The doubled backslash matches a literal backslash and n in the dot source, which Graphviz
  // turns into a line break. The 42 NOT gates leave 63 of the 105, as many two-input gates as it
  // takes to join 64 inputs into one value.
  EXPECT_EQ(occurrences(dot.out, "label=\"NOT\\n"), 42u);
  // Gates are numbered from 0, so g104 is the last of the 105, and it drives the output.
  EXPECT_EQ(occurrences(dot.out, "  g104 -> out;\n"), 1u);
  EXPECT_EQ(occurrences(dot.out, "color=red"), 0u);
}

// Nodes are numbered gates first, then the 64 inputs, then the output. With one gate, node 0 is
// the gate, node 1 + k is input k and node 65 is the output. So 2 is input 1, the netlist key 6 is
// input 5, and 70 lies past the end.
TEST(DotCommandTest, DrawsFaultyListingsInRed) {
  // Gate 0 lists input 1 and node 70; input 5 lists the output node.
  const Circuit circuit = circuit_of({GateOp::NOT}, {{0, {2, 70, 65}}, {1, {0}}, {6, {65}}});
  TempDir dir;
  dir.write("c.pkl", write_circuit_pickle(circuit));
  const RunResult dot = run_tool({"dot", dir.file("c.pkl"), "-o", dir.file("c.dot")});
  // Faulty listings are drawn rather than refused, so the command still succeeds.
  EXPECT_EQ(dot.exit_status, 0);
  EXPECT_EQ(dot.out, "");
  const std::string graph = read_file_or_die(dir.file("c.dot"));
  EXPECT_NE(graph.find("  g0 -> in1 [color=red];\n"), std::string::npos) << graph;
  EXPECT_NE(graph.find("  g0 -> bad70 [color=red];\n"), std::string::npos);
  EXPECT_NE(graph.find("  bad70 [label=\"no node 70\""), std::string::npos);
  // An arrow into the output is not a fault in itself: it stays plain from a gate and turns red
  // from an input.
  EXPECT_NE(graph.find("  g0 -> out;\n"), std::string::npos);
  EXPECT_NE(graph.find("  in5 -> out [color=red];\n"), std::string::npos);

  // A pickle of the integer 5: well formed, but no circuit, so there is nothing to draw.
  const RunResult refused = run_tool({"dot", "-"}, "K\x05.");
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("the kiosk refuses it"), std::string::npos);
}

TEST(PackCommandTest, PrintsTheTextTheBuildEmbeds) {
  const std::string pickle = write_circuit_pickle(make_pin_circuit(KIOSK_DEMO_PIN));
  TempDir dir;
  dir.write("demo.pkl", pickle);
  const RunResult packed = run_tool({"pack", dir.file("demo.pkl")});
  EXPECT_EQ(packed.exit_status, 0);
  EXPECT_EQ(packed.out, pack_circuit_text(pickle) + "\n");
  // The text is unpacked from the tool's own output, final newline included, to show that the
  // printed form can be read back.
  std::variant<std::string, UnpackError> unpacked =
      try_unpack_circuit_text(ready_circuit_text(packed.out));
  // Must stop the test on failure, because std::get on the other alternative would throw.
  ASSERT_TRUE(std::holds_alternative<std::string>(unpacked));
  EXPECT_EQ(std::get<std::string>(unpacked), pickle);

  // The text depends on the bytes alone, not on whether they came from a file or from standard
  // input.
  EXPECT_EQ(run_tool({"pack", "-"}, pickle).out, packed.out);
  EXPECT_EQ(run_tool({"pack", dir.file("missing.pkl")}).exit_status, 1);
}

}  // namespace
}  // namespace kiosk
