// Running kiosk-circuit, and the kiosk on a circuit of the test's, for the
// tests of the deployer's tools.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/kiosk_output.h"
#include "support/run_kiosk.h"
#include "support/test_files.h"

namespace kiosk::testing {

inline const std::string FLAG_TEXT = "the secret";

inline RunResult run_tool(std::vector<std::string> arguments, std::string stdin_bytes = {}) {
  RunOptions options;
  options.arguments = std::move(arguments);
  options.stdin_bytes = std::move(stdin_bytes);
  return run_program(KIOSK_CIRCUIT_BINARY, options);
}

// The kiosk in debug mode on `pickle`, in a directory of its own with a flag.
inline RunResult run_kiosk_on(const std::string& pickle, const std::string& stdin_bytes) {
  TempDir dir;
  dir.write("debug.pkl", pickle);
  dir.write("flag.txt", FLAG_TEXT + "\n");
  RunOptions options;
  options.working_directory = dir.path();
  options.stdin_bytes = stdin_bytes;
  return run_kiosk(options);
}

// A PIN as the 16 digits the dialogue takes, with leading zeros.
inline std::string pin_text(uint64_t pin) {
  std::string text = std::to_string(pin);
  return std::string(16 - text.size(), '0') + text;
}

inline bool revealed(const RunResult& kiosk) {
  return kiosk.exit_status == 0 && kiosk.out.find(FLAG_TEXT + "\n") != std::string::npos;
}

// python3 found through PATH; status 127 when it is not installed.
inline RunResult run_python3(std::vector<std::string> arguments, std::string stdin_bytes = {}) {
  RunOptions options;
  options.arguments = {"python3"};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  options.stdin_bytes = std::move(stdin_bytes);
  return run_program("/usr/bin/env", options);
}

inline constexpr int PYTHON3_MISSING = 127;

// The names in a directory, for seeing that no stray file was left there.
inline std::set<std::string> directory_names(const std::string& path) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.insert(entry.path().filename());
  }
  return names;
}

}  // namespace kiosk::testing
