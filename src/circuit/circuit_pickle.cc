/*
 * Reads a pickled circuit by one of two routes. The plain reader is tried first; if it returns
 * nothing, the pickle machine runs the bytes into a value tree, and CircuitReader maps that tree
 * onto gates and netlist. Its methods descend from circuit to gate to operation and share one
 * PickleConversion, which resolves values and holds the fault after a false return. On the machine
 * route the order is run, optional hook, conversion, then the check for trailing bytes, so an
 * earlier step's fault hides a later one.
 */
#include "circuit/circuit_pickle.h"

#include "base/utf8.h"
#include "circuit/pickle_conversion.h"
#include "circuit/pickle_machine.h"
#include "circuit/plain_circuit_reader.h"

namespace kiosk {
namespace {

// Negative, so it cannot collide with an index into the list of names, which counts from 0.
constexpr int UNKNOWN_FIELD = -1;

// Maps a value tree onto Circuit, Gate and GateOp. Each step returns false
// after the conversion has recorded its fault.
class CircuitReader {
 public:
  explicit CircuitReader(PickleMemo& memo) : conversion_(memo) {}

  bool read_circuit(const PickleValue& value, Circuit& circuit);
  // Meant for use after read_circuit has returned false; until then no fault has been recorded.
  PickleError take_error() { return conversion_.take_error(); }

 private:
  bool circuit_from_dict(const PickleValue& dict, Circuit& circuit);
  bool circuit_from_sequence(const PickleValue& sequence, Circuit& circuit);
  bool read_gate(const PickleValue& value, Gate& gate);
  bool read_operation(const PickleValue& value, GateOp& op);
  bool read_operation_name(const PickleValue& value, GateOp& op);
  bool read_gates(const PickleValue& value, std::vector<Gate>& gates);
  bool read_netlist(const PickleValue& value, Netlist& netlist);
  bool read_node_number(const PickleValue& value, uint64_t& number);
  // Which of `names` a key names (its index), or UNKNOWN_FIELD.
  bool read_field(const PickleValue& key, std::initializer_list<std::string_view> names,
                  int& field);
  // Calls `read_member(member)` for each member of a sequence in order,
  // after `reserve(count)`.
  template <typename Reserve, typename ReadMember>
  bool read_sequence(const PickleValue& value, Reserve&& reserve, ReadMember&& read_member);

