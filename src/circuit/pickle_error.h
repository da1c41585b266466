// The error of a circuit reading: a fault found while executing pickle
// opcodes (Eval, with a position) or while converting values (Syntax).
#pragma once

#include <cstdint>
#include <string>

namespace kiosk {

enum class PickleErrorCode : uint8_t {
  Unsupported,
  EOFWhileParsing,
  StackUnderflow,
  NegativeLength,
  StringNotUTF8,
  InvalidStackTop,
  MissingMemo,
  InvalidLiteral,
  InvalidValue,
  TrailingBytes,
  Recursive,
  UnresolvedGlobal,
  Structure,
  // A value tree nested deeper than MAX_PICKLE_DEPTH, while building it
  // (Eval) or while converting it (Syntax).
  NestingTooDeep,
};

class PickleError {
 public:
  enum class Form : uint8_t { Eval, Syntax };

  // A code without payload.
  static PickleError eval(PickleErrorCode code, uint64_t position);
  static PickleError syntax(PickleErrorCode code);

  static PickleError unsupported(uint8_t opcode, uint64_t position);
  static PickleError missing_memo(uint32_t id, uint64_t position);
  static PickleError invalid_literal(std::string bytes, uint64_t position);
  static PickleError invalid_stack_top(std::string expected, std::string found, uint64_t position);
  static PickleError invalid_value(std::string message, uint64_t position);
  static PickleError syntax_invalid_value(std::string message);
  static PickleError structure(std::string message);

  Form form() const { return form_; }
  PickleErrorCode code() const { return code_; }
  uint64_t position() const { return position_; }
  // The message of InvalidValue and Structure, the bytes of InvalidLiteral,
  // the expected word of InvalidStackTop.
  const std::string& text() const { return text_; }

  // E.g. `Eval(Unsupported('A'), 1)`, `Syntax(Structure("missing field `gates`"))`.
  std::string description() const;

  bool operator==(const PickleError&) const = default;

 private:
  PickleError(Form form, PickleErrorCode code, uint64_t position)
      : form_(form), code_(code), position_(position) {}

  std::string code_description() const;

  Form form_;
  PickleErrorCode code_;
  uint64_t position_ = 0;
  uint32_t number_ = 0;  // the opcode byte or the memo id
  std::string text_;
  std::string found_;  // InvalidStackTop's rendering of the value found
};

}  // namespace kiosk
