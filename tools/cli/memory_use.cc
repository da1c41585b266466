#include "cli/memory_use.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>

namespace kiosk {
namespace {

// The words of the innermost scope that an exception unwound.
std::optional<std::string>& unwound_scope() {
  static std::optional<std::string> words;
  return words;
}

}  // namespace

BuildingScope::BuildingScope(std::string what)
    : what_(std::move(what)), exceptions_at_start_(std::uncaught_exceptions()) {}

BuildingScope::~BuildingScope() {
  if (std::uncaught_exceptions() > exceptions_at_start_ && !unwound_scope()) {
    unwound_scope() = std::move(what_);
  }
}

std::string out_of_memory_words() {
  return unwound_scope() ? "out of memory while " + *unwound_scope() : "out of memory";
}

uint64_t usable_memory() {
  uint64_t usable = UINT64_MAX;
  const long pages = ::sysconf(_SC_PHYS_PAGES), page_size = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && page_size > 0) usable = uint64_t(pages) * uint64_t(page_size);
  struct rlimit limit;
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    usable = std::min<uint64_t>(usable, limit.rlim_cur);
  }
  return usable;
}

std::string byte_size_text(uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  double size = double(bytes) / 1000;
  int unit = 0;
  while (size >= 999.95 && unit < 5) {
    size /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, size < 9.95 ? "%.1f %s" : "%.0f %s", size, units[unit]);
  return text;
}

}  // namespace kiosk
