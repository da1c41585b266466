// Debug mode end to end: kiosk reads its circuit from debug.pkl, shows the
// banner first, answers PINs with that circuit, and stops with the reading's
// error when the file holds no circuit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "dialogue_texts.h"
#include "support/kiosk_output.h"
#include "support/run_kiosk.h"
#include "support/test_files.h"

namespace kiosk {
namespace {

using namespace testing;

// Accepted by the fixture circuits: (not bit 0 and bit 1) xor bit 2.
const std::string RIGHT_PIN = "1234567890123458\n";
const std::string WRONG_PIN = "1234567890123456\n";
const std::string FLAG = "flag{debug circuit}";

RunResult run_in(const TempDir& dir, const std::string& stdin_bytes) {
  RunOptions options;
  options.working_directory = dir.path();
  options.stdin_bytes = stdin_bytes;
  return run_kiosk(options);
}

TEST(DebugModeTest, LoadableCircuitAnswersPins) {
  for (const char* name : {"circuit_dict_loadable_p0.pkl", "circuit_objects_loadable_p4.pkl",
                           "circuit_sets_loadable_p2.pkl"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    dir.write("debug.pkl", fixture(name));
    dir.write("flag.txt", "\n  " + FLAG + "  \n\n");
    RunResult result = run_in(dir, WRONG_PIN + RIGHT_PIN);
    EXPECT_EQ(result.out, BANNER + PROMPT + WRONG + PROMPT + FLAG + "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
  }
}

TEST(DebugModeTest, SymbolicLinkToACircuitGivesDebugMode) {
  TempDir dir;
  dir.write("circuit.pkl", fixture("circuit_shared_loadable_p3.pkl"));
  dir.write("flag.txt", FLAG);
  ASSERT_EQ(::symlink("circuit.pkl", dir.file("debug.pkl").c_str()), 0);
  RunResult result = run_in(dir, RIGHT_PIN);
  EXPECT_EQ(result.out, BANNER + PROMPT + FLAG + "\n");
  EXPECT_EQ(result.exit_status, 0);
}

TEST(DebugModeTest, DebugFileWithoutACircuitStopsAfterTheBanner) {
  struct Case {
    const char* name;
    std::string content;
    std::string message;
  };
  const Case cases[] = {
      {"empty file", "", DESERIALIZE_FAILED + "Eval(EOFWhileParsing, 0)"},
      {"default pickler", fixture("circuit_dict_default_p4.pkl"),
       DESERIALIZE_FAILED + "Syntax(Structure(\"enums must be represented as dicts or tuples\"))"},
      {"bytes after the stream", fixture("circuit_tuple_loadable_p1.pkl") + "\n",
       DESERIALIZE_FAILED + "Eval(TrailingBytes, " +
           std::to_string(fixture("circuit_tuple_loadable_p1.pkl").size()) + ")"},
      {"text", "Aloha\n", DESERIALIZE_FAILED + "Eval(Unsupported('A'), 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("debug.pkl", c.content);
    dir.write("flag.txt", FLAG);
    RunResult result = run_in(dir, RIGHT_PIN);
    EXPECT_EQ(result.out, BANNER);
    EXPECT_TRUE(stopped_with(result, c.message)) << result.err;
  }
}

// A pickle author writes into the server's log through the kiosk's stderr:
// every character that could end the line or make it read differently from
// its bytes arrives as its number, twice escaped as the quoted text is quoted
// again, and the printable ones arrive as they are.
TEST(DebugModeTest, QuotedTextsKeepTheLogLineSafe) {
  struct Case {
    const char* name;
    std::string character;  // UTF-8
    std::string shown;      // inside the twice-quoted text of the message
  };
  const Case cases[] = {
      {"line separator", "\u2028", "\\\\u{2028}"},
      {"paragraph separator", "\u2029", "\\\\u{2029}"},
      {"next line", "\u0085", "\\\\u{85}"},
      {"escape", "\x1b", "\\\\u{1b}"},
      {"zero width space", "\u200b", "\\\\u{200b}"},
      {"byte order mark", "\ufeff", "\\\\u{feff}"},
      {"right-to-left override", "\u202e", "\\\\u{202e}"},
      {"left-to-right embedding", "\u202a", "\\\\u{202a}"},
      {"right-to-left isolate", "\u2067", "\\\\u{2067}"},
      {"pop directional isolate", "\u2069", "\\\\u{2069}"},
      {"no-break space", "\u00a0", "\\\\u{a0}"},
      {"private use", "\U000f0000", "\\\\u{f0000}"},
      {"unassigned", "\U000e0080", "\\\\u{e0080}"},
      {"letter with a mark", "e\u0301", "e\u0301"},
      {"symbol", "\u20ac", "\u20ac"},
      {"ideograph", "\u4e2d", "\u4e2d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "a" + c.character + "b";
    // The stream's value is that text alone, not a circuit.
    std::string pickle(1, '\x8c');  // SHORT_BINUNICODE
    pickle += static_cast<char>(text.size());
    pickle += text;
    pickle += '.';  // STOP
    TempDir dir;
    dir.write("debug.pkl", pickle);
    RunResult result = run_in(dir, RIGHT_PIN);
    EXPECT_EQ(result.out, BANNER);
    EXPECT_TRUE(stopped_with(result, DESERIALIZE_FAILED +
                                         "Syntax(Structure(\"invalid type: string \\\"a" + c.shown +
                                         "b\\\", expected struct Circuit\"))"))
        << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
  }
}

}  // namespace
}  // namespace kiosk
