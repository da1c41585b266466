// kiosk-container: the container image's entry point. Checks that the
// sessions can read flag.txt, then becomes kiosk-server serving one jailed
// kiosk session per connection under the limits given on its command line;
// its start line, the first of the container's log, says the settings and
// the isolation.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/flag_file.h"
#include "cli/option_table.h"
#include "cli/tool_failure.h"
#include "kiosk_container/flag_check.h"
#include "kiosk_session/session_limits.h"
#include "kiosk_server/source_limits.h"

namespace {

constexpr std::string_view TITLE = "kiosk-container";
constexpr const char* SERVER = "/kiosk/kiosk-server";
constexpr const char* KIOSK = "/kiosk/kiosk";
// The memory limit the image's build probed a session under.
constexpr const char* MEMORY_VARIABLE = "KIOSK_SESSION_MEMORY";

// The settings; each required one is checked once the command line is read.
struct Settings {
  std::optional<uint64_t> port;
  std::optional<uint64_t> sessions;
  std::optional<uint64_t> per_source;
  std::optional<uint64_t> timeout;
  std::optional<uint64_t> memory;
  std::optional<std::string> bind;
  bool allow_landlock = false;
  std::vector<std::string> session_options;
};

// A whole decimal number with no default: the command checks that it is given.
kiosk::Option<Settings> number(std::optional<uint64_t> Settings::*member, std::string_view name,
                               std::string_view value, uint64_t min, uint64_t max,
                               std::string help) {
  kiosk::OptionShape shape = kiosk::decimal_number(name, value, min, max, 0, std::move(help));
  shape.default_value.clear();
  shape.required = true;
  return {member, std::move(shape)};
}

// --memory's row, which also reads the limit from the environment.
const kiosk::OptionShape& memory_shape() {
  static const kiosk::OptionShape shape = [] {
    kiosk::OptionShape memory = kiosk::decimal_number(
        "--memory", "MEGABYTES", 0, kiosk::MAX_SESSION_MEMORY_MB, 0,
        "each kiosk's address-space limit, 0 for none; by default $" +
            std::string(MEMORY_VARIABLE) + ", the limit the image's build probed");
    memory.default_value.clear();
    return memory;
  }();
  return shape;
}

const kiosk::OptionTable<Settings>& table() {
  static const kiosk::OptionTable<Settings> rows = {
      number(&Settings::port, "--port", "PORT", 1, 65535, "the port to serve"),
      number(&Settings::sessions, "--sessions", "N", 1, kiosk::MAX_SESSIONS,
             "sessions at once (kiosk-server's --max-sessions)"),
      number(&Settings::per_source, "--per-source", "N", 1, kiosk::MAX_SESSIONS,
             "sessions at once from one source; more are refused with a line"),
      number(&Settings::timeout, "--timeout", "SECONDS", 1, kiosk::MAX_SESSION_SECONDS,
             "each session's wall-clock limit"),
      {&Settings::memory, memory_shape()},
      {&Settings::bind,
       {.name = "--bind",
        .kind = kiosk::ValueKind::Text,
        .value = "ADDRESS",
        .help = "the address to serve on (default: every address of both families)"}},
      {&Settings::allow_landlock,
       {.name = "--allow-landlock",
        .help = "where the runtime lets no namespaces be made, jail each session with "
                "Landlock and the filter alone instead of refusing to start"}},
  };
  return rows;
}

std::string usage() {
  std::vector<std::string> words = kiosk::option_words(table().shapes());
  words.push_back("[-- SESSION-OPTION...]");
  return kiosk::usage_lines("kiosk-container", words) +
         "\n"
         "Checks that " +
         std::string(kiosk::FLAG_FILE) +
         " in the working directory is a regular file this user can read,\n"
         "then serves on PORT of ADDRESS one kiosk session per connection under these\n"
         "limits; SESSION-OPTIONs go to kiosk-server.\n" +
         kiosk::options_help(table().shapes());
}

kiosk::ToolFailure usage_error(const std::string& problem) {
  return kiosk::usage_line_failure(TITLE, problem);
}

// The memory limit from the environment when --memory is not given, or the
// usage error.
std::optional<kiosk::ToolFailure> memory_from_environment(Settings& settings) {
  if (settings.memory) return std::nullopt;
  const char* memory = std::getenv(MEMORY_VARIABLE);
  if (memory == nullptr) {
    return usage_error("give --memory, or set " + std::string(MEMORY_VARIABLE));
  }
  const kiosk::OptionShape& shape = memory_shape();
  if (kiosk::check_option_value(shape, memory)) {
    return usage_error(std::string(MEMORY_VARIABLE) + " is not a memory limit");
  }
  settings.memory = kiosk::number_value(shape, memory);
  return std::nullopt;
}

// The settings, or the usage error; nothing with `help` set for --help.
std::optional<kiosk::ToolFailure> parse(int argc, char** argv, Settings& settings, bool& help) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  auto read = table().parse(args);
  if (const auto* error = std::get_if<kiosk::OptionError>(&read)) {
    return usage_error(kiosk::option_error_words(*error));
  }
  auto& parsed = std::get<kiosk::ParsedCommand<Settings>>(read);
  help = parsed.help;
  if (help) return std::nullopt;
  const size_t own = std::min(parsed.dashes, parsed.positional.size());
  if (own > 0) return usage_error("unknown option " + parsed.positional[0]);
  settings = std::move(parsed.options);
  settings.session_options.assign(parsed.positional.begin() + static_cast<ptrdiff_t>(own),
                                  parsed.positional.end());
  if (std::optional<kiosk::ToolFailure> failure = memory_from_environment(settings)) {
    return failure;
  }
  const std::pair<const std::optional<uint64_t>&, std::string_view> required[] = {
      {settings.port, "--port"},
      {settings.sessions, "--sessions"},
      {settings.per_source, "--per-source"},
      {settings.timeout, "--timeout"}};
  for (const auto& [value, name] : required) {
    if (!value) return usage_error("give " + std::string(name));
  }
  if (*settings.per_source > *settings.sessions) {
    return usage_error("--per-source is above --sessions");
  }
  return std::nullopt;
}

