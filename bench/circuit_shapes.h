// Large well-formed circuits of the shapes the benchmarks measure: a PIN
// check padded with extra logic, a random layered circuit, and a circuit
// that keeps the work queue turning.
#pragma once

#include <cstdint>
#include <string_view>

#include "circuit/circuit.h"

namespace kiosk::bench {

enum class Shape { PADDED_PIN_CHECK, RANDOM_LAYERED, ROTATION_HEAVY };

inline constexpr Shape ALL_SHAPES[] = {Shape::PADDED_PIN_CHECK, Shape::RANDOM_LAYERED,
                                       Shape::ROTATION_HEAVY};

std::string_view shape_name(Shape shape);

// The PIN that the padded check accepts.
inline constexpr uint64_t PADDED_CHECK_PIN = 4821937605182736;

// About `gates` gates (within a hundred or so), the same for the same
// arguments on every run.
Circuit make_circuit(Shape shape, uint64_t gates);

}  // namespace kiosk::bench
