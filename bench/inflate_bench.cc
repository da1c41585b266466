// The inflate libraries side by side on gzip members of random layered
// circuits' pickles (1, 22 and 200 MB inflated): zlib's and ISA-L's streaming
// inflate fed through a 32 KiB staging buffer as the kiosk feeds them, and
// libdeflate's whole-buffer inflate; each with its own CRC-32 of the output.
// The output buffer is touched before timing, so page faults do not count.

#include <benchmark/benchmark.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>
#ifdef KIOSK_BENCH_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "bench/circuit_shapes.h"
#include "pickle/circuit_text.h"
#include "pickle/pickle_writer.h"

namespace kiosk {
namespace {

constexpr size_t STAGING = 32768;
constexpr size_t HEADER = 10;  // zlib's gzip wrapper writes no optional field
constexpr size_t TRAILER = 8;

struct Member {
  std::string gzip;
  size_t inflated = 0;
  uint32_t crc = 0;
};

// Pickles of consecutive random layered circuits of a million gates each (the
// last one smaller) until `megabytes` of pickle, as one gzip member.
const Member& member_of(int megabytes) {
  static std::map<int, Member> members;
  auto found = members.find(megabytes);
  if (found != members.end()) return found->second;
  const size_t target = static_cast<size_t>(megabytes) * 1000000;
  std::string content;
  for (uint64_t round = 0; content.size() < target; ++round) {
    size_t missing = target - content.size();
    uint64_t gates = std::min<uint64_t>(1000000 + round, missing / 22 + 1000);
    content += write_circuit_pickle(bench::make_circuit(bench::Shape::RANDOM_LAYERED, gates));
  }
  Member member{gzip_member(content), content.size(),
                static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                            static_cast<uInt>(content.size())))};
  return members.emplace(megabytes, std::move(member)).first->second;
}

std::string_view deflate_data(const Member& member) {
  return std::string_view(member.gzip).substr(HEADER, member.gzip.size() - HEADER - TRAILER);
}

// Streaming: input arrives STAGING bytes at a time, copied as the reader does.
template <typename Step>
size_t staged_feed(std::string_view data, Step step) {
  static uint8_t staging[STAGING];
  size_t position = 0;
  for (;;) {
    size_t count = std::min(STAGING, data.size() - position);
    std::memcpy(staging, data.data() + position, count);
    position += count;
    int more = step(staging, count);
    if (more <= 0) return static_cast<size_t>(-more);
  }
}

size_t inflate_zlib(std::string_view data, char* out, size_t room, uint32_t* crc) {
  z_stream z{};
  inflateInit2(&z, -MAX_WBITS);
  z.next_out = reinterpret_cast<Bytef*>(out);
  z.avail_out = static_cast<uInt>(room);
  staged_feed(data, [&](uint8_t* in, size_t count) {
    z.next_in = in;
    z.avail_in = static_cast<uInt>(count);
    while (z.avail_in > 0) {
      int status = inflate(&z, Z_NO_FLUSH);
      if (status == Z_STREAM_END) return 0;
      if (status != Z_OK) return -1;
    }
    return count == 0 ? -1 : 1;
  });
  size_t produced = z.total_out;
  inflateEnd(&z);
  *crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(out), static_cast<uInt>(produced)));
  return produced;
}

size_t inflate_isal(std::string_view data, char* out, size_t room, uint32_t* crc) {
  auto state = std::make_unique<inflate_state>();
  isal_inflate_init(state.get());
  state->crc_flag = ISAL_DEFLATE;
  state->next_out = reinterpret_cast<uint8_t*>(out);
  state->avail_out = static_cast<uint32_t>(room);
  staged_feed(data, [&](uint8_t* in, size_t count) {
    state->next_in = in;
    state->avail_in = static_cast<uint32_t>(count);
    if (isal_inflate(state.get()) != ISAL_DECOMP_OK) return -1;
    if (state->block_state == ISAL_BLOCK_FINISH) return 0;
    return count == 0 ? -1 : 1;
  });
  size_t produced = state->total_out;
  *crc = crc32_gzip_refl(0, reinterpret_cast<const uint8_t*>(out), produced);
  return produced;
}

#ifdef KIOSK_BENCH_LIBDEFLATE
size_t inflate_libdeflate(std::string_view data, char* out, size_t room, uint32_t* crc) {
  static libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  size_t in_used = 0, produced = 0;
  libdeflate_deflate_decompress_ex(decompressor, data.data(), data.size(), out, room, &in_used,
                                   &produced);
  *crc = libdeflate_crc32(0, out, produced);
  return produced;
}
#endif

using Inflate = size_t (*)(std::string_view, char*, size_t, uint32_t*);

void BM_Inflate(benchmark::State& state, Inflate inflate_with) {
  const Member& member = member_of(static_cast<int>(state.range(0)));
  std::unique_ptr<char[]> out(new char[member.inflated + 64]);
  std::memset(out.get(), 1, member.inflated + 64);  // faulted in before timing
  for (auto _ : state) {
    uint32_t crc = 0;
    size_t produced = inflate_with(deflate_data(member), out.get(), member.inflated + 64, &crc);
    if (produced != member.inflated || crc != member.crc) {
      state.SkipWithError("wrong output");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * member.inflated));
  state.counters["member_MB"] = static_cast<double>(member.gzip.size()) / 1e6;
}
BENCHMARK_CAPTURE(BM_Inflate, zlib, inflate_zlib)
    ->Arg(1)
    ->Arg(22)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Inflate, isal, inflate_isal)
    ->Arg(1)
    ->Arg(22)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond);
#ifdef KIOSK_BENCH_LIBDEFLATE
BENCHMARK_CAPTURE(BM_Inflate, libdeflate, inflate_libdeflate)
    ->Arg(1)
    ->Arg(22)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace
}  // namespace kiosk
