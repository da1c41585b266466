#include "metrics/server_metrics.h"

namespace kiosk {
namespace {

// Upper bounds of the durations' buckets, in seconds: a session runs from a
// fraction of a second (a script) to the whole time limit (a player).
constexpr double DURATION_BOUNDS[] = {0.1, 0.5, 1, 5, 15, 30, 60, 120, 300, 600, 1800, 3600};

}  // namespace

const char* refusal_label(RefusalReason reason) {
  switch (reason) {
    case RefusalReason::Full: return "full";
    case RefusalReason::PerSource: return "per_source";
    case RefusalReason::PowWrong: return "pow_wrong";
    case RefusalReason::PowLate: return "pow_late";
    case RefusalReason::DebugFile: return "debug_file";
    case RefusalReason::CannotStart: return "cannot_start";
    case RefusalReason::COUNT: break;
  }
  return "other";
}

ServerMetrics::ServerMetrics(uint32_t capacity)
    : capacity_(capacity), durations_(DURATION_BOUNDS) {}

void ServerMetrics::started(bool health) {
  ++in_use_;
  ++started_;
  if (health) ++health_;
}

void ServerMetrics::ended(bool revealed, double seconds) {
  if (in_use_ > 0) --in_use_;
  if (revealed) ++revealed_;
  durations_.observe(seconds);
}

std::string ServerMetrics::render() const {
  std::string out;
  const auto one = [&out](const char* name, MetricType type, const char* help, double value) {
    write_family(out, name, type, help);
    write_sample(out, name, value);
  };
  one("kiosk_sessions_in_use", MetricType::Gauge, "Sessions running now.", in_use_);
  one("kiosk_sessions_capacity", MetricType::Gauge, "Sessions this server runs at once at most.",
      capacity_);
  one("kiosk_sessions_started_total", MetricType::Counter,
      "Sessions started, health checks included.", static_cast<double>(started_));
  one("kiosk_health_sessions_total", MetricType::Counter,
      "Sessions started by the operator's health check.", static_cast<double>(health_));
  one("kiosk_sessions_revealed_total", MetricType::Counter,
      "Sessions that ended revealing the flag.", static_cast<double>(revealed_));
  write_family(out, "kiosk_connections_refused_total", MetricType::Counter,
               "Connections that got no session, by reason.");
  for (size_t k = 0; k < refused_.size(); ++k) {
    write_sample(out, "kiosk_connections_refused_total", static_cast<double>(refused_[k]), "reason",
                 refusal_label(static_cast<RefusalReason>(k)));
  }
  write_family(out, "kiosk_session_duration_seconds", MetricType::Histogram,
               "How long sessions lasted.");
  durations_.write(out, "kiosk_session_duration_seconds");
  return out;
}

}  // namespace kiosk
