#include "kiosk_circuit/opening_pins.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include <cryptominisat5/cryptominisat.h>

namespace kiosk {
namespace {

using Clock = std::chrono::steady_clock;

// The PIN's bits are solver variables 0 to 63; every AND and XOR gate of the
// cone adds one variable; a NOT gate is its operand's literal negated.
constexpr unsigned PIN_BITS = 64;
constexpr unsigned RANGE_BITS = std::bit_width(LARGEST_PIN);  // 54

// The clauses of the cone, its answer asserted true.
void add_cone(CMSat::SATSolver& solver, const AnswerCone& cone) {
  std::vector<CMSat::Lit> values;  // the literal of each reference
  values.reserve(CONE_GATE_VALUE + cone.gates.size());
  for (unsigned bit = 0; bit < PIN_BITS; ++bit) values.emplace_back(bit, false);
  unsigned next_var = PIN_BITS;
  for (const ConeGate& gate : cone.gates) {
    const CMSat::Lit a = values.at(gate.first);
    const CMSat::Lit b = values.at(gate.second);
    if (gate.op == GateOp::NOT) {
      values.push_back(~a);
      continue;
    }
    const CMSat::Lit out(next_var++, false);
    solver.new_var();
    if (gate.op == GateOp::AND) {
      solver.add_clause({~out, a});
      solver.add_clause({~out, b});
      solver.add_clause({out, ~a, ~b});
    } else if (a.var() == b.var()) {  // x ^ x or x ^ ~x: a constant
      solver.add_clause({a == b ? ~out : out});
    } else {
      // out = a ^ b, written over variables: out ^ va ^ vb = sign(a) ^ sign(b).
      solver.add_xor_clause({out.var(), a.var(), b.var()}, a.sign() != b.sign());
    }
    values.push_back(out);
  }
  solver.add_clause({values.at(cone.output)});
}

// Bits 54 to 63 clear and the 54-bit value at most LARGEST_PIN. A value
// exceeds it exactly when, at some bit i where LARGEST_PIN has 0, the value
// has 1 and also has 1 at every higher bit where LARGEST_PIN has 1.
void add_pin_range(CMSat::SATSolver& solver) {
  for (unsigned bit = RANGE_BITS; bit < PIN_BITS; ++bit) {
    solver.add_clause({CMSat::Lit(bit, true)});
  }
  for (unsigned bit = 0; bit < RANGE_BITS; ++bit) {
    if (LARGEST_PIN >> bit & 1) continue;
    std::vector<CMSat::Lit> clause = {CMSat::Lit(bit, true)};
    for (unsigned higher = bit + 1; higher < RANGE_BITS; ++higher) {
      if (LARGEST_PIN >> higher & 1) clause.emplace_back(higher, true);
    }
    solver.add_clause(clause);
  }
}

// Raises the solver's interrupt flag at the deadline and, when someone
// listens to the progress, after 1 second, then 2, 4 and so on up to a
// minute apart. Each interrupted call loses some of the solver's momentum, so
// a search nobody watches runs in one call up to the deadline.
class Ticker {
 public:
  static constexpr std::chrono::seconds FIRST{1};
  static constexpr std::chrono::seconds LONGEST{64};

  Ticker(std::atomic<bool>& flag, std::optional<Clock::time_point> deadline, bool periodic)
      : thread_([this, &flag, deadline, periodic](std::stop_token stop) {
          std::unique_lock lock(mutex_);
          std::chrono::seconds period = FIRST;
          while (!stop.stop_requested()) {
            const Clock::time_point tick = !periodic ? deadline.value_or(Clock::time_point::max())
                                           : deadline ? std::min(*deadline, Clock::now() + period)
                                                      : Clock::now() + period;
            if (wake_.wait_until(lock, stop, tick, [] { return false; })) return;
            if (!stop.stop_requested()) flag.store(true);
            period = std::min(period * 2, LONGEST);
          }
        }) {}

 private:
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

uint64_t model_pin(const std::vector<CMSat::lbool>& model) {
  uint64_t pin = 0;
  for (unsigned bit = 0; bit < RANGE_BITS; ++bit) {
    if (model[bit] == CMSat::l_True) pin |= uint64_t{1} << bit;
  }
  return pin;
}

// The clause that only `pin` breaks.
std::vector<CMSat::Lit> blocking_clause(uint64_t pin) {
  std::vector<CMSat::Lit> clause;
  for (unsigned bit = 0; bit < RANGE_BITS; ++bit) clause.emplace_back(bit, (pin >> bit & 1) != 0);
  return clause;
}

}  // namespace

PinSearch search_opening_pins(const AnswerCone& cone, const PinSearchLimits& limits,
                              const PinSearchListener& listener) {
  const Clock::time_point start = Clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  std::atomic<bool> interrupt = false;
  CMSat::SATSolver solver(nullptr, &interrupt);
  solver.new_vars(PIN_BITS);
  add_cone(solver, cone);
  add_pin_range(solver);

  PinSearch search;
  PinSearchProgress& stats = search.stats;
  auto report = [&] {
    stats.conflicts = solver.get_sum_conflicts();
    stats.seconds = elapsed();
    if (listener.on_progress) listener.on_progress(stats);
  };
  std::optional<Clock::time_point> deadline;
  if (limits.seconds > 0) {
    deadline = start + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(limits.seconds));
  }
  auto out_of_time = [&] { return deadline && Clock::now() >= *deadline; };
  const Ticker ticker(interrupt, deadline, static_cast<bool>(listener.on_progress));
  while (true) {
    interrupt.store(false);
    ++stats.solver_calls;
    const CMSat::lbool answer = solver.solve();
    if (answer == CMSat::l_False) {
      search.outcome = PinSearch::EXACT;
      break;
    }
    if (answer == CMSat::l_True) {
      const uint64_t pin = model_pin(solver.get_model());
      search.pins.push_back(pin);
      stats.pins = search.pins.size();
      if (listener.on_pin) listener.on_pin(pin);
      if (search.pins.size() >= limits.max_pins) {
        search.outcome = PinSearch::AT_LEAST;
        break;
      }
      solver.add_clause(blocking_clause(pin));
    }
    if (out_of_time()) {
      search.outcome = PinSearch::UNKNOWN;
      break;
    }
    if (answer == CMSat::l_Undef) report();
  }
  report();
  return search;
}

std::string pin_search_verdict(const PinSearch& search) {
  const uint64_t count = search.pins.size();
  const std::string pins = count == 1 ? " PIN opens the kiosk" : " PINs open the kiosk";
  switch (search.outcome) {
    case PinSearch::EXACT:
      return count == 0 ? "no PIN opens the kiosk" : "exactly " + std::to_string(count) + pins;
    case PinSearch::AT_LEAST:
      return "at least " + std::to_string(count) + pins;
    case PinSearch::UNKNOWN:
      break;
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", search.stats.seconds);
  return "unknown after " + std::string(seconds) + " seconds";
}

std::string audit_line(const Circuit& circuit, double seconds) {
  if (seconds <= 0) return "";
  const std::variant<AnswerCone, ConeRefusal> cone = answer_cone(circuit);
  if (!std::holds_alternative<AnswerCone>(cone)) return "";
  PinSearchLimits limits;
  limits.seconds = seconds;
  const PinSearch search = search_opening_pins(std::get<AnswerCone>(cone), limits);
  std::string line = "audit: " + pin_search_verdict(search);
  if (search.outcome == PinSearch::UNKNOWN) line += " (kiosk-circuit solve can take longer)";
  return line + "\n";
}

}  // namespace kiosk
