// The database file as TDiskMgr builds and keeps it: the new file's bytes,
// the security header and master key, header checks, space through the
// allocation map, page-level transactions and their faults, crashes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "UdbTestSupport.h"
#include "Udb/cipher/Blowfish.h"
#include "Udb/cipher/Crc32.h"
#include "Udb/DBLogger.h"
#include "Udb/cipher/EngineKeys.h"
#include "Udb/cipher/Sha1Stream.h"
#include "Udb/cipher/XorCipher.h"
#include "tests/core/ScratchDir.h"

using namespace udbfmt;

using namespace udbtest;

// --- the new file -------------------------------------------------------------

TEST(TDiskMgr, NewFileIsSixPagesWithGlobalHeaderAndMapPageZero) {
  TMemDatabase db("new.udb", false);
  auto& bytes = db.Bytes();
  // A new file holds pages 0 to 4, then the map page at page 5: six pages of 4096 bytes, or 24576
  // bytes.
  ASSERT_EQ(bytes.size(), 6u * P);
  // The free-map hint and the first map page both hold the byte offset of page 5, 5 * 4096 =
  // 20480, not a page index.
  EXPECT_EQ(db.U32(kGlobalHeaderOffset + kItemFreeMapPageHint), 5u * P);
  EXPECT_EQ(db.U32(kGlobalHeaderOffset + kItemFirstMapPage), 5u * P);
  EXPECT_EQ(db.U32(kGlobalHeaderOffset + kItemMapPageCount), 1u);
  // Everything else of page 0 to 4 is zero.
  for (std::size_t i = 0; i < 5u * P; ++i) {
    // Only the 12 bytes from offset 16 of the global header may be nonzero; every other byte of
    // pages 0 to 4 must be zero.
    if (i >= kGlobalHeaderOffset + 16 && i < kGlobalHeaderOffset + 28) continue;
    ASSERT_EQ(bytes[i], 0) << "offset " << i;
  }
  // Map page 0 links to no further map page, and its free head is 0, which after a reuse also
  // marks an empty free list.
  EXPECT_EQ(db.U32(kMap0 + kMapPageNumber), 0u);
  EXPECT_EQ(db.U32(kMap0 + kMapNextPage), 0u);
  EXPECT_EQ(db.U16(kMap0 + kMapFreeHead), 0u);
  // Pages 0 to 4 each carry entry 1 and the map page itself carries entry 2, so the first
  // allocation lands on page 6.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(db.U16(EntryAt(k)), 1u);
  EXPECT_EQ(db.U16(EntryAt(5)), 2u);
  // Entries past page 5 and the rest of the map page are zero.
  for (std::size_t i = EntryAt(6); i < 6u * P; ++i) ASSERT_EQ(bytes[i], 0) << "offset " << i;
}

TEST(TDiskMgr, PageSizesThatCannotBeDatabasePagesAreRefused) {
  // Each size is refused by CreateNewFile with 8581 before any file is created.
  for (int size : {0, 100, 127, 3000}) {
    TMemFileSystem fs;
    TDiskMgr disk;
    disk.SetFileSystem(&fs);
    disk.SetFileName("p.udb");
    disk.SetPageSize(size);
    TCaughtError e = CatchUdb([&] { disk.CreateNewFile(false); });
    EXPECT_EQ(e.code, 8581) << size;
    EXPECT_NE(e.message.find("Invalid database page size"), std::string::npos) << e.message;
    EXPECT_FALSE(fs.Exists("p.udb"));
  }
}

TEST(TDiskMgr, CreatingOverAnExistingFileNeedsOverwrite) {
  TMemDatabase db("over.udb", false);
  // Growing the file to 20 pages makes it unlike a new file, so the later size check shows whether
  // CreateNewFile rewrote it.
  db.Bytes().resize(20 * P, 0x55);
  // Without overwrite an existing file is refused with 11043 and keeps its 20 pages; with
  // overwrite it is cut back to the six pages of a new file.
  EXPECT_UDB_ERROR(db.disk->CreateNewFile(false), 11043);
  EXPECT_EQ(db.Bytes().size(), 20u * P);
  db.disk->CreateNewFile(true);
  EXPECT_EQ(db.Bytes().size(), 6u * P);
  EXPECT_EQ(db.U16(EntryAt(5)), 2u);
}

TEST(TDiskMgr, OpeningAMissingFileRaises11010WithItsName) {
  TMemFileSystem fs;
  TDiskMgr disk;
  disk.SetFileSystem(&fs);
  disk.SetFileName("gone.udb");
  TCaughtError e = CatchUdb([&] { disk.Open(); });
  EXPECT_EQ(e.code, 11010);
  EXPECT_NE(e.message.find("gone.udb"), std::string::npos);
  // The file is still missing, yet a page size of 0 raises 8581 rather than 11010, so the page
  // size is checked before the file is looked for.
  disk.SetPageSize(0);
  EXPECT_UDB_ERROR(disk.Open(), 8581);
}

