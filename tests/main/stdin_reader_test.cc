/*
 * Runs StdinReader against real descriptors (files, pipes, a directory, a closed number) and
 * checks what read_line hands back. An error means that reading or the UTF-8 check failed, no
 * error with an empty string means end of input, and otherwise the string is one line, with its
 * newline if it had one. The tests open the descriptors themselves and hand the reader only the
 * number.
 */
#include "main/stdin_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "dialogue_texts.h"
#include "pipe_helpers.h"
#include "support/run_kiosk.h"
#include "support/test_files.h"

namespace kiosk {
namespace {

using testing::InterruptingSignal;
using testing::Pipe;
using testing::TempDir;

// Reads lines until end of input; a read failure ends the list as "ERROR".
std::vector<std::string> read_all_lines(StdinReader& reader) {
  std::vector<std::string> lines;
  for (;;) {
    std::string line;
    if (reader.read_line(line)) {
      lines.push_back("ERROR");
      return lines;
    }
    // Lines keep their newline, so a blank line in the input arrives as "\n" and only the end of
    // input leaves the string empty.
    if (line.empty()) return lines;
    lines.push_back(line);
  }
}

struct LinesCase {
  std::string name;
  std::string input;
  std::vector<std::string> lines;
};

TEST(StdinReaderTest, SplitsInputIntoLinesOfAnyLength) {
  const std::string big(20000, 'x');
  // One byte short of the buffer: with "\n" added the line fills it exactly, and with U+00E9 added
  // the first of its two bytes is the buffer's last.
  const std::string edge(StdinReader::BUFFER_SIZE - 1, 'a');
  const LinesCase cases[] = {
      {"empty input", "", {}},
      {"lines read ahead wait for later calls", "one\ntwo\n", {"one\n", "two\n"}},
      {"last line without newline", "one\nlast", {"one\n", "last"}},
      {"empty lines", "\n\n", {"\n", "\n"}},
      {"a line across several buffers", big + "\nnext", {big + "\n", "next"}},
      {"a line ending exactly at the buffer's end", edge + "\nz\n", {edge + "\n", "z\n"}},
      // The two bytes of U+00E9 land in two different reads.
      {"a character split between two reads", edge + "\u00e9\n", {edge + "\u00e9\n"}},
  };
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("input", c.input);
    int fd = ::open(dir.file("input").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    StdinReader reader(fd);
    EXPECT_EQ(read_all_lines(reader), c.lines);
    ::close(fd);
  }
}

TEST(StdinReaderTest, ClosedDescriptorReadsAsEndOfInput) {
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ::close(fd);
  StdinReader reader(fd);
  // Starts with text so that the check below proves read_line clears the string at end of input.
  std::string line = "old";
  EXPECT_FALSE(reader.read_line(line));
  EXPECT_EQ(line, "");
}

TEST(StdinReaderTest, InvalidUtf8IsAnInvalidDataError) {
  const std::string lines[] = {
      "caf\xe9\n",           // Latin-1
      "\xc3\n",              // cut short
      "\xc0\xaf\n",          // overlong
      "\xed\xa0\x80\n",      // surrogate
      "\xf4\x90\x80\x80\n",  // past U+10FFFF
      "ok\xff",              // no newline
  };
  for (const std::string& input : lines) {
    Pipe pipe;
    pipe.write_all(input);
    pipe.close_write();
    StdinReader reader(pipe.read_fd);
    std::string line;
    std::optional<IoError> error = reader.read_line(line);
    ASSERT_TRUE(error) << ::testing::PrintToString(input);
    EXPECT_EQ(error->description(), testing::INVALID_UTF8_DESCRIPTION);
  }
}

TEST(StdinReaderTest, ReadErrorIsReportedBeforeInvalidBytes) {
  // A directory cannot be read.
  TempDir dir;
  int fd = ::open(dir.path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  StdinReader directory_reader(fd);
  std::string line;
  std::optional<IoError> error = directory_reader.read_line(line);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->description(), "Os { code: 21, kind: Other, message: \"Is a directory\" }");
  ::close(fd);

  // Invalid bytes arrive, then the next read fails (nothing more yet).
  Pipe pipe;
  // Without this the second read would block, since the two bytes hold no newline and the write
  // end stays open.
  Pipe::set_nonblocking(pipe.read_fd);
  pipe.write_all("\xff\xfe");
  StdinReader reader(pipe.read_fd);
  error = reader.read_line(line);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->description(),
            "Os { code: 11, kind: WouldBlock, message: \"Resource temporarily unavailable\" }");
}

TEST(StdinReaderTest, InterruptedReadIsRetried) {
  InterruptingSignal signal;
  Pipe pipe;
  StdinReader reader(pipe.read_fd);
  // The capture runs ::pthread_self() here, before the thread starts, so the signals go to the
  // thread that calls read_line, not to the writer.
  std::thread writer([&, main_thread = ::pthread_self()] {
    InterruptingSignal::pester(main_thread);
    pipe.write_all("1234567890123456\n");
  });
  std::string line;
  std::optional<IoError> error = reader.read_line(line);
  writer.join();
  // The message is built only when the check fails, so the empty optional is not dereferenced on
  // success.
  EXPECT_FALSE(error) << error->description();
  EXPECT_EQ(line, "1234567890123456\n");
}

}  // namespace
}  // namespace kiosk
