// Blowfish: see Blowfish.h.
//
// Blowfish pages are enciphered byte by byte in 8-bit cipher feedback
// (serial), but deciphered many keystream bytes at once, since every register
// is known from the ciphertext: 64 per step where the processor has AVX-512
// VBMI (chosen at run time; the S-boxes are also kept as byte planes, each
// 32-bit half of 64 blocks is four byte planes, a lookup is two 128-entry
// byte permutes per plane, F's additions carry between planes through masks),
// else four to eight per step in plain code; both give the same bytes, pinned
// by a whole-page known answer (tests/udb/BlowfishTest.cpp).  A commit
// enciphers each dirty page once: the images enciphered for the journal's
// seal are written as they are when the page is byte for byte unchanged since
// (TUdbFile::JournalAndFlush; likewise a spill).
#include "Udb/cipher/Blowfish.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define BLOWFISH_HAS_VECTOR_CODE 1
#endif

namespace {

constexpr int kPiWords = 18 + 4 * 256;  // 1042
constexpr int kGuardWords = 4;

// Fixed-point number in base 2^32: limb 0 is the integer part, limbs 1..n
// the fraction, most significant first.
using TFixed = std::vector<std::uint32_t>;

void DivSmall(TFixed& x, std::uint32_t d) {
  std::uint64_t rem = 0;
  for (auto& limb : x) {
    std::uint64_t cur = (rem << 32) | limb;
    limb = static_cast<std::uint32_t>(cur / d);
    rem = cur % d;
  }
}

void AddTo(TFixed& acc, const TFixed& x) {
  std::uint64_t carry = 0;
  for (size_t i = x.size(); i-- > 0;) {
    std::uint64_t sum = static_cast<std::uint64_t>(acc[i]) + x[i] + carry;
    acc[i] = static_cast<std::uint32_t>(sum);
    carry = sum >> 32;
  }
}

void SubFrom(TFixed& acc, const TFixed& x) {
  std::int64_t borrow = 0;
  for (size_t i = x.size(); i-- > 0;) {
    std::int64_t diff = static_cast<std::int64_t>(acc[i]) - x[i] - borrow;
    borrow = diff < 0 ? 1 : 0;
    acc[i] = static_cast<std::uint32_t>(diff + (borrow << 32));
  }
}

void MulSmall(TFixed& x, std::uint32_t m) {
  std::uint64_t carry = 0;
  for (size_t i = x.size(); i-- > 0;) {
    std::uint64_t prod = static_cast<std::uint64_t>(x[i]) * m + carry;
    x[i] = static_cast<std::uint32_t>(prod);
    carry = prod >> 32;
  }
}

bool IsZero(const TFixed& x) {
  for (auto limb : x)
    if (limb) return false;
  return true;
}

// arctan(1/q) = sum (-1)^k / ((2k+1) q^(2k+1)).
TFixed ArcTanInverse(std::uint32_t q, size_t limbs) {
  TFixed power(limbs, 0), sum(limbs, 0), term(limbs);
  power[0] = 1;
  DivSmall(power, q);
  const std::uint32_t q2 = q * q;
  for (std::uint32_t k = 0; !IsZero(power); ++k) {
    term = power;
    DivSmall(term, 2 * k + 1);
    if (k % 2 == 0)
      AddTo(sum, term);
    else
      SubFrom(sum, term);
    DivSmall(power, q2);
  }
  return sum;
}

// pi = 16 arctan(1/5) - 4 arctan(1/239), fractional words only.
std::vector<std::uint32_t> ComputePiWords() {
  const size_t limbs = 1 + kPiWords + kGuardWords;
  TFixed a = ArcTanInverse(5, limbs);
  TFixed b = ArcTanInverse(239, limbs);
  MulSmall(a, 16);
  MulSmall(b, 4);
  SubFrom(a, b);
  return std::vector<std::uint32_t>(a.begin() + 1, a.begin() + 1 + kPiWords);
}

// Byte k (0 = least significant) of a 32-bit half as a table index.  Each
// look-up waits on its index, so where the processor has the bit-field
// extract (BEXTR, x86-64 BMI1: chosen at run time) one instruction takes
// the middle bytes out instead of a shift and a mask: about 7 % of a serial
// page's time, and 16 % fewer instructions a byte for pages enciphered side
// by side in plain code.
template <bool kBitField>
inline std::uint64_t IndexByte(std::uint32_t x, unsigned k) {
#if defined(__x86_64__) && defined(__GNUC__)
  if constexpr (kBitField) {
    if (k == 1 || k == 2) {
      std::uint64_t out;
      const std::uint64_t control = (8u << 8) | (8u * k);
      asm("bextr %2, %1, %0" : "=r"(out) : "r"(std::uint64_t(x)), "r"(control));
      return out;
    }
  }
#endif
  return (std::uint64_t(x) >> (8 * k)) & 0xFF;
}

// F over the four S-boxes `s` (the context's own, or pointers to them).
template <bool kBitField = false, class TBoxes>
inline std::uint32_t F(const TBoxes& s, std::uint32_t x) {
  return ((s[0][std::uint64_t(x) >> 24] + s[1][IndexByte<kBitField>(x, 2)]) ^ s[2][IndexByte<kBitField>(x, 1)]) +
         s[3][x & 0xFF];
}

// Sixteen rounds, two per step, with the half swap folded in.
void Encrypt(const TBlowfishContext& c, std::uint32_t& l, std::uint32_t& r) {
  std::uint32_t xl = l ^ c.p[0], xr = r;
  for (int i = 1; i < 16; i += 2) {
    xr ^= F(c.s, xl) ^ c.p[i];
    xl ^= F(c.s, xr) ^ c.p[i + 1];
  }
  xr ^= c.p[17];
  l = xr;
  r = xl;
}

void Decrypt(const TBlowfishContext& c, std::uint32_t& l, std::uint32_t& r) {
  for (int i = 17; i > 1; --i) {
    l ^= c.p[i];
    r ^= F(c.s, l);
    std::uint32_t t = l;
    l = r;
    r = t;
  }
  std::uint32_t t = l;
  l = r;
  r = t;
  r ^= c.p[1];
  l ^= c.p[0];
}

inline std::uint32_t LoadBE(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
inline void StoreBE(std::uint32_t v, std::uint8_t* p) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}

// A shift register: eight bytes, first byte most significant.
inline std::uint64_t LoadRegister(const std::uint8_t* p) { return (std::uint64_t(LoadBE(p)) << 32) | LoadBE(p + 4); }
inline void StoreRegister(std::uint64_t reg, std::uint8_t* p) {
  StoreBE(static_cast<std::uint32_t>(reg >> 32), p);
  StoreBE(static_cast<std::uint32_t>(reg), p + 4);
}

}  // namespace

