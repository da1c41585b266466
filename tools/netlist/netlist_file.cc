/*
 * Chooses the reader or writer for a netlist. Reading goes by the content, writing by the format
 * passed in; names and path extensions are turned into that format through one table.
 */
#include "netlist/netlist_file.h"

#include "netlist/aiger_reader.h"
#include "netlist/blif_reader.h"
#include "netlist/netlist_writers.h"

namespace kiosk {
namespace {

// Indexed by the values of NetlistFormat, so the order must match the enum, and the loop in
// netlist_format_named must cover each entry.
constexpr std::string_view FORMAT_NAMES[] = {"aag", "aig", "blif"};

// BLIF's first command comes after blank lines and comments.
bool looks_like_blif(std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    const char c = bytes[pos];
    if (c == '#') {
      // Stops on the newline, which ++pos then steps over. A comment that runs to the end of the
      // file leaves no command to find.
      pos = bytes.find('\n', pos);
      if (pos == std::string_view::npos) return false;
    } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      return c == '.';
    }
    ++pos;
  }
  return false;
}

}  // namespace

std::string_view netlist_format_name(NetlistFormat format) {
  return FORMAT_NAMES[static_cast<int>(format)];
}

std::optional<NetlistFormat> netlist_format_named(std::string_view name) {
  for (int k = 0; k < 3; ++k) {
    if (FORMAT_NAMES[k] == name) return static_cast<NetlistFormat>(k);
  }
  return std::nullopt;
}

std::optional<NetlistFormat> netlist_format_of_path(std::string_view path) {
  const size_t dot = path.rfind('.');
  // A slash after the last dot means the dot belongs to a directory: "a.d/file" has no extension.
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) {
    return std::nullopt;
  }
  return netlist_format_named(path.substr(dot + 1));
}

NetlistRead read_netlist_file(std::string_view bytes) {
  if (bytes.starts_with("aag") || bytes.starts_with("aig")) return read_aiger(bytes);
  if (looks_like_blif(bytes)) return read_blif(bytes);
  return std::string(
      "byte 0: neither AIGER (an \"aag\" or \"aig\" header) nor BLIF (a first command such as "
      ".model)");
}

std::string write_netlist_file(const LogicNetwork& network, NetlistFormat format) {
  switch (format) {
    case NetlistFormat::AAG: return write_aiger(network, false);
    case NetlistFormat::AIG: return write_aiger(network, true);
    case NetlistFormat::BLIF: break;
  }
  return write_blif(network);
}

}  // namespace kiosk
