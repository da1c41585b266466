#include "proof_of_work/square_root_chain.h"

#include <gmp.h>

#include <cassert>

namespace kiosk {
namespace {

// One GMP integer, released with its owner.
class Integer {
 public:
  Integer() { mpz_init(value_); }
  ~Integer() { mpz_clear(value_); }
  Integer(const Integer&) = delete;
  Integer& operator=(const Integer&) = delete;
  mpz_ptr get() { return value_; }

 private:
  mpz_t value_;
};

// 2^1279 - 1, made once.
mpz_srcptr prime() {
  static Integer p;
  static const bool made = [] {
    mpz_ui_pow_ui(p.get(), 2, CHAIN_PRIME_BITS);
    mpz_sub_ui(p.get(), p.get(), 1);
    return true;
  }();
  (void)made;
  return p.get();
}

// x mod p for x < p^2: the bits past the prime's width folded onto the rest.
void reduce(mpz_ptr x, mpz_ptr high) {
  while (mpz_sizeinbase(x, 2) > CHAIN_PRIME_BITS) {
    mpz_tdiv_q_2exp(high, x, CHAIN_PRIME_BITS);
    mpz_tdiv_r_2exp(x, x, CHAIN_PRIME_BITS);
    mpz_add(x, x, high);
  }
  if (mpz_cmp(x, prime()) >= 0) mpz_sub(x, x, prime());
}

void square(mpz_ptr x, mpz_ptr scratch) {
  mpz_mul(x, x, x);
  reduce(x, scratch);
}

// The step's mix: the lowest bit flipped, unless that gives p itself.
void mix(mpz_ptr x) {
  mpz_combit(x, 0);
  if (mpz_cmp(x, prime()) >= 0) mpz_combit(x, 0);
}

// x becomes the root that makes the step a permutation: x^((p+1)/4) is a
// root of x or of -x; keep it even for a square and odd otherwise. (p+1)/4
// is 2^1277, so the power is 1277 squarings.
void permuted_root(mpz_ptr x, mpz_ptr root, mpz_ptr scratch) {
  mpz_set(root, x);
  for (unsigned i = 0; i + 2 < CHAIN_PRIME_BITS; ++i) square(root, scratch);
  Integer back;
  mpz_set(back.get(), root);
  square(back.get(), scratch);
  const bool of_square = mpz_cmp(back.get(), x) == 0;
  mpz_swap(x, root);
  if (mpz_sgn(x) != 0 && of_square == static_cast<bool>(mpz_odd_p(x))) mpz_sub(x, prime(), x);
}

bool set_hex(mpz_ptr x, std::string_view text) {
  if (!is_chain_value_text(text)) return false;
  const std::string digits(text);
  mpz_set_str(x, digits.c_str(), 16);
  return mpz_cmp(x, prime()) < 0;
}

}  // namespace

bool is_chain_value_text(std::string_view text) {
  if (text.empty() || text.size() > CHAIN_VALUE_DIGITS) return false;
  for (const char c : text) {
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit) return false;
  }
  return true;
}

std::string walk_chain(std::string_view seed, uint32_t steps) {
  Integer x, root, scratch;
  [[maybe_unused]] const bool read = set_hex(x.get(), seed);
  assert(read);
  for (uint32_t step = 0; step < steps; ++step) {
    permuted_root(x.get(), root.get(), scratch.get());
    mix(x.get());
  }
  std::string text(mpz_sizeinbase(x.get(), 16) + 1, '\0');
  mpz_get_str(text.data(), 16, x.get());
  text.resize(text.find('\0'));
  return text;
}

bool chain_ends_at(std::string_view seed, uint32_t steps, std::string_view end) {
  Integer x, want, scratch;
  if (!set_hex(x.get(), end) || !set_hex(want.get(), seed)) return false;
  for (uint32_t step = 0; step < steps; ++step) {
    mix(x.get());
    const bool odd = mpz_odd_p(x.get());
    square(x.get(), scratch.get());
    if (odd && mpz_sgn(x.get()) != 0) mpz_sub(x.get(), prime(), x.get());
  }
  return mpz_cmp(x.get(), want.get()) == 0;
}

}  // namespace kiosk
