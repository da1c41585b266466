// A command's options in one table: each option's name, kind of value,
// range, default and help, from which the parsing and the usage are made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiosk {

enum class OptionKind {
  Flag,     // takes no value
  Count,    // a whole decimal number from min to max: "--rounds takes 1 to 27"
  Decimal,  // the same, said "--timeout takes a whole decimal number from 1 to 86400"
  Seconds,  // a number of seconds, 0 or more, in decimal ("0.5"), up to a year
  Pin,      // a PIN, as the kiosk reads its digits
  Text,     // any word
};

inline constexpr uint64_t NO_MAXIMUM = UINT64_MAX;

struct OptionSpec {
  std::string_view name;  // "--rounds"
  OptionKind kind = OptionKind::Flag;
  std::string_view value = {};  // the value's name in the usage: "R"
  uint64_t min = 0;             // the range of a Count or Decimal
  uint64_t max = NO_MAXIMUM;
  std::string_view unit = {};  // of a Count from 0: "bytes" says "a number of bytes up to MAX"
  std::string fallback = {};   // the value when not given, "" for none
  std::string help = {};       // one sentence, without range and default
  bool required = false;       // shown without brackets; the command checks it
};

struct OptionError {
  enum class Kind { Unknown, NoValue, Repeated, BadValue };
  Kind kind;
  std::string problem;               // "--rounds takes 1 to 27", "unknown option"
  std::optional<std::string> given;  // the word at fault
};

class ParsedOptions {
 public:
  bool help = false;                    // --help or -h came first among the options
  std::vector<std::string> positional;  // in order, "-" and the words after "--" included
  size_t dashes = SIZE_MAX;             // how many positional words came before "--"

  bool has(std::string_view name) const { return given_.contains(name); }
  // The value given, else the option's fallback; "" when neither.
  std::string text(std::string_view name) const;
  // The value of a Count, Decimal or Seconds option, given or its fallback.
  uint64_t number(std::string_view name) const;
  double seconds(std::string_view name) const;

 private:
  friend std::variant<ParsedOptions, OptionError> parse_options(std::span<const OptionSpec>,
                                                                std::span<const std::string_view>,
                                                                bool);
  struct Value {
    std::string text;
    uint64_t number = 0;
    double seconds = 0;
  };
  std::map<std::string, Value, std::less<>> given_;
  std::map<std::string, Value, std::less<>> values_;  // fallbacks included
};

// Reads `args` against `table`: "-" alone is a positional word and "--" ends
// the options; a value follows its option as the next word. A repeated
// option is refused unless `last_wins`. Fallbacks must be valid values.
std::variant<ParsedOptions, OptionError> parse_options(std::span<const OptionSpec> table,
                                                       std::span<const std::string_view> args,
                                                       bool last_wins = false);

// The refusal of `text` as the value of `option`, or nullopt when it is one.
std::optional<OptionError> check_option_value(const OptionSpec& option, std::string_view text);

// A whole number of decimal digits only (leading zeros allowed, never
// octal) within [min, max]; nullopt for anything else, overflow included.
std::optional<uint64_t> parse_whole(std::string_view text, uint64_t min, uint64_t max);

// The options as a synopsis shows them, one word each: "[-o FILE]", "[--force]".
std::vector<std::string> option_words(std::span<const OptionSpec> table);

// "usage: COMMAND WORD...", the words wrapped within 80 columns, each
// further line starting under the first word, ending in a line feed.
std::string usage_lines(std::string_view command, std::span<const std::string> words);

// The usage's lines for the options: each name and value, then its help
// with its range and default, in one column, wrapped within 80 columns.
std::string options_help(std::span<const OptionSpec> table);

}  // namespace kiosk
