/*
 * Assembles gzip members byte by byte, with chosen parts damaged, and compares what
 * GzipMemberReader delivers or which fault it reports. The reader takes in the header when
 * constructed and inflates the body as it is read, checking the trailer at the end. The helpers
 * build header, deflate data and trailer separately so that a case can alter one and leave the
 * others right. The last tests drive read_to_end with a scripted reader to pin down its buffer
 * sizes and its handling of errors.
 */
#include "circuit/gzip_member_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <variant>
#include <vector>

#include "support/deflate.h"
#include "support/zlib_reference.h"

namespace kiosk {
namespace {

using testing::BAD_HEADER;
using testing::CHECKSUM;
using testing::CORRUPT;
using testing::NO_TRAILER;
using testing::SHORT_READ;

constexpr uint8_t FHCRC = 1 << 1, FEXTRA = 1 << 2, FNAME = 1 << 3, FCOMMENT = 1 << 4;

// Deflate data without a wrapper, since the tests supply their own header and trailer.
std::string raw_deflate(std::string_view data, int level = Z_DEFAULT_COMPRESSION) {
  return testing::compress(data, testing::RAW_DEFLATE, level);
}

uint32_t crc_of(std::string_view data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Gzip stores its numbers lowest byte first: le(0x01020304, 4) gives 04 03 02 01. The cast to char
// keeps the low 8 bits of each shift.
std::string le(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
  return out;
}

// The 10 fixed header bytes: MTIME 0x01020304, XFL 0, OS 3.
std::string fixed_header(uint8_t flags) {
  return std::string("\x1f\x8b\x08", 3) + static_cast<char>(flags) + le(0x01020304, 4) +
         std::string("\0\3", 2);
}

std::string changed(std::string bytes, size_t position, uint8_t value) {
  bytes[position] = static_cast<char>(value);
  return bytes;
}

// Both numbers describe the content before compression: its CRC32, then its length modulo 2^32.
std::string trailer(std::string_view content) {
  return le(crc_of(content), 4) + le(static_cast<uint32_t>(content.size()), 4);
}

std::string member(std::string_view content) {
  return fixed_header(0) + raw_deflate(content) + trailer(content);
}

// The header CRC is the low 16 bits of the CRC32 over the header bytes before it, so the optional
// fields must already be in the string passed here.
std::string with_header_crc(const std::string& header) {
  return header + le(crc_of(header) & 0xffff, 2);
}

std::variant<std::string, IoError> read_member(std::string_view bytes) {
  GzipMemberReader reader(bytes);
  return read_to_end(reader);
}

// The content, or "error " and the description.
std::string outcome(std::string_view bytes) {
  std::variant<std::string, IoError> result = read_member(bytes);
  if (auto* error = std::get_if<IoError>(&result)) return "error " + error->description();
  return std::get<std::string>(result);
}

const std::string CONTENT = "the circuit's pickle bytes, more or less";

TEST(GzipMemberTest, ReadsAGoodMember) {
  EXPECT_EQ(outcome(member(CONTENT)), CONTENT);
  EXPECT_EQ(outcome(member("")), "");
  // Flags the reader ignores: FTEXT and the reserved bits 5 to 7.
  EXPECT_EQ(outcome(fixed_header(0xe1) + raw_deflate(CONTENT) + trailer(CONTENT)), CONTENT);
}

TEST(GzipMemberTest, ReadsWhatZlibsGzipWrapperWrites) {
  std::string content(100000, '\0');
  std::mt19937 random(1);
  // Four letters in random order compress well but leave the deflate data long enough to need real
  // decoding.
  for (char& c : content) c = static_cast<char>('a' + random() % 4);
  // The braces zero the fields not set below, the pointer to an extra field among them, so zlib
  // writes none.
  gz_header header{};
  header.name = reinterpret_cast<Bytef*>(const_cast<char*>("circuit.pkl"));
  header.comment = reinterpret_cast<Bytef*>(const_cast<char*>("demo"));
  header.hcrc = 1;
  header.time = 77;
  header.os = 3;
  const std::string gz = testing::compress(content, testing::GZIP_MEMBER, 9, &header);

  GzipMemberReader reader(gz);
  std::variant<std::string, IoError> result = read_to_end(reader);
  ASSERT_TRUE(std::holds_alternative<std::string>(result));
  EXPECT_EQ(std::get<std::string>(result), content);
}

TEST(GzipMemberTest, SkipsTheOptionalHeaderFields) {
  // The subfield is the id AB, the length 4 in two bytes and 4 bytes of data, 8 in all, which is
  // the length le(8, 2) announces. NUL bytes inside it and at the ends of name and comment are why
  // the literals are given lengths.
  std::string extra = std::string("AB\x04\0", 4) + std::string("\0\1\2\3", 4);  // one subfield
  std::string header = fixed_header(FEXTRA | FNAME | FCOMMENT | FHCRC) + le(8, 2) + extra +
                       std::string("name.pkl\0", 9) + std::string("a comment\0", 10);
  std::string bytes = with_header_crc(header) + raw_deflate(CONTENT) + trailer(CONTENT);
  GzipMemberReader reader(bytes);
  // The state is already Body before the first read, so the constructor has passed the whole
  // header, its CRC included.
  EXPECT_EQ(reader.state(), GzipMemberReader::State::Body);
  std::variant<std::string, IoError> result = read_to_end(reader);
  ASSERT_TRUE(std::holds_alternative<std::string>(result));
  EXPECT_EQ(std::get<std::string>(result), CONTENT);
  EXPECT_EQ(reader.state(), GzipMemberReader::State::End);
}

TEST(GzipMemberTest, HeaderFaults) {
  std::string body = raw_deflate(CONTENT) + trailer(CONTENT);
  std::string good_header = fixed_header(FHCRC);
  // Adding 1 always gives a different value, and the mask wraps ffff to 0000 so that it still fits
  // two bytes.
  std::string wrong_crc = good_header + le((crc_of(good_header) + 1) & 0xffff, 2);
  struct Case {
    const char* what;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"empty input", "", "error " + SHORT_READ},
      {"nine bytes", fixed_header(0).substr(0, 9), "error " + SHORT_READ},
      {"nine bytes without the magic", "ninebytes", "error " + SHORT_READ},
      {"wrong ID1", changed(fixed_header(0), 0, 0x1e) + body, "error " + BAD_HEADER},
      {"wrong ID2", changed(fixed_header(0), 1, 0x8c) + body, "error " + BAD_HEADER},
      {"CM not deflate", changed(fixed_header(0), 2, 7) + body, "error " + BAD_HEADER},
      {"header CRC right", with_header_crc(good_header) + body, CONTENT},
      {"header CRC wrong", wrong_crc + body, "error " + CHECKSUM},
      {"header CRC cut short", good_header + "\x01", "error " + SHORT_READ},
      {"XLEN cut short", fixed_header(FEXTRA) + "\x05", "error " + SHORT_READ},
      {"extra field cut short", fixed_header(FEXTRA) + le(100, 2) + "abc", "error " + SHORT_READ},
      // An unterminated name or comment simply ends with the data; what
      // comes next decides the fault.
      {"name cut off", fixed_header(FNAME) + "name", "error " + CORRUPT},
      {"name cut off before FHCRC", fixed_header(FNAME | FHCRC) + "name", "error " + SHORT_READ},
      {"comment cut off", fixed_header(FCOMMENT) + "comm", "error " + CORRUPT},
      {"comment cut off before FHCRC", fixed_header(FCOMMENT | FHCRC) + "comm",
       "error " + SHORT_READ},
  };
  // The ten fixed bytes are fetched before they are judged, so nine bytes are a short read even
  // without the magic. A cut-off name leaves no data: the body then finds no deflate stream and is
  // corrupt, but with FHCRC set two more header bytes are due and the read is short.
  for (const Case& c : cases) EXPECT_EQ(outcome(c.bytes), c.expected) << c.what;
}

// Deflate data that stops early is corrupt, while a whole deflate stream without its 8 trailer
// bytes is an unexpected end. The byte 07 sets the last-block bit and block type 3, which deflate
// reserves. The wrong CRC and the wrong size each stand beside a right partner, so both must be
// checked on their own.
TEST(GzipMemberTest, BodyAndTrailerFaults) {
  std::string header = fixed_header(0);
  std::string body = raw_deflate(CONTENT);
  struct Case {
    const char* what;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"ends after its header", header, "error " + CORRUPT},
      {"ends inside the deflate data", header + body.substr(0, body.size() / 2),
       "error " + CORRUPT},
      {"reserved block type", header + "\x07" + std::string(20, '\0'), "error " + CORRUPT},
      {"no trailer", header + body, "error " + NO_TRAILER},
      {"half a trailer", header + body + trailer(CONTENT).substr(0, 4), "error " + NO_TRAILER},
      {"wrong CRC32", header + body + le(crc_of(CONTENT) ^ 1, 4) + le(CONTENT.size(), 4),
       "error " + CHECKSUM},
      {"wrong ISIZE", header + body + le(crc_of(CONTENT), 4) + le(CONTENT.size() + 1, 4),
       "error " + CHECKSUM},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.bytes), c.expected) << c.what;
}