const std::uint32_t* BlowfishPiWords() {
  static const std::vector<std::uint32_t> words = ComputePiWords();
  return words.data();
}

bool BlowfishInit(TBlowfishContext& ctx, const void* key, int keyBits, const std::uint8_t* iv) {
  if (keyBits < 8 || keyBits > 8 * kBlowfishMaxKeyBytes || keyBits % 8 != 0) return false;
  const auto* k = static_cast<const std::uint8_t*>(key);
  const int keyLen = keyBits / 8;
  const std::uint32_t* pi = BlowfishPiWords();
  std::memcpy(ctx.p, pi, sizeof ctx.p);
  std::memcpy(ctx.s, pi + 18, sizeof ctx.s);
  for (int i = 0, j = 0; i < 18; ++i) {
    std::uint32_t word = 0;
    for (int n = 0; n < 4; ++n) {
      word = (word << 8) | k[j];
      j = (j + 1) % keyLen;
    }
    ctx.p[i] ^= word;
  }
  std::uint32_t l = 0, r = 0;
  for (int i = 0; i < 18; i += 2) {
    Encrypt(ctx, l, r);
    ctx.p[i] = l;
    ctx.p[i + 1] = r;
  }
  for (auto& box : ctx.s)
    for (int i = 0; i < 256; i += 2) {
      Encrypt(ctx, l, r);
      box[i] = l;
      box[i + 1] = r;
    }
  if (iv) {
    std::memcpy(ctx.iv, iv, 8);
  } else {
    std::uint8_t ones[8];
    std::memset(ones, 0xFF, 8);
    BlowfishEncryptBlock(ctx, ones, ctx.iv);
  }
  std::memcpy(ctx.shift, ctx.iv, 8);
  for (int box = 0; box < 4; ++box)
    for (int k = 0; k < 4; ++k)
      for (int x = 0; x < 256; ++x) ctx.planes[box][k][x] = static_cast<std::uint8_t>(ctx.s[box][x] >> (24 - 8 * k));
  ctx.initialized = true;
  return true;
}

void BlowfishEncryptBlock(const TBlowfishContext& ctx, const std::uint8_t in[8], std::uint8_t out[8]) {
  std::uint32_t l = LoadBE(in), r = LoadBE(in + 4);
  Encrypt(ctx, l, r);
  StoreBE(l, out);
  StoreBE(r, out + 4);
}

void BlowfishDecryptBlock(const TBlowfishContext& ctx, const std::uint8_t in[8], std::uint8_t out[8]) {
  std::uint32_t l = LoadBE(in), r = LoadBE(in + 4);
  Decrypt(ctx, l, r);
  StoreBE(l, out);
  StoreBE(r, out + 4);
}

