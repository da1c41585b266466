/*
 * Reads a circuit's netlist without evaluating it and collects statistics and wiring findings in
 * one report. run() first counts how often each gate is listed, because the fan-in and
 * single-listing checks rely on those counts, and then makes its checks in a fixed order, which is
 * also the order of the findings. Checks that can fire many times share one counter and one node
 * list, so each of them must close with end_repeated() before the next begins.
 */
#include "analysis/wiring_report.h"

#include <algorithm>
#include <string_view>

#include "cli/number_ranges.h"

namespace kiosk {
namespace {

size_t values_needed(GateOp op) { return op == GateOp::NOT ? 1 : 2; }

class WiringInspector {
 public:
  // Nodes are numbered gates first, then inputs, then the output: with 10 gates, input 0 is node
  // 10 and the output is node 10 + INPUT_COUNT. read_entries_ stops before the output node, and
  // earlier if the netlist is short, so that loops bounded by it stay inside the netlist.
  explicit WiringInspector(const Circuit& circuit)
      : circuit_(circuit),
        gate_count_(circuit.gates.size()),
        output_node_(gate_count_ + INPUT_COUNT),
        read_entries_(std::min<uint64_t>(circuit.netlist.size(), output_node_)) {}

  WiringReport run() {
    report_.netlist_entries = circuit_.netlist.size();
    for (const Gate& gate : circuit_.gates) ++report_.gate_counts[static_cast<int>(gate.op)];
    count_listings();
    check_length();
    check_input_targets();
    check_gate_targets();
    check_fan_in();
    check_output_listed();
    check_reached();
    check_single_listings();
    // A member is not moved from implicitly, hence the std::move. It leaves report_ spent, so an
    // inspector serves for one run().
    return std::move(report_);
  }

 private:
  std::string gate_name(uint64_t g) const {
    return "gate " + std::to_string(g) + " (" + std::string(gate_op_name(circuit_.gates[g].op)) +
           ")";
  }

  // What a node number that is no gate stands for.
  std::string other_node(uint64_t t) const {
    std::string name = "node " + std::to_string(t);
    if (t == output_node_) return name + ", the output node";
    if (t > output_node_) return name + ", which is no node";
    return name + ", input " + std::to_string(t - gate_count_);
  }

  void add(WiringFinding::Kind kind, std::string text) {
    ++report_.finding_count;
    report_.findings.push_back({kind, std::move(text)});
  }

  // A finding of a kind that may repeat once per listing: the first few are
  // written out by `text()`, the rest only counted with the node they concern.
  template <typename Text>
  void add_repeated(WiringFinding::Kind kind, uint64_t node, Text&& text) {
    // Counted even when it is not written out, so finding_count can exceed the number of entries
    // in findings.
    ++report_.finding_count;
    // text() is called only for findings that are shown, which spares building a string for each
    // of what may be very many listings.
    if (++repeated_ <= SHOWN_FINDINGS) {
      report_.findings.push_back({kind, text()});
    } else if (more_nodes_.empty() || more_nodes_.back() != node) {
      more_nodes_.push_back(node);
    }
  }

  // Sums up the findings of `kind` past the first few; `node` names what
  // the node numbers of add_repeated() are, e.g. "gate".
  void end_repeated(WiringFinding::Kind kind, std::string_view node) {
    if (repeated_ > SHOWN_FINDINGS) {
      // add_repeated() skips a node only when it equals the last one stored, and unique() drops
      // only neighbours, so the sort comes first: 9, 2, 3, 2 becomes 2, 3, 9.
      std::sort(more_nodes_.begin(), more_nodes_.end());
      more_nodes_.erase(std::unique(more_nodes_.begin(), more_nodes_.end()), more_nodes_.end());
      // Pushed directly, not through add(): the findings it sums up are already in finding_count.
      report_.findings.push_back({kind, "... and " + std::to_string(repeated_ - SHOWN_FINDINGS) +
                                            " more of this kind, from " + std::string(node) +
                                            (more_nodes_.size() == 1 ? " " : "s ") +
                                            number_ranges(more_nodes_)});
    }
    // Reset even when there was nothing to sum up; otherwise the next kind would start with part
    // of its allowance used.
    repeated_ = 0;
    more_nodes_.clear();
  }

  // A node's entry; empty when the netlist is too short to hold it.
  std::span<const uint64_t> entry(uint64_t node) const {
    return node < read_entries_ ? circuit_.netlist[node] : std::span<const uint64_t>();
  }

  void count_listings() {
    listings_.assign(gate_count_, 0);
    self_listings_.assign(gate_count_, 0);
    for (uint64_t node = 0; node < read_entries_; ++node) {
      // The fan-out tables are keyed by list length: a gate with 3 targets adds one to
      // gate_fan_out[3]. Targets that are no gates count here, but not in listings_.
      const std::span<const uint64_t> targets = circuit_.netlist[node];
      (node < gate_count_ ? report_.gate_fan_out : report_.input_fan_out)[targets.size()]++;
      for (uint64_t t : targets) {
        if (t >= gate_count_) continue;
        ++listings_[t];
        // Only a gate can match, since t is below gate_count_ here and input nodes are not.
        if (t == node) ++self_listings_[t];
      }
    }
    // Gates past the end of a short netlist have no entry and list nothing.
    if (read_entries_ < gate_count_) report_.gate_fan_out[0] += gate_count_ - read_entries_;
    // Keyed by the number of listings, so gates that nobody lists are counted under 0.
    for (uint64_t count : listings_) ++report_.fan_in[count];
  }

