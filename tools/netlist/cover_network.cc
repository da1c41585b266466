#include "netlist/cover_network.h"

#include <algorithm>
#include <bit>
#include <unordered_set>
#include <vector>

namespace kiosk {
namespace {

// Beyond this many nested factorings a cover's remaining rows are built flat.
constexpr int MAX_FACTOR_LEVELS = 64;
// The widest cover checked for parity: 2^(width - 1) rows of full minterms.
constexpr size_t MAX_PARITY_WIDTH = 24;

// A row as the literals it ANDs: 2 * column, plus 1 where the column is 0.
using Cube = std::vector<uint32_t>;

// Joins literals pairwise, level by level, so that depth grows with the
// logarithm of their number.
template <typename Join>
uint32_t join_all(std::vector<uint32_t>& terms, uint32_t empty, Join join) {
  if (terms.empty()) return empty;
  while (terms.size() > 1) {
    size_t kept = 0;
    for (size_t k = 0; k + 1 < terms.size(); k += 2) terms[kept++] = join(terms[k], terms[k + 1]);
    if (terms.size() % 2 == 1) terms[kept++] = terms.back();
    terms.resize(kept);
  }
  return terms[0];
}

// Whether the rows are the 2^(width - 1) distinct full rows of one parity;
// `odd` tells which.
bool parity_cover(std::string_view rows, size_t width, size_t row_count, bool& odd) {
  if (width < 2 || width > MAX_PARITY_WIDTH || row_count != size_t{1} << (width - 1)) return false;
  std::unordered_set<uint32_t> seen;
  seen.reserve(row_count);
  for (size_t r = 0; r < row_count; ++r) {
    uint32_t value = 0;
    for (size_t k = 0; k < width; ++k) {
      const char c = rows[r * width + k];
      if (c == '-') return false;
      value = value << 1 | (c == '1' ? 1u : 0u);
    }
    const bool row_odd = std::popcount(value) % 2 == 1;
    if (r == 0) odd = row_odd;
    if (row_odd != odd || !seen.insert(value).second) return false;
  }
  return true;
}

class Factorer {
 public:
  Factorer(NetworkBuilder& builder, std::span<const uint32_t> inputs)
      : builder_(builder), inputs_(inputs) {}

  uint32_t build(std::vector<Cube> cubes, int level) {
    std::vector<uint32_t> terms;
    while (!cubes.empty()) {
      const uint32_t shared = level < MAX_FACTOR_LEVELS ? most_shared(cubes) : NONE;
      if (shared == NONE) {
        for (Cube& cube : cubes) terms.push_back(product(cube));
        break;
      }
      std::vector<Cube> with, without;
      for (Cube& cube : cubes) {
        auto found = std::find(cube.begin(), cube.end(), shared);
        if (found == cube.end()) {
          without.push_back(std::move(cube));
        } else {
          cube.erase(found);
          with.push_back(std::move(cube));
        }
      }
      terms.push_back(builder_.add_and(literal(shared), build(std::move(with), level + 1)));
      // The rows left no longer hold `shared`: each round removes a literal.
      cubes = std::move(without);
      ++level;
    }
    return join_all(terms, FALSE_LITERAL,
                    [&](uint32_t x, uint32_t y) { return builder_.add_or(x, y); });
  }

 private:
  static constexpr uint32_t NONE = UINT32_MAX;

  uint32_t literal(uint32_t code) const { return inputs_[code / 2] ^ (code & 1); }

  uint32_t product(const Cube& cube) {
    std::vector<uint32_t> factors;
    factors.reserve(cube.size());
    for (uint32_t code : cube) factors.push_back(literal(code));
    return join_all(factors, TRUE_LITERAL,
                    [&](uint32_t x, uint32_t y) { return builder_.add_and(x, y); });
  }

  // The literal in most rows, when at least two rows hold it. Work in
  // proportion to the rows' literals, not to the cover's width.
  uint32_t most_shared(const std::vector<Cube>& cubes) {
    counts_.resize(2 * inputs_.size(), 0);
    uint32_t best = NONE;
    uint32_t best_count = 1;
    for (const Cube& cube : cubes) {
      for (uint32_t code : cube) {
        if (++counts_[code] > best_count || (counts_[code] == best_count && code < best)) {
          best_count = counts_[code];
          best = best_count > 1 ? code : NONE;
        }
      }
    }
    for (const Cube& cube : cubes) {
      for (uint32_t code : cube) counts_[code] = 0;
    }
    return best;
  }

  NetworkBuilder& builder_;
  std::span<const uint32_t> inputs_;
  std::vector<uint32_t> counts_;  // by literal code, all 0 between calls
};

}  // namespace

uint32_t build_cover(NetworkBuilder& builder, std::span<const uint32_t> inputs,
                     std::string_view rows, size_t row_count) {
  const size_t width = inputs.size();
  bool odd = false;
  if (parity_cover(rows, width, row_count, odd)) {
    std::vector<uint32_t> bits(inputs.begin(), inputs.end());
    const uint32_t parity = join_all(bits, FALSE_LITERAL,
                                     [&](uint32_t x, uint32_t y) { return builder.add_xor(x, y); });
    return odd ? parity : invert(parity);
  }
  std::vector<Cube> cubes(row_count);
  for (size_t r = 0; r < row_count; ++r) {
    for (size_t k = 0; k < width; ++k) {
      const char c = rows[r * width + k];
      if (c != '-') cubes[r].push_back(static_cast<uint32_t>(2 * k + (c == '0' ? 1 : 0)));
    }
  }
  return Factorer(builder, inputs).build(std::move(cubes), 0);
}

}  // namespace kiosk