namespace {
// The keystream byte of a register: the first byte of its encryption.
// That byte is the top of the final left half, r ^ P18 after round 15, so
// round 16 (which makes only the right half) is left out.
inline std::uint8_t KeyByte(const TBlowfishContext& c, std::uint64_t reg) {
  std::uint32_t xl = static_cast<std::uint32_t>(reg >> 32) ^ c.p[0], xr = static_cast<std::uint32_t>(reg);
  for (int i = 1; i < 15; i += 2) {
    xr ^= F(c.s, xl) ^ c.p[i];
    xl ^= F(c.s, xr) ^ c.p[i + 1];
  }
  xr ^= F(c.s, xl) ^ c.p[15];
  return static_cast<std::uint8_t>((xr ^ c.p[17]) >> 24);
}

// Enciphering one run, serial: the next register needs this byte's cipher
// text, so each byte costs a block encryption on the path from the byte
// before.  What of the next byte's encryption does not depend on this
// byte is worked out beside it.  Register R = P | c, where P is R with its
// last byte cleared (the previous register shifted, known a byte early)
// and c the byte just enciphered:
//   left half   hi(P) ^ P1                      no c in it
//   round 1     right := lo(P) ^ F(left) ^ P2 ^ c   c only in its last byte
//   round 2     F(right) = G + S4[last byte of right], where
//               G = (S1[.] + S2[.]) ^ S3[.] takes the other three bytes
// so the path from c to the keystream byte is one S-box look-up, an add
// and an xor, then rounds 3 to 15.  That part of the next byte is made
// while the current byte's rounds run (it needs only P), and the source
// byte, P16 and P18 are folded into the right half before the last round,
// so that from the last round's F to the next byte's S4 index is one xor
// and one shift.  Returns the register after the run.
template <bool kBitField>
inline std::uint64_t Cfb8EncipherSerialWith(const TBlowfishContext& c, std::uint64_t reg, const std::uint8_t* src,
                                            std::uint8_t* dst, std::size_t length) {
  if (length == 0) return reg;
  const std::uint32_t* const s[4] = {c.s[0], c.s[1], c.s[2], c.s[3]};
  const auto f = [&s](std::uint32_t x) { return F<kBitField>(s, x); };
  const std::uint32_t lastKeys = c.p[15] ^ c.p[17];
  std::uint64_t prefix = reg & ~std::uint64_t(0xFF);
  std::uint32_t last = static_cast<std::uint32_t>(reg & 0xFF);
  // The part of a byte's encryption its register's last byte is not in.
  std::uint32_t xl0 = 0, e1 = 0, g = 0;
  const auto ahead = [&] {
    xl0 = static_cast<std::uint32_t>(prefix >> 32) ^ c.p[0];
    e1 = static_cast<std::uint32_t>(prefix) ^ f(xl0) ^ c.p[1];
    g = (s[0][e1 >> 24] + s[1][IndexByte<kBitField>(e1, 2)]) ^ s[2][IndexByte<kBitField>(e1, 1)];
  };
  ahead();
  std::uint32_t index = (e1 ^ last) & 0xFF;
  for (std::size_t i = 0;;) {
    std::uint32_t xr = e1 ^ last;
    std::uint32_t xl = (xl0 ^ c.p[2]) ^ (g + s[3][index]);
#pragma GCC unroll 8
    for (int r = 3; r < 15; r += 2) {
      xr ^= f(xl) ^ c.p[r];
      xl ^= f(xr) ^ c.p[r + 1];
    }
    // Top byte: the keystream byte xor the source byte, once F is in.
    const std::uint32_t folded = xr ^ lastKeys ^ (std::uint32_t(src[i]) << 24);
    if (++i == length) {
      const std::uint32_t out = (folded ^ f(xl)) >> 24;
      dst[i - 1] = static_cast<std::uint8_t>(out);
      return ((prefix | last) << 8) | out;
    }
    prefix = (prefix | last) << 8;
    ahead();
    // The next byte's S4 index is this byte's cipher text xor e1's last
    // byte: folded in before the shift.
    index = ((folded ^ ((e1 & 0xFF) << 24)) ^ f(xl)) >> 24;
    last = index ^ (e1 & 0xFF);
    dst[i - 1] = static_cast<std::uint8_t>(last);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
bool HasBitFieldExtract() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("bmi");
}
#else
bool HasBitFieldExtract() { return false; }
#endif

std::atomic<bool>& UseBitFieldExtract() {
  static std::atomic<bool> use{HasBitFieldExtract()};
  return use;
}

inline std::uint64_t Cfb8EncipherSerial(const TBlowfishContext& c, std::uint64_t reg, const std::uint8_t* src,
                                        std::uint8_t* dst, std::size_t length) {
  if (UseBitFieldExtract().load(std::memory_order_relaxed))
    return Cfb8EncipherSerialWith<true>(c, reg, src, dst, length);
  return Cfb8EncipherSerialWith<false>(c, reg, src, dst, length);
}

void Cfb8Encipher(TBlowfishContext& ctx, const std::uint8_t* src, std::uint8_t* dst, std::size_t length) {
  StoreRegister(Cfb8EncipherSerial(ctx, LoadRegister(ctx.shift), src, dst, length), ctx.shift);
}

// The keystream bytes of N registers (halves in l and r) in lock step:
// the rounds of independent blocks interleave, so their S-box loads
// overlap instead of each round waiting on the previous one's loads.  Same
// rounds as KeyByte.  The lane loops are unrolled so that every half lives
// in a register (left to the compiler, the halves stay in memory and a
// page takes about three times as long); the round loop is not, which
// keeps the body small.
template <int N, bool kBitField = false>
inline void KeyBytesN(const TBlowfishContext& c, std::uint32_t* l, std::uint32_t* r, std::uint8_t* key) {
#pragma GCC unroll 8
  for (int k = 0; k < N; ++k) l[k] ^= c.p[0];
#pragma GCC unroll 1
  for (int i = 1; i < 15; i += 2) {
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) r[k] ^= F<kBitField>(c.s, l[k]) ^ c.p[i];
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) l[k] ^= F<kBitField>(c.s, r[k]) ^ c.p[i + 1];
  }
#pragma GCC unroll 8
  for (int k = 0; k < N; ++k)
    key[k] = static_cast<std::uint8_t>((r[k] ^ F<kBitField>(c.s, l[k]) ^ c.p[15] ^ c.p[17]) >> 24);
}

// Byte at a time from the register `prev`; returns the register after the
// run.  For runs shorter than a step and the tail of a longer one.
std::uint64_t Cfb8DecipherSerial(const TBlowfishContext& ctx, std::uint64_t prev, const std::uint8_t* src,
                                 std::uint8_t* dst, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t in = src[i];
    dst[i] = in ^ KeyByte(ctx, prev);
    prev = (prev << 8) | in;
  }
  return prev;
}

// Deciphering, plain code: byte i's register is the eight ciphertext bytes
// before it, all known in advance, so the block encryptions are
// independent.  A step deciphers eight bytes: `window` holds the eight
// ciphertext bytes before the step and the step's own, byte k's register
// is window[k..k+7].  Everything is read before `out` is written.
template <bool kBitField>
inline void Decipher8(const TBlowfishContext& c, const std::uint8_t* window, std::uint8_t* out) {
  std::uint32_t l[8], r[8];
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    l[k] = LoadBE(window + k);
    r[k] = LoadBE(window + 4 + k);
  }
  std::uint8_t key[8], plain[8];
  KeyBytesN<8, kBitField>(c, l, r, key);
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) plain[k] = window[8 + k] ^ key[k];
  std::memcpy(out, plain, 8);
}

