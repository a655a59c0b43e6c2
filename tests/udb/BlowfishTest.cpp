// Blowfish: generated tables, published ECB vectors, 8-bit CFB with the
// published CFB key and IV, key limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Udb/cipher/Blowfish.h"
#include "Udb/cipher/Crc32.h"
#include "UdbTestSupport.h"


TEST(Blowfish, InitialTablesAreTheDigitsOfPi) {
  const std::uint32_t* pi = BlowfishPiWords();
  EXPECT_EQ(pi[0], 0x243F6A88u);
  EXPECT_EQ(pi[1], 0x85A308D3u);
  EXPECT_EQ(pi[17], 0x8979FB1Bu);        // P18
  EXPECT_EQ(pi[18], 0xD1310BA6u);        // S1[0]
  EXPECT_EQ(pi[18 + 1023], 0x3AC372E6u);  // S4[255]
}

TEST(Blowfish, PublishedEcbVectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Case cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
  };
  for (const Case& c : cases) {
    TBlowfishContext ctx;
    auto key = Hex(c.key);
    ASSERT_TRUE(BlowfishInit(ctx, key.data(), 64, nullptr));
    auto plain = Hex(c.plain);
    std::uint8_t out[8], back[8];
    BlowfishEncryptBlock(ctx, plain.data(), out);
    EXPECT_EQ(ToHex(out, 8), c.cipher) << c.key;
    BlowfishDecryptBlock(ctx, out, back);
    EXPECT_EQ(ToHex(back, 8), c.plain);
  }
}

TEST(Blowfish, Cfb8MatchesPublishedKeyAndIv) {
  // The published CFB vector's key, IV and text, run in 8-bit feedback; the
  // first byte equals the published 64-bit-feedback vector's (E7).
  auto key = Hex("0123456789ABCDEFF0E1D2C3B4A59687");
  auto iv = Hex("FEDCBA9876543210");
  const char text[] = "7654321 Now is the time for ";
  TBlowfishContext ctx;
  ASSERT_TRUE(BlowfishInit(ctx, key.data(), 128, iv.data()));
  std::uint8_t out[29];
  CfbEncrypt(ctx, text, out, 29);
  EXPECT_EQ(ToHex(out, 29), "E7BB1FC3073EB8314B378689FAB0B1160244415D4D017FCE0D9B4CB2FA");
  CfbResetIV(ctx);
  std::uint8_t back[29];
  CfbDecrypt(ctx, out, back, 29);
  EXPECT_EQ(std::memcmp(back, text, 29), 0);
}

TEST(Blowfish, NullIvIsTheEncryptionOfAllOnes) {
  auto key = Hex("0123456789ABCDEFF0E1D2C3B4A59687");
  TBlowfishContext ctx;
  ASSERT_TRUE(BlowfishInit(ctx, key.data(), 128, nullptr));
  EXPECT_EQ(ToHex(ctx.iv, 8), "01D5B4C173602F15");
  std::uint8_t out[29];
  CfbEncrypt(ctx, "7654321 Now is the time for ", out, 29);
  EXPECT_EQ(ToHex(out, 29), "9DA21CEB47BB96214E53D9887BCF72D8AB027D469E26B211A09A6019FF");
}

TEST(Blowfish, KeysOutsideOneTo56BytesLeaveTheContextUntouched) {
  TBlowfishContext ctx;
  std::uint8_t key[57] = {};
  EXPECT_FALSE(BlowfishInit(ctx, key, 57 * 8, nullptr));
  EXPECT_FALSE(BlowfishInit(ctx, key, 0, nullptr));
  EXPECT_FALSE(BlowfishInit(ctx, key, 12, nullptr));
  EXPECT_FALSE(ctx.initialized);
  EXPECT_EQ(ctx.p[0], 0u);
  EXPECT_TRUE(BlowfishInit(ctx, key, 56 * 8, nullptr));
}

