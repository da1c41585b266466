#include "base/quote.h"

#include <cstdio>

#include "base/printable.h"
#include "base/utf8.h"

namespace kiosk {
namespace {

void append_escaped(std::string& out, char32_t c) {
  switch (c) {
    case '\\': out += "\\\\"; return;
    case '"': out += "\\\""; return;
    case '\'': out += "\\'"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    default: break;
  }
  // Whatever could end a log line or make it read differently from its
  // bytes shows as its number.
  if (!is_printable(c)) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
    out += buffer;
    return;
  }
  append_utf8(out, c);
}

}  // namespace

std::string quote_text(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  out += '"';
  for_each_code_point_lossy(utf8, [&](char32_t c) { append_escaped(out, c); });
  out += '"';
  return out;
}

std::string quote_word(std::string_view utf8, size_t max_bytes) {
  if (utf8.size() <= max_bytes) return quote_text(utf8);
  size_t cut = max_bytes;
  // Back to the start of the character that the cut would split: at most
  // three continuation bytes belong to one.
  for (int back = 0; back < 3 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80; ++back) {
    --cut;
  }
  return quote_text(utf8.substr(0, cut)) + "... (" + std::to_string(utf8.size()) + " bytes)";
}

std::string quote_char(char32_t code_point) {
  std::string out = "'";
  append_escaped(out, code_point);
  out += '\'';
  return out;
}

}  // namespace kiosk
