// The space check of a database file (see CatalogueCheck.h).
#include "CatalogueCheck.h"

#include <map>
#include <set>

#include "Udb/record/DiskIOInterface.h"
#include "Udb/disk/DiskMgr.h"
#include "Udb/index/IndexManager.h"
#include "Udb/record/TableHeader.h"
#include "Udb/UdbDataBase.h"
#include "Udb/cursor/UdbDataSetInt.h"
#include "Udb/UdbTable.h"
#include "platform/core/Strings.h"
#include "platform/data/Fields.h"

namespace {

using udbfmt::GetU32;

// Header pages below this index are skipped when header blocks are gathered, so the fixed pages
// never count as table-header storage.
constexpr int kFirstDataPage = 5;  // pages 0-4: headers and the two table maps

// Built once by ReadFileMap and then only read. headerOf merges both table maps. pagesOf is keyed
// by the raw owner value (table id times 16 plus usage) and never holds free pages.
struct TFileMap {
  std::map<int, TUdbAddr> headerOf;                  // table id -> header address
  std::map<std::uint16_t, std::vector<TUdbAddr>> pagesOf;  // owner value -> pages
};

// A negative b leaves the second number out, so Text("x", 7, 3) gives "x 7 / 3" while Text("x", 7)
// gives "x 7".
std::string Text(const std::string& what, long long a, long long b = -1) {
  std::string s = what + " " + std::to_string(a);
  if (b >= 0) s += " / " + std::to_string(b);
  return s;
}

// The blocks of the free runs from head on, each read through read(address,
// 16 bytes).  A block met twice or a run past maxBlocks is reported.
template <typename TRead>
std::vector<TUdbAddr> RunBlocks(TUdbAddr head, int blockSize, size_t maxBlocks, TRead read,
                                const std::string& list, std::vector<std::string>& faults) {
  std::vector<TUdbAddr> blocks;
  std::set<TUdbAddr> seen;
  std::uint8_t run[udbfmt::kRunHeaderSize];
  // Each run header gives a count of consecutive blocks starting at head and the address of the
  // next run; a next of 0 ends the list.
  while (head != 0) {
    read(head, run);
    const std::uint32_t count = GetU32(run + udbfmt::kRunCount);
    if (count == 0) {
      faults.push_back(Text(list + ": run of no blocks at", head));
      break;
    }
    for (std::uint32_t k = 0; k < count; ++k) {
      // A run's blocks are contiguous: head 4096, block size 64 and count 3 give 4096, 4160 and
      // 4224.
      const TUdbAddr block = head + k * static_cast<TUdbAddr>(blockSize);
      // maxBlocks is the number of blocks that exist, so a longer list, like a cycle, cannot be
      // genuine and the walk stops. Either fault returns the blocks gathered so far.
      if (!seen.insert(block).second || blocks.size() >= maxBlocks) {
        faults.push_back(Text(list + ": block listed twice or list too long at", block));
        return blocks;
      }
      blocks.push_back(block);
    }
    // The next link comes from the header of the run just walked.
    head = GetU32(run + udbfmt::kRunNext);
  }
  return blocks;
}

// Phase 1, under the header lock: the two table maps, every page's owner,
// the header blocks and the database-wide free lists.
TFileMap ReadFileMap(TDiskMgr& disk, std::vector<std::string>& faults) {
  TFileMap m;
  const int pageSize = disk.PageSize();
  // Integer division drops a partial trailing page from the count.
  const TUdbAddr pages = static_cast<TUdbAddr>(disk.File().FileSize() / pageSize);
  // The two table maps sit at pages 1 and 3, and both feed the same headerOf.
  for (TUdbAddr mapAt : {TUdbAddr(1) * pageSize, TUdbAddr(3) * pageSize}) {
    std::vector<std::uint8_t> map(udbhdr::kMapSize);
    disk.ReadData(mapAt, udbhdr::kMapSize, map.data(), kIOModeRaw, 0);
    for (int k = 0; k < udbhdr::kMapSlots; ++k) {
      const int id = static_cast<int>(GetU32(map.data() + k * udbhdr::kMapSlotSize));
      // An id of 0 marks an empty slot.
      if (id == 0) continue;
      const TUdbAddr at = GetU32(map.data() + k * udbhdr::kMapSlotSize + 4);
      // A duplicate id is reported, and the slot read later wins.
      if (m.headerOf.count(id)) faults.push_back(Text("table id listed twice", id));
      m.headerOf[id] = at;
    }
  }
  for (TUdbAddr p = 0; p < pages; ++p) {
    // An owner of 0 means the page has no entry. Free pages are skipped without being recorded.
    const std::uint16_t owner = disk.MapPages().EntryOf(p * pageSize);
    if (owner == 0) faults.push_back(Text("page without a map entry", p));
    if (owner == 0 || (owner & udbfmt::kMapEntryFree) != 0) continue;
    m.pagesOf[owner].push_back(p * pageSize);
    // Owner 83 splits into table 5 and usage 3.
    const int table = owner / 16, usage = owner % 16;
    // Pages of table 0 belong to the file itself and may only be header or map pages.
    if (table == 0 && usage != kUsageTableHeader && usage != udbfmt::kUsageMapPage)
      faults.push_back(Text("file page of an unknown usage", p, usage));
    // A table page needs a table listed in a map and a record, blob or index usage.
    if (table != 0 && (m.headerOf.count(table) == 0 || (usage != kUsageRecord && usage != kUsageBlob && usage != kUsageIndex)))
      faults.push_back(Text("page of a table that is not listed (page, owner)", p, owner));
  }

  // Header blocks: the listed headers and the two free lists, nothing else.
  std::set<TUdbAddr> headerBlocks;
  // The key is the owner of table 0 with header usage, that is, the file's header pages.
  for (TUdbAddr page : m.pagesOf[kUsageTableHeader]) {
    if (page / pageSize < kFirstDataPage) continue;
    // Each header page splits into pageSize / kTableHeaderSize blocks; a 4096-byte page with
    // 512-byte headers gives 8.
    for (int b = 0; b < pageSize / udbhdr::kTableHeaderSize; ++b) headerBlocks.insert(page + b * udbhdr::kTableHeaderSize);
  }
  std::set<TUdbAddr> accounted;
  // accounted gathers every block in use; a failed insert means two tables share one header.
  for (const auto& [id, at] : m.headerOf) {
    if (headerBlocks.count(at) == 0) faults.push_back(Text("table header outside the header pages (id, address)", id, at));
    if (!accounted.insert(at).second) faults.push_back(Text("one header block for two tables", at));
  }
  // Header free lists are read straight from disk at their addresses.
  auto readRaw = [&](TUdbAddr a, std::uint8_t* run) { disk.ReadData(a, udbfmt::kRunHeaderSize, run, kIOModeRaw, 0); };
  // The user and system free lists both draw from the same header pages, so both go into one
  // accounted set.
  for (int item : {udbfmt::kItemUserTableHdrFirstEmpty, udbfmt::kItemSystemTableHdrFirstEmpty}) {
    for (TUdbAddr b : RunBlocks(disk.GlobalHeader().GetItem(item), udbhdr::kTableHeaderSize, headerBlocks.size(),
                                readRaw, "header list", faults)) {
      if (headerBlocks.count(b) == 0) faults.push_back(Text("free header block outside the header pages", b));
      if (!accounted.insert(b).second) faults.push_back(Text("free header block in use or listed twice", b));
    }
  }
  // accounted holds distinct blocks only, so a smaller size means header blocks that are neither
  // used nor free.
  if (accounted.size() != headerBlocks.size())
    faults.push_back(Text("header blocks neither in use nor free (blocks, accounted)", static_cast<long long>(headerBlocks.size()),
                          static_cast<long long>(accounted.size())));
  return m;
}

// Phase 2: one user table against its pages.
int CheckTable(TUdbDataBase& db, const AnsiString& name, const TFileMap& m, std::vector<std::string>& faults) {
  // Opening by name loads the table definition, its header and its IO objects, which the checks
  // below use.
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName(name);
  t.Open();
  TTableDef& def = t.TableDef();
  const int id = def.TableID();
  TTableHeader* header = def.Header();
  const std::string who = std::string(name) + ": ";
  // Counts the pages this table owns with the given usage, or 0 if it owns none.
  auto pages = [&](int usage) {
    auto it = m.pagesOf.find(static_cast<std::uint16_t>(id * 16 + usage));
    return it == m.pagesOf.end() ? size_t(0) : it->second.size();
  };
  // Wraps an IO object into the read callback RunBlocks expects, so run headers are read through
  // the table's own IO rather than raw.
  auto readWith = [](TBaseIOInterface* io) {
    return [io](TUdbAddr a, std::uint8_t* run) { io->ReadBlockHeader(a, udbfmt::kRunHeaderSize, run); };
  };

  // Records: the rows and the free record runs.
  std::vector<TUdbAddr> records;
  def.RecordIO()->ListBlocks(records);
  const std::set<TUdbAddr> recordSet(records.begin(), records.end());
  // The free record list is bounded by the number of record blocks the table has.
  const auto freeRecords = RunBlocks(header->RecordFirstEmpty(), def.RecordIO()->BlockSize(), records.size(),
                                     readWith(def.RecordIO()), who + "record list", faults);
  for (TUdbAddr b : freeRecords)
    if (recordSet.count(b) == 0) faults.push_back(Text(who + "free record block outside its pages", b));
  long long rows = 0;
  long long blobBlocks = 0;
  // Each blob block carries its size minus 8 bytes of data; this sets how many blocks a blob
  // needs.
  const int blobData = def.UsesBlobs() ? def.BlobIO()->BlockSize() - 8 : 0;
  for (t.First(); !t.Eof(); t.Next()) {
    ++rows;
    for (int f = 0; f < t.FieldCount(); ++f) {
      TField* field = t.Fields()->Fields(f);
      if (!field->IsBlob()) continue;
      const long long size = static_cast<long long>(field->AsString().size());
      // Rounds up: with 120 data bytes a block, a 250-byte blob takes (250 + 119) / 120 = 3
      // blocks, and an empty blob takes none.
      blobBlocks += (size + blobData - 1) / blobData;
    }
  }
  // Every record block must be either a live row or a free block, so the total must equal rows
  // plus free.
  if (static_cast<long long>(records.size()) != rows + static_cast<long long>(freeRecords.size()))
    faults.push_back(Text(who + "record blocks other than rows and free runs (blocks, rows + free)",
                          static_cast<long long>(records.size()), rows + static_cast<long long>(freeRecords.size())));

  // Blobs: the blocks of every chain and the free blob runs.
  if (def.UsesBlobs()) {
    std::vector<TUdbAddr> blobs;
    def.BlobIO()->ListBlocks(blobs);
    const auto freeBlobs = RunBlocks(header->BlobFirstEmpty(), def.BlobIO()->BlockSize(), blobs.size(),
                                     readWith(def.BlobIO()), who + "blob list", faults);
    // The same balance holds for blobs: the blocks of all chains plus the free ones.
    if (static_cast<long long>(blobs.size()) != blobBlocks + static_cast<long long>(freeBlobs.size()))
      faults.push_back(Text(who + "blob blocks other than chains and free runs (blocks, chains + free)",
                            static_cast<long long>(blobs.size()), blobBlocks + static_cast<long long>(freeBlobs.size())));
  } else if (pages(kUsageBlob) != 0) {
    faults.push_back(who + "blob pages of a table without blobs");
  }

  // Index nodes: a node is a page, and a freed one goes back to the map,
  // so the index pages are exactly the nodes of the trees.
  std::vector<TUdbAddr> nodes;
  // Without index IO, nodes stays empty and the trees must total zero nodes.
  if (def.IndexIO() != nullptr) def.IndexIO()->ListBlocks(nodes);
  long long treeNodes = 0;
  // Sums the nodes of every index of the table.
  for (int i = 0; i < t.IndexMgr().Count(); ++i)
    treeNodes += static_cast<long long>(TreeNodes(*t.IndexMgr().Items(i), def.IndexIO()).size());
  if (static_cast<long long>(nodes.size()) != treeNodes)
    faults.push_back(Text(who + "index pages other than tree nodes (pages, nodes)", static_cast<long long>(nodes.size()),
                          treeNodes));
  // The id lets the caller mark this table as catalogued.
  return id;
}

}  // namespace

