#include "cli/option_table.h"

#include <algorithm>
#include <cassert>
#include <charconv>

#include "base/pin.h"

namespace kiosk {
namespace {

constexpr size_t WIDTH = 80;
constexpr double YEAR_SECONDS = 365.0 * 24 * 3600;

std::optional<double> parse_seconds(std::string_view text) {
  double seconds = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed);
  if (text.empty() || text[0] < '0' || text[0] > '9' || error != std::errc() ||
      end != text.data() + text.size() || !(seconds <= YEAR_SECONDS)) {
    return std::nullopt;
  }
  return seconds;
}

// What a valid value is, as "NAME takes ..." ends.
std::string wanted(const OptionSpec& option) {
  const std::string min = std::to_string(option.min);
  const std::string max = std::to_string(option.max);
  switch (option.kind) {
    case OptionKind::Count:
      if (option.max == NO_MAXIMUM) return "a whole number of at least " + min;
      if (!option.unit.empty()) return "a number of " + std::string(option.unit) + " up to " + max;
      return min + " to " + max;
    case OptionKind::Decimal: return "a whole decimal number from " + min + " to " + max;
    case OptionKind::Seconds: return "a number of seconds";
    case OptionKind::Pin: return "a PIN of " + pin_form();
    case OptionKind::Flag:
    case OptionKind::Text: break;
  }
  return "a value";
}

// The range shown in the help, "" for none.
std::string range_words(const OptionSpec& option) {
  if (option.kind != OptionKind::Count && option.kind != OptionKind::Decimal) return "";
  if (option.max == NO_MAXIMUM)
    return option.min == 0 ? "" : "at least " + std::to_string(option.min);
  if (option.min == 0 && !option.unit.empty()) return "up to " + std::to_string(option.max);
  return std::to_string(option.min) + " to " + std::to_string(option.max);
}

// "(RANGE, default D)", "" when the option has neither.
std::string notes(const OptionSpec& option) {
  std::string text = range_words(option);
  if (!option.fallback.empty()) {
    text += (text.empty() ? "default " : ", default ") + option.fallback;
  }
  return text.empty() ? text : "(" + text + ")";
}

// `head`, then `help` and `last` in lines that start at `column` and end
// within WIDTH, broken at the spaces of `help`: `last` is never broken, so
// that a reader finds the range and default on one line.
std::string wrapped(std::string head, size_t column, std::string_view help,
                    const std::string& last) {
  std::vector<std::string_view> words;
  while (!help.empty()) {
    const size_t end = std::min(help.find(' '), help.size());
    if (end > 0) words.push_back(help.substr(0, end));
    help.remove_prefix(std::min(end + 1, help.size()));
  }
  if (!last.empty()) words.push_back(last);
  std::string out = std::move(head);
  size_t line_start = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    const size_t used = out.size() - line_start;
    if (i == 0 && used < column) {
      out.append(column - used, ' ');
    } else if (i > 0 && used + 1 + words[i].size() > WIDTH) {
      out += '\n';
      line_start = out.size();
      out.append(column, ' ');
    } else {
      out += ' ';
    }
    out += words[i];
  }
  return out + "\n";
}

}  // namespace

std::string ParsedOptions::text(std::string_view name) const {
  auto it = values_.find(name);
  return it == values_.end() ? std::string() : it->second.text;
}

uint64_t ParsedOptions::number(std::string_view name) const {
  auto it = values_.find(name);
  return it == values_.end() ? 0 : it->second.number;
}

double ParsedOptions::seconds(std::string_view name) const {
  auto it = values_.find(name);
  return it == values_.end() ? 0 : it->second.seconds;
}

std::optional<uint64_t> parse_whole(std::string_view text, uint64_t min, uint64_t max) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (digit > max || value > (max - digit) / 10)
      return std::nullopt;  // above max, overflow included
    value = value * 10 + digit;
  }
  if (value < min) return std::nullopt;
  return value;
}