// length is a multiple of 8; `first` is the register before src.  The
// steps go from the last to the first so that, in one buffer, each reads
// only ciphertext not yet overwritten.
template <bool kBitField>
void Cfb8DecipherSteps(const TBlowfishContext& c, const std::uint8_t first[8], const std::uint8_t* src,
                       std::uint8_t* dst, std::size_t length) {
  if (length == 0) return;
  for (std::size_t i = length - 8; i >= 8; i -= 8) Decipher8<kBitField>(c, src + i - 8, dst + i);
  std::uint8_t window[16];
  std::memcpy(window, first, 8);
  std::memcpy(window + 8, src, 8);
  Decipher8<kBitField>(c, window, dst);
}

void Cfb8DecipherPlain(const TBlowfishContext& c, const std::uint8_t first[8], const std::uint8_t* src,
                       std::uint8_t* dst, std::size_t length) {
  if (UseBitFieldExtract().load(std::memory_order_relaxed))
    Cfb8DecipherSteps<true>(c, first, src, dst, length);
  else
    Cfb8DecipherSteps<false>(c, first, src, dst, length);
}

// Enciphering several runs at once, each from `iv`: within a run every
// byte waits for the one before, but the runs are independent, so N of
// them go in lock step (the page file enciphers a commit's pages so).
template <int N, bool kBitField>
void Cfb8EncipherRuns(const TBlowfishContext& ctx, std::uint64_t iv, const std::uint8_t* const* src,
                      std::uint8_t* const* dst, std::size_t length) {
  std::uint64_t reg[N];
#pragma GCC unroll 8
  for (int k = 0; k < N; ++k) reg[k] = iv;
  for (std::size_t i = 0; i < length; ++i) {
    std::uint32_t l[N], r[N];
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
      l[k] = static_cast<std::uint32_t>(reg[k] >> 32);
      r[k] = static_cast<std::uint32_t>(reg[k]);
    }
    std::uint8_t key[N];
    KeyBytesN<N, kBitField>(ctx, l, r, key);
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
      const std::uint8_t out = src[k][i] ^ key[k];
      dst[k][i] = out;
      reg[k] = (reg[k] << 8) | out;
    }
  }
}

// `count` runs in groups of four, then two, then one.
template <bool kBitField>
void Cfb8EncipherGroups(const TBlowfishContext& ctx, std::uint64_t iv, const std::uint8_t* const* src,
                        std::uint8_t* const* dst, std::size_t count, std::size_t length) {
  std::size_t n = 0;
  for (; n + 4 <= count; n += 4) Cfb8EncipherRuns<4, kBitField>(ctx, iv, src + n, dst + n, length);
  if (count - n >= 2) {
    Cfb8EncipherRuns<2, kBitField>(ctx, iv, src + n, dst + n, length);
    n += 2;
  }
  if (n < count) Cfb8EncipherRuns<1, kBitField>(ctx, iv, src + n, dst + n, length);
}

// --- Deciphering, 64 bytes per step with 512-bit byte permutes -------------
//
// The 64 block encryptions of a step run side by side, each 32-bit half
// held as four byte planes: plane k is byte k (0 = most significant) of the
// half in each of the 64 blocks.  A plane is then directly the index of
// one S-box lookup, and byte i's register (the ciphertext bytes i-8..i-1)
// makes plane k of the left half a plain load from i-8+k, of the right half
// from i-4+k.  A lookup is, per byte plane of the S-box, two 128-entry
// permutes chosen between by the index's top bit; the F function's 32-bit
// additions carry from plane to plane through byte masks.  The keystream
// byte is the top plane of the final left half.
#if BLOWFISH_HAS_VECTOR_CODE
#define BLOWFISH_VECTOR_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))

struct TPlanes {
  __m512i h[4];
};

// One byte plane of a look-up: the plane's four quarters `q` (entries
// 0-63, 64-127, 128-191, 192-255), two 128-entry permutes chosen between
// by the index's top bit (`upper`).
BLOWFISH_VECTOR_TARGET inline __m512i PlaneLookup(const __m512i q[4], __m512i index, __mmask64 upper) {
  return _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(q[0], index, q[1]),
                                _mm512_permutex2var_epi8(q[2], index, q[3]));
}

BLOWFISH_VECTOR_TARGET inline void LoadPlane(const TBlowfishContext& c, int box, int k, __m512i q[4]) {
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) q[j] = _mm512_load_si512(c.planes[box][k] + 64 * j);
}

// f += S[box][y's plane box] for N groups, or, with kLast, x ^= (f + that)
// ^ p.  The planes go from the low one up, the carry out of each (a
// wrapped sum, or a sum of 0xFF taking a carry in) added into the next as
// a subtraction of 0xFF.
template <int N, bool kLast>
BLOWFISH_VECTOR_TARGET [[gnu::always_inline]] inline void AddBox(const TBlowfishContext& c, int box, TPlanes* f,
                                                                 TPlanes* x, const TPlanes* y, std::uint32_t p) {
  const __m512i ones = _mm512_set1_epi8(-1);
  __mmask64 upper[N], carry[N];
  __m512i q[4];
#pragma GCC unroll 4
  for (int g = 0; g < N; ++g) upper[g] = _mm512_movepi8_mask(y[g].h[box]);
#pragma GCC unroll 4
  for (int k = 3; k >= 0; --k) {
    LoadPlane(c, box, k, q);
#pragma GCC unroll 4
    for (int g = 0; g < N; ++g) {
      __m512i sum = _mm512_add_epi8(f[g].h[k], PlaneLookup(q, y[g].h[box], upper[g]));
      if (k == 3) {
        carry[g] = _mm512_cmplt_epu8_mask(sum, f[g].h[k]);
      } else if (k > 0) {
        const __mmask64 wrapped = _mm512_cmplt_epu8_mask(sum, f[g].h[k]);
        const __mmask64 rippled = _mm512_mask_cmpeq_epi8_mask(carry[g], sum, ones);
        sum = _mm512_mask_sub_epi8(sum, carry[g], sum, ones);
        carry[g] = _kor_mask64(wrapped, rippled);
      } else {
        sum = _mm512_mask_sub_epi8(sum, carry[g], sum, ones);
      }
      if constexpr (kLast)
        x[g].h[k] =
            _mm512_ternarylogic_epi32(x[g].h[k], sum, _mm512_set1_epi8(static_cast<char>(p >> (24 - 8 * k))), 0x96);
      else
        f[g].h[k] = sum;
    }
  }
}

