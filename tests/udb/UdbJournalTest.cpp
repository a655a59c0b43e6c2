// The journal's bytes as its layout table gives them: a writer's header and
// records read back at the table's own offsets (literal numbers here, so a
// renamed or moved field shows as a changed file format).
#include <gtest/gtest.h>

#include <cstring>

#include "Udb/Crc32.h"
#include "Udb/UdbJournal.h"
#include "UdbTestSupport.h"

namespace {

using udbfmt::GetU32;
constexpr int P = 4096;

std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, size_t at) { return GetU32(bytes.data() + at); }

}  // namespace

TEST(TUdbJournalLayout, HeaderPageAndSealRecordsLieWhereTheLayoutTableSays) {
  TMemDatabase db;
  const std::vector<std::uint8_t> before = db.Bytes();
  std::vector<std::uint8_t> image(P, 0x5A);
  {
    AnsiString error;
    std::unique_ptr<TUdbFileIO> file = db.fs.Open(db.name, TUdbOpenMode{}, error);
    ASSERT_TRUE(file) << error.c_str();
    TUdbJournalWriter writer;
    writer.Begin(db.fs, "test.jnl", *file, P, fpFull);
    writer.Add({udbtest::Page(2)});
    writer.Seal(udbtest::Page(2), image.data());
    writer.Seal(udbtest::Page(6), image.data());  // a page past the old end
    writer.Sync();
    writer.Close();
  }
  const std::vector<std::uint8_t> j = db.fs.Bytes("test.jnl");
  ASSERT_EQ(j.size(), static_cast<size_t>(64 + 2 * (8 + P)));
  // Header.
  EXPECT_EQ(std::memcmp(j.data(), "UDBJNL02", 8), 0);
  EXPECT_EQ(U32At(j, 8), static_cast<std::uint32_t>(P));
  EXPECT_EQ(U32At(j, 12), static_cast<std::uint32_t>(before.size()));
  EXPECT_EQ(U32At(j, 16), 2u);  // the page record and one seal record
  const std::uint32_t salt = U32At(j, 20);
  // The file named by its database header (bytes 0-253) and security header (768-807).
  std::uint8_t named[254 + 40];
  std::memcpy(named, before.data(), 254);
  std::memcpy(named + 254, before.data() + 768, 40);
  EXPECT_EQ(U32At(j, 24), Crc32(named, sizeof named));
  EXPECT_EQ(U32At(j, 28), static_cast<std::uint32_t>(7 * P));
  for (int i = 32; i < 60; ++i) EXPECT_EQ(j[static_cast<size_t>(i)], 0) << i;
  EXPECT_EQ(U32At(j, 60), Crc32(j.data(), 60));
  // The page record: address, CRC of salt + address + page, the page as it was.
  auto recordCrc = [&](std::uint32_t address, const std::uint8_t* data) {
    std::uint8_t head[8];
    udbfmt::PutU32(head, salt);
    udbfmt::PutU32(head + 4, address);
    return Crc32Extend(Crc32(head, 8), data, P);
  };
  EXPECT_EQ(U32At(j, 64), udbtest::Page(2));
  EXPECT_EQ(U32At(j, 68), recordCrc(udbtest::Page(2), j.data() + 72));
  EXPECT_EQ(std::memcmp(j.data() + 72, before.data() + udbtest::Page(2), P), 0);
  // The seal record: mark, CRC, count, then (address, a CRC per 512-byte sector) each.
  const size_t seal = 64 + 8 + P;
  EXPECT_EQ(U32At(j, seal), 0xFFFFFFFFu);
  EXPECT_EQ(U32At(j, seal + 4), recordCrc(0xFFFFFFFFu, j.data() + seal + 8));
  EXPECT_EQ(U32At(j, seal + 8), 2u);
  const std::uint32_t sectorCrc = Crc32(image.data(), 512);
  const size_t sealSize = 4 + 4 * (P / 512);
  for (int k = 0; k < 2; ++k) {
    const size_t at = seal + 12 + static_cast<size_t>(k) * sealSize;
    EXPECT_EQ(U32At(j, at), udbtest::Page(k == 0 ? 2 : 6));
    for (int s = 0; s < P / 512; ++s) EXPECT_EQ(U32At(j, at + 4 + 4 * static_cast<size_t>(s)), sectorCrc);
  }
}
