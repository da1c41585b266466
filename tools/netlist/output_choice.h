// Which output of a netlist file with several to import, the list of them
// that a refusal shows so that the user can choose, and what was left out.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/tool_failure.h"

namespace kiosk {

struct OutputChoice {
  // A name or, when no output has that name, an index from 0 in file order.
  std::optional<std::string> wanted;
  // Filled by the reader: every output's name in file order ("" where the
  // file names none), and whether it refused the file for the choice.
  std::vector<std::string> names;
  bool refused = false;
  // Filled by the reader of a file it read: what it left out of the file
  // and why, one line each without a line feed.
  std::vector<std::string> notes;
};

// The index that `choice.wanted` names among `choice.names`, or the failure:
// a file of several outputs and no choice, or a choice naming none.
// `several` is the reader's refusal of a file with several outputs.
std::variant<size_t, ToolFailure> chosen_output(OutputChoice& choice, const std::string& several);

// One line per output: "  0 sum\n  1 carry\n".
std::string output_list(const std::vector<std::string>& names);

}  // namespace kiosk