TEST(TDiskMgr, FileThatIsNoDatabaseIsRefusedWithoutWriting) {
  TMemFileSystem fs;
  // 3 pages is fewer than the six a new file has, and 6 pages plus 100 bytes is not a whole number
  // of pages.
  fs.Bytes("short.udb").assign(3 * P, 0);
  fs.Bytes("ragged.udb").assign(6 * P + 100, 0);
  for (const char* name : {"short.udb", "ragged.udb"}) {
    auto before = fs.Bytes(name);
    TDiskMgr disk;
    disk.SetFileSystem(&fs);
    disk.SetFileName(name);
    // Open fails with 8451, leaves every byte as it was and leaves the manager closed.
    EXPECT_UDB_ERROR(disk.Open(), 8451);
    EXPECT_EQ(fs.Bytes(name), before);
    EXPECT_FALSE(disk.IsOpen());
  }
}

TEST(TDiskMgr, HeaderItemsOutOfRangeAreCorruptionAndNothingIsWritten) {
  struct Case {
    int item;
    std::uint32_t value;
  };
  // Each case damages one header item: first map page 0, off a page boundary (5 * 4096 + 8) or far
  // past the six-page file (600 pages); map page count 0 or 1000; free hint 77, not a page
  // boundary.
  const Case cases[] = {{kItemFirstMapPage, 0},        {kItemFirstMapPage, 5 * P + 8},
                        {kItemFirstMapPage, 600 * P},  {kItemMapPageCount, 0},
                        {kItemMapPageCount, 1000},     {kItemFreeMapPageHint, 77}};
  for (const Case& c : cases) {
    TMemDatabase db("bad.udb", false);
    PutU32(db.Bytes().data() + kGlobalHeaderOffset + c.item, c.value);
    auto before = db.Bytes();
    // Each is reported at Open as 8451 and the file stays byte-equal.
    EXPECT_UDB_ERROR(db.disk->Open(), 8451);
    EXPECT_EQ(db.Bytes(), before) << c.item;
  }
}

// --- master key and security header ---------------------------------------------

TEST(TDiskMgr, SecurityHeaderHoldsSizeVersionsDigestAndCrc) {
  TMemDatabase db;
  db.disk->SetMasterKey("payroll-key");
  // The 40-byte header holds a size field, a double timestamp, two version words, the 20-byte
  // SHA-1 digest of the master key and a CRC.
  db.disk->WriteSecurityHeader();
  const std::uint8_t* h = db.Bytes().data() + kSecurityHeaderOffset;
  EXPECT_EQ(GetU32(h + kSecSizeField), 40u);
  double stamp;
  std::memcpy(&stamp, h + kSecTimeStamp, 8);
  EXPECT_GT(stamp, 40000.0);  // a date after 2009
  EXPECT_EQ(GetU16(h + kSecVersion1), 1);
  EXPECT_EQ(GetU16(h + kSecVersion2), 1);
  TSha1Digest digest;
  Sha1OfString("payroll-key", digest);
  std::uint8_t expected[20];
  Sha1DigestToBytes(digest, expected);
  EXPECT_EQ(std::memcmp(h + kSecDigest, expected, 20), 0);
  // The CRC covers all 40 bytes with its own 4-byte field taken as zero, so the copy has that
  // field zeroed before recomputing.
  std::uint8_t copy[40];
  std::memcpy(copy, h, 40);
  PutU32(copy + kSecCrc, 0);
  EXPECT_EQ(GetU32(h + kSecCrc), Crc32(copy, 40));
  db.disk->VerifySecurityHeader();
}

TEST(TDiskMgr, WrongMasterKeyIsRefusedBeforeAnyWrite) {
  TMemDatabase db;
  db.disk->SetMasterKey("right key");
  db.disk->WriteSecurityHeader();
  db.Reopen();
  db.disk->SetMasterKey("wrong key");
  auto before = db.Bytes();
  // A wrong key is refused with 8451 without touching the file, and setting the right key
  // afterwards verifies, so the failed check leaves no state behind.
  TCaughtError e = CatchUdb([&] { db.disk->VerifySecurityHeader(); });
  EXPECT_EQ(e.code, 8451);
  EXPECT_NE(e.message.find("The MasterKey is incorrect"), std::string::npos);
  EXPECT_EQ(db.Bytes(), before);
  db.disk->SetMasterKey("right key");
  db.disk->VerifySecurityHeader();
}

TEST(TDiskMgr, AnyChangedByteOfTheSecurityHeaderFailsItsCrc) {
  // Offsets from 0 to 39 span the whole 40-byte header, first and last byte included; flipping one
  // bit at any of them fails the CRC check with 8451.
  for (int offset : {0, 5, 12, 15, 20, 35, 36, 39}) {
    TMemDatabase db;
    db.disk->SetMasterKey("k1234");
    db.disk->WriteSecurityHeader();
    db.Bytes()[kSecurityHeaderOffset + offset] ^= 0x01;
    TCaughtError e = CatchUdb([&] { db.disk->VerifySecurityHeader(); });
    EXPECT_EQ(e.code, 8451) << offset;
    EXPECT_NE(e.message.find("The Security Header CRC is incorrect"), std::string::npos) << offset;
  }
}

