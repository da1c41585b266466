/*
 * Reads a tool's whole input and writes its whole output, reporting a failure on standard error
 * and leaving the exit to the caller.
 */
#include "lib/tool_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <variant>

#include "base/read_file.h"

namespace kiosk {

std::optional<std::string> read_tool_input(std::string_view tool, const std::string& path) {
  std::variant<std::string, IoError> content =
      read_whole_file(path == "-" ? "/dev/stdin" : path.c_str());
  if (auto* error = std::get_if<IoError>(&content)) {
    std::cerr << tool << ": cannot read " << path << ": " << error->display_text() << '\n';
    return std::nullopt;
  }
  return std::move(std::get<std::string>(content));
}

bool write_tool_output(std::string_view tool, const std::string& path, std::string_view bytes) {
  bool to_stdout = path == "-";
  std::FILE* file = to_stdout ? stdout : std::fopen(path.c_str(), "wb");
  bool ok = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The flush or close comes before `&& ok` so that it happens even after a short write. Its
  // result counts because buffered bytes may fail only then; stdout is flushed but left open.
  ok = (to_stdout ? std::fflush(file) == 0 : file != nullptr && std::fclose(file) == 0) && ok;
  if (!ok) std::cerr << tool << ": cannot write " << path << ": " << std::strerror(errno) << '\n';
  return ok;
}

}  // namespace kiosk