namespace {
// Runs each case with the deciphering code the processor allows and with
// the plain code, the latter taking its table indexes both with the
// bit-field extract (where the processor has it) and with shifts and masks
// (where codes are the same, more than once), and leaves the choices as
// they were made at start.  The plain code also enciphers runs side by side.
template <class Fn>
void WithEachDecipherCode(Fn&& fn) {
  for (int code = 0; code < 3; ++code) {
    const bool vector = BlowfishVectorDecipherForTests(code == 0);
    const bool bitField = BlowfishBitFieldEncipherForTests(code != 2);
    SCOPED_TRACE(vector ? "vector decipher" : bitField ? "plain decipher, bit-field indexes" : "plain decipher");
    fn();
  }
  BlowfishVectorDecipherForTests(true);
  BlowfishBitFieldEncipherForTests(true);
}

std::vector<std::uint8_t> NoisePage(std::size_t length, std::uint32_t seed) {
  std::vector<std::uint8_t> page(length);
  for (auto& b : page) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  return page;
}

// CFB-8 by its definition, a block encryption per byte: each output byte
// is the input byte xor the first byte of the enciphered register, and the
// cipher byte (the output when enciphering, the input when deciphering) is
// shifted in.  The register starts at `start` (the context's IV if none);
// `left` gets the register left after the run.
std::vector<std::uint8_t> Cfb8ByDefinition(const TBlowfishContext& ctx, const std::vector<std::uint8_t>& in,
                                           bool decipher, const std::uint8_t* start = nullptr,
                                           std::uint8_t* left = nullptr) {
  std::vector<std::uint8_t> out(in.size());
  std::uint8_t reg[8], block[8];
  std::memcpy(reg, start != nullptr ? start : ctx.iv, 8);
  for (std::size_t i = 0; i < in.size(); ++i) {
    BlowfishEncryptBlock(ctx, reg, block);
    out[i] = in[i] ^ block[0];
    std::memmove(reg, reg + 1, 7);
    reg[7] = decipher ? in[i] : out[i];
  }
  if (left != nullptr) std::memcpy(left, reg, 8);
  return out;
}
}  // namespace

// The bytes of a whole page as the page file writes and reads it (IV reset
// after each page), pinned: a database enciphered by any earlier build
// must read back, and pages written now must be the bytes those builds
// wrote.
TEST(Blowfish, PagesEncipherAndDecipherToTheKnownBytes) {
  auto key = Hex("0123456789ABCDEFF0E1D2C3B4A59687");
  TBlowfishContext ctx;
  ASSERT_TRUE(BlowfishInit(ctx, key.data(), 128, nullptr));
  const std::vector<std::uint8_t> page = NoisePage(4096, 20261211);
  ASSERT_EQ(Crc32(page.data(), page.size()), 0x2B6B8A3Cu);

  std::vector<std::uint8_t> written(4096);
  CfbEncrypt(ctx, page.data(), written.data(), 4096);
  CfbResetIV(ctx);
  EXPECT_EQ(ToHex(written.data(), 8), "34874116143206E3");
  EXPECT_EQ(ToHex(written.data() + 4088, 8), "B3E3EBDBF7A5D2F1");
  EXPECT_EQ(Crc32(written.data(), written.size()), 0x4A8AB36Du);

  WithEachDecipherCode([&] {
    std::vector<std::uint8_t> read(4096);
    CfbDecrypt(ctx, written.data(), read.data(), 4096);
    CfbResetIV(ctx);
    EXPECT_EQ(read, page);
    // The noise itself read as a stored page.
    CfbDecrypt(ctx, page.data(), read.data(), 4096);
    CfbResetIV(ctx);
    EXPECT_EQ(ToHex(read.data(), 8), "3449514C29BEFF24");
    EXPECT_EQ(ToHex(read.data() + 4088, 8), "2F487A75F661A890");
    EXPECT_EQ(Crc32(read.data(), read.size()), 0x93A30F8Fu);
  });
}

