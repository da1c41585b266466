#include "pickle/load_hint.h"

#include <variant>

#include "circuit/pickle_machine.h"
#include "pickle/lenient_reader.h"

namespace kiosk {
namespace {

constexpr std::string_view CIRCUIT_SHAPE =
    "{\"gates\": [{\"op\": \"AND\"}, ...], \"netlist\": [[...], ...]}\n"
    "  or the pair (gates, netlist).\n";

// "a list of 3 values", "a text": what a pickle holds when that is no
// circuit's shape; empty for a dict, and for a list or tuple of two.
std::string other_value(const PickleValue& value) {
  const std::string values = value.size() == 1 ? " value" : " values";
  switch (value.kind()) {
    case PickleKind::Dict: return "";
    case PickleKind::List:
    case PickleKind::Tuple:
      if (value.size() == 2) return "";
      return std::string(value.kind() == PickleKind::List ? "a list of " : "a tuple of ") +
             std::to_string(value.size()) + values;
    case PickleKind::Set:
    case PickleKind::FrozenSet: return "a set";
    case PickleKind::String: return "a text";
    case PickleKind::Bytes: return "bytes";
    case PickleKind::Int:
    case PickleKind::Long: return "an integer";
    case PickleKind::Float: return "a float";
    case PickleKind::Bool: return "a bool";
    case PickleKind::None: return "None";
    case PickleKind::MemoRef:
    case PickleKind::Global: return "";
  }
  return "";
}

// What the stream's value is, when it is a pickle of something else.
std::string other_pickle(std::string_view bytes) {
  PickleMachine machine(bytes);
  const std::variant<PickleValue, PickleError> value = machine.run_to_stop();
  const PickleValue* top = std::get_if<PickleValue>(&value);
  if (top != nullptr && top->kind() == PickleKind::MemoRef) {
    const MemoEntry* entry = machine.memo().find(top->memo_id());
    top = entry == nullptr ? nullptr : &entry->value;
  }
  return top == nullptr ? "" : other_value(*top);
}

// The hint of a known mistake other than memo references, or empty.
std::string hint_for(std::string_view file, std::string_view bytes, const PickleError& error) {
  if (no_pickle_at_all(bytes, error) && verilog_name(file)) {
    return verilog_hint(file);
  }
  if (no_pickle_at_all(bytes, error)) {
    return "hint: this is no pickle at all. A netlist in AIGER or BLIF becomes a circuit with\n"
           "  kiosk-circuit import " +
           std::string(file) +
           " -o circuit.pkl; Verilog goes through a netlist first\n"
           "  (examples/verilog/verilog-to-circuit does both).\n";
  }
  if (error.form() == PickleError::Form::Syntax && error.code() == PickleErrorCode::Structure) {
    if (const std::string other = other_pickle(bytes); !other.empty()) {
      return "hint: the pickle holds " + other + "; a circuit is " + std::string(CIRCUIT_SHAPE);
    }
  }
  switch (error.code()) {
    case PickleErrorCode::UnresolvedGlobal:
      return "hint: the pickle names a Python class or function (an enum member, a numpy number,\n"
             "  a named tuple...); the kiosk reads plain dicts, lists, tuples, texts and "
             "integers.\n"
             "  Write operations as the texts \"AND\", \"XOR\" and \"NOT\", node numbers as int.\n";
    case PickleErrorCode::TrailingBytes:
      return "hint: more bytes follow the pickle's end (a second dump into the same file?);\n"
             "  the kiosk takes one pickle and nothing after it.\n";
    case PickleErrorCode::Structure:
      if (error.text().starts_with("unknown variant")) {
        return "hint: operations are the upper-case texts \"AND\", \"XOR\" and \"NOT\".\n";
      }
      if (error.text().starts_with("missing field")) {
        return "hint: a circuit is " + std::string(CIRCUIT_SHAPE);
      }
      return "";
    default: return "";
  }
}

}  // namespace

bool no_pickle_at_all(std::string_view bytes, const PickleError& error) {
  return bytes.empty() || (error.form() == PickleError::Form::Eval &&
                           error.code() == PickleErrorCode::Unsupported && error.position() <= 1);
}

bool verilog_name(std::string_view file) {
  const size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string extension(file.substr(dot + 1));
  for (char& c : extension) c = static_cast<char>(c | 0x20);
  return extension == "v" || extension == "sv";
}

std::string verilog_command(std::string_view file) {
  // The script reads a file, never standard input.
  const std::string source = file == "-" ? "FILE.v" : std::string(file);
  return "examples/verilog/verilog-to-circuit " + source + " -o circuit.pkl";
}

std::string verilog_hint(std::string_view file) {
  return "hint: this is Verilog, no pickle. Yosys and kiosk-circuit import make it a circuit:\n  " +
         verilog_command(file) + "\n";
}

std::variant<std::string, ToolFailure> load_hint(std::string_view file, std::string_view bytes,
                                                 const PickleError& error) {
  // Above all: python3's default pickler writes a text or tuple that it has
  // written before as a memo reference, and an operation must not be one.
  if (error.code() != PickleErrorCode::TrailingBytes) {
    std::variant<LenientCircuit, PickleError, ToolFailure> lenient = read_circuit_leniently(bytes);
    if (auto* failure = std::get_if<ToolFailure>(&lenient)) return std::move(*failure);
    if (std::holds_alternative<LenientCircuit>(lenient)) {
      return "hint: python3 reads this circuit, but some of its values arrive as memo references:\n"
             "  python3's default pickler memoises texts and tuples it has written before, such "
             "as\n"
             "  \"AND\" and (\"AND\",), and the kiosk refuses an operation that is a memo "
             "reference.\n"
             "  Write the pickle with a pickle.Pickler whose attribute fast is True, or run\n"
             "  kiosk-circuit convert " +
             std::string(file) + " -o FIXED.pkl\n";
    }
  }
  return hint_for(file, bytes, error);
}

}  // namespace kiosk
