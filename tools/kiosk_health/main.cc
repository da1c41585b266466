// kiosk-health: the operator's health check. Plays one session against the
// kiosk server at HOST PORT with the PIN from a file, past the proof of work
// with the health secret; exits 0 only when the flag was revealed, which it
// never prints, and otherwise says what failed.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/pin.h"
#include "base/read_file.h"
#include "base/utf8.h"
#include "cli/option_table.h"
#include "cli/tool_failure.h"
#include "kiosk_health/health_check.h"

namespace kiosk {
namespace {

constexpr std::string_view TITLE = "kiosk-health";
// A failed check, as container engines read one (2 is theirs to keep).
constexpr int UNHEALTHY = EXIT_FAILED;

// The command line's options; HOST and PORT follow them.
struct HealthOptions {
  std::optional<std::string> pin;
  std::optional<std::string> secret;
  uint64_t patience = 10'000;
};

const OptionTable<HealthOptions>& table() {
  static const OptionTable<HealthOptions> rows = {
      {&HealthOptions::pin,
       {.name = "--pin",
        .kind = ValueKind::Text,
        .value = "FILE",
        .help = "the file whose first line is the PIN that opens the kiosk",
        .required = true}},
      {&HealthOptions::secret,
       {.name = "--secret",
        .kind = ValueKind::Text,
        .value = "FILE",
        .help = "the server's --health-secret file, read and sent only when the server asks "
                "for a proof of work"}},
      {&HealthOptions::patience,
       {.name = "--patience",
        .kind = ValueKind::Number,
        .value = "MS",
        .min = 1,
        .max = 600'000,
        .default_value = "10000",
        .help = "milliseconds for the whole check",
        .wording = NumberWording::Decimal}},
  };
  return rows;
}

std::string usage() {
  std::vector<std::string> words = option_words(table().shapes());
  words.push_back("HOST PORT");
  return usage_lines("kiosk-health", words) +
         "\n"
         "Plays one session against the kiosk server at HOST PORT as a player would and\n"
         "exits 0 only when the PIN revealed the flag (which it never prints); otherwise it\n"
         "says what failed (no answer, refused, a fatal stop, wrong text) and exits 1.\n" +
         options_help(table().shapes());
}

// The PIN in the file's first line, or the failure that says what is wrong
// with it.
std::variant<std::string, ToolFailure> read_pin(const std::string& path) {
  // A PIN file is a short regular file: nothing else is read whole.
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && (!S_ISREG(status.st_mode) || status.st_size > 4096)) {
    return ToolFailure{"the PIN file " + path + " must be a regular file of one line"};
  }
  std::variant<std::string, IoError> read = read_whole_file(path.c_str());
  if (const auto* error = std::get_if<IoError>(&read)) {
    return ToolFailure{"the PIN file " + path + ": " + error->description()};
  }
  const std::string& text = std::get<std::string>(read);
  const std::string_view line = trim_white_space(std::string_view(text).substr(0, text.find('\n')));
  if (check_pin_line(line).kind != PinLineKind::Pin) {
    return ToolFailure{"the PIN file " + path + " must begin with the 16-digit PIN"};
  }
  return std::string(line);
}

CommandResult run(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  auto read = table().parse(args);
  if (const auto* error = std::get_if<OptionError>(&read)) {
    return usage_line_failure(
        TITLE, error->given ? error->problem + " (" + *error->given + ")" : error->problem);
  }
  const ParsedCommand<HealthOptions>& parsed = std::get<ParsedCommand<HealthOptions>>(read);
  if (parsed.help) {
    const std::string text = usage();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return EXIT_SUCCEEDED;
  }
  const HealthOptions& options = parsed.options;
  if (!options.pin) return usage_line_failure(TITLE, "give --pin FILE");
  if (parsed.positional.size() != 2) return usage_line_failure(TITLE, "give HOST and PORT");
  const std::optional<uint64_t> port = parse_whole(parsed.positional[1], 1, 65535);
  if (!port) return usage_line_failure(TITLE, "PORT must be from 1 to 65535");
  HealthTarget target;
  target.host = parsed.positional[0];
  target.port = static_cast<uint16_t>(*port);
  target.patience = std::chrono::milliseconds(options.patience);
  std::variant<std::string, ToolFailure> pin = read_pin(*options.pin);
  if (auto* failure = std::get_if<ToolFailure>(&pin)) {
    // A file the operator mounts, not the command line: the check fails.
    failure->status = UNHEALTHY;
    return titled(std::string(TITLE) + ": unhealthy, no PIN", std::move(*failure));
  }
  target.pin = std::move(std::get<std::string>(pin));
  if (options.secret) target.secret_file = *options.secret;
  const auto start = std::chrono::steady_clock::now();
  const HealthVerdict verdict = check_health(target);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  const std::string where = target.host + " " + std::to_string(target.port);
  if (verdict.failure == HealthFailure::None) {
    std::printf("kiosk-health: %s healthy: the PIN revealed the flag in %lld ms\n", where.c_str(),
                static_cast<long long>(ms));
    return EXIT_SUCCEEDED;
  }
  const std::string unhealthy = " unhealthy, " + std::string(failure_words(verdict.failure));
  return titled(TITLE, {where + unhealthy + ": " + verdict.what, UNHEALTHY});
}

}  // namespace
}  // namespace kiosk

int main(int argc, char** argv) { return kiosk::finish(kiosk::run(argc, argv)); }
