// Output files of kiosk-circuit: written whole or not at all. A failed
// write leaves the target as it was and no temporary file beside it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "circuit/circuit.h"
#include "pickle/pickle_writer.h"
#include "support/random_circuits.h"
#include "support/test_files.h"
#include "tool_runs.h"

namespace kiosk {
namespace {

using namespace testing;

// kiosk-circuit under a file-size limit of one block, with SIGXFSZ ignored
// so that an oversized write fails with EFBIG instead of ending the process.
RunResult run_tool_with_small_files(const std::vector<std::string>& arguments) {
  RunOptions options;
  options.arguments = {"-c", "ulimit -f 1; trap '' XFSZ; exec \"$0\" \"$@\"", KIOSK_CIRCUIT_BINARY};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  return run_program("/bin/sh", options);
}

TEST(OutputFileTest, AFailedWriteLeavesTheTargetUntouched) {
  std::mt19937_64 rng(5);
  // Large enough that every command's output passes the limit.
  const std::string circuit = write_circuit_pickle(random_well_formed_circuit(rng, 3000));
  TempDir dir;
  const std::string in = dir.file("c.pkl"), out = dir.file("out");
  const struct {
    std::vector<std::string> arguments;
    std::string target;
  } cases[] = {
      {{"convert", in, "-o", out, "--protocol", "0"}, out},
      {{"convert", in, "-o", in, "--protocol", "0"}, in},  // the input itself
      {{"pin", "1234567890123456", "-o", out}, out},
      {{"dot", in, "-o", out}, out},
      {{"pack", in, "-o", out}, out},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " -o " + c.target);
    dir.write("c.pkl", circuit);
    dir.write("out", "precious");
    const std::string before = read_file_or_die(c.target);
    const RunResult run = run_tool_with_small_files(c.arguments);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "kiosk-circuit " + c.arguments[0] + ": cannot write " + c.target +
                           ": File too large\n");
    EXPECT_EQ(read_file_or_die(c.target), before);
    EXPECT_EQ(directory_names(dir.path()), (std::set<std::string>{"c.pkl", "out"}));
  }
}

TEST(OutputFileTest, ReplacesAFileInPlaceKeepingItsModeAndLinks) {
  const std::string memoised = fixture("circuit_dict_default_p2.pkl");
  TempDir dir;
  dir.write("c.pkl", memoised);
  ASSERT_EQ(::chmod(dir.file("c.pkl").c_str(), 0640), 0);
  const RunResult convert = run_tool({"convert", dir.file("c.pkl"), "-o", dir.file("c.pkl")});
  EXPECT_EQ(convert.exit_status, 0) << convert.err;
  EXPECT_EQ(run_tool({"check", dir.file("c.pkl")}).exit_status, 0);
  struct stat status;
  ASSERT_EQ(::stat(dir.file("c.pkl").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(directory_names(dir.path()), std::set<std::string>{"c.pkl"});

  // A symbolic link keeps pointing at the file, which is replaced.
  ASSERT_EQ(::symlink("c.pkl", dir.file("link.pkl").c_str()), 0);
  EXPECT_EQ(run_tool({"pin", "1234567890123456", "-o", dir.file("link.pkl")}).exit_status, 0);
  struct stat link_status;
  ASSERT_EQ(::lstat(dir.file("link.pkl").c_str(), &link_status), 0);
  EXPECT_TRUE(S_ISLNK(link_status.st_mode));
  EXPECT_EQ(read_file_or_die(dir.file("c.pkl")), run_tool({"pin", "1234567890123456"}).out);
  EXPECT_EQ(directory_names(dir.path()), (std::set<std::string>{"c.pkl", "link.pkl"}));

  // A target that is no regular file is written, not replaced.
  const RunResult to_null = run_tool({"pin", "1234567890123456", "-o", "/dev/null"});
  EXPECT_EQ(to_null.exit_status, 0) << to_null.err;
  struct stat null_status;
  ASSERT_EQ(::stat("/dev/null", &null_status), 0);
  EXPECT_TRUE(S_ISCHR(null_status.st_mode));
}

}  // namespace
}  // namespace kiosk
