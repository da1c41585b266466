#include "kiosk_health/health_check.h"

#include <string_view>
#include <variant>

#include "base/quote.h"
#include "kiosk_health/player_connection.h"
#include "kiosk_server/source_limits.h"
#include "main/dialogue_words.h"
#include "proof_of_work/challenge.h"
#include "proof_of_work/health_secret.h"

namespace kiosk {
namespace {

using Clock = PlayerConnection::Clock;

// The most read of one line and of the rest of the session: a flag is short.
constexpr size_t LINE_LIMIT = 4096;
constexpr size_t REST_LIMIT = 1 << 16;

HealthVerdict failed(HealthFailure failure, std::string what) { return {failure, std::move(what)}; }

// Words of the server's own that can come instead of the kiosk's prompt.
std::optional<HealthVerdict> server_refusal(std::string_view line) {
  if (line == REFUSAL || line == POW_FULL_LINE) {
    return failed(HealthFailure::Refused, "the server refused the session: " + quote_text(line));
  }
  if (line == POW_WRONG_LINE || line == POW_LATE_LINE) {
    return failed(HealthFailure::Refused,
                  "the server did not take the health secret: " + quote_text(line));
  }
  return std::nullopt;
}

// Past the proof of work, if asked: the line that should be the prompt.
std::variant<std::string, HealthVerdict> first_kiosk_line(PlayerConnection& connection,
                                                          const HealthTarget& target,
                                                          Clock::time_point deadline) {
  std::optional<std::string> line = connection.read_line(deadline, LINE_LIMIT);
  if (!line) return failed(HealthFailure::NoAnswer, "no prompt in time");
  if (!line->starts_with(POW_LINE_START)) return std::move(*line);
  if (target.secret_file.empty()) {
    return failed(HealthFailure::Refused,
                  "the server asks for a proof of work: give the health secret (--secret FILE)");
  }
  std::variant<HealthSecret, ToolFailure> secret = HealthSecret::read(target.secret_file);
  if (const auto* failure = std::get_if<ToolFailure>(&secret)) {
    return failed(HealthFailure::Refused,
                  "the server asks for a proof of work, but " + failure->message);
  }
  if (!connection.send_all(std::get<HealthSecret>(secret).text() + "\n")) {
    return failed(HealthFailure::NoAnswer, "the connection broke at the proof of work");
  }
  line = connection.read_line(deadline, LINE_LIMIT);
  if (!line) return failed(HealthFailure::NoAnswer, "no prompt in time after the health secret");
  return std::move(*line);
}

// The kiosk's answer to the PIN, read to the end of the session.
HealthVerdict judge_reveal(std::string_view rest) {
  if (rest.empty()) {
    return failed(HealthFailure::FatalStop,
                  "the session ended with no answer to the PIN (the server's log has the "
                  "kiosk's stderr)");
  }
  if (rest.starts_with(WRONG_PIN) || rest.starts_with(LAST_WRONG_PIN)) {
    return failed(HealthFailure::WrongText,
                  "the kiosk refused the PIN: " + quote_text(rest.substr(0, rest.find('\n') + 1)));
  }
  if (rest.starts_with("***") || rest.find(PROMPT) != std::string_view::npos ||
      rest.back() != '\n') {
    return failed(HealthFailure::WrongText, "not a reveal: " + quote_text(rest.substr(0, 200)));
  }
  return {};
}

}  // namespace

HealthVerdict check_health(const HealthTarget& target) {
  const Clock::time_point deadline = Clock::now() + target.patience;
  std::variant<PlayerConnection, ToolFailure> opened =
      PlayerConnection::open(target.host, target.port, deadline);
  if (const auto* failure = std::get_if<ToolFailure>(&opened)) {
    return failed(HealthFailure::NoAnswer, "cannot connect: " + failure->message);
  }
  PlayerConnection& connection = std::get<PlayerConnection>(opened);
  std::variant<std::string, HealthVerdict> first = first_kiosk_line(connection, target, deadline);
  if (auto* verdict = std::get_if<HealthVerdict>(&first)) return std::move(*verdict);
  const std::string& line = std::get<std::string>(first);
  if (std::optional<HealthVerdict> refused = server_refusal(line)) return *refused;
  if (line != PROMPT) {
    if (line.empty()) {
      return failed(HealthFailure::FatalStop, "the session ended before the prompt");
    }
    return failed(HealthFailure::WrongText, "not the kiosk's prompt: " + quote_text(line));
  }
  if (!connection.send_all(target.pin + "\n")) {
    return failed(HealthFailure::NoAnswer, "the connection broke before the PIN");
  }
  connection.finish_sending();
  std::optional<std::string> rest = connection.read_rest(deadline, REST_LIMIT);
  if (!rest) return failed(HealthFailure::NoAnswer, "no end of the session in time");
  return judge_reveal(*rest);
}

const char* failure_words(HealthFailure failure) {
  switch (failure) {
    case HealthFailure::None: return "healthy";
    case HealthFailure::NoAnswer: return "no answer";
    case HealthFailure::Refused: return "refused";
    case HealthFailure::FatalStop: return "a fatal stop";
    case HealthFailure::WrongText: return "wrong text";
  }
  return "unknown";
}

}  // namespace kiosk