// Deciphering runs many block encryptions per step; it must give what the
// byte-at-a-time definition gives (register = the eight bytes before,
// keystream byte = first byte of its encryption), for every length, in
// place or not, and when a run continues a register left by an earlier one.
TEST(Blowfish, Cfb8DecipherMatchesTheByteAtATimeDefinition) {
  auto key = Hex("0123456789ABCDEFF0E1D2C3B4A59687");
  TBlowfishContext ctx;
  ASSERT_TRUE(BlowfishInit(ctx, key.data(), 128, nullptr));
  auto reference = [&](const std::vector<std::uint8_t>& cipher, const std::uint8_t start[8]) {
    return Cfb8ByDefinition(ctx, cipher, true, start);
  };
  for (size_t length : {0, 1, 7, 8, 9, 63, 64, 65, 127, 128, 200, 4096, 4099}) {
    const std::vector<std::uint8_t> page = NoisePage(length, 12345u + static_cast<std::uint32_t>(length));
    const auto expect = reference(page, ctx.iv);
    WithEachDecipherCode([&] {
      CfbResetIV(ctx);
      std::vector<std::uint8_t> out(length);
      CfbDecrypt(ctx, page.data(), out.data(), length);
      EXPECT_EQ(out, expect) << length;

      CfbResetIV(ctx);
      std::vector<std::uint8_t> inPlace = page;
      CfbDecrypt(ctx, inPlace.data(), inPlace.data(), length);
      EXPECT_EQ(inPlace, expect) << length;

      // A page deciphered from the IV through the read-only context,
      // whatever register the context holds, in place or not.
      CfbDecrypt(ctx, page.data(), out.data(), length / 2);
      std::vector<std::uint8_t> run(length);
      CfbDecryptRun(ctx, page.data(), run.data(), length);
      EXPECT_EQ(run, expect) << length;
      run = page;
      CfbDecryptRun(ctx, run.data(), run.data(), length);
      EXPECT_EQ(run, expect) << length;

      // Two runs, split at an odd place, continue through the saved
      // register; so does a third run after them.
      CfbResetIV(ctx);
      const size_t cut = length / 3;
      std::vector<std::uint8_t> split(length);
      CfbDecrypt(ctx, page.data(), split.data(), cut);
      CfbDecrypt(ctx, page.data() + cut, split.data() + cut, length - cut);
      EXPECT_EQ(split, expect) << length;
      std::vector<std::uint8_t> next(length), fromHere(length);
      CfbDecrypt(ctx, page.data(), next.data(), length);
      std::uint8_t reg[8];
      std::memcpy(reg, ctx.iv, 8);
      const std::size_t keep = std::min<std::size_t>(length, 8);
      std::memmove(reg, reg + keep, 8 - keep);
      std::memcpy(reg + 8 - keep, page.data() + length - keep, keep);
      EXPECT_EQ(next, reference(page, reg)) << length;

      // Enciphering what came out gives the page back, byte for byte.
      CfbResetIV(ctx);
      std::vector<std::uint8_t> again(length);
      CfbEncrypt(ctx, expect.data(), again.data(), length);
      EXPECT_EQ(again, page) << length;
    });
  }
  CfbResetIV(ctx);
}

