// A program's options as one table of rows, each bound to a member of its
// options struct: the row parses it, checks it, writes its usage and settings.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kiosk {

enum class ValueKind {
  Flag,     // takes no value
  Number,   // a whole decimal number from min to max
  Seconds,  // a number of seconds, 0 or more, in decimal ("0.5"), up to a year
  Pin,      // a PIN, as the kiosk reads its digits
  Text,     // any word
};

// How a Number's refusal states its range.
enum class NumberWording {
  Short,    // "--rounds takes 1 to 27", "a whole number of at least 1", "a number of bytes up to 9"
  Decimal,  // "--timeout takes a whole decimal number from 1 to 86400"
};

inline constexpr uint64_t NO_MAXIMUM = UINT64_MAX;

// What a row says and accepts, apart from the member it sets.
struct OptionShape {
  std::string_view name;  // "--rounds"
  ValueKind kind = ValueKind::Flag;
  std::string_view value = {};  // the value's name in the usage: "R"
  uint64_t min = 0;             // the range of a Number
  uint64_t max = NO_MAXIMUM;
  std::string_view unit = {};      // of a Number from 0: "bytes" says "a number of bytes up to MAX"
  std::string default_value = {};  // the value when not given, "" for none
  std::string help = {};           // one sentence, without range and default
  bool required = false;           // shown without brackets; the program checks it
  NumberWording wording = NumberWording::Short;
};

// A refused command line in the table's words, which the program's top
// turns into its usage failure (usage_failure() in tool_failure.h).
struct OptionError {
  enum class Kind { Unknown, NoValue, Repeated, BadValue };
  Kind kind;
  std::string problem;               // "--rounds takes 1 to 27", "unknown option"
  std::optional<std::string> given;  // the word at fault
};

// The refusal in the words of the serving tools' usage line: "unknown
// option --frob", "--port takes ..., not 'x'", or the problem alone.
std::string option_error_words(const OptionError& error);

// The words of a command line sorted against a table's shapes.
struct OptionWords {
  bool help = false;                              // --help or -h came first among the options
  std::vector<std::string> positional;            // in order, "-" and the words after "--" included
  size_t dashes = SIZE_MAX;                       // how many positional words came before "--"
  std::vector<std::optional<std::string>> given;  // by row: the checked value, "" for a flag
};

// Reads `args` against `shapes`: "-" alone is a positional word and "--" ends
// the options; a value follows its option as the next word. A repeated
// option is refused unless `last_wins`.
std::variant<OptionWords, OptionError> read_option_words(std::span<const OptionShape> shapes,
                                                         std::span<const std::string_view> args,
                                                         bool last_wins);

// The refusal of `text` as the value of `option`, or nullopt when it is one.
std::optional<OptionError> check_option_value(const OptionShape& option, std::string_view text);

// A whole number of decimal digits only (leading zeros allowed, never
// octal) within [min, max]; nullopt for anything else, overflow included.
std::optional<uint64_t> parse_whole(std::string_view text, uint64_t min, uint64_t max);

// The number a valid value of a Number or Pin row stands for, and the
// seconds of a Seconds row's.
uint64_t number_value(const OptionShape& option, std::string_view text);
double seconds_value(std::string_view text);

// The options as a synopsis shows them, one word each: "[-o FILE]", "[--force]".
std::vector<std::string> option_words(std::span<const OptionShape> shapes);

// "usage: COMMAND WORD...", the words wrapped within 80 columns, each
// further line starting under the first word, ending in a line feed.
std::string usage_lines(std::string_view command, std::span<const std::string> words);

// The shape of a whole decimal number's row, its default shown as given.
OptionShape decimal_number(std::string_view name, std::string_view value, uint64_t min,
                           uint64_t max, uint64_t default_value, std::string help);

// The usage's lines for the options: each name and value, then its help
// with its range and default, in one column, wrapped within 80 columns.
std::string options_help(std::span<const OptionShape> shapes);

// How a row's value is put into its member's type, and told back as a
// settings line ("" for types that have none).
void assign_value(bool& member, const OptionShape& shape, const std::string& text);
void assign_value(uint64_t& member, const OptionShape& shape, const std::string& text);
void assign_value(std::optional<uint64_t>& member, const OptionShape& shape,
                  const std::string& text);
void assign_value(double& member, const OptionShape& shape, const std::string& text);
void assign_value(std::string& member, const OptionShape& shape, const std::string& text);
void assign_value(std::optional<std::string>& member, const OptionShape& shape,
                  const std::string& text);
std::string setting_of(std::string_view name, uint64_t value);
std::string setting_of(std::string_view name, const std::optional<uint64_t>& value);
std::string setting_of(std::string_view name, double seconds);
template <class T>
std::string setting_of(std::string_view, const T&) {
  return "";
}

