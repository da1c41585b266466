// The output of a tool, written safely: a named regular file is written to
// a temporary file beside it and renamed into place only once complete and
// flushed, so a failed write leaves the target as it was and no temporary.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kiosk {

class OutputFile {
 public:
  // `path` is "-" for standard output, which is written directly, as is a
  // target that exists and is no regular file (a device, a pipe). A link to
  // a file stays a link to the new file. Nothing is opened before the first
  // write or commit().
  OutputFile(std::string_view tool, std::string path);
  ~OutputFile();  // without commit(): removes the temporary file
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Appends `bytes`; false once any write has failed (reported once, on
  // stderr, naming the tool and the path).
  bool write(std::string_view bytes);

  // Flushes, syncs and renames the file into place; false after a message.
  bool commit();

 private:
  bool open();
  bool fail();
  void discard();

  std::string tool_;
  std::string path_;
  std::string target_;     // the file that the temporary one replaces
  std::string temporary_;  // empty unless a temporary file is open
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  bool committed_ = false;
};

// Writes all of `bytes` to `path` as one OutputFile; false after a message.
bool write_tool_output(std::string_view tool, const std::string& path, std::string_view bytes);

}  // namespace kiosk
