// The kiosk executable as a process: its standard streams in unusual states,
// the form of a fatal stop, and exhausted memory. None of these cases reaches
// an evaluation, so they hold whatever circuit the kiosk carries.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/sanitizer.h"
#include "dialogue_texts.h"
#include "support/kiosk_output.h"
#include "support/run_kiosk.h"
#include "support/test_files.h"

namespace kiosk {
namespace {

using namespace testing;

struct ProcessCase {
  std::string name;
  RunOptions options;
  std::string expected_out;
  int exit_status;
  std::string fatal = "";  // message of the expected fatal stop
};

std::vector<ProcessCase> process_cases() {
  auto with = [](auto change) {
    RunOptions options;
    change(options);
    return options;
  };
  return {
      {"end of input", with([](RunOptions& o) { o.stdin_bytes = ""; }), PROMPT + GOODBYE, 0},
      {"stdin closed", with([](RunOptions& o) { o.close_stdin = true; }), PROMPT + GOODBYE, 0},
      {"stdout closed: the dialogue runs and writes nothing", with([](RunOptions& o) {
         o.close_stdout = true;
         o.stdin_bytes = "12\n123456789012345x\n\n";
       }),
       "", 0},
      {"stdin and stdout closed", with([](RunOptions& o) {
         o.close_stdout = true;
         o.close_stdin = true;
       }),
       "", 0},
      {"arguments change nothing", with([](RunOptions& o) {
         o.arguments = {"--help", "debug.pkl", "1234567890123456"};
         o.stdin_bytes = "123\n";
       }),
       PROMPT + NEED_16 + PROMPT + GOODBYE, 0},
      {"a full stdout fails at the second write", with([](RunOptions& o) {
         o.stdout_path = "/dev/full";
         o.stdin_bytes = "\n";
       }),
       "", 101, "failed printing to stdout: No space left on device (os error 28)"},
      {"a full stdout fails at the second write also at end of input",
       with([](RunOptions& o) { o.stdout_path = "/dev/full"; }), "", 101,
       "failed printing to stdout: No space left on device (os error 28)"},
      {"a reader that went away is a broken pipe, not a signal", with([](RunOptions& o) {
         o.stdout_reader_gone = true;
         o.stdin_bytes = "123\n";
       }),
       "", 101, "failed printing to stdout: Broken pipe (os error 32)"},
  };
}

TEST(KioskProcessTest, StandardStreamsInEveryState) {
  for (ProcessCase& c : process_cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.options.working_directory = dir.path();
    RunResult result = run_kiosk(c.options);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.out, c.expected_out);
    if (c.fatal.empty()) {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_EQ(fatal_message(result), c.fatal) << result.err;
    }
  }
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct SourcePosition {
  std::string path;
  int line = 0;
  size_t column = 0;
};

// The first "src/<path>:<line>:<column>" in the text.
std::optional<SourcePosition> find_position(const std::string& text) {
  size_t start = text.find("src/");
  if (start == std::string::npos) return std::nullopt;
  size_t colon = text.find(':', start);
  if (colon == std::string::npos) return std::nullopt;
  SourcePosition position{text.substr(start, colon - start)};
  std::istringstream rest(text.substr(colon + 1));
  char separator = 0;
  if (!(rest >> position.line >> separator >> position.column) || separator != ':') {
    return std::nullopt;
  }
  return position;
}

// A fatal stop: the message and the relative source position of the check on
// one line, then a hint line, status 101, and the dialogue's output complete.
TEST(KioskProcessTest, FatalStopNamesMessageAndSourcePosition) {
  TempDir dir;
  RunOptions options;
  options.working_directory = dir.path();
  options.stdin_bytes = "123\nbad \xff byte\n";
  RunResult result = run_kiosk(options);
  EXPECT_EQ(result.exit_status, 101);
  EXPECT_EQ(result.out, PROMPT + NEED_16 + PROMPT);

  std::vector<std::string> lines = lines_of(result.err);
  ASSERT_EQ(lines.size(), 2u) << result.err;
  EXPECT_TRUE(result.err.ends_with("\n"));
  const std::string message = "Couldn't read from stdin?\?!?: " + INVALID_UTF8_DESCRIPTION;
  std::optional<SourcePosition> position = find_position(lines[0]);
  ASSERT_TRUE(position) << lines[0];
  EXPECT_TRUE(position->path.ends_with(".cc") || position->path.ends_with(".h")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(message)) << lines[0];
  EXPECT_EQ(result.err.find(KIOSK_SOURCE_DIR), std::string::npos);
  EXPECT_FALSE(lines[1].empty());
  EXPECT_EQ(lines[1].find(message), std::string::npos);

  // The position is that of the fatal stop's call in the source (compilers
  // point at its name or at its opening parenthesis).
  std::ifstream source(std::string(KIOSK_SOURCE_DIR) + "/" + position->path);
  ASSERT_TRUE(source) << position->path;
  std::string line;
  for (int n = position->line; n > 0; --n) std::getline(source, line);
  size_t column = position->column;
  size_t call = line.find("fatal_stop(");
  ASSERT_NE(call, std::string::npos) << line;
  EXPECT_GE(column - 1, call) << line;
  EXPECT_LE(column - 1, call + std::string("fatal_stop").size()) << line;
}

TEST(KioskProcessTest, ExhaustedMemoryReportsTheRequestAndAborts) {
  // The report comes from the kiosk's own allocation functions, which the
  // sanitizers replace by theirs (and their shadow memory outgrows the limit).
  if (UNDER_ADDRESS_SANITIZER)
    GTEST_SKIP() << "the sanitizers replace the kiosk's allocation functions";
  TempDir dir;
  RunOptions options;
  options.working_directory = dir.path();
  options.address_space_limit = 96L << 20;
  // One line far longer than the memory allowed.
  options.stdin_bytes = std::string(128L << 20, '7');
  EXPECT_EQ(out_of_memory_abort_mismatch(run_kiosk(options), PROMPT, 100000u), "");
}

}  // namespace
}  // namespace kiosk