// Whether a member of type T holds a value of `kind`.
template <class T>
constexpr bool suits_kind(ValueKind kind) {
  switch (kind) {
    case ValueKind::Flag: return std::is_same_v<T, bool>;
    case ValueKind::Number:
    case ValueKind::Pin:
      return std::is_same_v<T, uint64_t> || std::is_same_v<T, std::optional<uint64_t>>;
    case ValueKind::Seconds: return std::is_same_v<T, double>;
    case ValueKind::Text:
      return std::is_same_v<T, std::string> || std::is_same_v<T, std::optional<std::string>>;
  }
  return false;
}

// The member a row sets: a flag's bool; a Number's or Pin's number, a
// Seconds' seconds, a Text's word. An optional member is set only when the
// option is given: its row's default is then for the usage to show, and the
// command takes the default from the same constant.
template <class Options>
class OptionField {
 public:
  template <class T>
  OptionField(T Options::*member)  // NOLINT: a row names its member plainly
      : OptionField([member](auto& options) -> auto& { return options.*member; }) {}

  // A member of a member: {&Options::limits, &Limits::seconds}.
  template <class Part, class T>
  OptionField(Part Options::*part, T Part::*member)
      : OptionField([ part, member ](auto& options) -> auto& { return options.*part.*member; }) {}

  void store(Options& options, const OptionShape& shape, const std::string& text) const {
    store_(options, shape, text);
  }
  std::string setting(const Options& options, std::string_view name) const {
    return setting_(options, name);
  }
  bool suits(ValueKind kind) const { return suits_(kind); }
  bool optional() const { return optional_; }

 private:
  // `reach` finds the member in an Options, const or not.
  template <class Reach, class T = std::remove_reference_t<std::invoke_result_t<Reach, Options&>>>
  explicit OptionField(Reach reach)
      : store_([reach](Options& options, const OptionShape& shape, const std::string& text) {
          assign_value(reach(options), shape, text);
        }),
        setting_([reach](const Options& options, std::string_view name) {
          return setting_of(name, reach(options));
        }),
        suits_(suits_kind<T>),
        optional_(std::is_same_v<T, std::optional<uint64_t>> ||
                  std::is_same_v<T, std::optional<std::string>>) {}

  std::function<void(Options&, const OptionShape&, const std::string&)> store_;
  std::function<std::string(const Options&, std::string_view)> setting_;
  bool (*suits_)(ValueKind);
  bool optional_;
};

template <class Options>
struct Option {
  OptionField<Options> field;
  OptionShape shape;
};

// A command line read into a program's options.
template <class Options>
struct ParsedCommand {
  Options options;
  bool help = false;                    // --help or -h came first among the options
  std::vector<std::string> positional;  // in order, "-" and the words after "--" included
  size_t dashes = SIZE_MAX;             // how many positional words came before "--"
};

template <class Options>
class OptionTable {
 public:
  // Defaults must be valid values and each field must suit its row's kind.
  OptionTable(std::initializer_list<Option<Options>> rows)
      : OptionTable(std::vector<Option<Options>>(rows)) {}
  explicit OptionTable(std::vector<Option<Options>> rows) : rows_(std::move(rows)) {
    for (const Option<Options>& row : rows_) {
      assert(row.shape.default_value.empty() ||
             !check_option_value(row.shape, row.shape.default_value));
      assert(row.field.suits(row.shape.kind));
      shapes_.push_back(row.shape);
    }
  }

  std::span<const OptionShape> shapes() const { return shapes_; }

  // `args` read into Options: each member from its value given, else (but
  // for optional members) its row's default; others keep their initializers.
  std::variant<ParsedCommand<Options>, OptionError> parse(std::span<const std::string_view> args,
                                                          bool last_wins = false) const {
    std::variant<OptionWords, OptionError> read = read_option_words(shapes_, args, last_wins);
    if (auto* error = std::get_if<OptionError>(&read)) return std::move(*error);
    OptionWords& words = std::get<OptionWords>(read);
    ParsedCommand<Options> parsed{.options = {},
                                  .help = words.help,
                                  .positional = std::move(words.positional),
                                  .dashes = words.dashes};
    read_values(words, parsed.options);
    return parsed;
  }

  // The "--NAME VALUE" lines of the rows that hold a number or seconds,
  // in the table's order, optional ones not given left out.
  std::string settings(const Options& options) const {
    std::string text;
    for (const Option<Options>& row : rows_) text += row.field.setting(options, row.shape.name);
    return text;
  }

 private:
  // Each row's member from its value given or its default.
  void read_values(const OptionWords& words, Options& options) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
      const std::optional<std::string>& given = words.given[i];
      const Option<Options>& row = rows_[i];
      if (given) {
        row.field.store(options, row.shape, *given);
      } else if (!row.shape.default_value.empty() && !row.field.optional()) {
        row.field.store(options, row.shape, row.shape.default_value);
      }
    }
  }

  std::vector<Option<Options>> rows_;
  std::vector<OptionShape> shapes_;
};

}  // namespace kiosk
