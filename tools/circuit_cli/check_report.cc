#include "circuit_cli/check_report.h"

#include <optional>
#include <variant>

#include "analysis/answer_cone.h"
#include "analysis/run_verdict.h"
#include "analysis/verdict_words.h"
#include "analysis/wiring_report.h"
#include "circuit/circuit.h"
#include "circuit/circuit_pickle.h"
#include "circuit_cli/foreign_file.h"
#include "circuit_cli/session_memory.h"
#include "cli/memory_use.h"
#include "cli/number_ranges.h"
#include "eval/compiled_circuit.h"
#include "eval/replay.h"
#include "pickle/circuit_expansion.h"
#include "pickle/load_hint.h"
#include "solve/opening_pins.h"

namespace kiosk {
namespace {

// The unit of deploy/serve-kiosk --memory.
constexpr uint64_t MEGABYTE = uint64_t{1} << 20;

// "1 gate", "2 gates".
std::string count_of(uint64_t count, std::string_view noun) {
  // Only a count of exactly 1 stays singular, so 0 gives "0 gates". The plural is a bare s, so a
  // noun must be one that takes it.
  std::string text = std::to_string(count);
  text += ' ';
  text += noun;
  if (count != 1) text += 's';
  return text;
}

// The map iterates by ascending key, so the text is sorted by value: three gates listed once and
// five listed twice give "1: 3, 2: 5". An empty histogram gives "none" rather than a blank after
// the label.
std::string histogram_text(const Histogram& histogram) {
  std::string out;
  for (const auto& [value, count] : histogram) {
    if (!out.empty()) out += ", ";
    out += std::to_string(value) + ": " + std::to_string(count);
  }
  return out.empty() ? "none" : out;
}

void add_stats(const Circuit& circuit, const WiringReport& wiring, const RunVerdict& verdict,
               std::string& out) {
  const uint64_t gate_count = circuit.gates.size();
  out += "stats:\n";
  out += "  gates: " + std::to_string(gate_count) + " (" + gate_counts_text(wiring.gate_counts) +
         ")\n";
  out += "  netlist entries: " + std::to_string(wiring.netlist_entries);
  // With 3 gates, 67 entries are needed. A netlist of 70 then prints "70 (3 gates, 64 inputs, 3
  // more never read)". One of 66 prints the bare number, since it cannot be split into a full set
  // of gates and inputs. The 64 in the text is a literal and has to agree with INPUT_COUNT.
  const uint64_t needed = gate_count + INPUT_COUNT;
  if (wiring.netlist_entries >= needed) {
    out += " (" + count_of(gate_count, "gate") + ", 64 inputs";
    if (wiring.netlist_entries > needed) {
      out += ", " + std::to_string(wiring.netlist_entries - needed) + " more never read";
    }
    out += ")";
  }
  out += "\n";
  out += "  fan-in (listings of a gate: gates): " + histogram_text(wiring.fan_in) + "\n";
  out += "  fan-out (targets of a gate: gates): " + histogram_text(wiring.gate_fan_out) + "\n";
  out += "  fan-out (targets of an input: inputs): " + histogram_text(wiring.input_fan_out) + "\n";
  // The depth comes from the replay, so without one the section ends here.
  if (!verdict.replayed) return;
  // Only an Output verdict has a chain that ends at the output node. After a fault or a stall, the
  // depth covers just what was evaluated before the run ended.
  out += "  depth: " + count_of(verdict.depth, "gate") +
         (verdict.kind == RunVerdict::Kind::Output
              ? " on the longest chain from an input to the output\n"
              : " on the longest chain evaluated\n");
}

void add_wiring(const WiringReport& wiring, std::string& out) {
  if (wiring.findings.empty()) {
    out += "wiring: no findings\n";
    return;
  }
  // The heading uses finding_count and not the size of the list, because the list is shortened.
  // Twelve gates that are listed too often, with no other finding, give "12 findings" above six
  // lines: five of their own and one that sums up the other seven.
  out += "wiring: " + count_of(wiring.finding_count, "finding") + "\n";
  for (const WiringFinding& finding : wiring.findings) out += "  " + finding.text + "\n";
}

// Words the answer by how many gates may give it: one is named by its number, several are given as
// ranges, and with no numbers only the operation is told.
std::string answering_gate(const RunVerdict& verdict) {
  const std::string op(gate_op_name(verdict.output_op));
  if (verdict.output_gates.size() == 1) {
    return "gate " + std::to_string(verdict.output_gates[0]) + " (" + op + ")";
  }
  if (verdict.output_gates.empty()) return "some " + op + " gate";
  return "one " + op + " gate of " + number_ranges(verdict.output_gates);
}

void add_verdict(const RunVerdict& verdict, std::string& out) {
  switch (verdict.kind) {
    case RunVerdict::Kind::Output:
      out += "run: every attempt reaches the output node";
      // Without a replay there is no evaluation count and no answering gate to name, so the line
      // stops after the bare verdict.
      if (verdict.replayed) {
        out += after_evaluations(verdict) + "; " + answering_gate(verdict) + " answers";
      }
      out += "\n";
      return;
    case RunVerdict::Kind::Fault: out += "run: " + fault_words(verdict) + "\n"; return;
    case RunVerdict::Kind::Stall:
      // The verb follows the number of waiting gates: a single gate "holds one value and waits",
      // while several "hold one value each and wait". The stop that follows from the stall gets a
      // line of its own.
      out += "run: " + stall_words(verdict) + ": " + waiting_gates_words(verdict) +
             (verdict.waiting.size() == 1 ? " holds one value and waits"
                                          : " hold one value each and wait") +
             " for a second that never comes\n";
      out += "run: the kiosk then stops: " + verdict.message + "\n";
      return;
  }
}

// check's audit: "audit: VERDICT\n" for a search of `seconds` with the
// default cap, where "unknown" says that `solve` may take longer. Empty when
// `seconds` is 0 or every attempt stops the kiosk.
std::string audit_line(const Circuit& circuit, double seconds) {
  if (seconds <= 0) return "";
  PinSearchLimits limits;  // the cone's making spends the budget too
  limits.seconds = seconds;
  const std::variant<AnswerCone, ConeRefusal> cone = answer_cone(circuit);
  if (!std::holds_alternative<AnswerCone>(cone)) return "";
  limits.prove_every = true;
  const std::variant<PinSearch, ToolFailure> searched =
      search_opening_pins(std::get<AnswerCone>(cone), limits);
  if (auto* refusal = std::get_if<ToolFailure>(&searched)) {
    return "audit: not made: " + refusal->message + "\n";
  }
  const PinSearch& search = std::get<PinSearch>(searched);
  std::string line = "audit: " + pin_search_verdict(search);
  if (search.outcome == PinSearch::Outcome::Unknown) {
    line += " (kiosk-circuit solve can take longer)";
  }
  return line + "\n";
}

}  // namespace

std::variant<CheckResult, ToolFailure> check_circuit(std::string_view file, std::string_view bytes,
                                                     double audit_seconds) {
  CheckResult result;
  std::string& out = result.report;
  std::optional<BuildingScope> scope(std::in_place, "reading the circuit in " + std::string(file) +
                                                        " (" + byte_size_text(bytes.size()) + ")");
  bool by_machine = false;
  std::variant<Circuit, PickleError, ToolFailure> read =
      read_circuit_within_memory(bytes, &by_machine);
  if (auto* failure = std::get_if<ToolFailure>(&read)) return std::move(*failure);
  if (auto* error = std::get_if<PickleError>(&read)) {
    std::variant<std::string, ToolFailure> hint =
        check_hint(file, bytes, no_pickle_at_all(bytes, *error));
    if (std::get<std::string>(hint).empty()) hint = load_hint(file, bytes, *error);
    if (auto* failure = std::get_if<ToolFailure>(&hint)) return std::move(*failure);
    out += std::string(file) + ": the kiosk refuses it: " + deserialize_failure(*error) + "\n";
    out += std::get<std::string>(hint);
    return result;
  }
  const Circuit& circuit = std::get<Circuit>(read);
  out += std::string(file) + ": the kiosk loads it\n";
  scope.emplace("checking the circuit of " + std::to_string(circuit.gates.size()) + " gates");
  const WiringReport wiring = inspect_wiring(circuit);
  const RunVerdict verdict = predict_run(circuit);
  add_stats(circuit, wiring, verdict, out);
  auto in_megabytes = [](uint64_t bytes_needed) {
    return std::to_string((bytes_needed + MEGABYTE - 1) / MEGABYTE);
  };
  // Built in, the circuit runs as the build compiled it, unless it lies
  // beyond the replay's limits; from debug.pkl it is read at every start.
  const std::string as_debug = in_megabytes(session_memory_bytes(bytes, circuit, by_machine));
  const std::string built_in =
      fits_replay(circuit)
          ? in_megabytes(compiled_session_memory_bytes(CompiledCircuit::compile(circuit)))
          : as_debug;
  out += "memory: a session needs about " + built_in +
         " MB to start and answer its first PIN (deploy/serve-kiosk --memory " + built_in +
         " or more); with the circuit in debug.pkl, about " + as_debug + " MB\n";
  add_wiring(wiring, out);
  add_verdict(verdict, out);
  if (verdict.kind == RunVerdict::Kind::Output) out += audit_line(circuit, audit_seconds);
  result.every_attempt_answers = verdict.kind == RunVerdict::Kind::Output;
  return result;
}

}  // namespace kiosk
