// The server's metrics as a scraper reads them, and the metrics port's
// answers to the requests it may get.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "metrics/http_exchange.h"
#include "metrics/server_metrics.h"

namespace kiosk::testing {
namespace {

// The value of the sample line that starts with `series` followed by a space.
std::string sample(const std::string& text, const std::string& series) {
  std::string line_start = "\n";
  line_start.append(series).append(" ");
  const size_t at = text.find(line_start);
  if (at == std::string::npos) return "absent";
  const size_t start = at + series.size() + 2;
  return text.substr(start, text.find('\n', start) - start);
}

TEST(ServerMetrics, CountsWhatTheServerDoes) {
  ServerMetrics metrics(2);
  metrics.started(false);
  metrics.started(true);
  metrics.refused(RefusalReason::Full);
  metrics.refused(RefusalReason::PowWrong);
  metrics.refused(RefusalReason::PowWrong);
  metrics.ended(true, 0.05);
  metrics.ended(false, 40);
  metrics.started(false);
  std::string text = "\n";
  text += metrics.render();
  struct Case {
    std::string series, value;
  };
  const std::vector<Case> cases = {
      {"kiosk_sessions_in_use", "1"},
      {"kiosk_sessions_capacity", "2"},
      {"kiosk_sessions_started_total", "3"},
      {"kiosk_health_sessions_total", "1"},
      {"kiosk_sessions_revealed_total", "1"},
      {"kiosk_connections_refused_total{reason=\"full\"}", "1"},
      {"kiosk_connections_refused_total{reason=\"pow_wrong\"}", "2"},
      {"kiosk_connections_refused_total{reason=\"per_source\"}", "0"},
      {"kiosk_session_duration_seconds_bucket{le=\"0.1\"}", "1"},
      {"kiosk_session_duration_seconds_bucket{le=\"30\"}", "1"},
      {"kiosk_session_duration_seconds_bucket{le=\"60\"}", "2"},
      {"kiosk_session_duration_seconds_bucket{le=\"+Inf\"}", "2"},
      {"kiosk_session_duration_seconds_sum", "40.05"},
      {"kiosk_session_duration_seconds_count", "2"},
  };
  for (const Case& c : cases) EXPECT_EQ(sample(text, c.series), c.value) << c.series;
  EXPECT_NE(text.find("\n# TYPE kiosk_session_duration_seconds histogram\n"), std::string::npos);
  EXPECT_NE(text.find("\n# TYPE kiosk_sessions_in_use gauge\n"), std::string::npos);
  EXPECT_NE(text.find("\n# HELP kiosk_connections_refused_total "), std::string::npos);
}

// Every family is announced once, before its samples, as scrapers require.
TEST(ServerMetrics, FamiliesAnnouncedOnceBeforeTheirSamples) {
  ServerMetrics metrics(4);
  const std::string text = metrics.render();
  std::vector<std::string> announced;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the last line ends";
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.starts_with("# TYPE ")) {
      const std::string name = line.substr(7, line.find(' ', 7) - 7);
      EXPECT_EQ(std::count(announced.begin(), announced.end(), name), 0) << name;
      announced.push_back(name);
    } else if (!line.starts_with("# HELP ")) {
      ASSERT_FALSE(announced.empty()) << line;
      EXPECT_TRUE(line.starts_with(announced.back())) << line;
    }
  }
}

TEST(MetricsPort, AnswersRequests) {
  ServerMetrics open(1);
  ServerMetrics full(1);
  full.started(false);
  struct Case {
    const char* what;
    std::string request;
    const ServerMetrics& metrics;
    std::string status;  // the response's first line
    bool has_metrics;
  };
  const std::vector<Case> cases = {
      {"metrics", "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", open, "HTTP/1.1 200 OK", true},
      {"with a query", "GET /metrics?x=1 HTTP/1.0\n\n", open, "HTTP/1.1 200 OK", true},
      {"head", "HEAD /metrics HTTP/1.1\r\n\r\n", open, "HTTP/1.1 200 OK", false},
      {"ready", "GET /ready HTTP/1.1\r\n\r\n", open, "HTTP/1.1 200 OK", false},
      {"ready when full", "GET /ready HTTP/1.1\r\n\r\n", full, "HTTP/1.1 503 Service Unavailable",
       false},
      {"another path", "GET / HTTP/1.1\r\n\r\n", open, "HTTP/1.1 404 Not Found", false},
      {"another method", "POST /metrics HTTP/1.1\r\n\r\n", open, "HTTP/1.1 405 Method Not Allowed",
       false},
      {"no version", "GET /metrics\r\n\r\n", open, "HTTP/1.1 400 Bad Request", false},
      {"not HTTP", "PIN 1234\r\n\r\n", open, "HTTP/1.1 400 Bad Request", false},
      {"too long", "GET /" + std::string(MAX_REQUEST_HEAD, 'a') + " HTTP/1.1\r\n\r\n", open,
       "HTTP/1.1 431 Request Header Fields Too Large", false},
  };
  for (const Case& c : cases) {
    const std::string answer = answer_request(c.request, c.metrics);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.status) << c.what;
    EXPECT_EQ(answer.find("kiosk_sessions_in_use") != std::string::npos, c.has_metrics) << c.what;
    const size_t body = answer.find("\r\n\r\n") + 4;
    const std::string length = "Content-Length: ";
    const size_t at = answer.find(length);
    ASSERT_NE(at, std::string::npos) << c.what;
    if (c.request.starts_with("HEAD")) continue;
    EXPECT_EQ(std::stoul(answer.substr(at + length.size())), answer.size() - body) << c.what;
  }
}

TEST(MetricsPort, WaitsForTheWholeHead) {
  struct Case {
    std::string received;
    HeadState state;
  };
  const std::vector<Case> cases = {
      {"", HeadState::Incomplete},
      {"GET /metrics HTTP/1.1\r\n", HeadState::Incomplete},
      {"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", HeadState::Complete},
      {"GET /metrics HTTP/1.0\n\n", HeadState::Complete},
      {std::string(MAX_REQUEST_HEAD, 'a'), HeadState::TooLong},
  };
  for (const Case& c : cases) EXPECT_EQ(request_head_state(c.received), c.state) << c.received;
}

}  // namespace
}  // namespace kiosk::testing