// A commit enciphers its pages side by side; each must come out as if it
// were enciphered alone (register reset to the IV), whatever the number of
// pages (around the plain code's groups of four, the vector code's 64, its
// two groups in lock step and the fewest it takes), the key and the page
// length (around the vector code's blocks of 64 bytes), in place or into
// other buffers, on either code.
TEST(Blowfish, RunsEncipherEachAsAPageAlone) {
  std::uint32_t seed = 77;
  for (std::size_t count : {0, 1, 2, 3, 4, 5, 7, 9, 19, 20, 21, 63, 64, 65, 83, 84, 127, 128, 129, 130, 148, 213})
    for (std::size_t length : {1, 9, 63, 64, 65, 200, 4096}) WithEachDecipherCode([&] {
      const std::vector<std::uint8_t> key = NoisePage(1 + count * 5 % 56, ++seed);
      TBlowfishContext ctx;
      ASSERT_TRUE(BlowfishInit(ctx, key.data(), static_cast<int>(key.size() * 8), nullptr));
      std::vector<std::vector<std::uint8_t>> pages, expect, out, inPlace;
      for (std::size_t k = 0; k < count; ++k) {
        pages.push_back(NoisePage(length, ++seed));
        expect.emplace_back(length);
        CfbEncrypt(ctx, pages.back().data(), expect.back().data(), length);
        CfbResetIV(ctx);
        out.emplace_back(length);
        inPlace.push_back(pages.back());
      }
      std::vector<const std::uint8_t*> from;
      std::vector<std::uint8_t*> to, same;
      for (std::size_t k = 0; k < count; ++k) {
        from.push_back(pages[k].data());
        to.push_back(out[k].data());
        same.push_back(inPlace[k].data());
      }
      CfbEncryptRuns(ctx, from.data(), to.data(), count, length);
      EXPECT_EQ(out, expect) << count << " runs of " << length;
      CfbEncryptRuns(ctx, same.data(), same.data(), count, length);
      EXPECT_EQ(inPlace, expect) << count << " runs of " << length << " in place";
      // And they decipher back on every path.
      for (std::size_t k = 0; k < count; ++k)
        WithEachDecipherCode([&] {
          std::vector<std::uint8_t> back(length);
          CfbDecrypt(ctx, out[k].data(), back.data(), length);
          CfbResetIV(ctx);
          EXPECT_EQ(back, pages[k]);
        });
    });
}

// A page changed from byte `from` on keeps the cipher text before it: the
// rest enciphered from there gives the bytes of the whole page enciphered
// again, wherever the change begins (inside the first register's eight
// bytes, at its edge, in the middle, at the last byte, past the end).
TEST(Blowfish, TheTailOfAChangedPageEnciphersAsTheWholePage) {
  const std::vector<std::uint8_t> key = NoisePage(16, 5);
  TBlowfishContext ctx;
  ASSERT_TRUE(BlowfishInit(ctx, key.data(), 128, nullptr));
  const std::size_t length = 4096;
  const std::vector<std::uint8_t> before = NoisePage(length, 6);
  std::vector<std::uint8_t> oldCipher(length);
  CfbEncrypt(ctx, before.data(), oldCipher.data(), length);
  CfbResetIV(ctx);
  for (std::size_t from : {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(8), std::size_t(9),
                           std::size_t(2051), length - 1, length}) {
    std::vector<std::uint8_t> after = before;
    for (std::size_t i = from; i < length; i += 97) after[i] ^= 0x5A;
    std::vector<std::uint8_t> expect(length);
    CfbEncrypt(ctx, after.data(), expect.data(), length);
    CfbResetIV(ctx);
    std::vector<std::uint8_t> cipher = oldCipher;
    CfbEncryptTail(ctx, after.data(), cipher.data(), from, length);
    EXPECT_EQ(cipher, expect) << from;
  }
}

// A page's front deciphered a piece at a time, each piece from the cipher
// text before it, gives the bytes of the whole page deciphered from the IV:
// pieces that start inside the first register's eight bytes, at its edge,
// in the middle, short ones and ones past the end.
TEST(Blowfish, APageDecipheredPieceByPieceIsThePageDecipheredWhole) {
  const std::vector<std::uint8_t> key = NoisePage(16, 7);
  TBlowfishContext ctx;
  ASSERT_TRUE(BlowfishInit(ctx, key.data(), 128, nullptr));
  const std::size_t length = 4096;
  const std::vector<std::uint8_t> cipher = NoisePage(length, 8);
  std::vector<std::uint8_t> whole(length);
  CfbDecryptRun(ctx, cipher.data(), whole.data(), length);
  const std::vector<std::vector<std::size_t>> cuts = {
      {0, length}, {0, 3, 8, length}, {0, 1, 7, 9, 512, 1024, length}, {0, 511, 513, 2048, length - 1, length},
      {0, 64, 65, 130, 4000, length}};
  for (const auto& at : cuts) {
    std::vector<std::uint8_t> pieces(length, 0);
    for (std::size_t i = 0; i + 1 < at.size(); ++i) CfbDecryptFrom(ctx, cipher.data(), pieces.data(), at[i], at[i + 1]);
    EXPECT_EQ(pieces, whole) << at[1];
    // A piece past the end, or empty, writes nothing.
    CfbDecryptFrom(ctx, cipher.data(), pieces.data(), length, length);
    CfbDecryptFrom(ctx, cipher.data(), pieces.data(), 100, 100);
    EXPECT_EQ(pieces, whole);
  }
}

