#include "netlist/netlist_file.h"

#include <string>

#include "netlist/aiger_reader.h"
#include "netlist/blif_reader.h"
#include "netlist/netlist_writers.h"
#include "netlist/network_reach.h"

namespace kiosk {
namespace {

bool aag_header(std::string_view bytes) { return bytes.starts_with("aag"); }
bool aig_header(std::string_view bytes) { return bytes.starts_with("aig"); }

// BLIF's first command comes after blank lines and comments.
bool blif_command(std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    const char c = bytes[pos];
    if (c == '#') {
      pos = bytes.find('\n', pos);
      if (pos == std::string_view::npos) return false;
    } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      return c == '.';
    }
    ++pos;
  }
  return false;
}

std::string write_aag(const LogicNetwork& network) { return write_aiger(network, false); }
std::string write_aig(const LogicNetwork& network) { return write_aiger(network, true); }

constexpr std::string_view AIGER_SIGNATURE = "an \"aag\" or \"aig\" header";

constexpr NetlistFormat FORMATS[] = {
    {"aag", "AIGER text", "AIGER", AIGER_SIGNATURE, false, aag_header, read_aiger, write_aag},
    {"aig", "AIGER binary", "AIGER", AIGER_SIGNATURE, true, aig_header, read_aiger, write_aig},
    {"blif", "", "BLIF", "a first command such as .model", false, blif_command, read_blif,
     write_blif},
};

// "a, b or c": the words with `separator`, the last joined by " or ", or all
// by `separator` when it is not ", ".
template <typename Word>
std::string listed(std::string_view separator, Word word) {
  std::string text;
  const size_t count = netlist_formats().size();
  for (size_t k = 0; k < count; ++k) {
    if (k > 0) text += k + 1 == count && separator == ", " ? std::string_view(" or ") : separator;
    text += word(netlist_formats()[k]);
  }
  return text;
}

// "neither AIGER (an "aag" or "aig" header) nor BLIF (...)".
std::string no_format_recognised() {
  std::string text;
  std::string_view family;
  for (const NetlistFormat& format : netlist_formats()) {
    if (format.family == family) continue;
    text += (family.empty() ? "neither " : " nor ") + std::string(format.family) + " (" +
            std::string(format.signature) + ")";
    family = format.family;
  }
  return text;
}

// A file of more than 64 inputs, read for the output chosen: that output's
// cone over the first 64, when it reads none beyond them.
NetlistRead within_pin_bits(const LogicNetwork& network, OutputChoice& outputs) {
  if (network.input_count <= INPUT_COUNT) return network;
  const ConeInputs read = cone_inputs(network);
  const std::string declared = std::to_string(network.input_count);
  const std::string output = "output " + outputs.wanted.value_or("");
  if (read.highest >= INPUT_COUNT) {
    std::string refusal = output + " reads " + std::to_string(read.count) + " of the " + declared +
                          " inputs, input " + std::to_string(read.highest) +
                          " among them; the kiosk has 64, the file's inputs 0 to 63";
    if (read.count > INPUT_COUNT) return ToolFailure{std::move(refusal)};
    return ToolFailure{
        refusal + ". Its cone alone, with the inputs it reads in file order, fits: " +
        "berkeley-abc -c \"read FILE; strash; cone -O INDEX; write_aiger -s cone.aig\""};
  }
  outputs.notes.push_back("the file declares " + declared + " inputs; " + output + " reads " +
                          std::to_string(read.count) +
                          " of them, all among inputs 0 to 63, and the rest are left out");
  return cone_over_inputs(network, static_cast<uint32_t>(INPUT_COUNT));
}

}  // namespace

std::span<const NetlistFormat> netlist_formats() { return FORMATS; }

const NetlistFormat* netlist_format_named(std::string_view name) {
  for (const NetlistFormat& format : netlist_formats()) {
    if (format.name == name) return &format;
  }
  return nullptr;
}

const NetlistFormat* netlist_format_of_path(std::string_view path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) {
    return nullptr;
  }
  std::string extension(path.substr(dot + 1));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return netlist_format_named(extension);
}

const NetlistFormat* netlist_format_of_content(std::string_view bytes) {
  for (const NetlistFormat& format : netlist_formats()) {
    if (format.recognises(bytes)) return &format;
  }
  return nullptr;
}

std::string netlist_format_names(std::string_view separator) {
  return listed(separator, [](const NetlistFormat& format) { return std::string(format.name); });
}

std::string netlist_families() {
  std::string text;
  std::string_view family;
  for (const NetlistFormat& format : netlist_formats()) {
    if (format.family == family) continue;
    text += (family.empty() ? "" : " or ") + std::string(format.family);
    family = format.family;
  }
  return text;
}

std::string netlist_extensions() {
  std::string text;
  for (const NetlistFormat& format : netlist_formats()) {
    text += (text.empty() ? "." : ", .") + std::string(format.name);
  }
  return text;
}

std::string netlist_glossed_names() {
  return listed(", ", [](const NetlistFormat& format) {
    return std::string(format.name) +
           (format.gloss.empty() ? "" : " (" + std::string(format.gloss) + ")");
  });
}

NetlistRead read_netlist_file(std::string_view bytes) {
  OutputChoice outputs;
  return read_netlist_file(bytes, outputs);
}

NetlistRead read_netlist_file(std::string_view bytes, OutputChoice& outputs) {
  const NetlistFormat* format = netlist_format_of_content(bytes);
  if (format == nullptr) return ToolFailure{"byte 0: " + no_format_recognised()};
  NetlistRead read = format->read(bytes, outputs);
  if (const auto* network = std::get_if<LogicNetwork>(&read)) {
    return within_pin_bits(*network, outputs);
  }
  return read;
}

std::string write_netlist_file(const LogicNetwork& network, const NetlistFormat& format) {
  return format.write(network);
}

}  // namespace kiosk
