// Reads a combinational BLIF model: .model, .inputs, .outputs, .names with
// single-output covers of any size, .conn, .end. A cover becomes AND, XOR
// and inverted edges; latches and hierarchy are refused. Of several outputs
// the one chosen by name or index is imported. The don't-care network after
// .exdc and annotations of timing or area are left out, each with a note.
#pragma once

#include <string_view>

#include "netlist/netlist_file.h"

namespace kiosk {

// Every cover of the model is checked (undefined and cyclic signals anywhere
// are refused), in time and memory linear in the file.
NetlistRead read_blif(std::string_view bytes, OutputChoice& outputs);

}  // namespace kiosk
