// Blowfish: the 64-bit block cipher (16 rounds, standard key schedule) and
// its 8-bit cipher-feedback mode, used to encipher database pages with the
// master key.
//
// The standard initial P-array and S-boxes are the fractional hexadecimal
// digits of pi (P1 = 0x243F6A88, ...).  They are not typed in: the first
// use computes pi to 1042 words (Machin's formula in fixed point) and keeps
// the tables.  Blocks are two big-endian 32-bit halves.
//
// 8-bit CFB, per byte: K := first byte of E(shift register); out := in XOR
// K; the register shifts left one byte and takes the ciphertext byte.  The
// page file resets the register to the IV after every page (CfbResetIV), so
// pages are enciphered independently.  Enciphering a run is serial (each
// register holds the bytes just produced), so several pages are enciphered
// side by side instead (CfbEncryptRuns: 64 runs, one byte of each per
// vector step, two such groups in lock step, where the vector code is
// used, else four); deciphering knows
// every register in advance and computes several keystream bytes at once:
// 64 at a time with the processor's 512-bit byte permutes where it has them
// (x86-64 with AVX-512 VBMI, chosen at run time), else eight at a time in
// plain code.  Both give the same bytes.  Standard library only.
#pragma once

#include <cstddef>
#include <cstdint>

struct TBlowfishContext {
  std::uint8_t iv[8] = {};
  std::uint8_t shift[8] = {};
  std::uint32_t s[4][256] = {};
  std::uint32_t p[18] = {};
  // The S-boxes again, one byte plane at a time for the 64-way decipher:
  // planes[box][k][x] = byte k (0 = most significant) of s[box][x].  Each
  // plane is four cache lines, 64-byte aligned, one permute operand each.
  alignas(64) std::uint8_t planes[4][4][256] = {};
  bool initialized = false;
};

constexpr int kBlowfishMaxKeyBytes = 56;

// Acts only when keyBits is 1..448 and a multiple of 8 (a key of 1 to 56
// bytes); otherwise leaves the context untouched and returns false.  With
// iv null the IV is the encryption of eight 0xFF bytes.
bool BlowfishInit(TBlowfishContext& ctx, const void* key, int keyBits, const std::uint8_t* iv);
void BlowfishEncryptBlock(const TBlowfishContext& ctx, const std::uint8_t in[8], std::uint8_t out[8]);
void BlowfishDecryptBlock(const TBlowfishContext& ctx, const std::uint8_t in[8], std::uint8_t out[8]);
// Source and destination may be the same buffer.
void CfbEncrypt(TBlowfishContext& ctx, const void* source, void* destination, std::size_t length);
void CfbDecrypt(TBlowfishContext& ctx, const void* source, void* destination, std::size_t length);
void CfbResetIV(TBlowfishContext& ctx);
// Deciphers one run from the IV, as a page is: the same bytes as
// CfbDecrypt after CfbResetIV.  The context is only read (its register is
// not used), so threads may decipher pages with one context at once.
void CfbDecryptRun(const TBlowfishContext& ctx, const void* source, void* destination, std::size_t length);
// Deciphers source[from..length) of one run from the IV: the bytes
// CfbDecryptRun gives there for the whole run (source[0..from) is the
// cipher text before them; only its last eight bytes are read).  A page's
// front can so be deciphered a piece at a time.  The context is only read.
void CfbDecryptFrom(const TBlowfishContext& ctx, const std::uint8_t* source, std::uint8_t* destination,
                    std::size_t from, std::size_t length);
// Deciphers `length` bytes of one run from the IV, the run's bytes from
// offset `from`: destination[0..length) gets what CfbDecryptRun gives at
// [from, from + length) for the whole run.  source points at the cipher
// text of byte `from`; the min(from, 8) cipher bytes before it are read
// too (source[-min(from, 8)..length)), nothing else of the run: a record
// of a page can so be deciphered alone.  destination may be source (the
// run deciphered in place); otherwise the two must not overlap.  The
// context is only read.
void CfbDecryptPiece(const TBlowfishContext& ctx, const std::uint8_t* source, std::size_t from, std::size_t length,
                     std::uint8_t* destination);
// Enciphers `count` runs of `length` bytes, each from the IV as a page is:
// the same bytes as CfbEncrypt then CfbResetIV for each run, several runs
// at a time.  The context's register is not used.  A run's source and
// destination may be the same buffer; runs must not overlap otherwise.
void CfbEncryptRuns(const TBlowfishContext& ctx, const std::uint8_t* const* sources, std::uint8_t* const* destinations,
                    std::size_t count, std::size_t length);
// How many of `runs` runs CfbEncryptRuns takes side by side at best: a
// caller sharing them among threads gives each this many at once (128
// where the vector code takes them: two groups of 64 in lock step; else
// four).
std::size_t CfbRunsSideBySide(std::size_t runs);
// The CPU time CfbEncryptRuns takes for `count` runs, per byte of a run, in
// bytes of one run enciphered alone (CfbEncryptTail): four runs side by
// side cost about one and a half.  Measured figures (bench/udb/
// BlowfishBench), a guide for choosing what to encipher how.
double CfbRunsCost(std::size_t count);
// The rest of one run from the IV: destination[0..from) holds the
// enciphered bytes of source[0..from) already, destination[from..length)
// is enciphered (the register is rebuilt from the bytes before `from`).
// The same bytes as CfbEncryptRuns for the whole run: a page whose first
// `from` bytes did not change keeps the cipher text of those bytes.  The
// context is only read.
void CfbEncryptTail(const TBlowfishContext& ctx, const std::uint8_t* source, std::uint8_t* destination,
                    std::size_t from, std::size_t length);

// Test hook: false makes deciphering (and the enciphering of runs side by
// side) use the plain code even where the processor has the vector instructions, true restores the choice made at
// start.  Returns whether the vector code is in use afterwards.
bool BlowfishVectorDecipherForTests(bool allow);
// Likewise for the bit-field extract instruction that takes the table
// indexes out of the halves in the serial encipher and in the plain code's
// runs side by side and decipher steps: false makes them use shifts and
// masks.  Returns whether the instruction is used.
bool BlowfishBitFieldEncipherForTests(bool allow);

// The generated initial tables: 18 P words followed by 4 x 256 S words,
// i.e. the first 1042 32-bit words of pi's fractional part.
const std::uint32_t* BlowfishPiWords();