TEST(TDiskMgr, EmptyMasterKeyMeansTheBuiltInDefault) {
  TMemDatabase db;
  db.disk->SetMasterKey("");
  // An empty key is replaced by kDefaultMasterKey, and a header written under it verifies when
  // that key is set explicitly after reopening.
  EXPECT_EQ(db.disk->MasterKey(), AnsiString(kDefaultMasterKey));
  db.disk->WriteSecurityHeader();
  db.Reopen();
  db.disk->SetMasterKey(AnsiString(kDefaultMasterKey));
  db.disk->VerifySecurityHeader();
}

TEST(TDiskMgr, MasterKeyLongerThanBlowfishAcceptsIsRefusedAndChangesNothing) {
  TMemDatabase db;
  db.disk->SetMasterKey("first key");
  auto page = Pages(1, 0x11);
  TUdbAddr a = db.disk->AllocatePages(3, 5, page.data(), 1, 4);
  // 57 characters is one past Blowfish's 56-byte (448-bit) key limit; the call raises 9602 naming
  // 56 and keeps the previous key.
  TCaughtError e = CatchUdb([&] { db.disk->SetMasterKey(AnsiString(57, 'k')); });
  EXPECT_EQ(e.code, 9602);
  EXPECT_NE(e.message.find("56"), std::string::npos);
  EXPECT_EQ(db.disk->MasterKey(), "first key");
  // The page written under the first key still deciphers, so the refused key never reached the
  // cipher state.
  std::vector<std::uint8_t> back(P);
  db.disk->ReadPages(a, 1, back.data(), 5, 3);
  EXPECT_EQ(back, page);
  db.disk->SetMasterKey(AnsiString(56, 'k'));  // the longest accepted key
}

TEST(TDiskMgr, EncipheredPageReadWithoutKeyIsRefused) {
  TMemDatabase db("nokey.udb", false);
  TDiskMgr disk;
  disk.SetFileSystem(&db.fs);
  disk.SetFileName("nokey.udb");
  disk.Open();
  std::vector<std::uint8_t> buffer(P);
  // This second manager on the same file has no master key set, and reading with cipher 5, the
  // Blowfish cipher in the cipher test, is refused with 8581.
  EXPECT_UDB_ERROR(disk.ReadPages(Page(1), 1, buffer.data(), 5, 3), 8581);
}

// --- names and sizes --------------------------------------------------------------

TEST(TDiskMgr, LockFileNameFollowsTheDatabaseName) {
  struct Case {
    const char* db;
    const char* lock;
  };
  const Case cases[] = {{"GZ.udb", "GZ.lck"},
                        {"/srv/pay/GZ.udb", "/srv/pay/GZ.lck"},
                        {"data.db", "data_db.lck"},
                        {"/srv/v1.2/data.db", "/srv/v1.2/data_db.lck"},
                        {"plain", "plain.lck"},
                        {"工资.UDB", "工资.lck"}};
  // The extension .udb, in any letter case, becomes .lck; any other extension has its dot turned
  // into an underscore before .lck is added, a name without one just gets .lck, and dots in folder
  // names stay.
  for (const Case& c : cases) EXPECT_EQ(LockFileNameFor(c.db), c.lock) << c.db;
}

TEST(TDiskMgr, BestPageRequestSizeMinimisesTheUnusedTail) {
  struct Case {
    int block, expected;
  };
  // The request is the whole-page size whose tail after the last full block is smallest: 3000
  // takes 3 pages, 12288 bytes for 4 blocks with 288 spare where one page would leave 1096; 5000
  // takes 11 pages, 45056 bytes for 9 blocks with 56 spare; 100 leaves 96 spare in one page.
  const Case cases[] = {{100, 4096}, {3000, 12288}, {5000, 45056}, {4096, 4096}, {256, 4096}, {1024, 4096}};
  for (const Case& c : cases) EXPECT_EQ(GetBestPageRequestSize(c.block, 4096), c.expected) << c.block;
}

// --- space ------------------------------------------------------------------------

