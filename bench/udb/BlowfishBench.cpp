// One 4,096-byte page through the Blowfish 8-bit CFB of the page file:
//   Decipher        the code the processor allows (64-byte vector steps
//                   with AVX-512 VBMI, else the plain eight-byte steps)
//   DecipherPlain   the plain code always
//   DecipherPiece/n n bytes from the middle of a page deciphered alone, as
//                   a record of a page neither cached nor kept is (time per
//                   piece; against Decipher: a whole page for one record)
//   Encipher        one page alone (serial: each byte waits for the last)
//   EncipherRuns/n  n pages side by side, as a commit enciphers them
//                   (time per page; 64 at a time in vector steps where the
//                   processor allows, else four)
//   EncipherRunsPlain/n  the same with the plain code always
//   EncipherFloor   the floor of Encipher: 4,096 block encryptions each
//                   waiting for the one before (a serial page needs one
//                   block per byte, each on the last byte's output);
//                   Encipher / EncipherFloor says how near the floor it is
//   EncipherFloorInRegisters  the same chain with the halves kept in
//                   registers and the rounds unrolled (no loads and stores
//                   of the block between encryptions): the tightest chain
//                   of 4,096 whole encryptions
//   EncipherFloorPath  the floor of any serial encipher of this mode: per
//                   byte only what must wait for the byte before (one
//                   S-box look-up, an add and an xor, 13 whole rounds, the
//                   output xor), 4,096 times over, halves in registers
//   EncipherTail/k  a page sealed again whose first k bytes did not change
//                   (their cipher text stands; the rest is enciphered)
// Run: build/bench/bench_BlowfishBench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Udb/cipher/Blowfish.h"

namespace {

constexpr std::size_t kPage = 4096;

TBlowfishContext& Context() {
  static TBlowfishContext ctx = [] {
    TBlowfishContext c;
    const char key[] = "bench master key";
    BlowfishInit(c, key, 16 * 8, nullptr);
    return c;
  }();
  return ctx;
}

std::vector<std::uint8_t> Noise(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  return v;
}

void Decipher(benchmark::State& state, bool plain) {
  TBlowfishContext& ctx = Context();
  const bool vector = BlowfishVectorDecipherForTests(!plain);
  const std::vector<std::uint8_t> page = Noise(kPage, 1);
  std::vector<std::uint8_t> out(kPage);
  for (auto _ : state) {
    CfbDecrypt(ctx, page.data(), out.data(), kPage);
    CfbResetIV(ctx);
    benchmark::DoNotOptimize(out.data());
  }
  BlowfishVectorDecipherForTests(true);
  state.SetLabel(vector ? "vector" : "plain");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPage));
}

void BM_Decipher(benchmark::State& state) { Decipher(state, false); }
void BM_DecipherPlain(benchmark::State& state) { Decipher(state, true); }

void BM_DecipherPiece(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const TBlowfishContext& ctx = Context();
  const std::vector<std::uint8_t> page = Noise(kPage, 5);
  std::vector<std::uint8_t> out(n);
  const std::size_t from = 1000;
  for (auto _ : state) {
    CfbDecryptPiece(ctx, page.data() + from, from, n, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_Encipher(benchmark::State& state) {
  TBlowfishContext& ctx = Context();
  const std::vector<std::uint8_t> page = Noise(kPage, 2);
  std::vector<std::uint8_t> out(kPage);
  for (auto _ : state) {
    CfbEncrypt(ctx, page.data(), out.data(), kPage);
    CfbResetIV(ctx);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPage));
}

void BM_EncipherFloor(benchmark::State& state) {
  const TBlowfishContext& ctx = Context();
  std::uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (auto _ : state) {
    for (std::size_t i = 0; i < kPage; ++i) BlowfishEncryptBlock(ctx, block, block);
    benchmark::DoNotOptimize(block);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPage));
}

void BM_EncipherFloorInRegisters(benchmark::State& state) {
  const TBlowfishContext& c = Context();
  const auto f = [&c](std::uint32_t x) {
    return ((c.s[0][x >> 24] + c.s[1][(x >> 16) & 0xFF]) ^ c.s[2][(x >> 8) & 0xFF]) + c.s[3][x & 0xFF];
  };
  std::uint32_t l = 0x01020304, r = 0x05060708;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kPage; ++i) {
      std::uint32_t xl = l ^ c.p[0], xr = r;
#pragma GCC unroll 8
      for (int k = 1; k < 16; k += 2) {
        xr ^= f(xl) ^ c.p[k];
        xl ^= f(xr) ^ c.p[k + 1];
      }
      l = xr ^ c.p[17];
      r = xl;
    }
    benchmark::DoNotOptimize(l);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPage));
}

void BM_EncipherFloorPath(benchmark::State& state) {
  const TBlowfishContext& c = Context();
  const auto f = [&c](std::uint32_t x) {
    return ((c.s[0][x >> 24] + c.s[1][(x >> 16) & 0xFF]) ^ c.s[2][(x >> 8) & 0xFF]) + c.s[3][x & 0xFF];
  };
  std::uint32_t byte = 0x5A, l = 0x01020304, r = 0x05060708;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kPage; ++i) {
      std::uint32_t xr = r ^ byte, xl = l ^ (r + c.s[3][xr & 0xFF]);
#pragma GCC unroll 8
      for (int k = 3; k < 15; k += 2) {
        xr ^= f(xl) ^ c.p[k];
        xl ^= f(xr) ^ c.p[k + 1];
      }
      byte = ((xr ^ f(xl)) >> 24) ^ static_cast<std::uint32_t>(i);
    }
    benchmark::DoNotOptimize(byte);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPage));
}

void BM_EncipherTail(benchmark::State& state) {
  const auto from = static_cast<std::size_t>(state.range(0));
  TBlowfishContext& ctx = Context();
  const std::vector<std::uint8_t> page = Noise(kPage, 4);
  std::vector<std::uint8_t> out(kPage);
  CfbEncrypt(ctx, page.data(), out.data(), kPage);
  CfbResetIV(ctx);
  for (auto _ : state) {
    CfbEncryptTail(ctx, page.data(), out.data(), from, kPage);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPage));
}

void EncipherRuns(benchmark::State& state, bool plain) {
  const bool vector = BlowfishVectorDecipherForTests(!plain);
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<std::vector<std::uint8_t>> pages, out;
  std::vector<const std::uint8_t*> from;
  std::vector<std::uint8_t*> to;
  for (std::size_t k = 0; k < n; ++k) {
    pages.push_back(Noise(kPage, 3 + static_cast<std::uint32_t>(k)));
    out.emplace_back(kPage);
  }
  for (std::size_t k = 0; k < n; ++k) {
    from.push_back(pages[k].data());
    to.push_back(out[k].data());
  }
  for (auto _ : state) {
    CfbEncryptRuns(Context(), from.data(), to.data(), n, kPage);
    benchmark::DoNotOptimize(to.data());
  }
  BlowfishVectorDecipherForTests(true);
  state.SetLabel(vector ? "vector" : "plain");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n * kPage));
}

void BM_EncipherRuns(benchmark::State& state) { EncipherRuns(state, false); }
void BM_EncipherRunsPlain(benchmark::State& state) { EncipherRuns(state, true); }

}  // namespace

BENCHMARK(BM_Decipher)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecipherPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecipherPiece)->Arg(40)->Arg(448)->Arg(490)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Encipher)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncipherFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncipherFloorInRegisters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncipherFloorPath)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncipherTail)->Arg(0)->Arg(2048)->Arg(3072)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncipherRuns)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncipherRunsPlain)->Arg(1)->Arg(2)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);
