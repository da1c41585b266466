// The gzip reader against zlib on crafted DEFLATE streams: every stream that
// zlib rejects is rejected with the same description, every stream it accepts
// gives the same content, with the trailer read from the same place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "circuit/gzip_member_reader.h"
#include "support/deflate.h"
#include "support/zlib_reference.h"

namespace kiosk {
namespace {

using Lengths = std::vector<int>;

// Bits least significant first, as DEFLATE packs its fields.
class BitWriter {
 public:
  void put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) put_bit(value >> i & 1);
  }
  // A Huffman code goes most significant bit first.
  void put_code(uint32_t code, int length) {
    for (int i = length; i-- > 0;) put_bit(code >> i & 1);
  }
  std::string bytes() const { return bytes_; }

 private:
  void put_bit(uint32_t bit) {
    if (used_ % 8 == 0) bytes_ += '\0';
    bytes_.back() = static_cast<char>(bytes_.back() | bit << (used_ % 8));
    ++used_;
  }
  std::string bytes_;
  size_t used_ = 0;
};

// The canonical codes of a set of code lengths (0: the symbol has none).
std::vector<uint32_t> canonical_codes(const Lengths& lengths) {
  std::vector<uint32_t> count(16), next(16), codes(lengths.size());
  for (int length : lengths) ++count[length];
  count[0] = 0;
  for (int bits = 1, code = 0; bits < 16; ++bits) {
    code = (code + static_cast<int>(count[bits - 1])) << 1;
    next[bits] = static_cast<uint32_t>(code);
  }
  for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    if (lengths[symbol] != 0) codes[symbol] = next[lengths[symbol]]++;
  }
  return codes;
}

// The code lengths of a dynamic block as they are written: code length
// symbols (0 to 18, with the extra bits of 16 to 18) under `clen`, a code
// over the 19 code length symbols.
struct LengthSymbol {
  int symbol;
  uint32_t extra = 0;
};

std::vector<LengthSymbol> literal_lengths(const Lengths& litlen, const Lengths& dist) {
  std::vector<LengthSymbol> symbols;
  for (int length : litlen) symbols.push_back({length});
  for (int length : dist) symbols.push_back({length});
  return symbols;
}

// A complete code over the 19 code length symbols: thirteen of four bits
// and six of five (0, 1, 15 and the repeats 16 to 18).
Lengths default_clen() {
  Lengths clen(19, 4);
  for (int symbol : {0, 1, 15, 16, 17, 18}) clen[symbol] = 5;
  return clen;
}

// A final dynamic block: header, then `data` symbols of the lit/length code
// (with their extra bits) and distance codes as pairs (symbol, extra bits).
struct DynamicBlock {
  Lengths litlen;
  Lengths dist;
  std::vector<LengthSymbol> written;  // defaults to the lengths one by one
  Lengths clen = default_clen();
  int hlit_codes = -1;   // defaults to litlen.size()
  int hdist_codes = -1;  // defaults to dist.size()
  // (litlen symbol, extra bits, extra count, distance symbol or -1, extra, count)
  struct Step {
    int symbol;
    uint32_t extra = 0;
    int extra_bits = 0;
    int distance = -1;
    uint32_t distance_extra = 0;
    int distance_extra_bits = 0;
  };
  std::vector<Step> data;
};

constexpr int CLEN_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

std::string dynamic_block(const DynamicBlock& block) {
  BitWriter out;
  out.put(1, 1);  // final
  out.put(2, 2);  // dynamic
  int hlit = block.hlit_codes >= 0 ? block.hlit_codes : static_cast<int>(block.litlen.size());
  int hdist = block.hdist_codes >= 0 ? block.hdist_codes : static_cast<int>(block.dist.size());
  out.put(static_cast<uint32_t>(hlit - 257), 5);
  out.put(static_cast<uint32_t>(hdist - 1), 5);
  out.put(19 - 4, 4);
  for (int symbol : CLEN_ORDER) out.put(static_cast<uint32_t>(block.clen[symbol]), 3);
  std::vector<uint32_t> clen_codes = canonical_codes(block.clen);
  std::vector<LengthSymbol> written =
      block.written.empty() ? literal_lengths(block.litlen, block.dist) : block.written;
  for (const LengthSymbol& s : written) {
    out.put_code(clen_codes[s.symbol], block.clen[s.symbol]);
    if (s.symbol == 16) out.put(s.extra, 2);
    if (s.symbol == 17) out.put(s.extra, 3);
    if (s.symbol == 18) out.put(s.extra, 7);
  }
  std::vector<uint32_t> litlen_codes = canonical_codes(block.litlen);
  std::vector<uint32_t> dist_codes = canonical_codes(block.dist);
  for (const DynamicBlock::Step& step : block.data) {
    out.put_code(litlen_codes[step.symbol], block.litlen[step.symbol]);
    out.put(step.extra, step.extra_bits);
    if (step.distance < 0) continue;
    const auto distance = static_cast<size_t>(step.distance);
    if (distance < block.dist.size() && block.dist[distance] != 0) {
      out.put_code(dist_codes[distance], block.dist[distance]);
    } else {
      out.put(0, 5);  // a distance without a code: bits that no code can match
    }
    out.put(step.distance_extra, step.distance_extra_bits);
  }
  return out.bytes();
}

