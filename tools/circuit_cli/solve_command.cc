#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <variant>

#include "analysis/answer_cone.h"
#include "base/pin.h"
#include "circuit_cli/commands.h"
#include "cli/output_file.h"
#include "cli/tool_files.h"
#include "generators/pin_circuit.h"
#include "solve/opening_pins.h"

namespace kiosk {
namespace {

struct SolveOptions {
  uint64_t max_pins = 0;
  double time_limit = 0;  // 0 for none
  std::optional<uint64_t> expected;
  bool progress = false;
};

CommandResult run_solve(const ParsedCommand<SolveOptions>& call);

const Subcommand<SolveOptions> SOLVE = {
    .page = {.name = "solve",
             .summary = "find the PINs that open the kiosk",
             .operands = "FILE",
             .about =
                 "Finds the PINs that open the kiosk with the circuit in FILE: the function\n"
                 "that every attempt answers, over the values 0 to 9999999999999999 that a\n"
                 "line of 16 digits gives, handed to a SAT solver. Prints each PIN as its 16\n"
                 "digits, then one verdict:\n"
                 "  exactly K PINs open the kiosk   the solver proved that there are no others\n"
                 "  no PIN opens the kiosk          proved, or every attempt stops the kiosk\n"
                 "  at least N PINs open the kiosk  stopped at --max\n"
                 "  unknown after S seconds         the time limit came first\n",
             .notes =
                 "Exit status: 0 with a verdict (with --expect: when it passes), 1 when every\n"
                 "attempt stops the kiosk, the expectation fails or FILE cannot be read, 2 for\n"
                 "a usage error.\n",
             .min_positional = 1,
             .max_positional = 1},
    .options = {{&SolveOptions::max_pins,
                 {.name = "--max",
                  .kind = ValueKind::Number,
                  .value = "N",
                  .min = 1,
                  .default_value = std::to_string(PinSearchLimits().max_pins),
                  .help = "stop after N PINs"}},
                {&SolveOptions::time_limit,
                 {.name = "--time-limit",
                  .kind = ValueKind::Seconds,
                  .value = "SECONDS",
                  .help = "give up that long after the start, reading and building the clauses "
                          "included (default: no limit)"}},
                {&SolveOptions::expected,
                 {.name = "--expect",
                  .kind = ValueKind::Pin,
                  .value = "PIN",
                  .help = "pass only when PIN is the one PIN that opens the kiosk"}},
                {&SolveOptions::progress,
                 {.name = "--progress",
                  .help = "report progress on stderr even when it is no terminal"}}},
    .run = run_solve,
};

// Said on a terminal when no time limit is set: a one-way circuit may keep
// the solver busy for ever, which progress lines alone do not tell.
constexpr std::string_view UNBOUNDED_NOTE =
    ": no time limit: the solver may never finish on a one-way circuit (a hash,\n"
    "  a cipher); --time-limit SECONDS bounds the search, whose verdict is then\n"
    "  \"unknown after S seconds\" when it runs out.\n";

// Solver progress on stderr, from the first second on: rewritten in place on
// a terminal, one line per report when asked for elsewhere.
class ProgressLine {
 public:
  explicit ProgressLine(bool asked)
      : terminal_(isatty(STDERR_FILENO) == 1), shown_(asked || terminal_) {}

  bool shown() const { return shown_; }

  void show(const PinSearchProgress& progress) {
    if (progress.seconds < 1) return;
    char line[160];
    std::snprintf(line, sizeof line,
                  "solve: solver calls %llu, conflicts %llu, PINs found %llu, %.0f s elapsed",
                  static_cast<unsigned long long>(progress.solver_calls),
                  static_cast<unsigned long long>(progress.conflicts),
                  static_cast<unsigned long long>(progress.pins), progress.seconds);
    std::cerr << (terminal_ ? "\r" : "") << line << (terminal_ ? "\x1b[K" : "\n") << std::flush;
    written_ = true;
  }

  // Clears the line on a terminal, so that the verdict stands alone.
  ~ProgressLine() {
    if (terminal_ && written_) std::cerr << "\r\x1b[K" << std::flush;
  }

 private:
  bool terminal_;
  bool shown_;
  bool written_ = false;
};

bool expectation_met(const PinSearch& search, uint64_t expected) {
  return search.outcome == PinSearch::Outcome::Exact && search.pins.size() == 1 &&
         search.pins[0] == expected;
}

// The PINs are written as the solver finds them; a failure to write one is
// told when it happens and the search goes on to its verdict.
CommandResult run_solve(const ParsedCommand<SolveOptions>& call) {
  const SolveOptions& options = call.options;
  PinSearchLimits limits;
  limits.max_pins = options.max_pins;
  limits.seconds = options.time_limit;
  const std::string title = command_title(SOLVE.page);
  const std::string& path = call.positional[0];

  if (limits.seconds == 0 && isatty(STDERR_FILENO) == 1) std::cerr << title << UNBOUNDED_NOTE;
  std::variant<Circuit, ToolFailure> loaded = load_circuit_file(SOLVE.page, path);
  if (auto* failure = std::get_if<ToolFailure>(&loaded)) return std::move(*failure);
  const Circuit* circuit = std::get_if<Circuit>(&loaded);
  std::variant<AnswerCone, ConeRefusal> cone = answer_cone(*circuit);
  if (const ConeRefusal* refusal = std::get_if<ConeRefusal>(&cone)) {
    if (refusal->kiosk_message.empty()) {
      return ToolFailure{title + ": " + path + ": " + refusal->description};
    }
    if (auto failure = write_tool_output(
            title, "-", "no PIN opens the kiosk: " + refusal->description + "\n")) {
      return std::move(*failure);
    }
    return EXIT_FAILED;
  }

  bool written = true;
  PinSearch search;
  {
    ProgressLine progress(options.progress);
    PinSearchListener listener;
    listener.on_pin = [&](uint64_t pin) {
      if (auto failure = write_tool_output(title, "-", pin_digits(pin) + "\n")) {
        written = false;
        print_failure(*failure);
      }
    };
    if (progress.shown()) {
      listener.on_progress = [&](const PinSearchProgress& stats) { progress.show(stats); };
    }
    search = search_opening_pins(std::get<AnswerCone>(cone), limits, listener);
  }
  if (!search.refusal.empty()) return ToolFailure{title + ": " + path + ": " + search.refusal};
  if (auto failure = write_tool_output(title, "-", pin_search_verdict(search) + "\n")) {
    return std::move(*failure);
  }
  if (!written) return EXIT_FAILED;
  if (!options.expected) return EXIT_SUCCEEDED;
  if (expectation_met(search, *options.expected)) return EXIT_SUCCEEDED;
  return ToolFailure{title + ": expected " + pin_digits(*options.expected) +
                     " to be the one PIN that opens the kiosk"};
}

}  // namespace

const Command& solve_command() {
  static const Command row = command_row(SOLVE);
  return row;
}

}  // namespace kiosk