TEST(TDiskMgr, PagesAreAppendedThenReusedAfterFreeing) {
  TMemDatabase db;
  auto data = Pages(2, 0xAB);
  // A map entry is the owner times 16 plus the last argument: 7 * 16 + 3 = 115 for both pages.
  TUdbAddr a = db.disk->AllocatePages(7, 1, data.data(), 2, 3);
  // The first allocation appends at page 6, right after the map page, growing the file to 8 pages.
  EXPECT_EQ(a, Page(6));
  EXPECT_EQ(db.Bytes().size(), 8u * P);
  EXPECT_EQ(db.U16(EntryAt(6)), 7 * 16 + 3);
  EXPECT_EQ(db.U16(EntryAt(7)), 7 * 16 + 3);
  // Freeing points the free head at page 6's entry, as an offset within the map page, and zeroes
  // the freed pages' bytes.
  db.disk->FreePages(a, 2);
  EXPECT_EQ(db.U16(kMap0 + kMapFreeHead), EntryAt(6) - kMap0);
  EXPECT_EQ(db.Bytes()[Page(6) + 10], 0);  // freed pages are zeroed
  // The next two-page allocation takes the freed pages back instead of growing the file, rewrites
  // their entry for owner 8 and clears both the free head and the free-map hint.
  TUdbAddr b = db.disk->AllocatePages(8, 1, data.data(), 2, 1);
  EXPECT_EQ(b, a);
  EXPECT_EQ(db.Bytes().size(), 8u * P);
  EXPECT_EQ(db.U16(EntryAt(6)), 8 * 16 + 1);
  EXPECT_EQ(db.U16(kMap0 + kMapFreeHead), 0);
  EXPECT_EQ(db.U32(kGlobalHeaderOffset + kItemFreeMapPageHint), 0u);
}

TEST(TDiskMgr, FreeingTableOwnsOnlyItsPagesAndTableZeroIsRefused) {
  TMemDatabase db;
  TUdbAddr a = db.disk->AllocatePages(3, 1, Pages(1, 1).data(), 1, 4);
  TUdbAddr b = db.disk->AllocatePages(3, 1, Pages(1, 2).data(), 1, 5);
  TUdbAddr c = db.disk->AllocatePages(4, 1, Pages(1, 3).data(), 1, 4);
  // With true, only owner 3's pages whose entry carries 4 are freed, marked by bit 0x8000; b,
  // carrying 5, keeps 3 * 16 + 5 = 53.
  db.disk->FreeTablePages(3, 4, true);
  EXPECT_EQ(db.U16(EntryAt(a / P)) & 0x8000, 0x8000);
  EXPECT_EQ(db.U16(EntryAt(b / P)), 3 * 16 + 5);
  // With false every page of owner 3 is freed whatever its low value, while owner 4's page c keeps
  // its entry; freed bytes are zeroed.
  db.disk->FreeTablePages(3, 0, false);
  EXPECT_EQ(db.U16(EntryAt(b / P)) & 0x8000, 0x8000);
  EXPECT_EQ(db.U16(EntryAt(c / P)), 4 * 16 + 4);
  EXPECT_EQ(db.Bytes()[b + 5], 0);
  auto before = db.Bytes();
  // Owner 0, address 0, the map page and page 9 of this 9-page file are all refused with 8581, and
  // not a byte changes.
  EXPECT_UDB_ERROR(db.disk->FreeTablePages(0, 0, false), 8581);
  EXPECT_UDB_ERROR(db.disk->FreeTablePages(0, 2, true), 8581);
  EXPECT_UDB_ERROR(db.disk->FreePages(0, 1), 8581);
  EXPECT_UDB_ERROR(db.disk->FreePages(Page(5), 1), 8581);
  EXPECT_UDB_ERROR(db.disk->FreePages(Page(9), 1), 8581);  // past the end of the file
  EXPECT_EQ(db.Bytes(), before);
}

TEST(TDiskMgr, OwnerValuesThatWouldLookFreeAreRefused) {
  TMemDatabase db;
  // Owner 2048 gives 2048 * 16 = 32768, the 0x8000 bit that marks a freed entry; a last value of
  // 16 makes 1 * 16 + 16 = 32, which reads as owner 2; owner 0 with 0 gives entry 0. All three are
  // refused with 8581.
  EXPECT_UDB_ERROR(db.disk->AllocatePages(2048, 1, nullptr, 1, 1), 8581);
  EXPECT_UDB_ERROR(db.disk->AllocatePages(1, 1, nullptr, 1, 16), 8581);
  EXPECT_UDB_ERROR(db.disk->AllocatePages(0, 1, nullptr, 1, 0), 8581);
}

TEST(TDiskMgr, FixedBlocksAreListedRequestByRequest) {
  TMemDatabase db;
  // Three pages hold 12288 bytes, so four 3000-byte blocks fit in each request with 288 bytes
  // spare, listed at r, r + 3000, r + 6000 and r + 9000.
  TUdbAddr r1 = db.disk->AllocatePages(6, 1, nullptr, 3, 7);  // one 12288-byte request
  db.disk->AllocatePages(6, 1, nullptr, 1, 8);                  // other usage
  TUdbAddr r2 = db.disk->AllocatePages(6, 1, nullptr, 3, 7);
  std::vector<TUdbAddr> blocks;
  // Only owner 6's pages carrying 7 are listed, so the page carrying 8 between the two requests
  // adds nothing; a block size of 0 is refused with 8581.
  db.disk->ListAllocatedFixedBlocks(3000, 6, blocks, 7);
  std::vector<TUdbAddr> expected;
  for (TUdbAddr r : {r1, r2})
    for (int k = 0; k < 4; ++k) expected.push_back(r + k * 3000);
  EXPECT_EQ(blocks, expected);
  EXPECT_UDB_ERROR(db.disk->ListAllocatedFixedBlocks(0, 6, blocks, 7), 8581);
}