std::optional<OptionError> check_option_value(const OptionSpec& option, std::string_view text) {
  bool valid = true;
  switch (option.kind) {
    case OptionKind::Count:
    case OptionKind::Decimal: valid = parse_whole(text, option.min, option.max).has_value(); break;
    case OptionKind::Seconds: valid = parse_seconds(text).has_value(); break;
    case OptionKind::Pin: valid = parse_pin(text).has_value(); break;
    case OptionKind::Flag:
    case OptionKind::Text: break;
  }
  if (valid) return std::nullopt;
  return OptionError{OptionError::Kind::BadValue,
                     std::string(option.name) + " takes " + wanted(option), std::string(text)};
}

std::variant<ParsedOptions, OptionError> parse_options(std::span<const OptionSpec> table,
                                                       std::span<const std::string_view> args,
                                                       bool last_wins) {
  ParsedOptions parsed;
  // A checked value, or its fallback (valid by contract).
  auto value_of = [](const OptionSpec& option, std::string_view text) {
    ParsedOptions::Value value{std::string(text)};
    if (option.kind == OptionKind::Count || option.kind == OptionKind::Decimal) {
      value.number = parse_whole(text, option.min, option.max).value_or(0);
    } else if (option.kind == OptionKind::Seconds) {
      value.seconds = parse_seconds(text).value_or(0);
    } else if (option.kind == OptionKind::Pin) {
      value.number = parse_pin(text).value_or(0);
    }
    return value;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (parsed.dashes != SIZE_MAX || arg == "-" || !arg.starts_with("-")) {
      parsed.positional.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      parsed.dashes = parsed.positional.size();
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
      return parsed;
    }
    const auto option = std::find_if(table.begin(), table.end(),
                                     [&](const OptionSpec& o) { return o.name == arg; });
    if (option == table.end()) {
      return OptionError{OptionError::Kind::Unknown, "unknown option", std::string(arg)};
    }
    std::string_view text;
    if (option->kind != OptionKind::Flag) {
      if (i + 1 == args.size()) {
        return OptionError{OptionError::Kind::NoValue, std::string(arg) + " needs a value", {}};
      }
      text = args[++i];
      if (std::optional<OptionError> error = check_option_value(*option, text)) return *error;
    }
    if (parsed.given_.contains(arg) && !last_wins) {
      return OptionError{OptionError::Kind::Repeated, std::string(arg) + " given twice", {}};
    }
    parsed.given_.insert_or_assign(std::string(arg), value_of(*option, text));
  }
  for (const OptionSpec& option : table) {
    auto given = parsed.given_.find(option.name);
    if (given != parsed.given_.end()) {
      parsed.values_.emplace(option.name, given->second);
    } else if (!option.fallback.empty()) {
      assert(!check_option_value(option, option.fallback) && "a fallback is a valid value");
      parsed.values_.emplace(option.name, value_of(option, option.fallback));
    }
  }
  return parsed;
}

std::vector<std::string> option_words(std::span<const OptionSpec> table) {
  std::vector<std::string> words;
  for (const OptionSpec& option : table) {
    std::string word = option.required ? "" : "[";
    word.append(option.name);
    if (!option.value.empty()) word.append(" ").append(option.value);
    if (!option.required) word.append("]");
    words.push_back(std::move(word));
  }
  return words;
}

std::string usage_lines(std::string_view command, std::span<const std::string> words) {
  std::string text = "usage: ";
  text.append(command);
  const size_t indent = text.size() + 1;
  size_t line_start = 0;
  for (const std::string& word : words) {
    if (text.size() - line_start + 1 + word.size() > WIDTH) {
      text += '\n';
      line_start = text.size();
      text.append(indent - 1, ' ');
    }
    text.append(" ").append(word);
  }
  return text + "\n";
}

std::string options_help(std::span<const OptionSpec> table) {
  size_t column = 0;
  for (const OptionSpec& option : table) {
    column = std::max(column, 2 + option.name.size() + 1 + option.value.size());
  }
  column += 2;
  std::string text;
  for (const OptionSpec& option : table) {
    std::string head = "  ";
    head.append(option.name);
    if (!option.value.empty()) head.append(" ").append(option.value);
    text += wrapped(std::move(head), column, option.help, notes(option));
  }
  return text;
}

}  // namespace kiosk