TEST(GzipMemberTest, NothingAfterTheFirstMemberIsExamined) {
  std::string second = member("second");
  // The last byte belongs to the size in the trailer, so reading this member would fail.
  second[second.size() - 1] ^= 0x55;  // a damaged second member
  EXPECT_EQ(outcome(member(CONTENT) + second), CONTENT);
  // 70000 bytes are more than two fillings of the 32768-byte buffer, so the rest of the input does
  // not fit in what was staged with the member.
  EXPECT_EQ(outcome(member(CONTENT) + std::string(70000, '\0')), CONTENT);
  EXPECT_EQ(outcome(member(CONTENT) + "garbage"), CONTENT);
}

// Stored blocks make the sizes predictable: some of these members have their
// trailer split across two fillings of the 32768-byte staging buffer, or the
// end of the deflate data right at the buffer's end.
TEST(GzipMemberTest, TrailerAcrossStagingBufferRefills) {
  std::mt19937 random(3);
  for (size_t length = 32700; length < 32780; ++length) {
    std::string content(length, '\0');
    for (char& c : content) c = static_cast<char>(random());
    // Level 0 stores the content uncompressed, so the trailer moves on by about a byte with each
    // length and the 80 lengths carry it across the buffer's end.
    std::string bytes = fixed_header(0) + raw_deflate(content, 0) + trailer(content);
    ASSERT_EQ(outcome(bytes), content) << "length " << length;
  }
}

