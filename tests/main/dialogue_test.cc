// The PIN dialogue end to end, run in a forked child over real pipes, with
// circuits that accept one chosen PIN and the real evaluator.
#include "main/dialogue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <optional>
#include <string>

#include "dialogue_texts.h"
#include "generators/pin_circuit.h"
#include "main/stdout_writer.h"
#include "support/kiosk_output.h"
#include "support/run_kiosk.h"
#include "support/test_files.h"

namespace kiosk {
namespace {

using namespace testing;

constexpr uint64_t PIN = 1234567890123456;
const std::string PIN_LINE = "1234567890123456\n";
// Still sixteen digits, so it passes the length and number checks and is refused only by the
// circuit.
const std::string WRONG_LINE = "1234567890123457\n";
const std::string FLAG = "flag{what a lovely secret}";

// Runs the dialogue in a child whose working directory is a fresh one, holding flag.txt only if a
// content is given. The circuit is built before the fork, so the child can use it by reference
// from its own copy of the parent's memory.
RunResult run_dialogue(uint64_t accepted_pin, const std::string& input,
                       const std::optional<std::string>& flag_file) {
  TempDir dir;
  if (flag_file) dir.write("flag.txt", *flag_file);
  const Circuit master = make_pin_circuit(accepted_pin);
  RunOptions options;
  options.working_directory = dir.path();
  options.stdin_bytes = input;
  return run_in_child(
      [&] {
        // With SIGPIPE ignored, a write to a pipe whose reader is gone fails with an error instead
        // of killing the child.
        std::signal(SIGPIPE, SIG_IGN);
        run_pin_dialogue(master);
        flush_stdout_at_exit();
        return 0;
      },
      options);
}

// The cases fill these fields by position, so a new field belongs at the end, and a case that sets
// flag_file has to state accepted_pin as well. The defaults suit the ordinary case of a known PIN
// and a readable flag.
struct DialogueCase {
  std::string name;
  std::string input;
  std::string expected_out;
  uint64_t accepted_pin = PIN;
  // std::nullopt means that no flag.txt exists, while an empty string creates an empty file; the
  // two end differently, in a fatal stop and in a blank line.
  std::optional<std::string> flag_file = FLAG + "\n";
  std::string fatal = "";  // the message of an expected fatal stop
};

// Builds that many refused lines by cycling through a wrong PIN, a wrong length and sixteen
// characters that are no number. A count of 99 gives 33 of each.
std::string refusals(int count) {
  // Every kind of refusal counts alike.
  const std::string inputs[] = {WRONG_LINE, "123\n", "1234-5678-901234\n"};
  std::string text;
  for (int i = 0; i < count; ++i) text += inputs[i % 3];
  return text;
}

// Must cycle in the same order as refusals(), since the nth output answers the nth input: a count
// of 4 gives WRONG, NEED_16, NOT_A_PIN and WRONG, each after its own prompt.
std::string refusal_output(int count) {
  const std::string outputs[] = {WRONG, NEED_16, NOT_A_PIN};
  std::string text;
  for (int i = 0; i < count; ++i) text += PROMPT + outputs[i % 3];
  return text;
}

// Several inputs carry a PIN line after the point where the run should end, so a dialogue that
// reads on betrays itself by extra output. Length is counted in UTF-8 bytes after trimming: eight
// two-byte letters pass as sixteen and then fail as a number, while a zero-width space adds three
// bytes and fails the length.
std::vector<DialogueCase> dialogue_cases() {
  const std::string reveal = FLAG + "\n";
  // The limit is 100 attempts of any kind, but only a wrong PIN at the last one prints TOO_MANY; a
  // wrong length or a non-number there ends with its usual refusal and no further prompt. The
  // correct PIN is still honoured at the 100th attempt. Flags lose blanks at both ends but keep
  // their inner blank lines and indentation.
  return {
      {"end of input at the first prompt", "", PROMPT + GOODBYE},
      {"a blank line ends the run", " \t\r\n" + PIN_LINE, PROMPT + GOODBYE},
      {"the correct PIN reveals", PIN_LINE + "more\n", PROMPT + reveal},
      {"blanks, tabs and a carriage return are trimmed", " \t1234567890123456 \r\n",
       PROMPT + reveal},
      {"no-break and ideographic spaces are trimmed", "\u00a01234567890123456\u3000\n",
       PROMPT + reveal},
      {"a zero-width space is not white space", "\u200b1234567890123456\n",
       PROMPT + NEED_16 + PROMPT + GOODBYE},
      {"a byte-order mark is not white space", "1234567890123456\ufeff\n",
       PROMPT + NEED_16 + PROMPT + GOODBYE},
      {"15 and 17 digits", "123456789012345\n12345678901234567\n",
       PROMPT + NEED_16 + PROMPT + NEED_16 + PROMPT + GOODBYE},
      {"sixteen bytes that are no number",
       "1234 5678 901234\n-123456789012345\n++12345678901234\n"
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\n",
       repeat(PROMPT + NOT_A_PIN, 4) + PROMPT + GOODBYE},
      {"a plus sign and 15 digits", "+123456789012345\n", PROMPT + reveal, 123456789012345},
      {"leading zeros", "0000000000000042\n", PROMPT + reveal, 42},
      {"a wrong PIN is refused", WRONG_LINE, PROMPT + WRONG + PROMPT + GOODBYE},
      {"a last line without newline is a PIN", "1234567890123457",
       PROMPT + WRONG + PROMPT + GOODBYE},
      {"a correct last line without newline", "1234567890123456", PROMPT + reveal},
      {"100 wrong PINs", repeat(WRONG_LINE, 100) + PIN_LINE,
       repeat(PROMPT + WRONG, 99) + PROMPT + TOO_MANY},
      {"99 mixed refusals, then a wrong PIN", refusals(99) + WRONG_LINE + PIN_LINE,
       refusal_output(99) + PROMPT + TOO_MANY},
      {"99 mixed refusals, then a wrong length", refusals(99) + "12\n" + PIN_LINE,
       refusal_output(99) + PROMPT + NEED_16},
      {"99 mixed refusals, then no number", refusals(99) + "123456789012345x\n" + PIN_LINE,
       refusal_output(99) + PROMPT + NOT_A_PIN},
      {"99 mixed refusals, then an empty line", refusals(99) + "\n" + PIN_LINE,
       refusal_output(99) + PROMPT + GOODBYE},
      {"the correct PIN at the 100th attempt", refusals(99) + PIN_LINE,
       refusal_output(99) + PROMPT + reveal},
      {"the flag is not read before the correct PIN", repeat(WRONG_LINE, 3),
       repeat(PROMPT + WRONG, 3) + PROMPT + GOODBYE, PIN, std::nullopt},
      {"a flag with blank lines around it", PIN_LINE, PROMPT + "line one\n\n  line two\n", PIN,
       "\n\n \t line one\n\n  line two\r\n\n\n"},
      {"an empty flag", PIN_LINE, PROMPT + "\n", PIN, ""},
      {"an all-blank flag", PIN_LINE, PROMPT + "\n", PIN, " \n\t\u3000\n"},
      {"a missing flag", PIN_LINE, PROMPT, PIN, std::nullopt,
       "Oh noes! Couldn't read the flag!: "
       "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }"},
      {"a flag that is not UTF-8", PIN_LINE, PROMPT, PIN, "caf\xe9\n",
       "Oh noes! Couldn't read the flag!: " + INVALID_UTF8_DESCRIPTION},
      {"input that is not UTF-8", WRONG_LINE + "caf\xe9\n" + PIN_LINE, PROMPT + WRONG + PROMPT, PIN,
       FLAG, "Couldn't read from stdin?\?!?: " + INVALID_UTF8_DESCRIPTION},
  };
}

TEST(DialogueTest, RunsEveryAttemptToItsExpectedOutput) {
  for (const DialogueCase& c : dialogue_cases()) {
    SCOPED_TRACE(c.name);
    RunResult result = run_dialogue(c.accepted_pin, c.input, c.flag_file);
    // Checked for fatal cases too: the prompts and refusals from before the stop must still have
    // reached the pipe.
    EXPECT_EQ(result.out, c.expected_out);
    if (c.fatal.empty()) {
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_TRUE(stopped_with(result, c.fatal)) << result.err;
    }
  }
}

// The directory is made by hand because run_dialogue() can only write flag.txt as a regular file
// or leave it out. The expected error is code 21, not the code 2 of a missing flag.
TEST(DialogueTest, FlagThatIsADirectoryIsAFatalStop) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("flag.txt").c_str(), 0755), 0);
  const Circuit master = make_pin_circuit(PIN);
  RunOptions options;
  options.working_directory = dir.path();
  options.stdin_bytes = PIN_LINE;
  RunResult result = run_in_child(
      [&] {
        run_pin_dialogue(master);
        return 0;
      },
      options);
  // The PIN is correct, so the prompt is followed by neither a refusal nor a flag.
  EXPECT_EQ(result.out, PROMPT);
  EXPECT_TRUE(stopped_with(result,
                           "Oh noes! Couldn't read the flag!: "
                           "Os { code: 21, kind: Other, message: \"Is a directory\" }"))
      << result.err;
}

}  // namespace
}  // namespace kiosk