  // Shared by all the methods, so a fault recorded deep in the tree is still there when the
  // outermost call returns false.
  PickleConversion conversion_;
};

template <typename Reserve, typename ReadMember>
bool CircuitReader::read_sequence(const PickleValue& value, Reserve&& reserve,
                                  ReadMember&& read_member) {
  // The kind is tested on the value that resolve hands over, not on `value` itself, which may be a
  // reference to the real one.
  return conversion_.resolve(value, [&](const PickleValue& plain) {
    if (!is_sequence(plain.kind())) return conversion_.fail_invalid_type(plain, "a sequence");
    // Stays in scope until the last member is read, so the levels of nested values open inside
    // this one.
    PickleConversion::Level level(conversion_);
    if (!level) return false;
    reserve(plain.size());
    for (const PickleValue& member : plain.items()) {
      // The first failing member ends the walk. Members already stored stay in the target, which
      // read_circuit_value discards along with the rest of the circuit.
      if (!read_member(member)) return false;
    }
    return true;
  });
}

bool CircuitReader::read_field(const PickleValue& key,
                               std::initializer_list<std::string_view> names, int& field) {
  return conversion_.resolve(key, [&](const PickleValue& plain) {
    if (plain.kind() != PickleKind::String && plain.kind() != PickleKind::Bytes) {
      return conversion_.fail_invalid_type(plain, "field identifier");
    }
    field = UNKNOWN_FIELD;
    int index = 0;
    for (std::string_view name : names) {
      // String and Bytes keys are compared by the same text, so either kind can name a field. A
      // key that matches nothing is no fault here; the caller decides what to do with it.
      if (plain.text() == name) field = index;
      ++index;
    }
    return true;
  });
}

bool CircuitReader::read_circuit(const PickleValue& value, Circuit& circuit) {
  return conversion_.resolve(value, [&](const PickleValue& plain) {
    if (plain.kind() == PickleKind::Dict) return circuit_from_dict(plain, circuit);
    if (is_sequence(plain.kind())) return circuit_from_sequence(plain, circuit);
    return conversion_.fail_invalid_type(plain, "struct Circuit");
  });
}

bool CircuitReader::circuit_from_dict(const PickleValue& dict, Circuit& circuit) {
  PickleConversion::Level level(conversion_);
  if (!level) return false;
  std::span<const PickleValue> items = dict.items();
  bool has_gates = false, has_netlist = false;
  // Keys and values alternate in the items, hence the step of 2: a dict with both fields has four
  // items, with keys at 0 and 2.
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    int field = UNKNOWN_FIELD;
    if (!read_field(items[i], {"gates", "netlist"}, field)) return false;
    const PickleValue& value = items[i + 1];
    if (field == 0) {
      // Checked before the value is read, because read_gates appends: a second list would
      // otherwise be joined onto the first.
      if (has_gates) return conversion_.fail_structure("duplicate field `gates`");
      if (!read_gates(value, circuit.gates)) return false;
      has_gates = true;
    } else if (field == 1) {
      if (has_netlist) return conversion_.fail_structure("duplicate field `netlist`");
      if (!read_netlist(value, circuit.netlist)) return false;
      has_netlist = true;
    } else if (!conversion_.walk_ignored(value)) {
      return false;
    }
  }
  // Checked after the whole dict has been walked, since the fields may come in either order. An
  // empty dict reports `gates`, as that test comes first.
  if (!has_gates) return conversion_.fail_structure("missing field `gates`");
  if (!has_netlist) return conversion_.fail_structure("missing field `netlist`");
  return true;
}

// Members after the second are not looked at.
bool CircuitReader::circuit_from_sequence(const PickleValue& sequence, Circuit& circuit) {
  PickleConversion::Level level(conversion_);
  if (!level) return false;
  std::span<const PickleValue> members = sequence.items();
  if (members.empty()) {
    return conversion_.fail_structure("invalid length 0, expected struct Circuit with 2 elements");
  }
  // Gates are read before the second member is known to exist, so a one-member sequence with a
  // faulty gate reports the gate, not the length.
  if (!read_gates(members[0], circuit.gates)) return false;
  if (members.size() < 2) {
    return conversion_.fail_structure("invalid length 1, expected struct Circuit with 2 elements");
  }
  if (!read_netlist(members[1], circuit.netlist)) return false;
  return true;
}

bool CircuitReader::read_gates(const PickleValue& value, std::vector<Gate>& gates) {
  return read_sequence(
      value, [&](size_t count) { gates.reserve(count); },
      [&](const PickleValue& member) {
        // The gate is added with its default operation and filled in place. The reference stays
        // valid because read_gate does not add to the vector.
        Gate& gate = gates.emplace_back();
        return read_gate(member, gate);
      });
}

bool CircuitReader::read_netlist(const PickleValue& value, Netlist& netlist) {
  return read_sequence(
      value, [&](size_t count) { netlist.reserve(count, 2 * count); },
      [&](const PickleValue& member) {
        // Opened before any target is read, so a node that feeds nothing still gets its entry and
        // later nodes keep their numbers: [[2], [], [3]] gives starts 0, 1, 1.
        netlist.open_entry();
        return read_sequence(
            member, [](size_t) {},
            [&](const PickleValue& number) {
              uint64_t target = 0;
              if (!read_node_number(number, target)) return false;
              netlist.add_target(target);
              return true;
            });
      });
}

bool CircuitReader::read_node_number(const PickleValue& value, uint64_t& number) {
  return conversion_.resolve(value, [&](const PickleValue& plain) {
    if (plain.kind() != PickleKind::Int && plain.kind() != PickleKind::Long) {
      return conversion_.fail_invalid_type(plain, NODE_NUMBER_WORD);
    }
    // The sign must be tested before the cast below, which would turn -1 into 2^64 - 1.
    if (plain.as_int() < 0) {
      std::string message =
          "invalid value: integer `" + std::to_string(plain.as_int()) + "`, expected ";
      message += NODE_NUMBER_WORD;
      return conversion_.fail_structure(std::move(message));
    }
    number = static_cast<uint64_t>(plain.as_int());
    return true;
  });
}

bool CircuitReader::read_gate(const PickleValue& value, Gate& gate) {
  return conversion_.resolve(value, [&](const PickleValue& plain) {
    if (plain.kind() == PickleKind::Dict) {
      PickleConversion::Level level(conversion_);
      if (!level) return false;
      std::span<const PickleValue> items = plain.items();
      bool has_op = false;
      for (size_t i = 0; i + 1 < items.size(); i += 2) {
        int field = UNKNOWN_FIELD;
        if (!read_field(items[i], {"op"}, field)) return false;
        // Only `op` is stored. Other values, such as a list under "inputs", are walked and
        // dropped, so gate.inputs stays empty, yet a fault found on that walk still fails the
        // read.
        if (field == UNKNOWN_FIELD) {
          if (!conversion_.walk_ignored(items[i + 1])) return false;
          continue;
        }
        if (has_op) return conversion_.fail_structure("duplicate field `op`");
        if (!read_operation(items[i + 1], gate.op)) return false;
        has_op = true;
      }
      if (!has_op) return conversion_.fail_structure("missing field `op`");
      return true;
    }
    if (is_sequence(plain.kind())) {
      // Tested before a level is opened, and needed before items()[0] is taken below. Members
      // after the first are not looked at.
      if (plain.size() == 0) {
        return conversion_.fail_structure("invalid length 0, expected struct Gate with 1 element");
      }
      PickleConversion::Level level(conversion_);
      if (!level) return false;
      if (!read_operation(plain.items()[0], gate.op)) return false;
      return true;
    }
    return conversion_.fail_invalid_type(plain, "struct Gate");
  });
}

// The operation is examined as it stands: a reference, global or Long here
// is refused like any other kind. Only the name goes through the general
// rules; the payload is never looked at.
bool CircuitReader::read_operation(const PickleValue& value, GateOp& op) {
  std::span<const PickleValue> items = value.items();
  switch (value.kind()) {
    case PickleKind::String: return read_operation_name(value, op);
    case PickleKind::Tuple: {
      if (items.empty()) {
        return conversion_.fail_structure("invalid length 0, expected a variant name");
      }
      PickleConversion::Level level(conversion_);
      if (!level) return false;
      // A pair is taken as name and payload, so the name comes first; any other length has its
      // name last. ("AND", x) and ("AND",) both give AND, while (x, y, "XOR") gives XOR.
      return read_operation_name(items.size() == 2 ? items[0] : items.back(), op);
    }
    case PickleKind::Dict: {
      // Two items are one key with its value, so {"NOT": x} passes. The key is the name.
      if (items.size() != 2) {
        return conversion_.fail_structure("enum variants must have one dict entry");
      }
      PickleConversion::Level level(conversion_);
      if (!level) return false;
      return read_operation_name(items[0], op);
    }
    default: return conversion_.fail_structure("enums must be represented as dicts or tuples");
  }
}

bool CircuitReader::read_operation_name(const PickleValue& value, GateOp& op) {
  return conversion_.resolve(value, [&](const PickleValue& plain) {
    if (plain.kind() != PickleKind::String && plain.kind() != PickleKind::Bytes) {
      return conversion_.fail_invalid_type(plain, "variant identifier");
    }
    std::string_view name = plain.text();
    const std::optional<GateOp> named = gate_op_named(name);
    if (!named) {
      // A name that came as Bytes need not be valid UTF-8, so it is converted lossily to keep the
      // message valid text.
      return conversion_.fail_structure("unknown variant `" + to_utf8_lossy(name) +
                                        "`, expected one of `AND`, `XOR`, `NOT`");
    }
    op = *named;
    return true;
  });
}

}  // namespace