// A piece of a page (a record) deciphered alone, from its cipher text and
// the eight cipher bytes before it, is the same bytes of the whole page
// deciphered from the IV: at the page's start (the IV standing in for the
// bytes before), inside the first register, at block and vector-step
// edges, lengths around a vector step, and the page's last bytes.  Every
// other byte of the page is garbled first, so a piece that read anything
// more would differ.  With the vector code and with the plain code.
TEST(Blowfish, ARecordDecipheredAloneIsThoseBytesOfThePageDecipheredWhole) {
  const std::vector<std::uint8_t> key = NoisePage(16, 11);
  TBlowfishContext ctx;
  ASSERT_TRUE(BlowfishInit(ctx, key.data(), 128, nullptr));
  const std::size_t length = 4096;
  const std::vector<std::uint8_t> cipher = NoisePage(length, 12);
  std::vector<std::uint8_t> whole(length);
  CfbDecryptRun(ctx, cipher.data(), whole.data(), length);
  const struct {
    std::size_t from, count;
  } pieces[] = {{0, 490}, {0, 5},   {3, 70},    {5, 200},  {8, 64},    {7, 72},    {64, 64},   {63, 129},
                {500, 490}, {1000, 71}, {1000, 72}, {1000, 73}, {1024, 1}, {2048, 2048}, {0, length},
                {length - 490, 490}, {length - 8, 8}, {length - 1, 1}, {length - 73, 73}};
  for (const bool vector : {true, false}) {
    BlowfishVectorDecipherForTests(vector);
    for (const auto& p : pieces) {
      SCOPED_TRACE(std::to_string(p.from) + "+" + std::to_string(p.count) + (vector ? " vector" : " plain"));
      std::vector<std::uint8_t> around = NoisePage(length, 13);  // garbled outside what the piece may read
      const std::size_t lead = std::min<std::size_t>(p.from, 8);
      std::copy(cipher.begin() + static_cast<std::ptrdiff_t>(p.from - lead),
                cipher.begin() + static_cast<std::ptrdiff_t>(p.from + p.count),
                around.begin() + static_cast<std::ptrdiff_t>(p.from - lead));
      std::vector<std::uint8_t> out(p.count + 16, 0xA5);
      CfbDecryptPiece(ctx, around.data() + p.from, p.from, p.count, out.data() + 8);
      EXPECT_TRUE(std::equal(out.begin() + 8, out.begin() + 8 + static_cast<std::ptrdiff_t>(p.count),
                             whole.begin() + static_cast<std::ptrdiff_t>(p.from)));
      // Nothing written outside the piece's own bytes.
      EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 8, [](std::uint8_t b) { return b == 0xA5; }));
      EXPECT_TRUE(std::all_of(out.end() - 8, out.end(), [](std::uint8_t b) { return b == 0xA5; }));
    }
  }
  BlowfishVectorDecipherForTests(true);
}

// Enciphering works out part of each byte's block encryption before the
// byte before it is known; the bytes must be those of the definition
// (encrypt the register, first byte, shift in the cipher text byte) for
// any key, any length, a run continued from an earlier one, and a tail.
namespace {
// Runs each case with the serial encipher's bit-field extract (where the
// processor has it) and with shifts and masks, and restores the choice.
template <class Fn>
void WithEachEncipherCode(Fn&& fn) {
  for (bool bitField : {true, false}) {
    const bool inUse = BlowfishBitFieldEncipherForTests(bitField);
    SCOPED_TRACE(inUse ? "bit-field encipher" : "plain encipher");
    fn();
  }
  BlowfishBitFieldEncipherForTests(true);
}

// 8-bit CFB by its definition, a block encryption per byte.
std::vector<std::uint8_t> EncipherByDefinition(const TBlowfishContext& ctx, const std::vector<std::uint8_t>& plain) {
  return Cfb8ByDefinition(ctx, plain, false);
}
}  // namespace

