/*
 * Gives tests scratch directories that remove themselves, and file contents as strings. A
 * directory that cannot be made or a file that cannot be opened for reading throws, so a missing
 * fixture is not mistaken for an empty one.
 */
#include "support/test_files.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kiosk::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kiosk-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the path is known only after the call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The overload taking an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& content) const {
  std::ofstream file(this->file(name), std::ios::binary);
  file << content;
}

std::string read_file_or_die(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

std::string fixture(const std::string& name) {
  return read_file_or_die(std::string(KIOSK_SOURCE_DIR) + "/tests/circuit/fixtures/" + name);
}

std::string repeat(std::string_view piece, size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

}  // namespace kiosk::testing