// A lit/length code: 'a', 'b', end of block and length symbol 257 (3 bytes)
// with two bits each; everything else absent.
Lengths small_litlen() {
  Lengths litlen(258, 0);
  litlen['a'] = litlen['b'] = litlen[256] = litlen[257] = 2;
  return litlen;
}

// "ab", then 3 bytes from distance 2, then the end: "ababa".
std::vector<DynamicBlock::Step> small_data() { return {{'a'}, {'b'}, {257, 0, 0, 1}, {256}}; }

DynamicBlock good_dynamic() {
  return {small_litlen(), Lengths{1, 1}, {}, default_clen(), -1, -1, small_data()};
}

// A final block with the fixed codes; `symbols` are lit/length symbols with
// their codes, an optional distance symbol and its extra bits.
std::string fixed_block(const std::vector<DynamicBlock::Step>& steps) {
  Lengths litlen(288, 8);
  std::fill(litlen.begin() + 144, litlen.begin() + 256, 9);
  std::fill(litlen.begin() + 256, litlen.begin() + 280, 7);
  std::vector<uint32_t> codes = canonical_codes(litlen);
  BitWriter out;
  out.put(1, 1);
  out.put(1, 2);
  for (const DynamicBlock::Step& step : steps) {
    out.put_code(codes[step.symbol], litlen[step.symbol]);
    out.put(step.extra, step.extra_bits);
    if (step.distance >= 0) {
      out.put_code(static_cast<uint32_t>(step.distance), 5);
      out.put(step.distance_extra, step.distance_extra_bits);
    }
  }
  return out.bytes();
}

std::string stored_block(std::string_view data, uint16_t nlen_xor = 0xffff) {
  std::string block = "\x01";
  auto length = static_cast<uint16_t>(data.size());
  auto nlen = static_cast<uint16_t>(length ^ nlen_xor);
  block += static_cast<char>(length & 0xff);
  block += static_cast<char>(length >> 8);
  block += static_cast<char>(nlen & 0xff);
  block += static_cast<char>(nlen >> 8);
  return block + std::string(data);
}

// The body followed by the trailer of what zlib makes of it, when zlib
// accepts it; a good trailer lets the comparison reach the content.
std::string with_trailer(const std::string& stream) {
  testing::ZlibInflation inflation = testing::zlib_inflate(stream, testing::RAW_DEFLATE);
  if (!inflation.ended) return stream;
  std::string member = testing::compress(inflation.content, testing::GZIP_MEMBER);
  return stream.substr(0, inflation.consumed) + member.substr(member.size() - 8);
}

std::string reader_outcome(std::string_view body, size_t piece) {
  std::string member = testing::plain_gzip_header() + std::string(body);
  GzipMemberReader reader(member);
  std::string out(piece, '\0');
  std::string content;
  for (;;) {
    std::variant<size_t, IoError> result = reader.read(out.data(), piece);
    if (auto* error = std::get_if<IoError>(&result)) return "error " + error->description();
    size_t count = std::get<size_t>(result);
    if (count == 0) return content;
    content.append(out.data(), count);
  }
}

void expect_agreement(const std::string& body, const std::string& what) {
  std::string expected = testing::zlib_member_outcome(body);
  EXPECT_EQ(reader_outcome(body, 65536), expected) << what;
  EXPECT_EQ(reader_outcome(body, 3), expected) << what << ", read 3 bytes at a time";
}

