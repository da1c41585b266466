// kiosk-container: the container image's entry point. Checks that the
// sessions can read flag.txt, then becomes tcpsvd serving one kiosk session
// per connection under the limits given on its command line.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiosk_container/flag_check.h"
#include "kiosk_session/session_limits.h"
#include "kiosk_session/source_slots.h"

namespace {

constexpr const char* TCPSVD = "/usr/bin/tcpsvd";
constexpr const char* SESSION = "/kiosk/kiosk-session";
constexpr const char* KIOSK = "/kiosk/kiosk";
// The memory limit the image's build probed a session under.
constexpr const char* MEMORY_VARIABLE = "KIOSK_SESSION_MEMORY";

constexpr std::string_view USAGE =
    "usage: kiosk-container --port PORT --sessions N --per-source N --timeout SECONDS\n"
    "                       [--memory MEGABYTES] [--bind ADDRESS] [-- SESSION-OPTION...]\n"
    "\n"
    "Checks that flag.txt in the working directory is a regular file this user can read,\n"
    "then serves on PORT of ADDRESS (default: every address) one kiosk session per\n"
    "connection: at most N at once, and N from one address (more are refused with a line).\n"
    "--memory defaults to $KIOSK_SESSION_MEMORY, the limit the image's build probed;\n"
    "SESSION-OPTIONs go to kiosk-session.\n";

enum Setting { PORT, SESSIONS, PER_SOURCE, TIMEOUT, MEMORY, SETTINGS };

struct Option {
  std::string_view name;
  uint64_t min;
  uint64_t max;
};

// Indexed by Setting.
constexpr Option OPTIONS[SETTINGS] = {
    {"--port", 1, 65535},
    {"--sessions", 1, kiosk::MAX_SESSIONS},
    {"--per-source", 1, kiosk::MAX_SESSIONS},
    {"--timeout", 1, kiosk::MAX_SESSION_SECONDS},
    {"--memory", 0, kiosk::MAX_SESSION_MEMORY_MB},
};

struct Settings {
  std::optional<uint64_t> value[SETTINGS];
  std::string bind = "0";
  std::vector<std::string> session_options;
};

// The settings, or the usage error's line.
std::string parse(int argc, char** argv, Settings& settings) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      settings.session_options.assign(argv + i + 1, argv + argc);
      break;
    }
    if (i + 1 == argc) return "unknown option or missing value: " + std::string(arg);
    const std::string_view text = argv[++i];
    if (arg == "--bind") {
      settings.bind = text;
      continue;
    }
    int k = 0;
    while (k < SETTINGS && OPTIONS[k].name != arg) ++k;
    if (k == SETTINGS) return "unknown option " + std::string(arg);
    settings.value[k] = kiosk::parse_decimal(text, OPTIONS[k].min, OPTIONS[k].max);
    if (!settings.value[k]) {
      return std::string(arg) + " takes a whole decimal number from " +
             std::to_string(OPTIONS[k].min) + " to " + std::to_string(OPTIONS[k].max) + ", not '" +
             std::string(text) + "'";
    }
  }
  if (!settings.value[MEMORY]) {
    const char* memory = std::getenv(MEMORY_VARIABLE);
    if (memory != nullptr) {
      settings.value[MEMORY] =
          kiosk::parse_decimal(memory, OPTIONS[MEMORY].min, OPTIONS[MEMORY].max);
      if (!settings.value[MEMORY]) return std::string(MEMORY_VARIABLE) + " is not a memory limit";
    }
  }
  if (!settings.value[MEMORY]) return "give --memory, or set " + std::string(MEMORY_VARIABLE);
  for (int k = 0; k < SETTINGS; ++k) {
    if (!settings.value[k]) return "give " + std::string(OPTIONS[k].name);
  }
  if (*settings.value[PER_SOURCE] > *settings.value[SESSIONS])
    return "--per-source is above --sessions";
  return "";
}

// tcpsvd's refusal: the players' line, its line break as the two characters \n.
std::string tcpsvd_refusal() {
  std::string line(kiosk::REFUSAL.substr(0, kiosk::REFUSAL.size() - 1));
  return line + "\\n";
}

// The container is the session's sandbox: kiosk-session nests none in it.
std::vector<std::string> server_command(const Settings& s) {
  std::vector<std::string> words = {
      TCPSVD,
      "-E",
      "-l",
      "kiosk",
      "-c",
      std::to_string(*s.value[SESSIONS]),
      "-C",
      std::to_string(*s.value[PER_SOURCE]) + ":" + tcpsvd_refusal(),
      s.bind,
      std::to_string(*s.value[PORT]),
      SESSION,
      "--no-sandbox",
      "--timeout",
      std::to_string(*s.value[TIMEOUT]),
      "--memory",
      std::to_string(*s.value[MEMORY])};
  words.insert(words.end(), s.session_options.begin(), s.session_options.end());
  words.insert(words.end(), {"--", KIOSK});
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fwrite(USAGE.data(), 1, USAGE.size(), stdout);
    return 0;
  }
  Settings settings;
  const std::string usage_problem = parse(argc, argv, settings);
  if (!usage_problem.empty()) {
    std::fprintf(stderr, "kiosk-container: %s (kiosk-container --help tells more)\n",
                 usage_problem.c_str());
    return 2;
  }
  const std::string flag = kiosk::flag_problem();
  if (!flag.empty()) {
    std::fprintf(stderr, "kiosk-container: %s\n", flag.c_str());
    return 1;
  }
  const std::vector<std::string> words = server_command(settings);
  std::vector<char*> command;
  for (const std::string& word : words) command.push_back(const_cast<char*>(word.c_str()));
  command.push_back(nullptr);
  ::execv(TCPSVD, command.data());
  std::fprintf(stderr, "kiosk-container: cannot run %s: %s\n", TCPSVD, std::strerror(errno));
  return 1;
}
