// Builds a BLIF cover (the OR of its rows, each the AND of its literals) into
// a logic network with sharing: a parity cover as XORs, others factored.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "netlist/logic_network.h"

namespace kiosk {

// `rows` holds `row_count` rows of inputs.size() values each ('0', '1' or
// '-'), row after row. Returns the literal that is true where some row
// matches. A cover that lists exactly the input values of odd (or of even)
// parity is an XOR of its inputs (or its inverse). Others are factored: the
// literal most rows share is ANDed once with what those rows leave, the rest
// built alike, so shared literals are not repeated row after row. Work and
// recursion are bounded by a fixed number of factoring levels.
uint32_t build_cover(NetworkBuilder& builder, std::span<const uint32_t> inputs,
                     std::string_view rows, size_t row_count);

}  // namespace kiosk
