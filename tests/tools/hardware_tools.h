// The hardware toolchain's programs for the netlist tests: found on PATH,
// or the test is skipped where they are not installed.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/run_kiosk.h"
#include "support/test_files.h"

namespace kiosk::testing {

// The path of the first of `names` that PATH holds as an executable, or "".
inline std::string program_on_path(std::initializer_list<std::string_view> names) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (std::string_view name : names) {
    size_t begin = 0;
    while (begin <= dirs.size()) {
      const size_t end = std::min(dirs.find(':', begin), dirs.size());
      const std::string candidate = dirs.substr(begin, end - begin) + "/" + std::string(name);
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0) {
        return candidate;
      }
      begin = end + 1;
    }
  }
  return "";
}

// ABC ships as berkeley-abc in the distribution, abc when built by hand.
inline std::string abc_program() { return program_on_path({"berkeley-abc", "abc"}); }

// Checks each pair of files for combinational equivalence with ABC's cec,
// matching inputs and outputs by order, in one run of ABC. Answers ABC's
// verdict line for each pair ("Networks are equivalent ...").
inline std::vector<std::string> abc_cec(
    const std::string& abc, const TempDir& dir,
    const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string script;
  for (const auto& [a, b] : pairs) script += "cec -n " + a + " " + b + "\n";
  dir.write("cec.abc", script);
  RunOptions options;
  options.arguments = {"-f", dir.file("cec.abc")};
  options.time_limit_seconds = 300;
  const RunResult run = run_program(abc, options);
  std::vector<std::string> verdicts;
  size_t begin = 0;
  while (begin < run.out.size()) {
    const size_t end = std::min(run.out.find('\n', begin), run.out.size());
    const std::string line = run.out.substr(begin, end - begin);
    if (line.starts_with("Networks are") || line.find("failed") != std::string::npos ||
        line.starts_with("Error")) {
      verdicts.push_back(line);
    }
    begin = end + 1;
  }
  return verdicts;
}

inline bool equivalent(const std::string& verdict) {
  return verdict.starts_with("Networks are equivalent");
}

}  // namespace kiosk::testing
