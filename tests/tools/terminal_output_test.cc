// Binary output and terminals: every command that writes a binary form
// refuses a terminal as its standard output, naming -o; text still goes there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pseudo_terminal.h"
#include "support/test_files.h"
#include "tool_runs.h"

namespace kiosk {
namespace {

using namespace testing;

const std::string DEMO = std::string(KIOSK_SOURCE_DIR) + "/circuits/demo.pkl";
const std::string DEMO_PIN = pin_text(KIOSK_DEMO_PIN);

struct TerminalCase {
  const char* name;
  std::vector<std::string> arguments;  // "NETLIST" stands for an AIGER file
  bool refused;
};

// pin and export each appear on both sides of the table, so a case shows that the form written
// decides the refusal, not the command.
const TerminalCase TERMINAL_CASES[] = {
    {"pin", {"pin", DEMO_PIN}, true},
    {"pin --hardened", {"pin", DEMO_PIN, "--hardened"}, true},
    {"convert", {"convert", DEMO}, true},
    {"import", {"import", "NETLIST"}, true},
    {"export to aig", {"export", DEMO, "-o", "-", "--format", "aig"}, true},
    {"pin at protocol 0, which is text", {"pin", DEMO_PIN, "--protocol", "0"}, false},
    {"export to aag", {"export", DEMO, "-o", "-", "--format", "aag"}, false},
    {"pack", {"pack", DEMO}, false},
};

TEST(TerminalOutputTest, BinaryIsRefusedOnATerminalAndTextIsNot) {
  TempDir dir;
  // A header of 3 variables, 2 inputs, no latches, 1 output and 1 AND; the last line makes literal
  // 6 the AND of literals 2 and 4, and 6 is the output.
  dir.write("and.aag", "aag 3 2 0 1 1\n2\n4\n6\n6 2 4\n");
  for (const TerminalCase& c : TERMINAL_CASES) {
    SCOPED_TRACE(c.name);
    // The table is const and the directory's path is known only at run time, so the placeholder is
    // replaced in a copy.
    std::vector<std::string> arguments = c.arguments;
    for (std::string& word : arguments) {
      if (word == "NETLIST") word = dir.file("and.aag");
    }
    // A fresh terminal for each case, so that what an earlier command wrote can't be taken for
    // this one's output.
    PseudoTerminal terminal;
    RunOptions options;
    options.arguments = arguments;
    options.stdout_path = terminal.path();
    const RunResult run = run_program(KIOSK_CIRCUIT_BINARY, options);
    const std::string shown = terminal.written();
    if (c.refused) {
      EXPECT_EQ(run.exit_status, 2);
      EXPECT_NE(run.err.find("to a terminal: name a file with -o FILE"), std::string::npos)
          << run.err;
      // The refusal must come before the first byte, not after part of the binary form has reached
      // the terminal.
      EXPECT_EQ(shown, "");
    } else {
      EXPECT_EQ(run.exit_status, 0) << run.err;
      // Exit status 0 alone would also pass a command that wrote nothing.
      EXPECT_NE(shown, "");
    }
  }
}

TEST(TerminalOutputTest, ANamedFileIsWrittenWhateverStandardOutputIs) {
  TempDir dir;
  PseudoTerminal terminal;
  RunOptions options;
  options.arguments = {"pin", DEMO_PIN, "-o", dir.file("demo.pkl")};
  options.stdout_path = terminal.path();
  const RunResult run = run_program(KIOSK_CIRCUIT_BINARY, options);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // Byte for byte the demo circuit, so the output for DEMO_PIN must stay reproducible.
  EXPECT_EQ(read_file_or_die(dir.file("demo.pkl")), read_file_or_die(DEMO));
}

}  // namespace
}  // namespace kiosk