TEST(GzipMemberTest, LargeMemberReadInSmallPieces) {
  std::string content;
  for (int i = 0; content.size() < 300000; ++i) content += std::to_string(i * 7919) + ",";
  std::string bytes = member(content);
  GzipMemberReader reader(bytes);
  std::string out;
  // Far smaller than the data one filling inflates to, so the reader has to keep its place between
  // calls.
  char piece[7];
  for (;;) {
    std::variant<size_t, IoError> result = reader.read(piece, sizeof piece);
    ASSERT_TRUE(std::holds_alternative<size_t>(result));
    size_t count = std::get<size_t>(result);
    // A count of zero means the end, not a pause.
    if (count == 0) break;
    out.append(piece, count);
  }
  EXPECT_EQ(out, content);
  EXPECT_EQ(reader.state(), GzipMemberReader::State::End);
}

TEST(GzipMemberTest, StatesAfterTheEnd) {
  char buffer[64];
  std::string good = member(CONTENT);
  GzipMemberReader reader(good);
  ASSERT_TRUE(std::holds_alternative<std::string>(read_to_end(reader)));
  EXPECT_EQ(std::get<size_t>(reader.read(buffer, sizeof buffer)), 0u);

  // A faulty header is held, handed out once, and the reader is then at its end.
  GzipMemberReader failed("short");
  // Five bytes cannot hold the fixed header. The constructor has no way to return the fault, so
  // the state shows it until a read hands it out.
  EXPECT_EQ(failed.state(), GzipMemberReader::State::Failed);
  auto first = failed.read(buffer, sizeof buffer);
  ASSERT_TRUE(std::holds_alternative<IoError>(first));
  EXPECT_EQ(std::get<IoError>(first).description(), SHORT_READ);
  EXPECT_EQ(failed.state(), GzipMemberReader::State::End);
  EXPECT_EQ(std::get<size_t>(failed.read(buffer, sizeof buffer)), 0u);

  // A body fault is not forgotten by a second read.
  std::string cut = fixed_header(0);
  // The header is complete, so construction succeeds and the fault appears on reading. Unlike a
  // header fault, it is reported again on the next read.
  GzipMemberReader corrupt(cut);
  EXPECT_EQ(std::get<IoError>(corrupt.read(buffer, sizeof buffer)).description(), CORRUPT);
  EXPECT_EQ(std::get<IoError>(corrupt.read(buffer, sizeof buffer)).description(), CORRUPT);
}

// The hint comes from the last four bytes of the input, capped at 1032 times the input's length,
// and is zero when the header failed. It helps to choose a first capacity and has no part in
// checking the content.
TEST(GzipMemberTest, SizeHintIsTheTrailersIsizeWithinDeflatesLargestExpansion) {
  EXPECT_EQ(GzipMemberReader(member(CONTENT)).size_hint(), CONTENT.size());
  // A lying ISIZE: no member of this size inflates to 4 GiB.
  std::string lying = fixed_header(0) + raw_deflate(CONTENT) + le(crc_of(CONTENT), 4) + le(~0u, 4);
  GzipMemberReader reader(lying);
  EXPECT_EQ(reader.size_hint(), lying.size() * 1032);
  EXPECT_EQ(outcome(lying), "error " + CHECKSUM);
  EXPECT_EQ(GzipMemberReader("short").size_hint(), 0u);
  // With bytes after the member the guess is wrong, and only a guess.
  std::string padded = member(CONTENT) + std::string(3, '\0') + "\x7f";
  // The last four bytes are now 00 00 00 7f, read as 0x7f000000, far above the cap.
  EXPECT_EQ(GzipMemberReader(padded).size_hint(), padded.size() * 1032);
  EXPECT_EQ(outcome(padded), CONTENT);
}

