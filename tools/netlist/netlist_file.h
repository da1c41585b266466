// Netlist files from the hardware toolchain: AIGER (ASCII "aag" and binary
// "aig") and BLIF, read into a logic network and written from one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "netlist/logic_network.h"

namespace kiosk {

enum class NetlistFormat { AAG, AIG, BLIF };

// "aag", "aig" or "blif": the format's name and its files' extension.
std::string_view netlist_format_name(NetlistFormat format);
std::optional<NetlistFormat> netlist_format_named(std::string_view name);
// By the extension of `path` (".aag", ".aig", ".blif").
std::optional<NetlistFormat> netlist_format_of_path(std::string_view path);

// A network read from a file, or what is wrong and where: "line 3: ..." for
// the text forms, "byte 120: ..." for the binary one.
using NetlistRead = std::variant<LogicNetwork, std::string>;

// Reads a combinational circuit with at most 64 inputs and exactly one
// output. The form is told by the content, never by a name: an "aag" or
// "aig" header, or BLIF's dot commands. Input k of the file (in file order)
// is network input k.
NetlistRead read_netlist_file(std::string_view bytes);

// Inputs named pin0, pin1, ... and the output named open.
std::string write_netlist_file(const LogicNetwork& network, NetlistFormat format);

}  // namespace kiosk
