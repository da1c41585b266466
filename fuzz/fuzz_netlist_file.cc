// Fuzz target: the readers of every netlist format of the table, with and
// without an output chosen. Any input ends in a network of at most 64 inputs
// or a message; a network becomes a circuit that answers as the network
// does, and reads back the same from each format.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "eval/compiled_circuit.h"
#include "finding.h"
#include "netlist/netlist_file.h"
#include "netlist/network_circuit.h"

namespace {

// The output's value with input i set to bit i of `pin`.
bool network_value(const kiosk::LogicNetwork& network, uint64_t pin) {
  std::vector<bool> value(network.node_count(), false);
  for (uint32_t i = 0; i < network.input_count; ++i) value[i + 1] = ((pin >> i) & 1) != 0;
  auto literal = [&](uint32_t l) {
    return value[kiosk::literal_node(l)] != kiosk::literal_inverted(l);
  };
  for (uint32_t node = network.first_gate_node(); node < network.node_count(); ++node) {
    const kiosk::NetworkGate& g = network.gate_of(node);
    value[node] =
        g.op == kiosk::GateOp::AND ? literal(g.a) && literal(g.b) : literal(g.a) != literal(g.b);
  }
  return literal(network.output);
}

constexpr std::array<uint64_t, 4> PINS = {0, ~uint64_t{0}, 0x5555555555555555u,
                                          0x0123456789abcdefu};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first output chosen: a file of more than 64 inputs may be read, as
  // that output's cone over the first 64.
  kiosk::OutputChoice first;
  first.wanted = "0";
  const kiosk::NetlistRead chosen = kiosk::read_netlist_file(bytes, first);
  if (const auto* network = std::get_if<kiosk::LogicNetwork>(&chosen)) {
    if (network->input_count > 64) fail("accepted more than 64 inputs for an output chosen");
  } else if (std::get<kiosk::ToolFailure>(chosen).message.empty()) {
    fail("refused without a message");
  }
  const kiosk::NetlistRead read = kiosk::read_netlist_file(bytes);
  const auto* network = std::get_if<kiosk::LogicNetwork>(&read);
  if (network == nullptr) {
    if (std::get<kiosk::ToolFailure>(read).message.empty()) fail("refused without a message");
    return 0;
  }
  if (network->input_count > 64) fail("accepted more than 64 inputs");
  const kiosk::NetworkCircuit built = kiosk::circuit_from_network(*network);
  kiosk::CompiledCircuit compiled = kiosk::CompiledCircuit::compile(built.circuit);
  if (!compiled.fault().empty()) fail("the imported circuit stops the kiosk");
  for (uint64_t pin : PINS) {
    if (compiled.evaluate(pin).value != network_value(*network, pin))
      fail("the circuit answers otherwise");
  }
  for (const kiosk::NetlistFormat& format : kiosk::netlist_formats()) {
    const kiosk::NetlistRead again =
        kiosk::read_netlist_file(kiosk::write_netlist_file(*network, format));
    const auto* back = std::get_if<kiosk::LogicNetwork>(&again);
    if (back == nullptr) fail("refused its own written file");
    for (uint64_t pin : PINS) {
      if (network_value(*back, pin) != network_value(*network, pin)) fail("read back otherwise");
    }
  }
  return 0;
}
