// The proof of work: answers the chain accepts and refuses, the player's
// solver's own answer, the challenge's line, the health secret's file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "proof_of_work/challenge.h"
#include "proof_of_work/health_secret.h"
#include "proof_of_work/square_root_chain.h"
#include "support/test_files.h"

namespace kiosk::testing {
namespace {

const std::string SEED = "0123456789abcdef0123456789abcdef";
const std::string PRIME_HEX = "7" + std::string(CHAIN_VALUE_DIGITS - 1, 'f');
const std::string LAST_HEX = PRIME_HEX.substr(0, PRIME_HEX.size() - 1) + "e";  // p - 1

// What deploy/kiosk-pow-solve prints for v1.3.SEED: the C++ chain and the
// player's solver must walk the same steps.
const std::string SOLVER_ANSWER =
    "5829e0d1663c5a63f0534047be862b4c7ab5e658887ab7117b012950dafe376838a89f70bc9ae6ff"
    "e03b4b7041b9dcebe2cfbf477477bde2a2b12cb041db4d9acbbe47b89c5ba25cabe085b412998e74"
    "2a897610271dd5ae5876db6c2e0cacd1de0afbf0e81804c83110f8828c7ae4bc2d707db9cb498ed0"
    "a37f2c9b885defe7622fd5ec6c58488fb70d86593674cc8c2edaab2388821c907665904fb08098c5";

TEST(SquareRootChain, WalksAsThePlayersSolver) {
  EXPECT_EQ(walk_chain(SEED, 3), SOLVER_ANSWER);
  EXPECT_TRUE(chain_ends_at(SEED, 3, SOLVER_ANSWER));
}

// Walking forward then back lands on the seed, the field's edges included
// (0, 1, p - 1, whose lowest bit cannot flip).
TEST(SquareRootChain, EveryWalkChecksBack) {
  struct Case {
    std::string seed;
    uint32_t steps;
  };
  const std::vector<Case> cases = {
      {SEED, 1}, {SEED, 7}, {"0", 1}, {"1", 2}, {LAST_HEX, 1}, {LAST_HEX, 3}, {"2", 0},
  };
  for (const Case& c : cases) {
    const std::string end = walk_chain(c.seed, c.steps);
    EXPECT_TRUE(chain_ends_at(c.seed, c.steps, end)) << c.seed << " in " << c.steps;
    EXPECT_FALSE(chain_ends_at(c.seed, c.steps + 1, end)) << c.seed << " in " << c.steps + 1;
  }
}

TEST(ProofOfWork, JudgesAnswerLines) {
  const PowChallenge challenge{.difficulty = 3, .seed = SEED};
  std::string upper = SOLVER_ANSWER;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string off_by_one = SOLVER_ANSWER;
  off_by_one.back() = off_by_one.back() == '0' ? '1' : '0';
  struct Case {
    const char* what;
    std::string line;
    PowVerdict verdict;
  };
  const std::vector<Case> cases = {
      {"the answer", SOLVER_ANSWER + "\n", PowVerdict::Solved},
      {"with CR LF and spaces", "  " + SOLVER_ANSWER + " \r\n", PowVerdict::Solved},
      {"in capitals", upper + "\n", PowVerdict::Solved},
      {"one digit off", off_by_one + "\n", PowVerdict::Wrong},
      {"another difficulty's answer", walk_chain(SEED, 2) + "\n", PowVerdict::Wrong},
      {"the seed itself", SEED + "\n", PowVerdict::Wrong},
      {"empty", "\n", PowVerdict::Wrong},
      {"not hex", "0x" + SOLVER_ANSWER + "\n", PowVerdict::Wrong},
      {"the prime itself", PRIME_HEX + "\n", PowVerdict::Wrong},
      {"a space inside", SOLVER_ANSWER.substr(0, 10) + " " + SOLVER_ANSWER.substr(10) + "\n",
       PowVerdict::Wrong},
      {"no secret is set", "health-secret-0123456789\n", PowVerdict::Wrong},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(judge_pow_answer(challenge, nullptr, c.line), c.verdict) << c.what;
  }
}

std::variant<HealthSecret, ToolFailure> secret_from(const TempDir& dir, const std::string& text) {
  const std::string path = dir.path() + "/secret";
  std::ofstream(path, std::ios::binary) << text;
  return HealthSecret::read(path);
}

TEST(ProofOfWork, HealthSecretPassesWithoutSolving) {
  const TempDir dir;
  const PowChallenge challenge{.difficulty = 3, .seed = SEED};
  const std::variant<HealthSecret, ToolFailure> read =
      secret_from(dir, "health-secret-0123456789\n");
  ASSERT_EQ(read.index(), 0u) << std::get<1>(read).message;
  const HealthSecret& secret = std::get<0>(read);
  EXPECT_EQ(judge_pow_answer(challenge, &secret, "health-secret-0123456789\r\n"),
            PowVerdict::Health);
  EXPECT_EQ(judge_pow_answer(challenge, &secret, "health-secret-0123456788\n"), PowVerdict::Wrong);
  EXPECT_EQ(judge_pow_answer(challenge, &secret, "health-secret-01234567890\n"), PowVerdict::Wrong);
  EXPECT_EQ(judge_pow_answer(challenge, &secret, SOLVER_ANSWER + "\n"), PowVerdict::Solved);
}

TEST(ProofOfWork, HealthSecretFiles) {
  const TempDir dir;
  struct Case {
    const char* what;
    std::string text;
    std::string secret;  // "" when refused
  };
  const std::vector<Case> cases = {
      {"one line", "0123456789abcdef\n", "0123456789abcdef"},
      {"no end of line", "0123456789abcdef", "0123456789abcdef"},
      {"CR LF, a second line", "0123456789abcdef\r\nmore\n", "0123456789abcdef"},
      {"too short", "0123456789abcde\n", ""},
      {"a space", "0123456789 abcdef\n", ""},
      {"empty", "", ""},
      {"too long", std::string(HealthSecret::MAX_LENGTH + 1, 'x'), ""},
  };
  for (const Case& c : cases) {
    const std::variant<HealthSecret, ToolFailure> read = secret_from(dir, c.text);
    if (c.secret.empty()) {
      ASSERT_EQ(read.index(), 1u) << c.what;
      EXPECT_NE(std::get<1>(read).message.find("health secret"), std::string::npos) << c.what;
    } else {
      ASSERT_EQ(read.index(), 0u) << c.what << ": " << std::get<1>(read).message;
      EXPECT_EQ(std::get<0>(read).text(), c.secret) << c.what;
    }
  }
  const std::variant<HealthSecret, ToolFailure> missing = HealthSecret::read(dir.path() + "/none");
  ASSERT_EQ(missing.index(), 1u);
  EXPECT_NE(std::get<1>(missing).message.find("No such file"), std::string::npos)
      << std::get<1>(missing).message;
  const std::variant<HealthSecret, ToolFailure> directory = HealthSecret::read(dir.path());
  ASSERT_EQ(directory.index(), 1u);
  EXPECT_NE(std::get<1>(directory).message.find("not a regular file"), std::string::npos);
}

TEST(ProofOfWork, ChallengeLineNamesTheCommand) {
  const PowChallenge first = new_pow_challenge(DEFAULT_POW_DIFFICULTY);
  const PowChallenge second = new_pow_challenge(DEFAULT_POW_DIFFICULTY);
  EXPECT_EQ(first.seed.size(), 32u);
  EXPECT_TRUE(is_chain_value_text(first.seed));
  EXPECT_NE(first.seed, second.seed);
  const std::string line = challenge_line(first, 30);
  EXPECT_NE(line.find("python3 kiosk-pow-solve v1." + std::to_string(DEFAULT_POW_DIFFICULTY) + "." +
                      first.seed + " "),
            std::string::npos)
      << line;
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  const PowChallenge quick{.difficulty = 2, .seed = first.seed};
  EXPECT_EQ(judge_pow_answer(quick, nullptr, solve_pow(quick)), PowVerdict::Solved);
}

}  // namespace
}  // namespace kiosk::testing