// Pages of many kinds under several IVs, each enciphered whole, from a
// tail, and side by side, give the bytes of the definition; among them
// pages whose bytes repeat the IV, whose cipher text so starts as the IV
// again, and runs of one or two bytes.
TEST(Blowfish, PagesOfEveryKindEncipherAsTheDefinitionSays) {
  const std::vector<std::uint8_t> key = NoisePage(20, 41);
  const std::uint8_t zeros[8] = {}, ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                     mixed[8] = {0x00, 0xFF, 0x01, 0x80, 0x7F, 0x10, 0xEF, 0x5A};
  const std::uint8_t* ivs[] = {nullptr, zeros, ones, mixed};
  for (const std::uint8_t* iv : ivs) {
    TBlowfishContext ctx;
    ASSERT_TRUE(BlowfishInit(ctx, key.data(), 160, iv));
    SCOPED_TRACE(ToHex(ctx.iv, 8));
    std::vector<std::vector<std::uint8_t>> pages;
    pages.emplace_back(4096, 0x00);
    pages.emplace_back(4096, 0xFF);
    pages.push_back(NoisePage(4096, 42));
    std::vector<std::uint8_t> ivPattern(4096);
    for (std::size_t i = 0; i < ivPattern.size(); ++i) ivPattern[i] = ctx.iv[i % 8];
    pages.push_back(ivPattern);
    // Plain text chosen so that the first eight cipher bytes are the IV:
    // the register is back where it started after them.
    std::vector<std::uint8_t> back = NoisePage(4096, 43);
    {
      std::uint8_t block[8];
      std::uint8_t reg[8];
      std::memcpy(reg, ctx.iv, 8);
      for (int i = 0; i < 8; ++i) {
        BlowfishEncryptBlock(ctx, reg, block);
        back[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ctx.iv[i] ^ block[0]);
        std::memmove(reg, reg + 1, 7);
        reg[7] = ctx.iv[i];
      }
    }
    pages.push_back(back);
    pages.push_back(NoisePage(1, 44));
    pages.push_back(NoisePage(2, 45));
    pages.push_back(NoisePage(9, 46));
    for (std::size_t n = 0; n < pages.size(); ++n) {
      const std::vector<std::uint8_t>& page = pages[n];
      const std::size_t length = page.size();
      const std::vector<std::uint8_t> expect = EncipherByDefinition(ctx, page);
      if (n == 4) {
        ASSERT_EQ(std::memcmp(expect.data(), ctx.iv, 8), 0);
      }
      WithEachEncipherCode([&] {
        std::vector<std::uint8_t> whole(length);
        CfbResetIV(ctx);
        CfbEncrypt(ctx, page.data(), whole.data(), length);
        EXPECT_EQ(whole, expect) << "page " << n;
        for (std::size_t from : {std::size_t(1), std::size_t(8), std::size_t(10), length / 2, length - 1}) {
          if (from >= length) continue;
          std::vector<std::uint8_t> tail(expect.begin(), expect.end());
          std::fill(tail.begin() + static_cast<std::ptrdiff_t>(from), tail.end(), 0xA5);
          CfbEncryptTail(ctx, page.data(), tail.data(), from, length);
          EXPECT_EQ(tail, expect) << "page " << n << " from " << from;
        }
        std::vector<std::uint8_t> inPlace = page;
        const std::uint8_t* from[] = {inPlace.data()};
        std::uint8_t* to[] = {inPlace.data()};
        CfbEncryptRuns(ctx, from, to, 1, length);
        EXPECT_EQ(inPlace, expect) << "page " << n;
      });
    }
    CfbResetIV(ctx);
  }
}

