#include "cli/named_options.h"

namespace kiosk {
namespace {

std::vector<OptionShape> shapes_of(std::span<const OptionSpec> table) {
  std::vector<OptionShape> shapes;
  for (const OptionSpec& spec : table) shapes.push_back(shape_of(spec));
  return shapes;
}

}  // namespace

OptionShape shape_of(const OptionSpec& spec) {
  ValueKind kind = ValueKind::Flag;
  switch (spec.kind) {
    case OptionKind::Flag: kind = ValueKind::Flag; break;
    case OptionKind::Count:
    case OptionKind::Decimal: kind = ValueKind::Number; break;
    case OptionKind::Seconds: kind = ValueKind::Seconds; break;
    case OptionKind::Pin: kind = ValueKind::Pin; break;
    case OptionKind::Text: kind = ValueKind::Text; break;
  }
  return {
      .name = spec.name,
      .kind = kind,
      .value = spec.value,
      .min = spec.min,
      .max = spec.max,
      .unit = spec.unit,
      .default_value = spec.fallback,
      .help = spec.help,
      .required = spec.required,
      .wording = spec.kind == OptionKind::Decimal ? NumberWording::Decimal : NumberWording::Short};
}

std::string ParsedOptions::text(std::string_view name) const {
  auto it = values_.find(name);
  return it == values_.end() ? std::string() : it->second;
}

uint64_t ParsedOptions::number(std::string_view name) const {
  auto it = values_.find(name);
  return it == values_.end() ? 0 : number_value(shapes_.find(name)->second, it->second);
}

double ParsedOptions::seconds(std::string_view name) const {
  auto it = values_.find(name);
  return it == values_.end() ? 0 : seconds_value(it->second);
}

std::variant<ParsedOptions, OptionError> parse_options(std::span<const OptionSpec> table,
                                                       std::span<const std::string_view> args,
                                                       bool last_wins) {
  const std::vector<OptionShape> shapes = shapes_of(table);
  std::variant<OptionWords, OptionError> read = read_option_words(shapes, args, last_wins);
  if (auto* error = std::get_if<OptionError>(&read)) return std::move(*error);
  OptionWords& words = std::get<OptionWords>(read);
  ParsedOptions parsed;
  parsed.help = words.help;
  parsed.positional = std::move(words.positional);
  parsed.dashes = words.dashes;
  for (size_t i = 0; i < shapes.size(); ++i) {
    const std::string name(shapes[i].name);
    parsed.shapes_.emplace(name, shapes[i]);
    if (words.given[i]) {
      parsed.given_.emplace(name, *words.given[i]);
      parsed.values_.emplace(name, *words.given[i]);
    } else if (!shapes[i].default_value.empty()) {
      parsed.values_.emplace(name, shapes[i].default_value);
    }
  }
  return parsed;
}

std::optional<OptionError> check_option_value(const OptionSpec& option, std::string_view text) {
  return check_option_value(shape_of(option), text);
}

std::vector<std::string> option_words(std::span<const OptionSpec> table) {
  return option_words(shapes_of(table));
}

std::string options_help(std::span<const OptionSpec> table) {
  return options_help(shapes_of(table));
}

}  // namespace kiosk
