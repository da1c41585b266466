// Netlist files from the hardware toolchain as one table of formats (AIGER
// text and binary, BLIF): each one's name, how it is recognised, read, written.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "cli/tool_failure.h"
#include "netlist/logic_network.h"
#include "netlist/output_choice.h"

namespace kiosk {

// A network read from a file, or the failure that says what is wrong and
// where: "line 3: ..." for the text forms, "byte 120: ..." for the binary one.
using NetlistRead = std::variant<LogicNetwork, ToolFailure>;

// More than 64 inputs are read only for an output chosen whose cone reads
// none beyond the first 64, and at most MAX_FILE_INPUTS; the words after the
// count that refuse more.
inline constexpr uint32_t MAX_FILE_INPUTS = uint32_t{1} << 16;
inline constexpr std::string_view TOO_MANY_INPUTS =
    "the kiosk has 64 (with --output, only the inputs that output reads count)";
inline constexpr std::string_view TOO_MANY_FILE_INPUTS = "more than a netlist file may declare";

// One netlist format. Adding a format is adding its row to the table: the
// commands, their help texts and the fuzz target take the list from there.
struct NetlistFormat {
  std::string_view name;       // "aag": what --format takes and the files' extension
  std::string_view gloss;      // "AIGER text", for the help; "" when the name says it
  std::string_view family;     // "AIGER": rows of one family are consecutive
  std::string_view signature;  // how the family's files begin, for a refusal
  bool binary = false;         // refused on a terminal
  bool (*recognises)(std::string_view bytes) = nullptr;
  NetlistRead (*read)(std::string_view bytes, OutputChoice& outputs) = nullptr;
  std::string (*write)(const LogicNetwork& network) = nullptr;
};

// Every format, in the order the help texts list them.
std::span<const NetlistFormat> netlist_formats();

// The format named `name` ("aag", "aig", "blif"), or none.
const NetlistFormat* netlist_format_named(std::string_view name);
// By the extension of `path` (".aag", ".aig", ".blif"), in any case.
const NetlistFormat* netlist_format_of_path(std::string_view path);
// The format whose content `bytes` begin with, or none.
const NetlistFormat* netlist_format_of_content(std::string_view bytes);

// The lists of the help texts, from the table: "aag|aig|blif" with `separator`
// "|"; "aag, aig or blif" with ", " (the last joined by " or "); the families
// "AIGER or BLIF"; the extensions ".aag, .aig, .blif"; each name with its
// gloss, "aag (AIGER text), aig (AIGER binary) or blif".
std::string netlist_format_names(std::string_view separator);
std::string netlist_families();
std::string netlist_extensions();
std::string netlist_glossed_names();

// Reads a combinational circuit with at most 64 inputs and one output, or
// the output that `outputs.wanted` chooses among several (`outputs` tells
// what the file holds). The form is told by the content, never by a name: an
// "aag" or "aig" header, or BLIF's dot commands. Input k of the file (in
// file order) is network input k. With a chosen output, a file of more than
// 64 inputs is read when that output's cone reads none from input 64 on.
NetlistRead read_netlist_file(std::string_view bytes, OutputChoice& outputs);
NetlistRead read_netlist_file(std::string_view bytes);

// Inputs named pin0, pin1, ... and the output named open.
std::string write_netlist_file(const LogicNetwork& network, const NetlistFormat& format);

}  // namespace kiosk
