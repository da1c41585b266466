/*
 * Checks read_whole_file on real files in a temporary directory: its result holds either the exact
 * bytes or the system's error.
 */
#include "base/read_file.h"

#include <gtest/gtest.h>

#include "support/run_kiosk.h"
#include "support/test_files.h"

namespace kiosk {
namespace {

using testing::TempDir;

TEST(ReadFileTest, ReadsWholeFilesOfAnySize) {
  TempDir dir;
  std::string big;
  // As 7 is odd, the low byte of i * 7 runs through all 256 values, so zero bytes and invalid
  // UTF-8 must survive too.
  for (int i = 0; i < 100000; ++i) big += static_cast<char>(i * 7);
  for (const std::string& content : {std::string(), std::string("x"), big}) {
    dir.write("file", content);
    auto read = read_whole_file(dir.file("file").c_str());
    ASSERT_TRUE(std::holds_alternative<std::string>(read));
    EXPECT_EQ(std::get<std::string>(read), content);
  }
}

TEST(ReadFileTest, FailuresAreOsErrors) {
  TempDir dir;
  auto missing = read_whole_file(dir.file("missing").c_str());
  ASSERT_TRUE(std::holds_alternative<IoError>(missing));
  EXPECT_EQ(std::get<IoError>(missing).description(),
            "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }");
  // On Linux a directory can be opened but not read, so this failure comes later than that of the
  // missing file.
  auto directory = read_whole_file(dir.path().c_str());
  ASSERT_TRUE(std::holds_alternative<IoError>(directory));
  EXPECT_EQ(std::get<IoError>(directory).description(),
            "Os { code: 21, kind: Other, message: \"Is a directory\" }");
}

}  // namespace
}  // namespace kiosk
