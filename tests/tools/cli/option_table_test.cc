// Options from one table: the values each kind takes, the refusals in the
// table's words, and the usage lines made from the same table.
#include "cli/option_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiosk {
namespace {

struct ToolOptions {
  std::optional<std::string> out;
  uint64_t rounds = 0;
  std::optional<uint64_t> max;
  std::optional<uint64_t> pad;
  std::optional<uint64_t> port;
  double time = 0;
  std::optional<uint64_t> expect;
  bool force = false;
};

const OptionTable<ToolOptions>& table() {
  static const OptionTable<ToolOptions> options = {
      {&ToolOptions::out,
       {.name = "-o", .kind = ValueKind::Text, .value = "OUT", .help = "where to write"}},
      {&ToolOptions::rounds,
       {.name = "--rounds",
        .kind = ValueKind::Number,
        .value = "R",
        .min = 1,
        .max = 27,
        .default_value = "8",
        .help = "rounds"}},
      {&ToolOptions::max,
       {.name = "--max", .kind = ValueKind::Number, .value = "N", .min = 1, .help = "most"}},
      {&ToolOptions::pad,
       {.name = "--pad",
        .kind = ValueKind::Number,
        .value = "BYTES",
        .max = 1024,
        .unit = "bytes",
        .help = "padding"}},
      {&ToolOptions::port,
       {.name = "--port",
        .kind = ValueKind::Number,
        .value = "PORT",
        .min = 1,
        .max = 65535,
        .help = "port",
        .required = true,
        .wording = NumberWording::Decimal}},
      {&ToolOptions::time,
       {.name = "--time",
        .kind = ValueKind::Seconds,
        .value = "SECONDS",
        .default_value = "5",
        .help = "time"}},
      {&ToolOptions::expect,
       {.name = "--expect", .kind = ValueKind::Pin, .value = "PIN", .help = "the PIN"}},
      {&ToolOptions::force, {.name = "--force", .help = "force it"}},
  };
  return options;
}

// What parsing `args` gives, in a few words: the refusal, or the positional
// words and the members that differ from no option given.
std::string outcome(const std::vector<std::string_view>& args, bool last_wins = false) {
  std::variant<ParsedCommand<ToolOptions>, OptionError> read = table().parse(args, last_wins);
  if (const auto* error = std::get_if<OptionError>(&read)) {
    return "refused: " + error->problem + (error->given ? " [" + *error->given + "]" : "");
  }
  const ParsedCommand<ToolOptions>& parsed = std::get<ParsedCommand<ToolOptions>>(read);
  if (parsed.help) return "help";
  const ToolOptions& o = parsed.options;
  std::string text;
  for (const std::string& word : parsed.positional) text += word + " ";
  if (parsed.dashes != SIZE_MAX) text += "dashes@" + std::to_string(parsed.dashes) + " ";
  if (o.out) text += "o=" + *o.out + " ";
  text += "rounds=" + std::to_string(o.rounds);
  if (o.max) text += " max=" + std::to_string(*o.max);
  if (o.pad) text += " pad=" + std::to_string(*o.pad);
  if (o.port) text += " port=" + std::to_string(*o.port);
  if (o.time != 5) text += " time=" + std::to_string(o.time);
  if (o.expect) text += " pin=" + std::to_string(*o.expect);
  if (o.force) text += " force";
  return text;
}

TEST(OptionTableTest, ParsesValuesAndRefusesInTheTablesWords) {
  struct Case {
    std::vector<std::string_view> args;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "rounds=8"},
      {{"a", "--rounds", "27", "b"}, "a b rounds=27"},
      {{"--rounds", "0027", "--max", "18446744073709551615"}, "rounds=27 max=18446744073709551615"},
      {{"--pad", "0", "--port", "65535", "--force"}, "rounds=8 pad=0 port=65535 force"},
      {{"--time", "0.5", "--expect", "0000000000000042"}, "rounds=8 time=0.500000 pin=42"},
      {{"-o", "-", "-", "--", "--force", "-x"}, "- --force -x dashes@1 o=- rounds=8"},
      {{"a", "--help", "--frobnicate"}, "help"},
      {{"--rounds", "28"}, "refused: --rounds takes 1 to 27 [28]"},
      {{"--rounds", "0"}, "refused: --rounds takes 1 to 27 [0]"},
      {{"--rounds", "+1"}, "refused: --rounds takes 1 to 27 [+1]"},
      {{"--rounds", ""}, "refused: --rounds takes 1 to 27 []"},
      {{"--max", "0"}, "refused: --max takes a whole number of at least 1 [0]"},
      {{"--max", "18446744073709551616"},
       "refused: --max takes a whole number of at least 1 [18446744073709551616]"},
      {{"--pad", "1025"}, "refused: --pad takes a number of bytes up to 1024 [1025]"},
      {{"--port", "-1"}, "refused: --port takes a whole decimal number from 1 to 65535 [-1]"},
      {{"--time", "soon"}, "refused: --time takes a number of seconds [soon]"},
      {{"--time", "-1"}, "refused: --time takes a number of seconds [-1]"},
      {{"--time", "1e9"}, "refused: --time takes a number of seconds [1e9]"},
      {{"--time", "99999999"}, "refused: --time takes a number of seconds [99999999]"},
      {{"--expect", "12"}, "refused: --expect takes a PIN of exactly 16 decimal digits [12]"},
      {{"a", "--rounds"}, "refused: --rounds needs a value"},
      {{"--force", "--force"}, "refused: --force given twice"},
      {{"--rounds", "2", "--rounds", "3"}, "refused: --rounds given twice"},
      {{"--frobnicate", "--help"}, "refused: unknown option [--frobnicate]"},
      {{"-"}, "- rounds=8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(outcome(c.args), c.expected);
  }
  EXPECT_EQ(outcome({"--rounds", "2", "--rounds", "3"}, true), "rounds=3");
}

TEST(OptionTableTest, RefusalsReadAsTheServingToolsWordThem) {
  struct Case {
    std::vector<std::string_view> args;
    std::string expected;
  };
  const Case cases[] = {
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"--port", "0x50"}, "--port takes a whole decimal number from 1 to 65535, not '0x50'"},
      {{"--rounds", ""}, "--rounds takes 1 to 27, not ''"},
      {{"--rounds"}, "--rounds needs a value"},
      {{"--force", "--force"}, "--force given twice"},
  };
  for (const Case& c : cases) {
    const auto read = table().parse(c.args);
    ASSERT_TRUE(std::holds_alternative<OptionError>(read)) << c.expected;
    EXPECT_EQ(option_error_words(std::get<OptionError>(read)), c.expected);
  }
}