// f = S[box][y's plane box] for N groups, or, with kXor, f ^= that.
template <int N, bool kXor>
BLOWFISH_VECTOR_TARGET [[gnu::always_inline]] inline void LookUpBox(const TBlowfishContext& c, int box, TPlanes* f,
                                                                 const TPlanes* y) {
  __mmask64 upper[N];
  __m512i q[4];
#pragma GCC unroll 4
  for (int g = 0; g < N; ++g) upper[g] = _mm512_movepi8_mask(y[g].h[box]);
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    LoadPlane(c, box, k, q);
#pragma GCC unroll 4
    for (int g = 0; g < N; ++g) {
      const __m512i looked = PlaneLookup(q, y[g].h[box], upper[g]);
      if constexpr (kXor)
        f[g].h[k] = _mm512_xor_si512(f[g].h[k], looked);
      else
        f[g].h[k] = looked;
    }
  }
}

// x ^= F(y) ^ p for N groups side by side.  F is built box by box, and
// within a box plane by plane: each plane's quarters are loaded once and
// serve every group (loaded again per group, they would be most of a round's
// instructions), and a group holds only its running F and the plane just
// looked up.  Always inline: called, the halves go through memory every
// round.
template <int N>
BLOWFISH_VECTOR_TARGET [[gnu::always_inline]] inline void RoundPlanes(const TBlowfishContext& c, TPlanes* x,
                                                                      const TPlanes* y, std::uint32_t p) {
  TPlanes f[N];
  LookUpBox<N, false>(c, 0, f, y);
  AddBox<N, false>(c, 1, f, x, y, p);
  LookUpBox<N, true>(c, 2, f, y);
  AddBox<N, true>(c, 3, f, x, y, p);
}

// The keystream bytes of N groups of 64 registers, side by side: plane k
// of register byte j (0 = first) of group g is at registers[g] + j + k *
// stride, a byte per register.  keys[g] gets group g's 64 keystream bytes.
// The groups go through each round together: one group's round is a chain
// (each look-up waits on the sum before it) that leaves most of the vector
// units idle, and the S-box planes each round loads serve every group.
// Only rounds 1 to 15 are run: the keystream byte is the top of the final
// left half, r ^ P18 after round 15, and round 16 makes only the right.
template <int N>
BLOWFISH_VECTOR_TARGET inline void KeyPlanes64(const TBlowfishContext& c, const std::uint8_t* const* registers,
                                               std::size_t stride, __m512i* keys) {
  TPlanes l[N], r[N];
#pragma GCC unroll 4
  for (int g = 0; g < N; ++g)
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      l[g].h[k] = _mm512_xor_si512(_mm512_loadu_si512(registers[g] + k * stride),
                                   _mm512_set1_epi8(static_cast<char>(c.p[0] >> (24 - 8 * k))));
      r[g].h[k] = _mm512_loadu_si512(registers[g] + (4 + k) * stride);
    }
  for (int i = 1; i < 15; i += 2) {
    RoundPlanes<N>(c, r, l, c.p[i]);
    RoundPlanes<N>(c, l, r, c.p[i + 1]);
  }
  RoundPlanes<N>(c, r, l, c.p[15]);
#pragma GCC unroll 4
  for (int g = 0; g < N; ++g) {
    // The final swap makes r ^ P18 the left half; its top byte is the key.
    keys[g] = _mm512_xor_si512(r[g].h[0], _mm512_set1_epi8(static_cast<char>(c.p[17] >> 24)));
  }
}

BLOWFISH_VECTOR_TARGET inline __m512i KeyPlane64(const TBlowfishContext& c, const std::uint8_t* registers,
                                                 std::size_t stride) {
  __m512i key;
  KeyPlanes64<1>(c, &registers, stride, &key);
  return key;
}

// One step: `window` holds the eight ciphertext bytes before the step and
// the step's 64; the 64 plain bytes go to `out`.  Everything is read
// before `out` is written.  Byte k's register is window[k..k+7], so
// register byte j of the 64 is the load at window + j.
BLOWFISH_VECTOR_TARGET void Decipher64(const TBlowfishContext& c, const std::uint8_t* window, std::uint8_t* out) {
  const __m512i key = KeyPlane64(c, window, 1);
  _mm512_storeu_si512(out, _mm512_xor_si512(_mm512_loadu_si512(window + 8), key));
}

// Enciphering up to 64 runs side by side, lane j the run j: the step for
// byte i makes byte i of every run, and its registers are the runs' cipher
// bytes i-8..i-1 (the IV's bytes before a run).  Held by rows - row i is
// byte i of each run - register byte j of the 64 is the row i-8+j, one
// load.  The runs go 64 bytes at a time: their source bytes transposed
// into rows, 64 steps, the cipher rows transposed back out; the last eight
// rows stay for the next block's registers.  Lanes past `count` encipher
// what their rows hold and are not written out.  A source is read a block
// before its destination is written, so a run may be enciphered in place.
constexpr std::size_t kVectorRuns = 64;
constexpr std::size_t kFewestVectorRuns = 20;
// Groups of 64 runs enciphered in lock step at most.  Two, measured on
// 4 KB pages: 0.75 of the time a page of one group alone; three no less
// than two.
constexpr std::size_t kWideGroups = 2;