TEST(GzipZlibAgreementTest, CraftedStreams) {
  struct Case {
    const char* what;
    std::string stream;
  };
  DynamicBlock oversubscribed = good_dynamic();
  oversubscribed.litlen['c'] = 2;
  DynamicBlock incomplete = good_dynamic();  // "b" has no code, and is not used
  incomplete.litlen['b'] = 0;
  incomplete.data = {{'a'}, {257, 0, 0, 0}, {256}};
  DynamicBlock no_end_of_block = good_dynamic();
  no_end_of_block.litlen[256] = 0;
  no_end_of_block.litlen['c'] = 2;
  no_end_of_block.data = {{'a'}};
  DynamicBlock lone_end_of_block = good_dynamic();
  lone_end_of_block.litlen = Lengths(257, 0);
  lone_end_of_block.litlen[256] = 1;
  lone_end_of_block.data = {{256}};
  DynamicBlock incomplete_distances = good_dynamic();
  incomplete_distances.dist = {2, 2, 0, 2};  // three of four codes
  incomplete_distances.data = {{'a'}, {'b'}, {257, 0, 0, 1}, {256}};
  DynamicBlock one_distance = good_dynamic();
  one_distance.dist = {0, 1};
  DynamicBlock no_distances = good_dynamic();
  no_distances.dist = {0};
  no_distances.data = {{'a'}, {'b'}, {256}};
  DynamicBlock no_distances_used = no_distances;
  no_distances_used.data = small_data();
  DynamicBlock oversubscribed_distances = good_dynamic();
  oversubscribed_distances.dist = {1, 1, 1};
  DynamicBlock too_many_lengths = good_dynamic();
  too_many_lengths.litlen.resize(287, 0);
  DynamicBlock too_many_distances = good_dynamic();
  too_many_distances.dist.resize(31, 0);
  DynamicBlock thirty_two_distances = good_dynamic();
  thirty_two_distances.dist.resize(32, 0);
  DynamicBlock repeat_first = good_dynamic();
  repeat_first.written = literal_lengths(repeat_first.litlen, repeat_first.dist);
  repeat_first.written.insert(repeat_first.written.begin(), LengthSymbol{16, 0});
  repeat_first.written.pop_back();
  repeat_first.written.pop_back();
  repeat_first.written.pop_back();
  DynamicBlock repeat_overflow = good_dynamic();
  repeat_overflow.written = literal_lengths(repeat_overflow.litlen, repeat_overflow.dist);
  repeat_overflow.written.pop_back();
  repeat_overflow.written.push_back({18, 20});  // 31 zeros where one remains
  DynamicBlock clen_oversubscribed = good_dynamic();
  clen_oversubscribed.clen[2] = 1;
  DynamicBlock clen_incomplete = good_dynamic();
  clen_incomplete.clen[18] = 0;
  DynamicBlock clen_single = good_dynamic();  // one code length symbol alone
  clen_single.clen = Lengths(19, 0);
  clen_single.clen[2] = 1;
  clen_single.litlen = Lengths(258, 2);  // unused: the written lengths decide
  clen_single.written = std::vector<LengthSymbol>(260, LengthSymbol{2});
  clen_single.data = {};

  std::vector<Case> cases = {
      {"good dynamic block", dynamic_block(good_dynamic())},
      {"reserved block type", std::string("\x07", 1) + std::string(20, '\0')},
      {"reserved type after a block", std::string("\x00\x01\x00\xfe\xff"
                                                  "a\x07",
                                                  7) +
                                          "\0\0\0"},
      {"stored block", stored_block("stored")},
      {"stored length mismatch", stored_block("stored", 0xfffe)},
      {"stored length beyond the data", stored_block("stored").substr(0, 8)},
      {"fixed: literal then a match", fixed_block({{'a'}, {257, 0, 0, 0}, {256}})},
      {"fixed: distance too far back", fixed_block({{'a'}, {257, 0, 0, 1}, {256}})},
      {"fixed: distance beyond any output", fixed_block({{257, 0, 0, 0}, {256}})},
      {"fixed: length symbol 286", fixed_block({{'a'}, {286, 0, 0, 0}, {256}})},
      {"fixed: length symbol 287", fixed_block({{'a'}, {287, 0, 0, 0}, {256}})},
      {"fixed: distance symbol 30", fixed_block({{'a'}, {257, 0, 0, 30}, {256}})},
      {"fixed: distance symbol 31", fixed_block({{'a'}, {257, 0, 0, 31}, {256}})},
      {"over-subscribed lit/length code", dynamic_block(oversubscribed)},
      {"no end-of-block code", dynamic_block(no_end_of_block)},
      {"a lone end-of-block code of one bit", dynamic_block(lone_end_of_block)},
      {"one distance code of one bit", dynamic_block(one_distance)},
      {"no distance codes, none used", dynamic_block(no_distances)},
      {"no distance codes, one used", dynamic_block(no_distances_used)},
      {"over-subscribed distance code", dynamic_block(oversubscribed_distances)},
      {"287 lit/length codes", dynamic_block(too_many_lengths)},
      {"31 distance codes", dynamic_block(too_many_distances)},
      {"32 distance codes", dynamic_block(thirty_two_distances)},
      {"repeat with no previous length", dynamic_block(repeat_first)},
      {"repeat past the last length", dynamic_block(repeat_overflow)},
      {"over-subscribed code length code", dynamic_block(clen_oversubscribed)},
      {"a lone code length symbol", dynamic_block(clen_single)},
  };
  for (const Case& c : cases) {
    expect_agreement(with_trailer(c.stream), c.what);
    expect_agreement(c.stream, std::string(c.what) + ", without trailer");
  }

  // Codes with gaps that the block never uses: zlib refuses them at the
  // block's header, the reader's inflater may take them (its known leniency).
  for (const DynamicBlock& gaps : {incomplete, incomplete_distances, clen_incomplete}) {
    std::string stream = dynamic_block(gaps);
    std::string zlib_message;
    EXPECT_EQ(testing::zlib_member_outcome(stream, &zlib_message), "error " + testing::CORRUPT);
    EXPECT_TRUE(testing::known_leniency(zlib_message)) << zlib_message;
    std::string content = gaps.litlen['b'] == 0 ? "aaaa" : "ababa";
    std::string member = testing::compress(content, testing::GZIP_MEMBER);
    std::string outcome = reader_outcome(dynamic_block(gaps) + member.substr(member.size() - 8), 7);
    EXPECT_TRUE(outcome == content || outcome == "error " + testing::CORRUPT) << outcome;
  }
}

