#include "metrics/exposition.h"

#include <cassert>
#include <charconv>

namespace kiosk {
namespace {

std::string number_text(double value) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  assert(error == std::errc());
  return std::string(buffer, end);
}

const char* type_word(MetricType type) {
  switch (type) {
    case MetricType::Counter: return "counter";
    case MetricType::Gauge: return "gauge";
    case MetricType::Histogram: return "histogram";
  }
  return "untyped";
}

}  // namespace

void write_family(std::string& out, std::string_view name, MetricType type, std::string_view help) {
  assert(help.find_first_of("\n\\") == std::string_view::npos);
  out.append("# HELP ").append(name).append(" ").append(help).append("\n");
  out.append("# TYPE ").append(name).append(" ").append(type_word(type)).append("\n");
}

void write_sample(std::string& out, std::string_view name, double value, std::string_view label,
                  std::string_view label_value) {
  assert(label_value.find_first_of("\n\\\"") == std::string_view::npos);
  out.append(name);
  if (!label.empty()) out.append("{").append(label).append("=\"").append(label_value).append("\"}");
  out.append(" ").append(number_text(value)).append("\n");
}

SecondsHistogram::SecondsHistogram(std::span<const double> bounds) : bounds_(bounds) {
  assert(bounds.size() < std::size(counts_));
}

void SecondsHistogram::observe(double seconds) {
  size_t k = 0;
  while (k < bounds_.size() && seconds > bounds_[k]) ++k;
  ++counts_[k];
  sum_ += seconds;
  ++count_;
}

void SecondsHistogram::write(std::string& out, std::string_view name) const {
  const std::string bucket = std::string(name) + "_bucket";
  uint64_t below = 0;
  for (size_t k = 0; k < bounds_.size(); ++k) {
    below += counts_[k];
    write_sample(out, bucket, static_cast<double>(below), "le", number_text(bounds_[k]));
  }
  write_sample(out, bucket, static_cast<double>(count_), "le", "+Inf");
  write_sample(out, std::string(name) + "_sum", sum_);
  write_sample(out, std::string(name) + "_count", static_cast<double>(count_));
}

}  // namespace kiosk
