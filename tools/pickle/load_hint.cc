#include "pickle/load_hint.h"

#include <variant>

#include "pickle/lenient_reader.h"

namespace kiosk {

std::string load_hint(std::string_view file, std::string_view bytes, const PickleError& error) {
  // Above all: python3's default pickler writes a text or tuple that it has
  // written before as a memo reference, and an operation must not be one.
  if (error.code() != PickleErrorCode::TrailingBytes &&
      std::holds_alternative<LenientCircuit>(read_circuit_leniently(bytes))) {
    return "hint: python3 reads this circuit, but some of its values arrive as memo references:\n"
           "  python3's default pickler memoises texts and tuples it has written before, such as\n"
           "  \"AND\" and (\"AND\",), and the kiosk refuses an operation that is a memo "
           "reference.\n"
           "  Write the pickle with a pickle.Pickler whose attribute fast is True, or run\n"
           "  kiosk-circuit convert " +
           std::string(file) + " -o FIXED.pkl\n";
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
        return "hint: a circuit is {\"gates\": [{\"op\": \"AND\"}, ...], \"netlist\": [[...], "
               "...]}\n"
               "  or the pair (gates, netlist).\n";
      }
      return "";
    default: return "";
  }
}

}  // namespace kiosk
