#include "circuit_cli/foreign_file.h"

#include "base/utf8.h"
#include "netlist/netlist_file.h"
#include "pickle/load_hint.h"

namespace kiosk {
namespace {

// What reads each kind of file; Netlist for a format of the table.
enum class Look { Netlist, Verilog, Pickle, Executable, Script, Text, Binary };

// The first word after blank lines and Verilog's comments.
std::string_view first_word(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++pos;
    } else if (text.substr(pos, 2) == "//") {
      pos = std::min(text.find('\n', pos), text.size());
    } else if (text.substr(pos, 2) == "/*") {
      const size_t end = text.find("*/", pos + 2);
      pos = end == std::string_view::npos ? text.size() : end + 2;
    } else {
      const size_t end = text.find_first_of(" \t\r\n(;", pos);
      return text.substr(pos, end == std::string_view::npos ? end : end - pos);
    }
  }
  return {};
}

bool verilog_text(std::string_view bytes) {
  const std::string_view word = first_word(bytes.substr(0, 4096));
  return word == "module" || word.starts_with('`');
}

// A pickle of protocol 2 or later begins with PROTO; earlier ones are told
// by the name alone.
bool pickle_file(std::string_view file, std::string_view bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\x80' && bytes[1] >= 2 && bytes[1] <= 5) return true;
  return file.ends_with(".pkl") || file.ends_with(".pickle");
}

Look look_of(std::string_view file, std::string_view bytes) {
  if (netlist_format_of_content(bytes) != nullptr) return Look::Netlist;
  if (verilog_name(file) || verilog_text(bytes)) return Look::Verilog;
  if (pickle_file(file, bytes)) return Look::Pickle;
  if (bytes.starts_with("\x7f"
                        "ELF"))
    return Look::Executable;
  if (bytes.starts_with("#!")) return Look::Script;
  const std::string_view head = bytes.substr(0, 4096);
  const bool text = head.find('\0') == std::string_view::npos && is_valid_utf8(head);
  return text ? Look::Text : Look::Binary;
}

constexpr std::string_view MAKERS =
    "  A circuit comes from kiosk-circuit pin, from a netlist with kiosk-circuit import\n"
    "  or from Verilog with examples/verilog/verilog-to-circuit.\n";

}  // namespace

std::string check_hint(std::string_view file, std::string_view bytes, bool no_pickle) {
  const Look look = look_of(file, bytes);
  if (look == Look::Netlist) {
    return "hint: this is a netlist (" + std::string(netlist_format_of_content(bytes)->family) +
           "), no pickle. kiosk-circuit import makes it a circuit:\n  kiosk-circuit import " +
           std::string(file) + " -o circuit.pkl\n";
  }
  if (!no_pickle || bytes.empty()) return "";
  switch (look) {
    case Look::Verilog: return verilog_hint(file);
    case Look::Executable:
      return "hint: this is an executable (ELF), no circuit.\n" + std::string(MAKERS);
    case Look::Script:
      return "hint: this is a script (it starts with #!), no circuit.\n" + std::string(MAKERS);
    case Look::Text:
      return "hint: this is a text, neither a pickle nor a netlist nor Verilog.\n" +
             std::string(MAKERS);
    default: return "";
  }
}

std::string import_hint(std::string_view file, std::string_view bytes) {
  switch (look_of(file, bytes)) {
    case Look::Verilog:
      return "hint: this is Verilog. Yosys and kiosk-circuit import make it a circuit:\n  " +
             verilog_command(file) + "\n";
    case Look::Pickle:
      return "hint: this is a pickle, already the kiosk's form of a circuit; kiosk-circuit check\n"
             "  tells what the kiosk does with it:\n  kiosk-circuit check " +
             std::string(file) + "\n";
    default: return "";
  }
}

}  // namespace kiosk