// A byte permute turning an 8 x 8 block of bytes (eight qwords) about its
// diagonal: byte k of qword j becomes byte j of qword k.  A transpose is
// its own inverse.
BLOWFISH_VECTOR_TARGET inline __m512i Transpose8x8(__m512i block) {
  alignas(64) static const std::uint8_t kTurn[64] = {
      0, 8,  16, 24, 32, 40, 48, 56, 1, 9,  17, 25, 33, 41, 49, 57, 2, 10, 18, 26, 34, 42,
      50, 58, 3, 11, 19, 27, 35, 43, 51, 59, 4, 12, 20, 28, 36, 44, 52, 60, 5, 13, 21, 29,
      37, 45, 53, 61, 6, 14, 22, 30, 38, 46, 54, 62, 7, 15, 23, 31, 39, 47, 55, 63};
  return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, _mm512_load_si512(kTurn), block);
}

static_assert(sizeof(const std::uint8_t*) == 8, "eight run pointers are loaded as one vector of qwords");

// Moves bytes between the runs and the lanes' rows (row i, lane: byte
// `at + i` of run `lane`), for i < n and lane < count: into the rows when
// kToRows, else out to the runs.  Eight runs by eight bytes go at a time:
// eight bytes of each of eight runs gathered, turned about the diagonal
// and scattered as eight bytes of each of eight rows (or the other way);
// the bytes and runs left over from whole blocks go one at a time.
template <bool kToRows, typename TRun>
BLOWFISH_VECTOR_TARGET void MoveLanes(TRun const* runs, std::size_t at, std::size_t count, std::size_t n,
                                      std::uint8_t (*rows)[kVectorRuns]) {
  const auto one = [&](std::size_t lane, std::size_t i) {
    if constexpr (kToRows)
      rows[i][lane] = runs[lane][at + i];
    else
      runs[lane][at + i] = rows[i][lane];
  };
  constexpr long long kRow = kVectorRuns;
  const __m512i rowStrides = _mm512_set_epi64(7 * kRow, 6 * kRow, 5 * kRow, 4 * kRow, 3 * kRow, 2 * kRow, kRow, 0);
  const std::size_t lanes8 = count - count % 8, bytes8 = n - n % 8;
  for (std::size_t lane = 0; lane < lanes8; lane += 8) {
    const __m512i starts = _mm512_add_epi64(_mm512_loadu_si512(runs + lane),  // eight pointers
                                            _mm512_set1_epi64(static_cast<long long>(at)));
    for (std::size_t i = 0; i < bytes8; i += 8) {
      const __m512i inRuns = _mm512_add_epi64(starts, _mm512_set1_epi64(static_cast<long long>(i)));
      std::uint8_t* inRows = &rows[i][lane];
      if constexpr (kToRows)
        _mm512_i64scatter_epi64(
            inRows, rowStrides,
            Transpose8x8(_mm512_mask_i64gather_epi64(_mm512_setzero_si512(), 0xFF, inRuns, nullptr, 1)), 1);
      else
        _mm512_i64scatter_epi64(
            nullptr, inRuns,
            Transpose8x8(_mm512_mask_i64gather_epi64(_mm512_setzero_si512(), 0xFF, rowStrides, inRows, 1)), 1);
    }
    for (std::size_t k = lane; k < lane + 8; ++k)
      for (std::size_t i = bytes8; i < n; ++i) one(k, i);
  }
  for (std::size_t lane = lanes8; lane < count; ++lane)
    for (std::size_t i = 0; i < n; ++i) one(lane, i);
}

// N groups of up to 64 runs in lock step, group g the runs 64g..64g+63
// (every group but the last full; `count` > 64 (N - 1)).  A group's steps
// are a chain, each waiting on the cipher bytes of the one before, that
// leaves most of the vector units idle; the groups' steps go through each
// round together (KeyPlanes64), sharing the S-box planes each round loads
// and filling each other's waits.
template <int N>
BLOWFISH_VECTOR_TARGET void Cfb8EncipherRunsWide(const TBlowfishContext& c, const std::uint8_t* const* src,
                                                 std::uint8_t* const* dst, std::size_t count, std::size_t length) {
  constexpr std::size_t kLanes = kVectorRuns;
  alignas(64) std::uint8_t in[N][kLanes][kLanes] = {};  // in[g][i][lane]: source byte `at + i` of run 64g + lane
  alignas(64) std::uint8_t rows[N][8 + kLanes][kLanes];  // rows[g][8 + i]: its cipher byte `at + i`
  std::size_t lanes[N];
  for (int g = 0; g < N; ++g) {
    lanes[g] = std::min(kLanes, count - kLanes * static_cast<std::size_t>(g));
    for (std::size_t j = 0; j < 8; ++j) std::memset(rows[g][j], c.iv[j], kLanes);
  }
  for (std::size_t at = 0; at < length; at += kLanes) {
    const std::size_t n = std::min(kLanes, length - at);
    for (int g = 0; g < N; ++g) MoveLanes<true>(src + kLanes * static_cast<std::size_t>(g), at, lanes[g], n, in[g]);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* registers[N];
      for (int g = 0; g < N; ++g) registers[g] = rows[g][i];
      __m512i keys[N];
      KeyPlanes64<N>(c, registers, kLanes, keys);
      for (int g = 0; g < N; ++g)
        _mm512_store_si512(rows[g][8 + i], _mm512_xor_si512(_mm512_load_si512(in[g][i]), keys[g]));
    }
    for (int g = 0; g < N; ++g) {
      MoveLanes<false>(dst + kLanes * static_cast<std::size_t>(g), at, lanes[g], n, rows[g] + 8);
      std::memmove(rows[g][0], rows[g][n], 8 * kLanes);
    }
  }
}

