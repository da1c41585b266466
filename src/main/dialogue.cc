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
#include "main/dialogue_words.h"
#include "main/stdin_reader.h"
#include "main/stdout_writer.h"

namespace kiosk {
namespace {

// The dialogue's words, byte for byte, are main/dialogue_words.h's: the
// prompt (PROMPT), the goodbye on an empty line (GOODBYE), the answers to a
// line of the wrong length (WRONG_LENGTH), to a line that is not a number
// (NOT_A_NUMBER) and to a wrong PIN (WRONG_PIN, or LAST_WRONG_PIN after the
// last attempt), which the operator's health check reads the dialogue by
// too.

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