std::vector<std::string> CheckFileSpace(TUdbDataBase& db) {
  std::vector<std::string> faults;
  TDiskMgr& disk = *db.DiskMgr();
  TFileMap m;
  // The unlock comes after the try, so the lock is released even when reading fails. After a
  // failure m stays empty, and the table checks still run against it.
  disk.LockHeaderRead();
  try {
    m = ReadFileMap(disk, faults);
  } catch (const std::exception& e) {
    faults.push_back(std::string("file map not readable: ") + e.what());
  }
  disk.UnlockHeader();
  TStringList names;
  db.GetTableNames(&names, false);
  std::set<int> catalogued;
  // A table that fails is reported by name and the loop goes on. Its id is never marked
  // catalogued, so a user table that fails is also reported later as lacking a catalogue entry.
  for (int i = 0; i < names.Count(); ++i) {
    try {
      catalogued.insert(CheckTable(db, names.Strings(i), m, faults));
    } catch (const std::exception& e) {
      faults.push_back(std::string(names.Strings(i)) + " not readable: " + e.what());
    }
  }
  // A user table in the map is in the catalogue: else it is half made (or
  // half deleted), and its pages are lost to everyone.
  for (const auto& [id, at] : m.headerOf)
    if (id < udbhdr::kSystemTableIdBase && catalogued.count(id) == 0)
      faults.push_back(Text("table in the map without a catalogue entry (id)", id));
  // An empty result means no fault was found.
  return faults;
}