std::variant<Circuit, PickleError> read_circuit_value(const PickleValue& value, PickleMemo& memo) {
  // Filled step by step but returned only on success, so a caller never receives a half-read
  // circuit.
  Circuit circuit;
  CircuitReader reader(memo);
  if (!reader.read_circuit(value, circuit)) return reader.take_error();
  return circuit;
}

std::string deserialize_failure(const PickleError& error) {
  return std::string(DESERIALIZE_FAILED) + ": " + error.description();
}

namespace {

std::variant<Circuit, PickleError, ConversionRefusal> read_by_machine(
    std::string_view bytes, const BeforeConversion& before) {
  // Must live until the conversion is done, since both the hook and the conversion work with the
  // memo obtained from it.
  PickleMachine machine(bytes);
  std::variant<PickleValue, PickleError> result = machine.run_to_stop();
  if (auto* error = std::get_if<PickleError>(&result)) return std::move(*error);
  // An empty hook is skipped. A refusal returns here, before any gate or netlist entry has been
  // built.
  if (before) {
    if (std::optional<ConversionRefusal> refusal =
            before(std::get<PickleValue>(result), machine.memo())) {
      return std::move(*refusal);
    }
  }
  std::variant<Circuit, PickleError> circuit =
      read_circuit_value(std::get<PickleValue>(result), machine.memo());
  if (auto* error = std::get_if<PickleError>(&circuit)) return std::move(*error);
  // Reached only once the circuit has been converted. If the machine stopped at position 100 of
  // 103 bytes, the error carries 100.
  if (machine.position() < bytes.size()) {
    return PickleError::eval(PickleErrorCode::TrailingBytes, machine.position());
  }
  return std::move(std::get<Circuit>(circuit));
}

// Without a hook, no refusal can come.
std::variant<Circuit, PickleError> without_refusal(
    std::variant<Circuit, PickleError, ConversionRefusal>&& read) {
  if (auto* error = std::get_if<PickleError>(&read)) return std::move(*error);
  // std::get throws if the variant holds a ConversionRefusal, so only results of a read made with
  // an empty hook may be passed in.
  return std::move(std::get<Circuit>(read));
}

}  // namespace

std::variant<Circuit, PickleError> read_circuit_pickle(std::string_view bytes) {
  // An empty result is not a fault: the machine then reads the same bytes from the start, and any
  // error reported comes from that run.
  if (std::optional<Circuit> plain = read_plain_circuit_pickle(bytes)) return std::move(*plain);
  return read_circuit_pickle_by_machine(bytes);
}

std::variant<Circuit, PickleError, ConversionRefusal> read_circuit_pickle(
    std::string_view bytes, const BeforeConversion& before) {
  // The hook is not called when the plain reader succeeds, as the value and memo it takes are
  // produced only on the machine route.
  if (std::optional<Circuit> plain = read_plain_circuit_pickle(bytes)) return std::move(*plain);
  return read_by_machine(bytes, before);
}

std::variant<Circuit, PickleError> read_circuit_pickle_by_machine(std::string_view bytes) {
  return without_refusal(read_by_machine(bytes, {}));
}

}  // namespace kiosk