// Up to kVectorRuns * kWideGroups runs, one to kWideGroups groups.
BLOWFISH_VECTOR_TARGET void Cfb8EncipherRuns64(const TBlowfishContext& c, const std::uint8_t* const* src,
                                               std::uint8_t* const* dst, std::size_t count, std::size_t length) {
  static_assert(kWideGroups == 2, "one branch per width");
  if (count > kVectorRuns)
    Cfb8EncipherRunsWide<2>(c, src, dst, count, length);
  else
    Cfb8EncipherRunsWide<1>(c, src, dst, count, length);
}

// Three steps at once (KeyPlanes64's groups): `window` holds the eight
// ciphertext bytes before them and their 192; the 192 plain bytes go to
// `out`, written only after everything is read.  Three, measured on a
// 4 KB page (bench/udb/BlowfishBench): 0.93 of the time of two, 0.65 of
// one; four spill the halves to memory and take 1.15 of two.
constexpr std::size_t kGroupSteps = 3;
constexpr std::size_t kGroupBytes = 64 * kGroupSteps;
BLOWFISH_VECTOR_TARGET void DecipherGroup(const TBlowfishContext& c, const std::uint8_t* window, std::uint8_t* out) {
  const std::uint8_t* registers[kGroupSteps];
  for (std::size_t g = 0; g < kGroupSteps; ++g) registers[g] = window + 64 * g;
  __m512i plain[kGroupSteps];
  KeyPlanes64<kGroupSteps>(c, registers, 1, plain);
  for (std::size_t g = 0; g < kGroupSteps; ++g)
    plain[g] = _mm512_xor_si512(_mm512_loadu_si512(window + 8 + 64 * g), plain[g]);
  for (std::size_t g = 0; g < kGroupSteps; ++g) _mm512_storeu_si512(out + 64 * g, plain[g]);
}

// length is a multiple of 64.  The steps go from the last to the first so
// that, in one buffer, each reads only ciphertext not yet overwritten.
BLOWFISH_VECTOR_TARGET void Cfb8DecipherVector(const TBlowfishContext& c, const std::uint8_t first[8],
                                               const std::uint8_t* src, std::uint8_t* dst, std::size_t length) {
  // Groups from the back while they leave out the first step, whose window
  // begins with the register before src; the first group, or the first
  // steps one by one, from a copy.
  std::size_t i = length;
  for (; i >= 64 + kGroupBytes; i -= kGroupBytes)
    DecipherGroup(c, src + i - kGroupBytes - 8, dst + i - kGroupBytes);
  if (i == kGroupBytes) {
    alignas(64) std::uint8_t window[8 + kGroupBytes];
    std::memcpy(window, first, 8);
    std::memcpy(window + 8, src, kGroupBytes);
    DecipherGroup(c, window, dst);
    return;
  }
  for (; i > 64; i -= 64) Decipher64(c, src + i - 64 - 8, dst + i - 64);
  std::uint8_t window[72];
  std::memcpy(window, first, 8);
  std::memcpy(window + 8, src, 64);
  Decipher64(c, window, dst);
}

// Out of place only (source and destination apart), length >= 72: the
// whole steps, then the last 64 bytes deciphered again as one more step
// (a byte's plain text depends only on cipher text, so the bytes both
// steps cover come out the same) of which the bytes past the whole steps
// are kept.  A record's tail so takes one vector step instead of the plain
// and serial code.
BLOWFISH_VECTOR_TARGET void Cfb8DecipherVectorApart(const TBlowfishContext& c, const std::uint8_t first[8],
                                                    const std::uint8_t* src, std::uint8_t* dst, std::size_t length) {
  const std::size_t whole = length - length % 64;
  Cfb8DecipherVector(c, first, src, dst, whole);
  if (whole == length) return;
  alignas(64) std::uint8_t last[64];
  Decipher64(c, src + length - 64 - 8, last);
  std::memcpy(dst + whole, last + 64 - (length - whole), length - whole);
}

bool HasVectorUnits() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
}
#else
bool HasVectorUnits() { return false; }
#endif

std::atomic<bool>& UseVectorCode() {
  static std::atomic<bool> use{HasVectorUnits()};
  return use;
}

// Deciphers from the register `first`; returns the register after the run.
// The context is only read, so several threads may use one at once.
std::uint64_t Cfb8Decipher(const TBlowfishContext& ctx, const std::uint8_t first[8], const std::uint8_t* src,
                           std::uint8_t* dst, std::size_t length) {
  if (length < 8) return Cfb8DecipherSerial(ctx, LoadRegister(first), src, dst, length);
  // The tail first, then the whole steps from the back: in one buffer
  // neither overwrites ciphertext the other still reads.
  const std::uint64_t after = LoadRegister(src + length - 8);
#if BLOWFISH_HAS_VECTOR_CODE
  if (length >= 64 && UseVectorCode().load(std::memory_order_relaxed)) {
    const std::size_t whole = length - length % 64;
    const std::size_t steps = length % 64 - length % 8;
    Cfb8DecipherSerial(ctx, LoadRegister(src + length - length % 8 - 8), src + length - length % 8,
                       dst + length - length % 8, length % 8);
    if (steps) Cfb8DecipherPlain(ctx, src + whole - 8, src + whole, dst + whole, steps);
    Cfb8DecipherVector(ctx, first, src, dst, whole);
    return after;
  }
#endif
  const std::size_t whole = length - length % 8;
  Cfb8DecipherSerial(ctx, LoadRegister(src + whole - 8), src + whole, dst + whole, length - whole);
  Cfb8DecipherPlain(ctx, first, src, dst, whole);
  return after;
}
}  // namespace