  void check_length() {
    const uint64_t needed = output_node_;
    if (circuit_.netlist.size() >= needed) return;
    add(WiringFinding::Kind::SHORT_NETLIST,
        "the netlist has " + std::to_string(circuit_.netlist.size()) +
            " entries; the kiosk reads " + std::to_string(needed) +
            ", one per gate and one per input");
  }

  void check_input_targets() {
    for (uint64_t i = 0; i < INPUT_COUNT; ++i) {
      const uint64_t node = gate_count_ + i;
      for (uint64_t t : entry(node)) {
        // The output node is a finding here too, unlike in check_gate_targets(): an input may not
        // feed it directly.
        if (t < gate_count_) continue;
        add_repeated(WiringFinding::Kind::INPUT_TARGET, i, [&] {
          return "input " + std::to_string(i) + " (node " + std::to_string(node) + ") lists " +
                 other_node(t) + "; an input feeds gates only";
        });
      }
    }
    end_repeated(WiringFinding::Kind::INPUT_TARGET, "input");
  }

  void check_gate_targets() {
    for (uint64_t g = 0; g < std::min(gate_count_, read_entries_); ++g) {
      bool after_output = false;
      for (uint64_t t : circuit_.netlist[g]) {
        // Set before the test below and kept for the rest of the list, so only targets behind the
        // output node get the extra remark.
        if (t == output_node_) after_output = true;
        if (t < gate_count_ || t == output_node_) continue;
        add_repeated(WiringFinding::Kind::GATE_TARGET, g, [&] {
          std::string text = gate_name(g) + " lists " + other_node(t) +
                             "; a gate feeds gates and the output node only";
          if (after_output) text += " (it follows the output node, so no attempt looks at it)";
          return text;
        });
      }
    }
    end_repeated(WiringFinding::Kind::GATE_TARGET, "gate");
  }

  void check_fan_in() {
    for (uint64_t g = 0; g < gate_count_; ++g) {
      const size_t needed = values_needed(circuit_.gates[g].op);
      // Listings are counted, not distinct sources: an AND gate that one node lists three times is
      // reported as well. Too few listings are left to check_reached() and
      // check_single_listings().
      if (listings_[g] <= needed) continue;
      add_repeated(WiringFinding::Kind::TOO_MANY_LISTINGS, g, [&] {
        std::string text = gate_name(g) + " is listed " + std::to_string(listings_[g]) + " times";
        if (self_listings_[g] > 0) {
          text += " (" + std::to_string(self_listings_[g]) + " by itself)";
        }
        return text + "; it takes " + (needed == 1 ? "one value" : "two values");
      });
    }
    end_repeated(WiringFinding::Kind::TOO_MANY_LISTINGS, "gate");
  }

  void check_output_listed() {
    for (uint64_t g = 0; g < std::min(gate_count_, read_entries_); ++g) {
      const std::span<const uint64_t> targets = circuit_.netlist[g];
      // One gate that lists the output node is enough, wherever it stands in the list and whether
      // or not the gate is ever evaluated.
      if (std::find(targets.begin(), targets.end(), output_node_) != targets.end()) return;
    }
    add(WiringFinding::Kind::NO_OUTPUT,
        "no gate lists the output node (node " + std::to_string(output_node_) + ")");
  }

  // Breadth first from the inputs, along the gate targets only.
  void check_reached() {
    std::vector<bool> reached(gate_count_, false);
    std::vector<uint64_t> frontier;
    auto visit = [&](std::span<const uint64_t> targets) {
      for (uint64_t t : targets) {
        // Marked when pushed, so a gate enters the frontier at most once and loops in the wiring
        // end. One listing by a reached node suffices, even for a gate that needs two values, so
        // "reached" is weaker than "evaluated".
        if (t < gate_count_ && !reached[t]) {
          reached[t] = true;
          frontier.push_back(t);
        }
      }
    };
    for (uint64_t i = 0; i < INPUT_COUNT; ++i) visit(entry(gate_count_ + i));
    while (!frontier.empty()) {
      // Taken from the back; the order of visits does not change which gates are reached.
      const uint64_t g = frontier.back();
      frontier.pop_back();
      visit(entry(g));
    }
    std::vector<uint64_t> unreached;
    for (uint64_t g = 0; g < gate_count_; ++g) {
      if (!reached[g]) unreached.push_back(g);
    }
    if (unreached.empty()) return;
    add(WiringFinding::Kind::NEVER_REACHED,
        (unreached.size() == 1 ? "gate " : "gates ") + number_ranges(unreached) +
            (unreached.size() == 1 ? " is" : " (" + std::to_string(unreached.size()) + ") are") +
            " never reached from an input");
  }

  void check_single_listings() {
    for (uint64_t g = 0; g < gate_count_; ++g) {
      // A NOT gate is content with one listing. A gate with none is reported by check_reached(),
      // as nothing can lead to it.
      if (circuit_.gates[g].op == GateOp::NOT || listings_[g] != 1) continue;
      add_repeated(WiringFinding::Kind::ONE_LISTING, g, [&] {
        return gate_name(g) + " is listed once; it can receive only one of the two values it needs";
      });
    }
    end_repeated(WiringFinding::Kind::ONE_LISTING, "gate");
  }

  const Circuit& circuit_;
  const uint64_t gate_count_;
  const uint64_t output_node_;
  const uint64_t read_entries_;  // the entries an evaluation can read
  std::vector<uint64_t> listings_;
  std::vector<uint64_t> self_listings_;
  uint64_t repeated_ = 0;             // findings of the kind being checked
  std::vector<uint64_t> more_nodes_;  // the nodes of those past the first few
  WiringReport report_;
};

}  // namespace

WiringReport inspect_wiring(const Circuit& circuit) { return WiringInspector(circuit).run(); }

}  // namespace kiosk
