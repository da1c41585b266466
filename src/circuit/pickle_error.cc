/*
 * Builds the errors of pickle reading and spells them out as text. An error of the Eval form shows
 * its position, one of the Syntax form has none and stores 0. The named constructors put their
 * details into the shared fields number_, text_ and found_, and code_description reads them back
 * according to the code, so a constructor and its case there must change together.
 */
#include "circuit/pickle_error.h"

#include "base/quote.h"

namespace kiosk {
namespace {

// The switch has no default, so a compiler can warn when a new code lacks its word.
const char* code_word(PickleErrorCode code) {
  switch (code) {
    case PickleErrorCode::Unsupported: return "Unsupported";
    case PickleErrorCode::EOFWhileParsing: return "EOFWhileParsing";
    case PickleErrorCode::StackUnderflow: return "StackUnderflow";
    case PickleErrorCode::NegativeLength: return "NegativeLength";
    case PickleErrorCode::StringNotUTF8: return "StringNotUTF8";
    case PickleErrorCode::InvalidStackTop: return "InvalidStackTop";
    case PickleErrorCode::MissingMemo: return "MissingMemo";
    case PickleErrorCode::InvalidLiteral: return "InvalidLiteral";
    case PickleErrorCode::InvalidValue: return "InvalidValue";
    case PickleErrorCode::TrailingBytes: return "TrailingBytes";
    case PickleErrorCode::Recursive: return "Recursive";
    case PickleErrorCode::UnresolvedGlobal: return "UnresolvedGlobal";
    case PickleErrorCode::Structure: return "Structure";
    case PickleErrorCode::NestingTooDeep: return "NestingTooDeep";
  }
  return "Unknown";
}

}  // namespace

// Fits codes without details only: it leaves number_ and text_ unfilled, which the description of
// a code such as MissingMemo would read.
PickleError PickleError::eval(PickleErrorCode code, uint64_t position) {
  return PickleError(Form::Eval, code, position);
}

PickleError PickleError::syntax(PickleErrorCode code) { return PickleError(Form::Syntax, code, 0); }

PickleError PickleError::unsupported(uint8_t opcode, uint64_t position) {
  PickleError error(Form::Eval, PickleErrorCode::Unsupported, position);
  // The same field holds the memo id in missing_memo; code_ tells which of the two it is.
  error.number_ = opcode;
  return error;
}

PickleError PickleError::missing_memo(uint32_t id, uint64_t position) {
  PickleError error(Form::Eval, PickleErrorCode::MissingMemo, position);
  error.number_ = id;
  return error;
}

PickleError PickleError::invalid_literal(std::string bytes, uint64_t position) {
  PickleError error(Form::Eval, PickleErrorCode::InvalidLiteral, position);
  error.text_ = std::move(bytes);
  return error;
}

PickleError PickleError::invalid_stack_top(std::string expected, std::string found,
                                           uint64_t position) {
  PickleError error(Form::Eval, PickleErrorCode::InvalidStackTop, position);
  error.text_ = std::move(expected);
  error.found_ = std::move(found);
  return error;
}

PickleError PickleError::invalid_value(std::string message, uint64_t position) {
  PickleError error(Form::Eval, PickleErrorCode::InvalidValue, position);
  error.text_ = std::move(message);
  return error;
}

// Shares its code with invalid_value but shows no position: Syntax(InvalidValue("integer too
// large")).
PickleError PickleError::syntax_invalid_value(std::string message) {
  PickleError error(Form::Syntax, PickleErrorCode::InvalidValue, 0);
  error.text_ = std::move(message);
  return error;
}

PickleError PickleError::structure(std::string message) {
  PickleError error(Form::Syntax, PickleErrorCode::Structure, 0);
  error.text_ = std::move(message);
  return error;
}

std::string PickleError::code_description() const {
  std::string out = code_word(code_);
  switch (code_) {
    case PickleErrorCode::Unsupported:
      out += '(' + quote_char(static_cast<char32_t>(number_)) + ')';
      break;
    case PickleErrorCode::MissingMemo: out += '(' + std::to_string(number_) + ')'; break;
    case PickleErrorCode::InvalidLiteral: {
      out += "([";
      for (size_t i = 0; i < text_.size(); ++i) {
        if (i > 0) out += ", ";
        // The bytes 0x31 and 0xff are shown as [49, 255]; without the cast, the second would come
        // out as -1 where char is signed.
        out += std::to_string(static_cast<unsigned char>(text_[i]));
      }
      out += "])";
      break;
    }
    case PickleErrorCode::InvalidStackTop:
      out += '(' + quote_text(text_) + ", " + quote_text(found_) + ')';
      break;
    case PickleErrorCode::InvalidValue:
    case PickleErrorCode::Structure: out += '(' + quote_text(text_) + ')'; break;
    // The other codes carry no details, so the bare word is their whole description.
    default: break;
  }
  return out;
}

std::string PickleError::description() const {
  if (form_ == Form::Syntax) return "Syntax(" + code_description() + ")";
  // A missing memo id 5 at position 12 reads Eval(MissingMemo(5), 12).
  return "Eval(" + code_description() + ", " + std::to_string(position_) + ")";
}

}  // namespace kiosk
