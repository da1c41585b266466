// Start-up's choice of source: the existence test of debug.pkl follows
// symbolic links, and a debug file that cannot be read is a fatal stop.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dialogue_texts.h"
#include "support/kiosk_output.h"
#include "support/run_kiosk.h"
#include "support/test_files.h"

namespace kiosk {
namespace {

using namespace testing;

// Nothing creates the link's target, so a test that follows links finds no debug.pkl, and the run
// goes to the ordinary prompt without a banner. A test of the link itself would find it and choose
// debug mode.
TEST(StartupTest, DanglingSymbolicLinkMeansNoDebugMode) {
  TempDir dir;
  ASSERT_EQ(::symlink("missing.pkl", dir.file("debug.pkl").c_str()), 0);
  RunOptions options;
  options.working_directory = dir.path();
  RunResult result = run_kiosk(options);
  EXPECT_EQ(result.out, PROMPT + GOODBYE);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
}

// A directory passes the existence test, so debug mode is chosen and the banner printed before the
// reading fails. Both rounds must give the same error, whether the directory is met directly or
// through a link.
TEST(StartupTest, UnreadableDebugFileStopsAfterTheBanner) {
  for (bool through_link : {false, true}) {
    SCOPED_TRACE(through_link ? "a link to a directory" : "a directory");
    TempDir dir;
    if (through_link) {
      ASSERT_EQ(::mkdir(dir.file("circuits").c_str(), 0755), 0);
      ASSERT_EQ(::symlink("circuits", dir.file("debug.pkl").c_str()), 0);
    } else {
      ASSERT_EQ(::mkdir(dir.file("debug.pkl").c_str(), 0755), 0);
    }
    RunOptions options;
    options.working_directory = dir.path();
    // A PIN is waiting on stdin, yet the output must hold no prompt: the stop comes before the
    // dialogue.
    options.stdin_bytes = "1234567890123456\n";
    RunResult result = run_kiosk(options);
    EXPECT_EQ(result.out, BANNER);
    EXPECT_TRUE(stopped_with(result,
                             "Couldn't open debug design: "
                             "Os { code: 21, kind: Other, message: \"Is a directory\" }"))
        << result.err;
  }
}

}  // namespace
}  // namespace kiosk