// --- I/O and ciphers ----------------------------------------------------------------

TEST(TDiskMgr, PagesAreStoredEnciphered) {
  TMemDatabase db;
  db.disk->SetMasterKey("cipher key");
  std::vector<std::uint8_t> plain(P);
  // A varying pattern, so any cipher that left bytes unchanged would show.
  for (int i = 0; i < P; ++i) plain[i] = static_cast<std::uint8_t>(i * 7);
  // Cipher 3 stores the page through XorCipher with the owner 12 passed to it, cipher 5 through
  // Blowfish CFB under the master key, and cipher 1 unchanged.
  TUdbAddr x = db.disk->AllocatePages(12, 3, plain.data(), 1, 1);
  TUdbAddr b = db.disk->AllocatePages(12, 5, plain.data(), 1, 1);
  TUdbAddr raw = db.disk->AllocatePages(12, 1, plain.data(), 1, 1);
  std::vector<std::uint8_t> expectXor(P), expectBf(P);
  XorCipher(plain.data(), expectXor.data(), kXorKeyBuffer.data(), 12, 71, P);
  TBlowfishContext ctx;
  BlowfishInit(ctx, "cipher key", 80, nullptr);
  CfbEncrypt(ctx, plain.data(), expectBf.data(), P);
  auto& bytes = db.Bytes();
  EXPECT_TRUE(std::equal(expectXor.begin(), expectXor.end(), bytes.begin() + x));
  EXPECT_TRUE(std::equal(expectBf.begin(), expectBf.end(), bytes.begin() + b));
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), bytes.begin() + raw));
  // After reopening with the same key, the Blowfish page reads back whole and ReadData deciphers a
  // 50-byte slice from offset 100 of the XOR page.
  db.Reopen();
  db.disk->SetMasterKey("cipher key");
  std::vector<std::uint8_t> back(P);
  db.disk->ReadPages(b, 1, back.data(), 5, 12);
  EXPECT_EQ(back, plain);
  db.disk->ReadData(x + 100, 50, back.data(), 3, 12);
  EXPECT_EQ(std::memcmp(back.data(), plain.data() + 100, 50), 0);
}

TEST(TDiskMgr, ReadOnlyConnectionRefusesWrites) {
  TMemDatabase db("ro.udb", false);
  TDiskMgr disk;
  disk.SetFileSystem(&db.fs);
  disk.SetFileName("ro.udb");
  // Mode 0 + 64 opens the connection read-only, as ReadOnlyMode confirms.
  disk.SetMode(0 + 64);
  disk.Open();
  EXPECT_TRUE(disk.ReadOnlyMode());
  auto before = db.Bytes();
  // The allocation is refused with 8577 and the file stays byte-equal.
  EXPECT_UDB_ERROR(disk.AllocatePages(2, 1, nullptr, 1, 3), 8577);
  EXPECT_EQ(db.Bytes(), before);
}

TEST(TDiskMgr, ExclusiveConnectionKeepsOthersOut) {
  TMemDatabase db("ex.udb", false);
  TDiskMgr first, second;
  for (TDiskMgr* d : {&first, &second}) {
    d->SetFileSystem(&db.fs);
    d->SetFileName("ex.udb");
  }
  // Mode 2 + 16 opens exclusively: a second connection is refused with 8449 until the first
  // closes.
  first.SetMode(2 + 16);
  first.Open();
  EXPECT_TRUE(first.Exclusive());
  EXPECT_UDB_ERROR(second.Open(), 8449);
  first.Close();
  second.Open();
}

// --- transactions ---------------------------------------------------------------------

TEST(TDiskMgr, TransactionHoldsEveryWriteUntilCommit) {
  TMemDatabase db;
  db.disk->StartTransaction();
  // A nested StartTransaction is refused with 10256.
  EXPECT_UDB_ERROR(db.disk->StartTransaction(), 10256);
  auto before = db.Bytes();
  // The allocation leaves the file bytes unchanged, yet its pages read back from what the
  // transaction holds.
  TUdbAddr a = db.disk->AllocatePages(3, 5, Pages(2, 0x5A).data(), 2, 1);
  EXPECT_EQ(db.Bytes(), before);
  std::vector<std::uint8_t> back(2 * P);
  db.disk->ReadPages(a, 2, back.data(), 5, 3);
  EXPECT_EQ(back, Pages(2, 0x5A));
  // Commit writes them out, growing the file to 8 pages; a second Commit with no transaction open
  // is refused with 10257.
  db.disk->Commit();
  EXPECT_EQ(db.Bytes().size(), 8u * P);
  EXPECT_UDB_ERROR(db.disk->Commit(), 10257);
  db.Reopen();
  db.disk->ReadPages(a, 2, back.data(), 5, 3);
  EXPECT_EQ(back, Pages(2, 0x5A));
  // The map entry read after reopening is 3 * 16 + 1 = 49.
  EXPECT_EQ(db.disk->MapPages().EntryOf(a), 3 * 16 + 1);
}

