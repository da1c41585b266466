#include "proof_of_work/challenge.h"

#include <sys/random.h>

#include <array>

#include "proof_of_work/square_root_chain.h"

namespace kiosk {
namespace {

constexpr std::string_view VERSION = "v1.";

std::string random_hex(size_t bytes) {
  std::array<unsigned char, 64> buffer{};
  size_t got = 0;
  while (got < bytes) {
    const ssize_t n = getrandom(buffer.data() + got, bytes - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
    // Only an interrupted call returns short: the pool is ready after boot.
  }
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < bytes; ++i) {
    text += DIGITS[buffer[i] >> 4];
    text += DIGITS[buffer[i] & 15];
  }
  return text;
}

std::string_view trimmed(std::string_view line) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  return line;
}

}  // namespace

PowChallenge new_pow_challenge(uint32_t difficulty) {
  return {.difficulty = difficulty, .seed = random_hex(16)};
}

std::string challenge_text(const PowChallenge& challenge) {
  return std::string(VERSION) + std::to_string(challenge.difficulty) + "." + challenge.seed;
}

std::string challenge_line(const PowChallenge& challenge, uint32_t seconds) {
  return std::string(POW_LINE_START) + " python3 " + std::string(POW_SOLVER) + " " +
         challenge_text(challenge) + "  and send the line it prints within " +
         std::to_string(seconds) + " s.\n";
}

std::string solve_pow(const PowChallenge& challenge) {
  return walk_chain(challenge.seed, challenge.difficulty);
}

PowVerdict judge_pow_answer(const PowChallenge& challenge, const HealthSecret* secret,
                            std::string_view line) {
  const std::string_view answer = trimmed(line);
  if (secret != nullptr && secret->matches(answer)) return PowVerdict::Health;
  return chain_ends_at(challenge.seed, challenge.difficulty, answer) ? PowVerdict::Solved
                                                                     : PowVerdict::Wrong;
}

}  // namespace kiosk
