#include "main/dialogue.h"

#include <string>
#include <string_view>
#include <variant>

#include "base/fatal.h"
#include "base/flag_file.h"
#include "base/pin.h"
#include "base/read_file.h"
#include "base/utf8.h"
#include "eval/attempt_evaluator.h"
#include "eval/eval_outcome.h"
#include "main/stdin_reader.h"
#include "main/stdout_writer.h"

namespace kiosk {
namespace {

constexpr std::string_view PROMPT =
    "Thanks for using the Tobb stop! Please enter your 16-digit PIN: \n";
constexpr std::string_view GOODBYE = "Okay nvm bye!\n";
constexpr std::string_view WRONG_LENGTH = "We need 16 digits (for security)\n";
constexpr std::string_view NOT_A_NUMBER = "That doesn't look like a PIN number :(\n";
constexpr std::string_view WRONG_PIN = "Wrong PIN, sorry\n";
constexpr std::string_view LAST_WRONG_PIN = "Too many wrong PIN attempts. Bye!\n";

// The raw line lives only as long as it takes to judge it.
PinLine read_pin_line() {
  std::string line;
  if (std::optional<IoError> error = stdin_reader().read_line(line)) {
    fatal_stop("Couldn't read from stdin?\?!?: " + error->description());
  }
  return check_pin_line(line);
}

void reveal_flag() {
  std::variant<std::string, IoError> read = read_whole_file(FLAG_FILE);
  if (auto* error = std::get_if<IoError>(&read)) {
    fatal_stop("Oh noes! Couldn't read the flag!: " + error->description());
  }
  const std::string& flag = std::get<std::string>(read);
  if (!is_valid_utf8(flag)) {
    fatal_stop("Oh noes! Couldn't read the flag!: " + IoError::invalid_utf8().description());
  }
  // Two writes: a failure held back from the text is retried by the newline.
  print(shown_flag(flag));
  print(FLAG_END);
}

}  // namespace

void run_pin_dialogue(const Circuit& master) {
  // Answers every attempt as an evaluation of a fresh copy of the master
  // would, without copying: the circuit is compiled once, at the first PIN.
  AttemptEvaluator evaluator(master);
  run_pin_dialogue(evaluator);
}

void run_pin_dialogue(AttemptEvaluator& evaluator) {
  for (unsigned attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
    print(PROMPT);
    PinLine line = read_pin_line();
    switch (line.kind) {
      case PinLineKind::Empty: print(GOODBYE); return;
      case PinLineKind::WrongLength: print(WRONG_LENGTH); break;
      case PinLineKind::NotANumber: print(NOT_A_NUMBER); break;
      case PinLineKind::Pin: {
        const EvalOutcome outcome = evaluator.evaluate(line.pin);
        if (!outcome.answered()) fatal_stop(outcome.fault);
        if (outcome.value) {
          reveal_flag();
          return;
        }
        print(attempt + 1 < MAX_ATTEMPTS ? WRONG_PIN : LAST_WRONG_PIN);
        break;
      }
    }
  }
}

}  // namespace kiosk
