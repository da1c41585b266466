// The output of a tool, written safely: a named regular file is written to
// a temporary file beside it and renamed into place only once complete and
// flushed, so a failed write leaves the target as it was and no temporary.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "cli/tool_failure.h"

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

  // Appends `bytes`; false once any write has failed, and failure() tells.
  bool write(std::string_view bytes);

  // Flushes, syncs and renames the file into place; false when it fails.
  bool commit();

  // The first failure, "TOOL: cannot write PATH: REASON"; nullopt while none.
  const std::optional<ToolFailure>& failure() const { return failure_; }

 private:
  bool open();
  bool fail();
  void discard();

  std::string tool_;
  std::string path_;
  std::string target_;     // the file that the temporary one replaces
  std::string temporary_;  // empty unless a temporary file is open
  std::FILE* file_ = nullptr;
  std::optional<ToolFailure> failure_;
  bool committed_ = false;
};

// Writes all of `bytes` to `path` as one OutputFile; nullopt once done.
std::optional<ToolFailure> write_tool_output(std::string_view tool, const std::string& path,
                                             std::string_view bytes);

// Binary output never goes to a terminal, where it garbles the screen: a
// refusal naming -o, a usage error, when `path` is "-" and standard output is one.
std::optional<ToolFailure> refuse_binary_on_terminal(std::string_view tool, const std::string& path,
                                                     std::string_view what);

}  // namespace kiosk
