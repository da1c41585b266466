// Files for the tests: temporary directories, whole-file reads, the committed
// pickle fixtures, and texts made by repetition.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kiosk::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

std::string read_file_or_die(const std::string& path);

// A file of tests/circuit/fixtures, written by make_fixtures.py.
std::string fixture(const std::string& name);

// `piece` written `count` times over.
std::string repeat(std::string_view piece, size_t count);

}  // namespace kiosk::testing