// A reader that records the room it is offered and checks that it is zeroed.
class ScriptedReader {
 public:
  explicit ScriptedReader(std::vector<std::variant<size_t, IoError>> script)
      : script_(std::move(script)) {}

  std::variant<size_t, IoError> read(char* buffer, size_t size) {
    offered.push_back(size);
    // The flag stays false once a nonzero byte was seen, so a test can check it after the run.
    for (size_t i = 0; i < size; ++i) zeroed = zeroed && buffer[i] == 0;
    // After the script, each read reports the end.
    if (next_ == script_.size()) return size_t{0};
    // A copy, so that cutting the count to the room offered leaves the script as it was.
    std::variant<size_t, IoError> step = script_[next_++];
    if (auto* count = std::get_if<size_t>(&step)) {
      *count = std::min(*count, size);
      std::fill(buffer, buffer + *count, 'x');
    }
    return step;
  }

  std::vector<size_t> offered;
  bool zeroed = true;

 private:
  std::vector<std::variant<size_t, IoError>> script_;
  size_t next_ = 0;
};

TEST(ReadToEndTest, GrowsByDoublingAndOffersZeroedRoom) {
  // Traced: 32 bytes fill the first 32; at 64 the room is 32, then 22 after 10 bytes, and 22 fill
  // it; at 128 the room is 64 and is filled; at 256 it is 128, then 127 after one byte, when the
  // end is reported. That makes 129 bytes.
  ScriptedReader reader({size_t{32}, size_t{10}, size_t{22}, size_t{64}, size_t{1}});
  std::variant<std::string, IoError> result = read_to_end(reader);
  ASSERT_TRUE(std::holds_alternative<std::string>(result));
  EXPECT_EQ(std::get<std::string>(result), std::string(129, 'x'));
  // Capacity 32, then 64, 128, 256: each time full, the room at least doubles.
  EXPECT_EQ(reader.offered, (std::vector<size_t>{32, 32, 22, 64, 128, 127}));
  EXPECT_TRUE(reader.zeroed);
}

TEST(ReadToEndTest, AFirstCapacityLeavesRoomForTheLastRead) {
  ScriptedReader exact({size_t{60}, size_t{40}});
  std::variant<std::string, IoError> result = read_to_end(exact, 100);
  EXPECT_EQ(std::get<std::string>(result), std::string(100, 'x'));
  // 32 bytes are added to the capacity asked for: 100 becomes 132. After 60 and 40 bytes there are
  // still 32 free, so the read that finds the end needs no growth.
  EXPECT_EQ(exact.offered, (std::vector<size_t>{132, 72, 32}));
  EXPECT_TRUE(exact.zeroed);

  // A first capacity too small for the content grows by the same rule.
  ScriptedReader more({size_t{20}, size_t{30}, size_t{5}});
  result = read_to_end(more, 10);
  EXPECT_EQ(std::get<std::string>(result), std::string(47, 'x'));
  // 10 becomes 42. After 20 bytes 22 are left, and the step of 30 is cut to them; the full buffer
  // doubles to 84 with room for 42, then 37 after 5 more. The content is 20 + 22 + 5 = 47 bytes.
  EXPECT_EQ(more.offered, (std::vector<size_t>{42, 22, 42, 37}));
}

TEST(ReadToEndTest, RetriesInterruptionsAndStopsAtOtherErrors) {
  IoError interrupted = IoError::from_errno(EINTR);
  // An interrupted read adds nothing and is tried again, so the result is 5 + 3 bytes.
  ScriptedReader retried({interrupted, size_t{5}, interrupted, size_t{3}});
  std::variant<std::string, IoError> result = read_to_end(retried);
  ASSERT_TRUE(std::holds_alternative<std::string>(result));
  EXPECT_EQ(std::get<std::string>(result), "xxxxxxxx");

  ScriptedReader failing({size_t{5}, IoError::bare(IoErrorKind::UnexpectedEof), size_t{3}});
  result = read_to_end(failing);
  ASSERT_TRUE(std::holds_alternative<IoError>(result));
  EXPECT_EQ(std::get<IoError>(result).description(), NO_TRAILER);
  // The third step is not asked for after the error, and the 5 bytes read before it are not
  // returned.
  EXPECT_EQ(failing.offered.size(), 2u);
}

}  // namespace
}  // namespace kiosk
