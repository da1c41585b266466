#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>

#include "analysis/pin_sweep.h"
#include "base/pin.h"
#include "base/utf8.h"
#include "circuit_cli/commands.h"
#include "cli/memory_use.h"
#include "cli/output_file.h"

namespace kiosk {
namespace {

struct EvalOptions {};

CommandResult run_eval(const ParsedCommand<EvalOptions>& call);

const Subcommand<EvalOptions> EVAL = {
    .page = {.name = "eval",
             .summary = "evaluate PINs (or stdin's lines)",
             .operands = "FILE [PIN ...]",
             .about =
                 "Evaluates each PIN on the circuit in FILE as a kiosk attempt would, and\n"
                 "prints one line per PIN: \"PIN true\", \"PIN false\", or \"PIN fatal: MESSAGE\"\n"
                 "with the message that would stop the kiosk. Without PIN arguments the PINs\n"
                 "come from standard input, one per line; blank lines are skipped. A PIN is\n"
                 "what the kiosk takes: 16 bytes once white space is trimmed, digits with an\n"
                 "optional leading +. Evaluates 64 PINs per pass, for sweeps of millions.\n"
                 "A PIN that is refused is named by its line, or by its place among the PIN\n"
                 "arguments (\"argument 2\"). FILE must not be the stream the PINs come from.\n"
                 "Exit status: 0 when every PIN got an answer, 1 when the circuit stops every\n"
                 "attempt, a line is no PIN, FILE cannot be read or the output cannot be\n"
                 "written; 2 for a usage error.\n",
             .min_positional = 1,
             .max_positional = SIZE_MAX},
    .options = {},
    .run = run_eval,
};

// 2^20 bytes, both the size of one read from standard input and the mark at which collected
// answers are written. It is a threshold, not a cap: the answers may pass it by what one add()
// appends.
constexpr size_t OUTPUT_CHUNK = size_t{1} << 20;

class PinLines {
 public:
  // `unit` names what a PIN comes in: "line" or "argument".
  PinLines(PinSweep& sweep, std::string_view unit)
      : sweep_(sweep), unit_(unit), out_file_(command_title(EVAL.page), "-") {}

  // False once the output cannot be written: nothing more is worth doing.
  bool line(std::string_view line) {
    // Counted before the checks, so blank and refused lines count too and a refusal names the
    // line's true place, from 1.
    ++line_number_;
    if (!is_valid_utf8(line)) return refuse("is not valid UTF-8");
    const std::string_view text = trim_white_space(line);
    const PinLine checked = check_pin_line(text);
    switch (checked.kind) {
      case PinLineKind::Empty: return true;
      case PinLineKind::WrongLength: return refuse("is not 16 bytes long");
      case PinLineKind::NotANumber: return refuse("is not a number");
      case PinLineKind::Pin: break;
    }
    sweep_.add(text, checked.pin, out_);
    // Below the mark the answers only wait in memory, so a failing output may show at a later line
    // or in finish().
    return out_.size() < OUTPUT_CHUNK || flush();
  }

  // False when some line was refused or the output failed.
  bool finish() {
    // The order matters: the sweep's last answers go into out_, flush() writes them, and commit()
    // runs only if that worked.
    sweep_.finish(out_);
    const bool written = flush() && (out_file_.commit() || output_failed());
    return refused_ == 0 && written;
  }

 private:
  bool refuse(std::string_view why) {
    ++refused_;
    const bool written = flush();
    std::cerr << command_title(EVAL.page) << ": " << unit_ << " " << line_number_ << " " << why
              << ", so no PIN\n";
    return written;
  }

  bool flush() {
    const bool written = out_file_.write(out_);
    // Cleared even after a failed write, so the buffer cannot keep growing.
    out_.clear();
    return written || output_failed();
  }

  // Prints the output's failure when it first shows; false.
  bool output_failed() {
    if (!failure_printed_) print_failure(*out_file_.failure());
    failure_printed_ = true;
    return false;
  }

  PinSweep& sweep_;
  const std::string_view unit_;
  OutputFile out_file_;
  std::string out_;
  uint64_t line_number_ = 0;
  uint64_t refused_ = 0;
  bool failure_printed_ = false;
};

// Every line of standard input, the last one with or without its line
// feed, until the output fails; false when standard input cannot be read.
bool read_lines(PinLines& lines) {
  std::string buffer(OUTPUT_CHUNK, '\0');
  // The start of a line whose line feed has not been read yet. Reads of "12\n34" and then "56\n"
  // give the lines "12" and "3456".
  std::string partial;
  for (;;) {
    const size_t count = std::fread(buffer.data(), 1, buffer.size(), stdin);
    std::string_view chunk(buffer.data(), count);
    while (!chunk.empty()) {
      const size_t end = chunk.find('\n');
      if (end == std::string_view::npos) {
        partial += chunk;
        break;
      }
      if (partial.empty()) {
        // True although the run ends early: the output failed, not the reading, and PinLines has
        // reported it.
        if (!lines.line(chunk.substr(0, end))) return true;
      } else {
        partial += chunk.substr(0, end);
        if (!lines.line(partial)) return true;
        partial.clear();
      }
      chunk.remove_prefix(end + 1);
    }
    // fread falls short only at the end of the input or on an error; ferror below tells the two
    // apart.
    if (count < buffer.size()) break;
  }
  if (!partial.empty()) lines.line(partial);
  return !std::ferror(stdin);
}

// Whether `path` names the very file or pipe that standard input reads.
bool is_standard_input(const std::string& path) {
  struct stat input, file;
  // Device and inode together identify a file however its path is spelled. If either call fails
  // the answer is no, and a missing FILE is left for the loader to report.
  return ::fstat(STDIN_FILENO, &input) == 0 && ::stat(path.c_str(), &file) == 0 &&
         input.st_dev == file.st_dev && input.st_ino == file.st_ino;
}

// The PINs' lines stream out as they are evaluated, so the refusal of a
// line and a failed output are told where they happen, in order.
CommandResult run_eval(const ParsedCommand<EvalOptions>& call) {
  const std::string& path = call.positional[0];
  const bool pins_from_stdin = call.positional.size() == 1;
  if (pins_from_stdin && (path == "-" || is_standard_input(path))) {
    return usage_failure(EVAL.page, path +
                                        " is standard input, where the PINs come from; with the "
                                        "circuit on standard input, give the PINs as arguments");
  }
  std::variant<Circuit, ToolFailure> loaded = load_circuit_file(EVAL.page, path);
  if (auto* failure = std::get_if<ToolFailure>(&loaded)) return std::move(*failure);
  const Circuit* circuit = std::get_if<Circuit>(&loaded);
  BuildingScope scope("evaluating PINs on the circuit of " + std::to_string(circuit->gates.size()) +
                      " gates");
  PinSweep sweep(*circuit);
  PinLines lines(sweep, pins_from_stdin ? "line" : "argument");
  bool read_ok = true;
  if (pins_from_stdin) {
    read_ok = read_lines(lines);
    if (!read_ok) std::cerr << command_title(EVAL.page) << ": cannot read standard input\n";
  } else {
    for (size_t i = 1; i < call.positional.size(); ++i) {
      if (!lines.line(call.positional[i])) break;
    }
  }
  const bool all_answered = lines.finish() && read_ok;
  return all_answered && sweep.fault().empty() ? EXIT_SUCCEEDED : EXIT_FAILED;
}

}  // namespace

const Command& eval_command() {
  static const Command row = command_row(EVAL);
  return row;
}

}  // namespace kiosk