// An empty optional stands for a refusal, so a parsed 0 stays distinct from a failure.
TEST(OptionTableTest, WholeNumbersStayInRangeWithoutOverflow) {
  struct Case {
    std::string_view text;
    uint64_t min;
    uint64_t max;
    std::optional<uint64_t> expected;
  };
  // Length cannot decide overflow, since zeros may pad 42 past the 20 digits of UINT64_MAX. Nor
  // can a range check after the arithmetic: 2^64 and 2^65 both wrap to 0, which lies within 0 to
  // UINT64_MAX. The bound must therefore be checked before each digit is added, without max minus
  // digit wrapping when the maximum is 3 and the digit 5. Trailing blanks and a 0x prefix are
  // refused, as the whole text must be digits.
  const Case cases[] = {
      {"0", 0, 0, 0},
      {"5", 0, 3, std::nullopt},  // one digit above the maximum
      {"00000000000000000000000042", 0, 100, 42},
      {"18446744073709551615", 0, UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", 0, UINT64_MAX, std::nullopt},
      {"36893488147419103232", 0, UINT64_MAX, std::nullopt},  // 2^65 wraps to 0
      {"0", 1, 9, std::nullopt},
      {"1 ", 0, 9, std::nullopt},
      {"0x1", 0, 9, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_whole(c.text, c.min, c.max), c.expected);
  }
}

TEST(OptionTableTest, UsageAndSettingsLinesComeFromTheTable) {
  struct Waits {
    double wait = 0;
  };
  struct Shown {
    std::string out = "-";
    uint64_t rounds = 0;
    std::optional<uint64_t> pad;
    Waits waits;
    bool force = false;
  };
  const OptionTable<Shown> options = {
      {&Shown::out,
       {.name = "-o",
        .kind = ValueKind::Text,
        .value = "OUT",
        .help = "where to write",
        .required = true}},
      {&Shown::rounds,
       {.name = "--rounds",
        .kind = ValueKind::Number,
        .value = "R",
        .min = 1,
        .max = 27,
        .default_value = "8",
        .help = "cipher rounds, the fewer the weaker, which is said at some length here"}},
      {&Shown::pad,
       {.name = "--pad",
        .kind = ValueKind::Number,
        .value = "BYTES",
        .max = 1024,
        .unit = "bytes",
        .help = "padding"}},
      {{&Shown::waits, &Waits::wait},
       {.name = "--wait",
        .kind = ValueKind::Seconds,
        .value = "S",
        .default_value = "0.5",
        .help = "wait"}},
      {&Shown::force, {.name = "--force", .help = "force it"}},
  };
  EXPECT_EQ(options_help(options.shapes()),
            "  -o OUT       where to write\n"
            "  --rounds R   cipher rounds, the fewer the weaker, which is said at some length\n"
            "               here (1 to 27, default 8)\n"
            "  --pad BYTES  padding (up to 1024)\n"
            "  --wait S     wait (default 0.5)\n"
            "  --force      force it\n");
  const std::vector<std::string> words = option_words(options.shapes());
  EXPECT_EQ(words, (std::vector<std::string>{"-o OUT", "[--rounds R]", "[--pad BYTES]",
                                             "[--wait S]", "[--force]"}));
  const std::vector<std::string> many(9, "[--option VALUE]");
  EXPECT_EQ(usage_lines("tool sub", many),
            "usage: tool sub [--option VALUE] [--option VALUE] [--option VALUE]\n"
            "                [--option VALUE] [--option VALUE] [--option VALUE]\n"
            "                [--option VALUE] [--option VALUE] [--option VALUE]\n");

  // The settings: every number and seconds, defaults included, an optional
  // one only when given; words and flags have none.
  struct Case {
    std::vector<std::string_view> args;
    std::string settings;
  };
  const Case cases[] = {
      {{}, "--rounds 8\n--wait 0.5\n"},
      {{"--pad", "0", "--rounds", "27", "--wait", "2", "--force", "-o", "x"},
       "--rounds 27\n--pad 0\n--wait 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    auto read = options.parse(c.args);
    ASSERT_TRUE(std::holds_alternative<ParsedCommand<Shown>>(read));
    EXPECT_EQ(options.settings(std::get<ParsedCommand<Shown>>(read).options), c.settings);
  }
}

}  // namespace
}  // namespace kiosk