// Streams that end inside a block, at every byte of a member with stored,
// fixed and dynamic blocks.
TEST(GzipZlibAgreementTest, EveryTruncation) {
  std::string content;
  for (int i = 0; content.size() < 3000; ++i) content += std::to_string(i % 97) + "ab";
  std::string whole = testing::compress(content, testing::GZIP_MEMBER);
  std::string body = whole.substr(10);
  std::string mixed = std::string(
                          "\x00\x03\x00\xfc\xff"
                          "abc",
                          8) +
                      fixed_block({{'x'}, {256}});
  mixed[8] &= ~1;  // the fixed block is not the last one
  mixed += dynamic_block(good_dynamic());
  for (const std::string& full : {body, with_trailer(mixed)}) {
    for (size_t length = 0; length <= full.size(); ++length) {
      expect_agreement(full.substr(0, length), "cut at " + std::to_string(length));
    }
  }
}

// A final dynamic block whose header, data or end straddles a refill of the
// reader's 32768-byte staging buffer, after a stored block that fills it.
TEST(GzipZlibAgreementTest, FinalBlockAcrossStagingBufferRefills) {
  const std::string last = dynamic_block(good_dynamic());
  const size_t header = testing::plain_gzip_header().size();
  for (size_t before = 32768 - header - 5 - last.size() - 16; before < 32768 - header; ++before) {
    std::string stream = stored_block(std::string(before, 'x'));
    stream[0] = '\0';  // not the final block
    stream += last;
    std::string member =
        testing::compress(std::string(before, 'x') + "ababa", testing::GZIP_MEMBER);
    const std::string body = stream + member.substr(member.size() - 8) + "after";
    ASSERT_EQ(testing::zlib_member_outcome(body), std::string(before, 'x') + "ababa");
    expect_agreement(body, std::to_string(before));
  }
}

// Bit flips in a member of dynamic blocks: bad code lengths, codes that
// over-subscribe or leave gaps, distances too far back, all as they come.
TEST(GzipZlibAgreementTest, FlippedBits) {
  std::string content;
  std::mt19937 random(11);
  while (content.size() < 2000) content += "gate" + std::to_string(random() % 50) + ",";
  std::string body = testing::compress(content, testing::GZIP_MEMBER).substr(10);
  int lenient = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string damaged = body;
    int flips = 1 + round % 3;
    for (int i = 0; i < flips; ++i) {
      size_t bit = random() % (std::min<size_t>(damaged.size(), 80) * 8);
      damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (1 << bit % 8));
    }
    std::string zlib_message;
    std::string expected = testing::zlib_member_outcome(damaged, &zlib_message);
    std::string outcome = reader_outcome(damaged, 65536);
    // The known leniency, in one direction only: zlib refuses, the reader
    // goes on (to the trailer's checksum or, rarely, the content).
    if (testing::known_leniency(zlib_message) && outcome != expected &&
        outcome != "error " + testing::CORRUPT) {
      ++lenient;
      continue;
    }
    EXPECT_EQ(outcome, expected) << "round " << round << ": " << zlib_message;
    EXPECT_EQ(reader_outcome(damaged, 3), expected) << "round " << round;
  }
  EXPECT_LE(lenient, 10);
}

}  // namespace
}  // namespace kiosk