TEST(TDiskMgr, RollbackRestoresPagesHeaderAndMap) {
  TMemDatabase db;
  TUdbAddr a = db.disk->AllocatePages(3, 5, Pages(1, 0x01).data(), 1, 1);
  // The snapshot follows the first allocation, so the rollback must undo an overwrite, a
  // three-page append and a free together.
  auto before = db.Bytes();
  db.disk->StartTransaction();
  db.disk->WritePages(a, 1, Pages(1, 0x02).data(), 5, 3);
  db.disk->AllocatePages(3, 5, Pages(3, 0x03).data(), 3, 1);
  db.disk->FreePages(a, 1);
  db.disk->Rollback();
  EXPECT_EQ(db.Bytes(), before);
  EXPECT_UDB_ERROR(db.disk->Rollback(), 10257);
  std::vector<std::uint8_t> back(P);
  db.disk->ReadPages(a, 1, back.data(), 5, 3);
  EXPECT_EQ(back, Pages(1, 0x01));
  // The header's map page count is back to 1.
  EXPECT_EQ(db.disk->GlobalHeader().GetItem(kItemMapPageCount), 1u);
  // The rolled-back append started at page 7 of the 7-page file, so the next allocation lands
  // there again.
  EXPECT_EQ(db.disk->AllocatePages(3, 5, nullptr, 1, 1), Page(7));
}

TEST(TDiskMgr, PageFreedAndReusedInOneTransactionKeepsTheReusedContent) {
  TMemDatabase db;
  TUdbAddr a = db.disk->AllocatePages(5, 5, Pages(1, 0x11).data(), 1, 1);
  db.disk->StartTransaction();
  db.disk->FreePages(a, 1);
  TUdbAddr b = db.disk->AllocatePages(6, 5, Pages(1, 0x22).data(), 1, 1);
  // The page freed in the transaction is handed out again within it.
  ASSERT_EQ(b, a);
  db.disk->Commit();
  db.Reopen();
  std::vector<std::uint8_t> back(P);
  db.disk->ReadPages(b, 1, back.data(), 5, 6);
  // After commit and reopen the page holds the reused content, not the zeros that freeing writes.
  EXPECT_EQ(back, Pages(1, 0x22));
}

