/*
 * Checks when StdoutWriter passes bytes on to its descriptor and when it tells the caller about a
 * failure. Text goes out through its last newline; the rest stays buffered until a newline, an
 * overflow of the buffer or a flush sends it. The first failed write is held back with its bytes,
 * and the next write call retries them and returns the error if that fails too. Pipes show the
 * exact bytes, /dev/full and full or readerless pipes provide the failures, and child processes
 * cover the writer behind print.
 */
#include "main/stdout_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "base/fatal.h"
#include "pipe_helpers.h"
#include "support/run_kiosk.h"

namespace kiosk {
namespace {

using testing::InterruptingSignal;
using testing::Pipe;
using testing::RunOptions;
using testing::RunResult;

// One write call and the total output expected after it, not just what that call added.
struct Step {
  std::string text;
  std::string written_so_far;  // what the descriptor holds after this write
};

// Steps run in order on one writer, so bytes buffered by one are still there for the next;
// after_flush is the whole output once the writer is flushed.
struct StepsCase {
  std::string name;
  std::vector<Step> steps;
  std::string after_flush;
};

TEST(StdoutWriterTest, WritesOutThroughTheLastNewlineOfEachText) {
  // The lengths sit around a buffer of 1024 bytes: 1000 fit, 30 more make 1030 and push the first
  // 1000 out, and 3000 cannot fit and go out at once even without a newline.
  const std::string k1000(1000, 'a');
  const std::string k3000(3000, 'b');
  const std::string k30(30, 'c');
  const StepsCase cases[] = {
      {"whole lines go at once", {{"one\n", "one\n"}, {"two\n", "one\ntwo\n"}}, "one\ntwo\n"},
      {"a partial line waits for its newline",
       {{"ab", ""}, {"c", ""}, {"d\nef", "abcd\n"}, {"\n", "abcd\nef\n"}},
       "abcd\nef\n"},
      {"inner newlines: up to the last one",
       {{"one\ntwo\nthr", "one\ntwo\n"}, {"ee", "one\ntwo\n"}},
       "one\ntwo\nthree"},
      {"the flag and its newline as two texts",
       {{"line one\nline two", "line one\n"}, {"\n", "line one\nline two\n"}},
       "line one\nline two\n"},
      {"a text longer than the buffer with a newline at its end",
       {{"x", ""}, {k3000 + "\n", "x" + k3000 + "\n"}},
       "x" + k3000 + "\n"},
      {"a partial line that overflows the buffer goes out in pieces",
       {{k1000, ""}, {k30, k1000}, {"\n", k1000 + k30 + "\n"}},
       k1000 + k30 + "\n"},
      {"a partial line longer than the buffer",
       {{k3000, k3000}, {"\n", k3000 + "\n"}},
       k3000 + "\n"},
      {"exactly the buffer's size",
       {{std::string(1023, 'c') + "\n", std::string(1023, 'c') + "\n"}},
       std::string(1023, 'c') + "\n"},
      {"what is left at the end goes out with the flush", {{"no newline", ""}}, "no newline"},
  };
  for (const StepsCase& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe pipe;
    StdoutWriter writer(pipe.write_fd);
    std::string written;
    for (const Step& step : c.steps) {
      EXPECT_FALSE(writer.write(step.text));
      written += pipe.drain();
      EXPECT_EQ(written, step.written_so_far) << "after " << step.text.size() << " bytes";
      EXPECT_LE(writer.buffered(), StdoutWriter::BUFFER_SIZE);
    }
    writer.flush_ignoring_errors();
    EXPECT_EQ(written + pipe.drain(), c.after_flush);
  }
}

TEST(StdoutWriterTest, ClosedDescriptorTakesEverything) {
  int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // The number no longer names an open file, so writes to it fail; the writer must take that as
  // success and keep nothing buffered.
  StdoutWriter writer(fd);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(writer.write("Okay nvm bye!\n"));
    EXPECT_FALSE(writer.write(std::string(5000, 'z') + "\n"));
    EXPECT_EQ(writer.buffered(), 0u);
  }
  writer.flush_ignoring_errors();
}

struct FailureCase {
  std::string name;
  // Every text but the last is taken (the first failure among them is held
  // back); the last one's retry fails again and reports.
  std::vector<std::string> texts;
};

TEST(StdoutWriterTest, FirstFailureIsHeldBackAndTheNextWriteReportsIt) {
  const FailureCase cases[] = {
      {"two prompts", {"prompt\n", "Okay nvm bye!\n"}},
      {"the next text has no newline", {"prompt\n", "x"}},
      {"the next text is empty", {"prompt\n", ""}},
      {"a flag with a line break inside, then its newline", {"first\nsecond", "\n"}},
      {"a text too long for the buffer", {std::string(5000, 'l') + "\n", "next\n"}},
      {"a partial line spilling out of the buffer",
       {std::string(1000, 'p'), std::string(30, 'q'), "\n"}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    StdoutWriter writer(fd);
    // Stops one short, leaving the last text for the call below: of "prompt\n" and "x" only
    // "prompt\n" is written here.
    for (size_t i = 0; i + 1 < c.texts.size(); ++i) EXPECT_FALSE(writer.write(c.texts[i]));
    std::optional<IoError> error = writer.write(c.texts.back());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->display_text(), "No space left on device (os error 28)");
    writer.flush_ignoring_errors();
    ::close(fd);
  }
}

TEST(StdoutWriterTest, FailureOnTheLastTextGoesUnreported) {
  int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  StdoutWriter writer(fd);
  EXPECT_FALSE(writer.write("the secret"));
  // The first text has no newline and waits, so this newline causes the first attempt to write.
  // Its failure is held back, and with no later write call there is nothing to return it.
  EXPECT_FALSE(writer.write("\n"));
  writer.flush_ignoring_errors();
  EXPECT_EQ(writer.buffered(), 0u);
  ::close(fd);
}

TEST(StdoutWriterTest, HeldBackBytesGoOutFirstWhenTheRetrySucceeds) {
  const std::string long_line = std::string(3000, 'L') + "\n";
  // A short line, one longer than the buffer, and one with a tail: the last must come out as
  // "line\ntailnext\n", with the tail ahead of the new text.
  for (const std::string& first : {std::string("held\n"), long_line, std::string("line\ntail")}) {
    SCOPED_TRACE(first.substr(0, 10));
    Pipe pipe;
    Pipe::set_nonblocking(pipe.write_fd);
    StdoutWriter writer(pipe.write_fd);
    pipe.fill();
    EXPECT_FALSE(writer.write(first));  // meets EAGAIN: held back
    EXPECT_GT(writer.buffered(), 0u);
    pipe.drain();
    EXPECT_FALSE(writer.write("next\n"));
    EXPECT_EQ(pipe.drain(), first + "next\n");
    EXPECT_EQ(writer.buffered(), 0u);
  }
}

TEST(StdoutWriterTest, InterruptedWriteIsRetried) {
  InterruptingSignal signal;
  Pipe pipe;
  // The pipe is full, so the write below has to wait until the reader takes bytes, which gives the
  // signals time to interrupt it.
  size_t filled = pipe.fill();
  StdoutWriter writer(pipe.write_fd);
  std::string received;
  std::thread reader([&, main_thread = ::pthread_self()] {
    InterruptingSignal::pester(main_thread);
    // Blocking reads from here on: take the filling and the line.
    char buffer[65536];
    while (received.size() < filled + 5) {
      ssize_t n = ::read(pipe.read_fd, buffer, sizeof buffer);
      if (n > 0) received.append(buffer, static_cast<size_t>(n));
      if (n == 0) break;
    }
  });
  std::optional<IoError> error = writer.write("line\n");
  // Taken before the flush, which would empty the buffer and hide a line that write left behind.
  size_t left = writer.buffered();
  writer.flush_ignoring_errors();  // lets the reader finish even if the write gave up
  reader.join();
  EXPECT_FALSE(error);
  EXPECT_EQ(left, 0u);
  ASSERT_EQ(received.size(), filled + 5);
  EXPECT_EQ(received.substr(filled), "line\n");
}

TEST(StdoutWriterTest, ReaderGoneIsABrokenPipeOnTheSecondWrite) {
  // By default SIGPIPE would kill the test program; when it is ignored, the write fails with
  // EPIPE, an error the test can check.
  std::signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  pipe.close_read();
  StdoutWriter writer(pipe.write_fd);
  EXPECT_FALSE(writer.write("prompt\n"));
  std::optional<IoError> error = writer.write("bye\n");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->display_text(), "Broken pipe (os error 32)");
}

// The process's writer: a fatal stop and the end of the run both write out
// what is still buffered.
TEST(StdoutWriterTest, ProcessWriterIsFlushedByFatalStopAndAtExit) {
  // A fatal stop ends the process, so it runs in a child; only a flush on the way out can bring
  // "half a line" to stdout.
  RunResult stopped = testing::run_in_child(
      []() -> int {
        print("done\nhalf a line");
        fatal_stop("boom");
      },
      RunOptions());
  EXPECT_EQ(stopped.out, "done\nhalf a line");
  EXPECT_EQ(stopped.exit_status, 101);
  EXPECT_NE(stopped.err.find("boom\n"), std::string::npos);

  RunResult ended = testing::run_in_child(
      [] {
        print("half a line");
        flush_stdout_at_exit();
        return 0;
      },
      RunOptions());
  EXPECT_EQ(ended.out, "half a line");
  EXPECT_EQ(ended.exit_status, 0);
}

}  // namespace
}  // namespace kiosk
