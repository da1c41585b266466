// Fuzz target: the dialogue's line handling. Bytes of any kind go through
// the stdin reader (from a memory file) and every line it hands out through
// the trimming, length and number checks, which are held to a literal
// second implementation of those checks written out here.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/pin.h"
#include "base/utf8.h"
#include "finding.h"
#include "main/stdin_reader.h"

namespace {

// Offsets are bytes into the decoded line, end exclusive, so trimming can count code points while
// the text is cut out by bytes.
struct CodePoint {
  char32_t value;
  size_t start;
  size_t end;
};

// Well-formed UTF-8 by the table of shortest forms; nullopt when not.
std::optional<std::vector<CodePoint>> decode(std::string_view bytes) {
  std::vector<CodePoint> out;
  size_t i = 0;
  while (i < bytes.size()) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char first = b(i);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (first < 0x80)
      length = 1;
    else if (first >= 0xC2 && first <= 0xDF)
      length = 2;
    else if (first >= 0xE0 && first <= 0xEF)
      length = 3;
    else if (first >= 0xF0 && first <= 0xF4)
      length = 4;
    else
      return std::nullopt;
    // Only the second byte's range narrows: E0 and F0 drop values that a shorter form can spell,
    // ED drops the surrogates D800 to DFFF, and F4 stops at 10FFFF.
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
    // Must come before the loop below, which reads up to bytes[i + length - 1].
    if (i + length > bytes.size()) return std::nullopt;
    // The shifted mask keeps the lead byte's payload bits. For C2 85 it is 0x1F, leaving 2; the
    // loop then makes (2 << 6) | 5 = 0x85, which white() accepts.
    char32_t value = length == 1 ? first : first & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const unsigned char c = b(i + k);
      if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return std::nullopt;
      value = (value << 6) | (c & 0x3F);
    }
    out.push_back({value, i, i + length});
    i += length;
  }
  return out;
}

// The code points with Unicode's White_Space property, written out so that the trimming under test
// is not checked against itself.
bool white(char32_t c) {
  static constexpr char32_t WHITE[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                       0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                       0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                       0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t w : WHITE) {
    if (c == w) return true;
  }
  return false;
}

kiosk::PinLine expected_judgement(std::string_view line, const std::vector<CodePoint>& points) {
  size_t first = 0, last = points.size();
  while (first < last && white(points[first].value)) ++first;
  while (last > first && white(points[last - 1].value)) --last;
  // An empty or wholly white line ends here, before points[first] and points[last - 1] are used.
  if (first == last) return {kiosk::PinLineKind::Empty};
  const std::string_view text =
      line.substr(points[first].start, points[last - 1].end - points[first].start);
  // Counts bytes, not code points: eight two-byte letters pass this test and are then NotANumber.
  if (text.size() != 16) return {kiosk::PinLineKind::WrongLength};
  std::string_view digits = text;
  // The sign is one of the 16 bytes, so only 15 digits can follow it.
  if (digits.front() == '+') digits.remove_prefix(1);
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return {kiosk::PinLineKind::NotANumber};
    value = value * 10 + static_cast<uint64_t>(c - '0');  // 16 digits never overflow
  }
  return {kiosk::PinLineKind::Pin, value};
}

void check_line(std::string_view line) {
  const auto points = decode(line);
  // Both validators must agree on refusals too; only a valid line has a judgement to compare.
  if (points.has_value() != kiosk::is_valid_utf8(line)) fail("validation disagrees");
  if (!points) return;
  if (kiosk::check_pin_line(line) != expected_judgement(line, *points)) {
    fail("the line is judged differently");
  }
}

// The reader's lines, in a memory file holding `input`.
void check_reader(std::string_view input) {
  const int fd = ::memfd_create("stdin", MFD_CLOEXEC);
  if (fd < 0) fail("memfd_create");
  // Writing leaves the file offset at the end, so it is set back to 0 before the reader starts.
  if (::write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) fail("write");
  ::lseek(fd, 0, SEEK_SET);
  kiosk::StdinReader reader(fd);
  size_t consumed = 0;
  std::string line;
  for (;;) {
    const bool failed = reader.read_line(line).has_value();
    // A line keeps its newline, and the last may lack one: "12\n3" gives "12\n", "3", then the
    // empty line that means the end.
    const size_t newline = input.find('\n', consumed);
    const size_t end = newline == std::string_view::npos ? input.size() : newline + 1;
    const std::string_view expected = input.substr(consumed, end - consumed);
    if (failed) {
      // An empty rest decodes to an empty list, not nullopt, so an error at the end of input is a
      // finding too.
      if (decode(expected)) fail("a valid line fails");
      break;
    }
    if (line != expected) fail("the reader splits lines differently");
    if (line.empty()) break;
    check_line(line);
    consumed = end;
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The whole input is also judged as one line, which brings inner newlines and malformed bytes to
  // the checks.
  check_line(input);
  check_reader(input);
  return 0;
}
