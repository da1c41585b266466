#include "netlist/output_choice.h"

#include <charconv>

namespace kiosk {

std::variant<size_t, ToolFailure> chosen_output(OutputChoice& choice, const std::string& several) {
  if (!choice.wanted) {
    if (choice.names.size() == 1) return size_t{0};
    choice.refused = true;
    return ToolFailure{several};
  }
  const std::string& wanted = *choice.wanted;
  for (size_t k = 0; k < choice.names.size(); ++k) {
    if (choice.names[k] == wanted) return k;
  }
  size_t index = 0;
  const auto [end, error] = std::from_chars(wanted.data(), wanted.data() + wanted.size(), index);
  if (!wanted.empty() && wanted[0] != '+' && error == std::errc() &&
      end == wanted.data() + wanted.size() && index < choice.names.size()) {
    return index;
  }
  choice.refused = true;
  return ToolFailure{"no output is named or numbered " + wanted};
}

std::string output_list(const std::vector<std::string>& names) {
  std::string text;
  for (size_t k = 0; k < names.size(); ++k) {
    text += "  " + std::to_string(k);
    if (!names[k].empty()) text += " " + names[k];
    text += "\n";
  }
  return text;
}

}  // namespace kiosk