void CfbEncrypt(TBlowfishContext& ctx, const void* source, void* destination, std::size_t length) {
  Cfb8Encipher(ctx, static_cast<const std::uint8_t*>(source), static_cast<std::uint8_t*>(destination), length);
}

void CfbDecrypt(TBlowfishContext& ctx, const void* source, void* destination, std::size_t length) {
  StoreRegister(Cfb8Decipher(ctx, ctx.shift, static_cast<const std::uint8_t*>(source),
                             static_cast<std::uint8_t*>(destination), length),
                ctx.shift);
}

void CfbDecryptRun(const TBlowfishContext& ctx, const void* source, void* destination, std::size_t length) {
  Cfb8Decipher(ctx, ctx.iv, static_cast<const std::uint8_t*>(source), static_cast<std::uint8_t*>(destination),
               length);
}

void CfbDecryptFrom(const TBlowfishContext& ctx, const std::uint8_t* source, std::uint8_t* destination,
                    std::size_t from, std::size_t length) {
  if (from >= length) return;
  // The register before byte `from`: the eight bytes before it, the IV's
  // last ones standing in for those before the run.
  std::uint8_t first[8];
  if (from >= 8) {
    std::memcpy(first, source + from - 8, 8);
  } else {
    std::memcpy(first, ctx.iv + from, 8 - from);
    std::memcpy(first + 8 - from, source, from);
  }
  Cfb8Decipher(ctx, first, source + from, destination + from, length - from);
}

void CfbDecryptPiece(const TBlowfishContext& ctx, const std::uint8_t* source, std::size_t from, std::size_t length,
                     std::uint8_t* destination) {
  if (length == 0) return;
  std::uint8_t first[8];
  if (from >= 8) {
    std::memcpy(first, source - 8, 8);
  } else {
    std::memcpy(first, ctx.iv + from, 8 - from);
    std::memcpy(first + 8 - from, source - from, from);
  }
#if BLOWFISH_HAS_VECTOR_CODE
  const bool apart = destination + length <= source || source + length <= destination;
  if (length >= 72 && apart && UseVectorCode().load(std::memory_order_relaxed)) {
    Cfb8DecipherVectorApart(ctx, first, source, destination, length);
    return;
  }
#endif
  Cfb8Decipher(ctx, first, source, destination, length);
}

std::size_t CfbRunsSideBySide(std::size_t runs) {
#if BLOWFISH_HAS_VECTOR_CODE
  if (runs >= kFewestVectorRuns && UseVectorCode().load(std::memory_order_relaxed)) return kVectorRuns * kWideGroups;
#endif
  (void)runs;
  return 4;
}

double CfbRunsCost(std::size_t count) {
  // CPU time of a byte of each code against a byte of the serial chain
  // (whose every block waits on the byte before), measured at 4 KB runs:
  // the plain code's four, two or one runs side by side, and the vector
  // code's step (fixed, whatever the lanes; two groups in lock step cost
  // 1.5 of one) and each lane's transposes.
  constexpr double kFour = 1.46, kTwo = 1.26, kOne = 1.23, kVectorStep = 6.5, kWideStep = 9.75, kVectorLane = 0.03;
  double cost = 0;
#if BLOWFISH_HAS_VECTOR_CODE
  if (UseVectorCode().load(std::memory_order_relaxed))
    while (count >= kFewestVectorRuns) {
      const std::size_t lanes = std::min(kVectorRuns * kWideGroups, count);
      cost += (lanes > kVectorRuns ? kWideStep : kVectorStep) + kVectorLane * static_cast<double>(lanes);
      count -= lanes;
    }
#endif
  return cost + static_cast<double>(count / 4) * kFour + (count % 4 >= 2 ? kTwo : 0.0) + (count % 2 ? kOne : 0.0);
}

void CfbEncryptRuns(const TBlowfishContext& ctx, const std::uint8_t* const* sources, std::uint8_t* const* destinations,
                    std::size_t count, std::size_t length) {
  const std::uint64_t iv = LoadRegister(ctx.iv);
  std::size_t n = 0;
#if BLOWFISH_HAS_VECTOR_CODE
  // A vector step costs the same for any number of lanes: below
  // kFewestVectorRuns runs the plain code's groups of four cost less.
  if (UseVectorCode().load(std::memory_order_relaxed))
    while (count - n >= kFewestVectorRuns) {
      const std::size_t lanes = std::min(kVectorRuns * kWideGroups, count - n);
      Cfb8EncipherRuns64(ctx, sources + n, destinations + n, lanes, length);
      n += lanes;
    }
  if (n >= count) return;
#endif
  if (UseBitFieldExtract().load(std::memory_order_relaxed))
    Cfb8EncipherGroups<true>(ctx, iv, sources + n, destinations + n, count - n, length);
  else
    Cfb8EncipherGroups<false>(ctx, iv, sources + n, destinations + n, count - n, length);
}

void CfbEncryptTail(const TBlowfishContext& ctx, const std::uint8_t* source, std::uint8_t* destination,
                    std::size_t from, std::size_t length) {
  std::uint64_t reg = LoadRegister(ctx.iv);
  for (std::size_t i = from > 8 ? from - 8 : 0; i < from && i < length; ++i) reg = (reg << 8) | destination[i];
  if (from < length) Cfb8EncipherSerial(ctx, reg, source + from, destination + from, length - from);
}

void CfbResetIV(TBlowfishContext& ctx) { std::memcpy(ctx.shift, ctx.iv, 8); }

bool BlowfishBitFieldEncipherForTests(bool allow) {
  UseBitFieldExtract().store(allow && HasBitFieldExtract());
  return UseBitFieldExtract().load();
}

bool BlowfishVectorDecipherForTests(bool allow) {
  UseVectorCode().store(allow && HasVectorUnits());
  return UseVectorCode().load();
}
