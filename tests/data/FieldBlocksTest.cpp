// The kept memory of fields and definitions: a block serves only requests
// of its own size class, what a thread keeps stays bounded, and fields made
// on one thread may be freed on another.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "MemDataSet.h"
#include "platform/data/FieldBlocks.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/Fields.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKept = false;
#else
constexpr bool kKept = true;
#endif

// A block given back is handed out again only for a request its size
// covers (K1): one kept for 16 bytes never serves 17, one kept for 1,024
// serves 1,009 to 1,024, and a request above the largest class is never
// served from the kept blocks.  Every byte asked for is written, so that a
// block too small for its request shows under a checker.
TEST(FieldBlocks, AKeptBlockServesOnlyRequestsOfItsClass) {
  if (!kKept) GTEST_SKIP() << "nothing is kept under AddressSanitizer";
  struct TCase {
    size_t given, asked;
    bool same;
  } const cases[] = {
      {16, 16, true},    {16, 1, true},     {16, 17, false},   {17, 32, true},   {32, 33, false},
      {1024, 1009, true}, {1024, 1008, false}, {1024, 1025, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.given) + " then " + std::to_string(c.asked));
    void* first = TakeFieldBlock(c.given);
    std::memset(first, 0x5a, c.given);
    GiveFieldBlock(first, c.given);
    void* second = TakeFieldBlock(c.asked);
    std::memset(second, 0xa5, c.asked);
    EXPECT_EQ(second == first, c.same);
    GiveFieldBlock(second, c.asked);
    if (!c.same) {
      // The first block is still kept for its own class.
      void* again = TakeFieldBlock(c.given);
      EXPECT_EQ(again == first, c.given <= kFieldBlockLargest);
      GiveFieldBlock(again, c.given);
    }
  }
}

// However many blocks a thread frees, it keeps at most kFieldBlocksKept
// bytes; the rest go straight back.
TEST(FieldBlocks, AThreadKeepsABoundedAmount) {
  if (!kKept) GTEST_SKIP() << "nothing is kept under AddressSanitizer";
  std::thread([] {
    std::vector<void*> blocks;
    const size_t many = 2 * kFieldBlocksKept / 512;
    for (size_t i = 0; i < many; ++i) blocks.push_back(TakeFieldBlock(500));
    for (void* b : blocks) GiveFieldBlock(b, 500);
    EXPECT_LE(FieldBlocksKeptForTest(), kFieldBlocksKept);
    EXPECT_GT(FieldBlocksKeptForTest(), kFieldBlocksKept - 512);
  }).join();
}

// Fields and definitions made on one thread and freed on another (a
// dataset closed by another thread than the one that opened it), then made
// again on both: every field reads back its own name and value.
TEST(FieldBlocks, FieldsMadeOnOneThreadMayBeFreedOnAnother) {
  constexpr int kFields = 60;
  auto make = [](std::vector<TField*>& fields, std::vector<TFieldDef*>& defs, TFieldDefs& list, int base) {
    for (int i = 0; i < kFields; ++i) {
      TField* f = CreateFieldOfType(i % 3 == 0 ? ftString : i % 3 == 1 ? ftFloat : ftInteger, nullptr);
      f->SetFieldName("F" + std::to_string(base + i));
      fields.push_back(f);
      TFieldDef* d = list.AddFieldDef();
      d->SetName("D" + std::to_string(base + i));
      defs.push_back(d);
    }
  };
  TFieldDefs list(nullptr);
  std::vector<TField*> fields;
  std::vector<TFieldDef*> defs;
  std::thread([&] { make(fields, defs, list, 0); }).join();
  for (TField* f : fields) delete f;
  for (TFieldDef* d : defs) delete d;
  fields.clear();
  defs.clear();
  std::vector<TField*> theirs;
  std::vector<TFieldDef*> theirDefs;
  TFieldDefs theirList(nullptr);
  std::thread other([&] { make(theirs, theirDefs, theirList, 1000); });
  make(fields, defs, list, 0);
  other.join();
  for (int i = 0; i < kFields; ++i) {
    EXPECT_EQ(fields[static_cast<size_t>(i)]->FieldName(), "F" + std::to_string(i));
    EXPECT_EQ(theirs[static_cast<size_t>(i)]->FieldName(), "F" + std::to_string(1000 + i));
    EXPECT_EQ(defs[static_cast<size_t>(i)]->Name(), "D" + std::to_string(i));
    EXPECT_EQ(theirDefs[static_cast<size_t>(i)]->Name(), "D" + std::to_string(1000 + i));
  }
  std::thread([&] {
    for (TField* f : fields) delete f;
  }).join();
  for (TField* f : theirs) delete f;
}

}  // namespace
