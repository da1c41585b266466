// kiosk-pack: makes the built-in circuit text for the build, from a pickle
// (compressed into one gzip member, then base64) or from a ready text file.

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "lib/circuit_text.h"
#include "lib/tool_files.h"

namespace {

constexpr std::string_view TOOL = "kiosk-pack";

constexpr std::string_view USAGE =
    "usage: kiosk-pack --pickle FILE [-o OUT] [--pad BYTES]\n"
    "       kiosk-pack --text FILE [-o OUT]\n"
    "\n"
    "Writes the base64 text of a gzip member that kiosk builds in as its circuit.\n"
    "  --pickle FILE  compress the circuit pickle in FILE and base64-encode it\n"
    "  --text FILE    take FILE as a ready text, less one trailing line break\n"
    "  -o OUT         write to OUT instead of standard output\n"
    "  --pad BYTES    append BYTES zero bytes after the member (tests long texts)\n"
    "FILE and OUT may be - for standard input and output.\n";

// Status 2 marks a wrong command line; a failed read or write gives 1.
int usage_error(std::string_view problem) {
  std::cerr << TOOL << ": " << problem << "\n" << USAGE;
  return 2;
}

}  // namespace

// Parses and checks the whole command line before reading the input, so a usage error leaves the
// output untouched. A repeated option keeps its last value.
int main(int argc, char** argv) {
  std::optional<std::string> pickle_path, text_path;
  std::string out_path = "-";
  size_t pad = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << USAGE;
      return 0;
    }
    // Apart from help, the options all take a value, so a last argument standing alone is wrong
    // whether it is known or not; the message covers both.
    if (i + 1 == argc) return usage_error(std::string(arg) + " needs a value or is unknown");
    std::string value = argv[++i];
    if (arg == "--pickle") {
      pickle_path = value;
    } else if (arg == "--text") {
      text_path = value;
    } else if (arg == "-o") {
      out_path = value;
    } else if (arg == "--pad") {
      char* end = nullptr;
      pad = std::strtoull(value.c_str(), &end, 10);
      // The end check refuses "12k". An empty value needs its own test, because there the end
      // pointer also stands at the terminator.
      if (value.empty() || *end != '\0') return usage_error("--pad takes a number of bytes");
    } else {
      return usage_error("unknown option " + std::string(arg));
    }
  }
  // Equal answers mean both were given or neither.
  if (pickle_path.has_value() == text_path.has_value()) {
    return usage_error("give exactly one of --pickle and --text");
  }
  // An explicit --pad 0 passes with --text, as it asks for nothing.
  if (text_path && pad != 0) return usage_error("--pad goes with --pickle only");

  std::optional<std::string> input =
      kiosk::read_tool_input(TOOL, pickle_path ? *pickle_path : *text_path);
  if (!input) return 1;
  // Only the pickle is compressed and encoded; a ready text just loses its final line break.
  std::string text = pickle_path ? kiosk::pack_circuit_text(*input, pad)
                                 : kiosk::ready_circuit_text(*input);
  return kiosk::write_tool_output(TOOL, out_path, text) ? 0 : 1;
}
