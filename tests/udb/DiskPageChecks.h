#pragma once
// Checks shared by the disk manager's and the journal's tests: a page read
// back as it lies in the file, and the allocation map still usable after a
// fault or a restore.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "UdbTestSupport.h"

// Reads one page (of the test databases' 4096 bytes) of the given table.
inline std::vector<std::uint8_t> ReadPage(TDiskMgr& disk, TUdbAddr a, std::uint16_t table) {
  std::vector<std::uint8_t> back(4096);
  disk.ReadPages(a, 1, back.data(), 5, table);
  return back;
}

// The map works: pages can be taken, freed and taken again.
inline void ExpectUsableMap(TDiskMgr& disk) {
  TUdbAddr a = disk.AllocatePages(40, 1, nullptr, 2, 1);
  disk.FreePages(a, 2);
  EXPECT_EQ(disk.AllocatePages(41, 1, nullptr, 2, 1), a);
  std::vector<TUdbAddr> pages;
  disk.MapPages().ListEntries(41, 1, pages, true);
  EXPECT_EQ(pages.size(), 2u);
}