TEST(Blowfish, Cfb8EncipherMatchesTheByteAtATimeDefinitionForAnyKey) {
  WithEachEncipherCode([] {
  for (std::uint32_t seed = 1; seed <= 24; ++seed) {
    const std::size_t keyBytes = 1 + (seed * 7) % kBlowfishMaxKeyBytes;
    const std::vector<std::uint8_t> key = NoisePage(keyBytes, 100 + seed);
    TBlowfishContext ctx;
    ASSERT_TRUE(BlowfishInit(ctx, key.data(), static_cast<int>(keyBytes * 8), nullptr));
    const std::size_t length = seed % 3 == 0 ? 4096 : (seed * 131) % 600;
    const std::vector<std::uint8_t> page = NoisePage(length, 200 + seed);
    std::uint8_t reg[8];
    const std::vector<std::uint8_t> expect = Cfb8ByDefinition(ctx, page, false, nullptr, reg);

    CfbResetIV(ctx);
    std::vector<std::uint8_t> whole(length);
    CfbEncrypt(ctx, page.data(), whole.data(), length);
    EXPECT_EQ(whole, expect) << "seed " << seed;
    EXPECT_EQ(std::memcmp(ctx.shift, reg, 8), 0) << "register left after the run, seed " << seed;

    CfbResetIV(ctx);
    const std::size_t cut = length / 3 + seed % 5;
    std::vector<std::uint8_t> split = page;  // in place, in two calls
    CfbEncrypt(ctx, split.data(), split.data(), std::min(cut, length));
    if (cut < length) CfbEncrypt(ctx, split.data() + cut, split.data() + cut, length - cut);
    EXPECT_EQ(split, expect) << "seed " << seed;

    std::vector<std::uint8_t> tail(length);
    const std::size_t from = length ? (seed * 977) % length : 0;
    std::copy(expect.begin(), expect.begin() + static_cast<std::ptrdiff_t>(from), tail.begin());
    CfbEncryptTail(ctx, page.data(), tail.data(), from, length);
    EXPECT_EQ(tail, expect) << "seed " << seed << " from " << from;
  }
  });
}

// The vector decipher takes its steps in groups from a page's back, the
// front left to a group or single steps from a copy; every key's P-array
// and S-boxes reach it as broadcast bytes and byte planes.  Against the
// block routine's definition for keys of every length, lengths around the
// groups, whole runs in place and apart and a record's piece (deciphered
// apart, its tail by an overlapping step).
TEST(Blowfish, Cfb8DecipherMatchesTheByteAtATimeDefinitionForAnyKey) {
  for (std::uint32_t seed = 1; seed <= 16; ++seed) {
    const std::size_t keyBytes = 1 + (seed * 11) % kBlowfishMaxKeyBytes;
    const std::vector<std::uint8_t> key = NoisePage(keyBytes, 300 + seed);
    TBlowfishContext ctx;
    ASSERT_TRUE(BlowfishInit(ctx, key.data(), static_cast<int>(keyBytes * 8), nullptr));
    const std::size_t lengths[] = {4096, 64 * seed, 64 * seed + 72 + seed, 1000 + 64 * seed};
    for (const std::size_t length : lengths) {
      const std::vector<std::uint8_t> cipher = NoisePage(length, 400 + seed + static_cast<std::uint32_t>(length));
      const std::vector<std::uint8_t> expect = Cfb8ByDefinition(ctx, cipher, true);
      WithEachDecipherCode([&] {
        SCOPED_TRACE("key bytes " + std::to_string(keyBytes) + ", length " + std::to_string(length));
        std::vector<std::uint8_t> out(length);
        CfbDecryptRun(ctx, cipher.data(), out.data(), length);
        EXPECT_EQ(out, expect);
        out = cipher;
        CfbDecryptRun(ctx, out.data(), out.data(), length);
        EXPECT_EQ(out, expect);
        const std::size_t from = (seed * 37) % 64 + 8, count = length - from - seed;
        std::vector<std::uint8_t> piece(count);
        CfbDecryptPiece(ctx, cipher.data() + from, from, count, piece.data());
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), expect.begin() + static_cast<std::ptrdiff_t>(from)));
      });
    }
  }
}
