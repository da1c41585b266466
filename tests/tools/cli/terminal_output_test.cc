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

// Runs the tool with a pseudo-terminal in place of its standard output or standard error and
// compares what reaches the terminal with what a captured run gives. One table pairs commands with
// whether they must be refused; further tests cover the notice of an unbounded search and output
// to a named file. The demo circuit and its PIN serve as input and as the expected result
// throughout.
const std::string DEMO = std::string(KIOSK_SOURCE_DIR) + "/circuits/demo.pkl";
const std::string DEMO_PIN = pin_text(KIOSK_DEMO_PIN);

// One command line and whether it must be refused when standard output is a terminal.
struct TerminalCase {
  const char* name;
  std::vector<std::string> arguments;  // "NETLIST" stands for an AIGER file
  bool refused;
};

// The refusal depends on the form written, not on the command: export is refused for aig and
// allowed for aag, and pin is refused by default but allowed at protocol 0. Naming standard output
// with "-o -" does not lift the refusal.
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
  // The smallest useful ASCII AIGER circuit: highest variable 3, two inputs, no latches, one
  // output and one AND gate. Literals 2 and 4 are the inputs, and the output 6 is defined as 2 AND
  // 4.
  dir.write("and.aag", "aag 3 2 0 1 1\n2\n4\n6\n6 2 4\n");
  for (const TerminalCase& c : TERMINAL_CASES) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = c.arguments;
    // The path is filled in on a copy, since the temporary directory does not exist yet when the
    // constant table is built.
    for (std::string& word : arguments) {
      if (word == "NETLIST") word = dir.file("and.aag");
    }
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
      // The refusal must come before the first byte is written, so an exit status of 2 alone would
      // not be enough.
      EXPECT_EQ(shown, "");
    } else {
      EXPECT_EQ(run.exit_status, 0) << run.err;
      EXPECT_NE(shown, "");
    }
  }
}

// On a terminal, a search without a time limit says at its start that it may
// never end and how to bound it; a script's run stays as it was.
TEST(TerminalOutputTest, SolveWithoutATimeLimitSaysSoOnATerminal) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    bool terminal;
    bool said;
  } cases[] = {
      {"on a terminal", {"solve", DEMO}, true, true},
      {"with a time limit", {"solve", DEMO, "--time-limit", "60"}, true, false},
      {"in a script", {"solve", DEMO}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal terminal;
    RunOptions options;
    options.arguments = c.arguments;
    // Standard error alone goes to the terminal; standard output stays captured, so the answer can
    // be checked the same way in the three cases.
    if (c.terminal) options.stderr_path = terminal.path();
    const RunResult run = run_program(KIOSK_CIRCUIT_BINARY, options);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, DEMO_PIN + "\nexactly 1 PIN opens the kiosk\n");
    // What goes to the terminal must be read back from it, as run.err captures standard error only
    // when it is not redirected.
    const std::string err = c.terminal ? terminal.written() : run.err;
    EXPECT_EQ(err.starts_with("kiosk-circuit solve: no time limit: "), c.said) << err;
    EXPECT_EQ(err.find("--time-limit SECONDS bounds the search") != std::string::npos, c.said);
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
  // The same PIN with default options must give the demo circuit byte for byte, which also shows
  // that the file is complete.
  EXPECT_EQ(read_file_or_die(dir.file("demo.pkl")), read_file_or_die(DEMO));
}

}  // namespace
}  // namespace kiosk
