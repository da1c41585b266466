// The text exposition format that cluster monitoring scrapes: a family's
// # HELP and # TYPE lines, then its samples, one line each.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kiosk {

enum class MetricType { Counter, Gauge, Histogram };

// "# HELP name help\n# TYPE name type\n"; `help` holds no line feed or backslash.
void write_family(std::string& out, std::string_view name, MetricType type, std::string_view help);

// "name value\n", or "name{label="value"} value\n" when `label` is given;
// label values are the program's own words, never a player's.
void write_sample(std::string& out, std::string_view name, double value,
                  std::string_view label = {}, std::string_view label_value = {});

// A histogram of seconds: counts per upper bound (cumulative when written),
// their sum and count.
class SecondsHistogram {
 public:
  explicit SecondsHistogram(std::span<const double> bounds);
  void observe(double seconds);
  // The family's _bucket lines (le="+Inf" last), _sum and _count.
  void write(std::string& out, std::string_view name) const;

 private:
  std::span<const double> bounds_;
  uint64_t counts_[16] = {};  // one per bound, then +Inf
  double sum_ = 0;
  uint64_t count_ = 0;
};

}  // namespace kiosk
