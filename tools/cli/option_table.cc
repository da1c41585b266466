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
std::string wanted(const OptionShape& option) {
  const std::string min = std::to_string(option.min);
  const std::string max = std::to_string(option.max);
  switch (option.kind) {
    case ValueKind::Number:
      if (option.wording == NumberWording::Decimal)
        return "a whole decimal number from " + min + " to " + max;
      if (option.max == NO_MAXIMUM) return "a whole number of at least " + min;
      if (!option.unit.empty()) return "a number of " + std::string(option.unit) + " up to " + max;
      return min + " to " + max;
    case ValueKind::Seconds: return "a number of seconds";
    case ValueKind::Pin: return "a PIN of " + pin_form();
    case ValueKind::Flag:
    case ValueKind::Text: break;
  }
  return "a value";
}

// The range shown in the help, "" for none.
std::string range_words(const OptionShape& option) {
  if (option.kind != ValueKind::Number) return "";
  if (option.max == NO_MAXIMUM)
    return option.min == 0 ? "" : "at least " + std::to_string(option.min);
  if (option.min == 0 && !option.unit.empty()) return "up to " + std::to_string(option.max);
  return std::to_string(option.min) + " to " + std::to_string(option.max);
}

// "(RANGE, default D)", "" when the option has neither.
std::string notes(const OptionShape& option) {
  std::string text = range_words(option);
  if (!option.default_value.empty()) {
    text += (text.empty() ? "default " : ", default ") + option.default_value;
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

uint64_t number_value(const OptionShape& option, std::string_view text) {
  if (option.kind == ValueKind::Pin) return parse_pin(text).value_or(0);
  return parse_whole(text, option.min, option.max).value_or(0);
}

double seconds_value(std::string_view text) { return parse_seconds(text).value_or(0); }

std::optional<OptionError> check_option_value(const OptionShape& option, std::string_view text) {
  bool valid = true;
  switch (option.kind) {
    case ValueKind::Number: valid = parse_whole(text, option.min, option.max).has_value(); break;
    case ValueKind::Seconds: valid = parse_seconds(text).has_value(); break;
    case ValueKind::Pin: valid = parse_pin(text).has_value(); break;
    case ValueKind::Flag:
    case ValueKind::Text: break;
  }
  if (valid) return std::nullopt;
  return OptionError{OptionError::Kind::BadValue,
                     std::string(option.name) + " takes " + wanted(option), std::string(text)};
}

OptionShape decimal_number(std::string_view name, std::string_view value, uint64_t min,
                           uint64_t max, uint64_t default_value, std::string help) {
  return {.name = name,
          .kind = ValueKind::Number,
          .value = value,
          .min = min,
          .max = max,
          .default_value = std::to_string(default_value),
          .help = std::move(help),
          .wording = NumberWording::Decimal};
}

std::string option_error_words(const OptionError& error) {
  if (!error.given) return error.problem;
  if (error.kind == OptionError::Kind::Unknown) return error.problem + " " + *error.given;
  return error.problem + ", not '" + *error.given + "'";
}

std::variant<OptionWords, OptionError> read_option_words(std::span<const OptionShape> shapes,
                                                         std::span<const std::string_view> args,
                                                         bool last_wins) {
  OptionWords words;
  words.given.resize(shapes.size());
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (words.dashes != SIZE_MAX || arg == "-" || !arg.starts_with("-")) {
      words.positional.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      words.dashes = words.positional.size();
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      words.help = true;
      return words;
    }
    const auto option = std::find_if(shapes.begin(), shapes.end(),
                                     [&](const OptionShape& o) { return o.name == arg; });
    if (option == shapes.end()) {
      return OptionError{OptionError::Kind::Unknown, "unknown option", std::string(arg)};
    }
    std::string_view text;
    if (option->kind != ValueKind::Flag) {
      if (i + 1 == args.size()) {
        return OptionError{OptionError::Kind::NoValue, std::string(arg) + " needs a value", {}};
      }
      text = args[++i];
      if (std::optional<OptionError> error = check_option_value(*option, text)) return *error;
    }
    std::optional<std::string>& given = words.given[static_cast<size_t>(option - shapes.begin())];
    if (given && !last_wins) {
      return OptionError{OptionError::Kind::Repeated, std::string(arg) + " given twice", {}};
    }
    given = std::string(text);
  }
  return words;
}

std::vector<std::string> option_words(std::span<const OptionShape> shapes) {
  std::vector<std::string> words;
  for (const OptionShape& option : shapes) {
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

std::string options_help(std::span<const OptionShape> shapes) {
  size_t column = 0;
  for (const OptionShape& option : shapes) {
    column = std::max(column, 2 + option.name.size() + 1 + option.value.size());
  }
  column += 2;
  std::string text;
  for (const OptionShape& option : shapes) {
    std::string head = "  ";
    head.append(option.name);
    if (!option.value.empty()) head.append(" ").append(option.value);
    text += wrapped(std::move(head), column, option.help, notes(option));
  }
  return text;
}

void assign_value(bool& member, const OptionShape&, const std::string&) { member = true; }

void assign_value(uint64_t& member, const OptionShape& shape, const std::string& text) {
  member = number_value(shape, text);
}

void assign_value(std::optional<uint64_t>& member, const OptionShape& shape,
                  const std::string& text) {
  member = number_value(shape, text);
}

void assign_value(double& member, const OptionShape&, const std::string& text) {
  member = seconds_value(text);
}

void assign_value(std::string& member, const OptionShape&, const std::string& text) {
  member = text;
}

void assign_value(std::optional<std::string>& member, const OptionShape&, const std::string& text) {
  member = text;
}

std::string setting_of(std::string_view name, uint64_t value) {
  return std::string(name) + " " + std::to_string(value) + "\n";
}

std::string setting_of(std::string_view name, const std::optional<uint64_t>& value) {
  return value ? setting_of(name, *value) : "";
}

std::string setting_of(std::string_view name, double seconds) {
  char digits[32];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, seconds);
  assert(error == std::errc());
  return std::string(name) + " " + std::string(digits, end) + "\n";
}

}  // namespace kiosk
