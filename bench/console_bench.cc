// Console input and output: collecting very long lines (must stay linear in
// the line's length), writing the dialogue's texts, and judging PIN lines.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/pin.h"
#include "main/stdin_reader.h"
#include "main/stdout_writer.h"

namespace kiosk {
namespace {

// A file holding one line of `size` digits and its newline.
int open_long_line(size_t size) {
  char path[] = "/tmp/kiosk-bench-line-XXXXXX";
  int fd = ::mkstemp(path);
  ::unlink(path);
  std::string line(size, '7');
  line += '\n';
  // write may take only part of a large buffer, so each round continues after the bytes already
  // written.
  for (size_t done = 0; done < line.size();) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  return fd;
}

void BM_ReadLongLine(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  int fd = open_long_line(size);
  for (auto _ : state) {
    ::lseek(fd, 0, SEEK_SET);
    // A new reader each pass carries no buffered bytes over from the last one and starts at the
    // rewound offset.
    StdinReader reader(fd);
    std::string line;
    // read_line gives a true value on failure and keeps the newline: 1048576 digits must come back
    // as 1048577 bytes.
    if (reader.read_line(line) || line.size() != size + 1) state.SkipWithError("bad line");
    benchmark::DoNotOptimize(line.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  ::close(fd);
}
// While collecting is linear, bytes per second stay about level from 1 to 100 MiB; quadratic
// copying would make them fall with size.
BENCHMARK(BM_ReadLongLine)
    ->Arg(1 << 20)
    ->Arg(10 << 20)
    ->Arg(100 << 20)
    ->Unit(benchmark::kMillisecond);

void BM_WritePrompt(benchmark::State& state) {
  // The null device discards the text, which keeps terminal and disk speed out of the timing.
  int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  StdoutWriter writer(fd);
  const std::string prompt = "Thanks for using the Tobb stop! Please enter your 16-digit PIN: \n";
  for (auto _ : state) {
    if (writer.write(prompt)) state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  ::close(fd);
}
BENCHMARK(BM_WritePrompt);

void BM_CheckPinLine(benchmark::State& state) {
  // Blanks on both sides, among them the multi-byte U+3000, make the check handle more than
  // sixteen plain digits.
  const std::string line = " \t1234567890123456\u3000\r\n";
  for (auto _ : state) benchmark::DoNotOptimize(check_pin_line(line));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CheckPinLine);

}  // namespace
}  // namespace kiosk
