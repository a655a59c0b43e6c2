#pragma once
// What the block I/O tests share: a block of recognisable bytes, and a disk
// interface over an in-memory database opened with a block size, a usage,
// a table and where its free-run head is kept.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Udb/record/DiskIOInterface.h"
#include "UdbTestSupport.h"

inline std::vector<std::uint8_t> Filled(int size, std::uint8_t seed) {
  std::vector<std::uint8_t> v(static_cast<size_t>(size));
  for (int i = 0; i < size; ++i) v[static_cast<size_t>(i)] = static_cast<std::uint8_t>(seed + i * 7);
  return v;
}

struct DiskFixture : ::testing::Test {
  TMemDatabase db;
  TDiskIOInterface io;

  void OpenIO(int blockSize, int globalItem = 0, std::uint16_t tableId = 3, std::uint16_t usage = 9) {
    io.SetDiskMgr(db.disk.get());
    io.SetBlockSize(blockSize);
    io.SetUsage(usage);
    io.SetTableId(tableId);
    io.SetGlobalHeaderItem(globalItem);
    io.Open();
    if (globalItem == 0) io.SetFirstEmpty(0);
  }
  std::uint32_t FileU32(TUdbAddr at) { return db.U32(at); }
};