TEST(TDiskMgr, DataWrittenInATransactionReadsBackAtAnyOffsetAndSize) {
  TMemDatabase db;
  // Cipher 0 keeps the bytes as written, as the raw-byte checks after Commit show.
  TUdbAddr a = db.disk->AllocatePages(4, 0, nullptr, 1, 2);
  db.disk->StartTransaction();
  std::vector<std::uint8_t> header(256);
  for (int i = 0; i < 256; ++i) header[i] = static_cast<std::uint8_t>(i);
  // Bytes 256 to 511 of page a get the values 0 to 255.
  db.disk->WriteData(a + 256, 256, header.data(), 0, 4);
  std::uint8_t part[40];
  db.disk->ReadData(a + 256 + 16, 40, part, 0, 4);
  EXPECT_EQ(std::memcmp(part, header.data() + 16, 40), 0);
  // An overlapping write merges into the held page.
  std::uint8_t patch[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  // The patch covers a + 506 to a + 513: the last six header bytes and two bytes past them.
  db.disk->WriteData(a + 256 + 250, 8, patch, 0, 4);
  std::vector<std::uint8_t> whole(512);
  // The read starts at a + 200, so index 56 is a + 256 (header byte 0), 56 + 249 is header byte
  // 249, 56 + 250 to 56 + 257 the patch and 56 + 258 the zero byte after it.
  db.disk->ReadData(a + 200, 512, whole.data(), 0, 4);
  EXPECT_EQ(whole[56], 0);
  EXPECT_EQ(whole[56 + 249], 249);
  EXPECT_EQ(whole[56 + 250], 0xEE);
  EXPECT_EQ(whole[56 + 257], 0xEE);
  EXPECT_EQ(whole[56 + 258], 0);
  db.disk->Commit();
  // a + 511 is the last header byte, which the patch replaced.
  EXPECT_EQ(db.Bytes()[a + 256 + 100], 100);
  EXPECT_EQ(db.Bytes()[a + 256 + 255], 0xEE);
}

TEST(TDiskMgr, TableLocksAreCountedAndWriteLocksInsideATransactionAreReadLocks) {
  TMemDatabase db;
  int writes = UdbLogger().Counter("WRITELOCK");
  // Outside a transaction a write lock is granted as asked; inside one the same request yields a
  // read lock, and the WRITELOCK counter rises by two over these steps.
  EXPECT_EQ(db.disk->LockTable(5, kUdbWriteLock), kUdbWriteLock);
  db.disk->StartTransaction();
  EXPECT_EQ(db.disk->LockTable(5, kUdbWriteLock), kUdbReadLock);
  db.disk->Rollback();
  EXPECT_EQ(UdbLogger().Counter("WRITELOCK"), writes + 2);
  EXPECT_UDB_ERROR(db.disk->ReadHeader(), 10248);
}

// --- faults and crashes -----------------------------------------------------------------

TEST(TDiskMgr, CommittedTransactionSurvivesACrash) {
  TMemDatabase db;
  db.disk->StartTransaction();
  // A page allocated and committed inside a transaction reads back after a crash and reopen.
  TUdbAddr a = db.disk->AllocatePages(3, 5, Pages(1, 0x77).data(), 1, 1);
  db.disk->Commit();
  db.fs.Crash();
  db.Reopen();
  std::vector<std::uint8_t> back(P);
  db.disk->ReadPages(a, 1, back.data(), 5, 3);
  EXPECT_EQ(back, Pages(1, 0x77));
}

TEST(TDiskMgr, FailedCommitWriteIsReportedAndARetryCompletesIt) {
  // FailWriteAfter(failAt) lets failAt writes through and fails the next, so each of the commit's
  // first four write positions fails once in turn.
  for (int failAt = 0; failAt < 4; ++failAt) {
    TMemDatabase db;
    TUdbAddr a = db.disk->AllocatePages(3, 5, Pages(1, 0x01).data(), 1, 1);
    db.disk->StartTransaction();
    db.disk->WritePages(a, 1, Pages(1, 0x02).data(), 5, 3);
    TUdbAddr b = db.disk->AllocatePages(3, 5, Pages(2, 0x03).data(), 2, 1);
    db.fs.FailWriteAfter(failAt);
    TCaughtError e = CatchUdb([&] { db.disk->Commit(); });
    EXPECT_TRUE(e.code == 9218 || e.code == 8450) << e.message;  // a page or the journal
    // The failed commit leaves the transaction open and refuses new writes with 8577 until a
    // second Commit completes it; then the overwrite of a and the two appended pages both read
    // back.
    EXPECT_TRUE(db.disk->InTransaction());
    // Half-committed: no new work until the commit is completed.
    EXPECT_UDB_ERROR(db.disk->WritePages(a, 1, Pages(1, 0x09).data(), 5, 3), 8577);
    db.disk->Commit();
    db.Reopen();
    std::vector<std::uint8_t> back(P), back2(2 * P);
    db.disk->ReadPages(a, 1, back.data(), 5, 3);
    db.disk->ReadPages(b, 2, back2.data(), 5, 3);
    EXPECT_EQ(back, Pages(1, 0x02)) << failAt;
    EXPECT_EQ(back2, Pages(2, 0x03)) << failAt;
  }
}

TEST(TDiskMgr, FailedFlushAtCommitIsReported) {
  TMemDatabase db;
  db.disk->StartTransaction();
  TUdbAddr a = db.disk->AllocatePages(3, 5, Pages(1, 0x31).data(), 1, 1);
  // The first flush fails, so Commit reports 8450; the retried Commit makes the page survive a
  // crash.
  db.fs.FailFlushAfter(0);
  EXPECT_UDB_ERROR(db.disk->Commit(), 8450);
  db.disk->Commit();
  db.fs.Crash();
  db.Reopen();
  std::vector<std::uint8_t> back(P);
  db.disk->ReadPages(a, 1, back.data(), 5, 3);
  EXPECT_EQ(back, Pages(1, 0x31));
}

// A commit flushes what the file was given since its last flush: nothing
// for a transaction that wrote nothing after a flushed commit, but the
// writes made outside any transaction before it do count.
TEST(TDiskMgr, ACommitFlushesOnlyWhenTheFileWasWrittenSinceTheLastFlush) {
  TMemDatabase db;
  TUdbAddr a = db.disk->AllocatePages(3, 5, Pages(1, 0x01).data(), 1, 1);
  db.disk->StartTransaction();
  db.disk->WritePages(a, 1, Pages(1, 0x02).data(), 5, 3);
  db.disk->Commit();
  // Flush count after a commit that wrote a page, the baseline for the empty transaction that
  // follows.
  const int afterWrite = db.fs.Flushes();
  db.disk->StartTransaction();
  db.disk->Commit();
  EXPECT_EQ(db.fs.Flushes(), afterWrite);

  db.disk->WritePages(a, 1, Pages(1, 0x03).data(), 5, 3);  // write-through
  // The write-through left unflushed data, so this empty commit flushes and the 0x03 page survives
  // the crash.
  db.disk->StartTransaction();
  db.disk->Commit();
  EXPECT_GT(db.fs.Flushes(), afterWrite);
  db.fs.Crash();
  db.Reopen();
  std::vector<std::uint8_t> back(P);
  db.disk->ReadPages(a, 1, back.data(), 5, 3);
  EXPECT_EQ(back, Pages(1, 0x03));
}

TEST(TDiskMgr, FailedWriteThroughLeavesNoStaleCachedPage) {
  TMemDatabase db;
  TUdbAddr a = db.disk->AllocatePages(3, 5, Pages(1, 0x01).data(), 1, 1);
  db.fs.FailWriteAfter(0);
  // The first write fails with 9218, and the read afterwards returns the file's 0x01 rather than
  // the page that failed to go out.
  EXPECT_UDB_ERROR(db.disk->WritePages(a, 1, Pages(1, 0x02).data(), 5, 3), 9218);
  std::vector<std::uint8_t> back(P);
  db.disk->ReadPages(a, 1, back.data(), 5, 3);
  EXPECT_EQ(back, Pages(1, 0x01));  // what the file holds
}

TEST(TDiskMgr, CopyOfTheOpenFileIsByteEqual) {
  TMemDatabase db;
  db.disk->AllocatePages(3, 5, Pages(2, 0x44).data(), 2, 1);
  // CopyDatabaseFile of the open file gives a byte-equal copy.
  db.disk->CopyDatabaseFile("copy.udb");
  EXPECT_EQ(db.fs.Bytes("copy.udb"), db.Bytes());
  // UdbCopyFile with false copies to a new name but returns false once the target exists.
  EXPECT_TRUE(UdbCopyFile("copy.udb", "copy2.udb", false, db.fs));
  EXPECT_FALSE(UdbCopyFile("copy.udb", "copy2.udb", false, db.fs));
  EXPECT_EQ(db.fs.Bytes("copy2.udb"), db.Bytes());
}

TEST(TDiskMgr, CopyOntoTheSourceItselfIsRefusedAndEmptiesNothing) {
  TMemDatabase db;
  db.disk->AllocatePages(3, 5, Pages(1, 0x44).data(), 1, 1);
  const auto before = db.Bytes();
  // Copying onto its own name is refused with 8450 while open, and UdbCopyFile with true onto the
  // same name returns false after close; neither changes a byte.
  EXPECT_UDB_ERROR(db.disk->CopyDatabaseFile(db.name), 8450);
  EXPECT_EQ(db.Bytes(), before);
  db.disk->Close();
  EXPECT_FALSE(UdbCopyFile(db.name, db.name, true, db.fs));
  EXPECT_EQ(db.Bytes(), before);
}

// A database file without write bits is still locked by a reader, beside
// it in a folder it may write: a connection that opened the file before its
// mode changed, or one that may write it all the same (the super-user),
// writes under its locks, and an unlocked reader could read a page half-
// written.  Writers take locks like any writer.
TEST(TDiskMgr, AReadOnlyFileIsReadUnderLocks) {
  ScratchDir dir;
  // A real file in a scratch folder, since file modes and the lock file go through the operating
  // system.
  const AnsiString db = dir / "GZ.udb";
  const std::string lck = dir.Native() + "/GZ.lck";
  {
    TDiskMgr make;
    make.SetFileName(db);
    make.SetPageSize(4096);
    // The creating manager is destroyed before the connections below open.
    make.CreateNewFile(false);
  }
  auto openWith = [&](int mode) {
    auto disk = std::make_unique<TDiskMgr>();
    disk->SetFileName(db);
    disk->SetPageSize(4096);
    disk->SetMode(mode);
    disk->Open();
    return disk;
  };
  auto lockFileExists = [&] { return ::access(lck.c_str(), F_OK) == 0; };
  {
    auto reader = openWith(0 + 64);
    EXPECT_TRUE(reader->LockingActive()) << "a writable file is locked even for a reader";
    EXPECT_TRUE(lockFileExists());
  }
  EXPECT_FALSE(lockFileExists()) << "the last connection removes the lock file";

  // Mode 0444 drops every write bit of the file while its folder stays writable, so a lock file
  // can still be made beside it.
  ASSERT_EQ(::chmod(db.c_str(), 0444), 0);
  {
    auto reader = openWith(0 + 64);
    EXPECT_TRUE(reader->LockingActive());
    EXPECT_TRUE(lockFileExists());
    EXPECT_TRUE(reader->ReadOnlyMode());
    std::vector<std::uint8_t> page(4096);
    // Page 5 is the map page, read with 0 for cipher and owner; its map page number field holds 0.
    reader->ReadPages(5 * 4096, 1, page.data(), 0, 0);  // the map page reads
    EXPECT_EQ(GetU32(page.data() + kMapPageNumber), 0u);
  }
  EXPECT_FALSE(lockFileExists()) << "the reader removes the lock file it made";
  if (::access(db.c_str(), W_OK) == 0) {  // only the super-user may write it
    // Mode 2 + 64 asks to write, and it also makes and uses the lock file.
    auto writer = openWith(2 + 64);
    EXPECT_TRUE(writer->LockingActive());
    EXPECT_TRUE(lockFileExists());
  }
}
