// The proof of work's two lines: the challenge the server sends before any
// session is made, and the answer it reads back (a solution or the secret).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "proof_of_work/health_secret.h"

namespace kiosk {

// Steps of the chain a player walks by default: about one second of one core
// for deploy/kiosk-pow-solve (docs/performance.md); the most allowed.
inline constexpr uint32_t DEFAULT_POW_DIFFICULTY = 250;
inline constexpr uint32_t MAX_POW_DIFFICULTY = 1'000'000;
// Seconds a player has to answer by default, and at most.
inline constexpr uint32_t DEFAULT_POW_SECONDS = 30;
inline constexpr uint32_t MAX_POW_SECONDS = 3600;
// The player's solver as the challenge names it (deploy/kiosk-pow-solve).
inline constexpr std::string_view POW_SOLVER = "kiosk-pow-solve";
// The one line a player gets before the connection closes.
inline constexpr std::string_view POW_WRONG_LINE = "Proof of work: wrong answer.\n";
inline constexpr std::string_view POW_LATE_LINE = "Proof of work: too late.\n";
// What a player who answered reads when every session is taken (without a
// proof of work, connections wait to be accepted instead).
inline constexpr std::string_view POW_FULL_LINE = "Every session is taken; try again shortly.\n";
// How the challenge's line begins.
inline constexpr std::string_view POW_LINE_START = "Proof of work: run ";
// The longest answer line read, its end of line included.
inline constexpr size_t MAX_POW_ANSWER = 1024;

struct PowChallenge {
  uint32_t difficulty = DEFAULT_POW_DIFFICULTY;
  std::string seed;  // 32 hex digits: 128 random bits
};

// A fresh challenge of `difficulty` steps, its seed from the kernel's
// random source.
PowChallenge new_pow_challenge(uint32_t difficulty);

// "v1.D.SEED": what the solver takes.
std::string challenge_text(const PowChallenge& challenge);

// The line sent to the player, naming the one command that answers it.
std::string challenge_line(const PowChallenge& challenge, uint32_t seconds);

// The answer that solves `challenge` (the solver's own work, for tests and
// the benchmark).
std::string solve_pow(const PowChallenge& challenge);

enum class PowVerdict { Solved, Health, Wrong };

// What one answer line (its end of line and surrounding white space
// ignored) is: a solution, the operator's secret (`secret` may be null for
// none), or neither.
PowVerdict judge_pow_answer(const PowChallenge& challenge, const HealthSecret* secret,
                            std::string_view line);

}  // namespace kiosk