// Each session in kiosk-server's jail: namespaces of its own where the
// runtime lets the container's user make them, as that user.
std::vector<std::string> server_command(const Settings& s) {
  std::vector<std::string> words = {SERVER,
                                    "--max-sessions",
                                    std::to_string(*s.sessions),
                                    "--per-source",
                                    std::to_string(*s.per_source),
                                    "--timeout",
                                    std::to_string(*s.timeout),
                                    "--memory",
                                    std::to_string(*s.memory)};
  if (s.bind) words.insert(words.end(), {"--bind", *s.bind});
  if (s.allow_landlock) words.push_back("--allow-landlock");
  words.insert(words.end(), s.session_options.begin(), s.session_options.end());
  words.insert(words.end(), {"--", KIOSK, ".", std::to_string(*s.port)});
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  bool help = false;
  if (const std::optional<kiosk::ToolFailure> failure = parse(argc, argv, settings, help)) {
    return kiosk::print_failure(*failure);
  }
  if (help) {
    const std::string text = usage();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (std::optional<kiosk::ToolFailure> failure = kiosk::flag_problem()) {
    return kiosk::print_failure(kiosk::titled(TITLE, std::move(*failure)));
  }
  const std::vector<std::string> words = server_command(settings);
  std::vector<char*> command;
  for (const std::string& word : words) command.push_back(const_cast<char*>(word.c_str()));
  command.push_back(nullptr);
  ::execv(SERVER, command.data());
  const std::string why = std::strerror(errno);
  return kiosk::print_failure(
      kiosk::titled(TITLE, {"cannot run " + std::string(SERVER) + ": " + why}));
}
