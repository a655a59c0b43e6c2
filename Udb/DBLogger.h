// TDBLogger: the engine's in-memory debug log and named counters, one
// global instance (UdbLogger()) beside the engine-wide lock (EngineLock()).
//
// Lines have the form "<date time>; <source, right-aligned in 30> : <text>"
// with the date and time right-aligned in 10.  At most MaxLines + 1 lines
// are kept: the check runs before the append and removes one (the oldest)
// line per call.  Counters are name=value entries read as decimal text.
// Every list operation runs under EngineLock(), so any thread may log.
//
// The counters the engine counts itself (TUdbCounter: one per table lock
// taken) are slots of their own, counted without a name, a lock or a
// look-up; their names reach the same slots, so every reader sees the same
// figure whichever way it was counted.  A slot holds the number its text
// would spell: missing (""), or a sum whose text reads as 0 once it lies
// outside -2147483647..2147483647.
// Calls only platform/core.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include "platform/core/AnsiString.h"
#include "platform/core/Component.h"

// The engine's own counters, by the names they are read under.
enum class TUdbCounter { ReadLock, WriteLock, AheadMismatch };

class TDBLogger : public TObject {
 public:
  TDBLogger();
  // Saves the lines to LogFileName when that is set.  Never throws.
  ~TDBLogger() override;

  void Log(const AnsiString& source, const AnsiString& message);
  // value(name) += delta; a missing or non-numeric value counts as 0.
  void IncCounter(const AnsiString& name, int delta);
  // IncCounter(its name, 1), from any thread.
  void CountUp(TUdbCounter counter) { AddToSlot(slots_[static_cast<int>(counter)], 1); }
  // The counter's value (0 when missing or non-numeric).
  int Counter(const AnsiString& name) const;
  // The counter's stored text ("" when missing).
  AnsiString CounterText(const AnsiString& name) const;
  // Writes the lines, one per text line; nothing when fileName is empty.
  // Returns false when the file could not be written.
  bool SaveToFile(const AnsiString& fileName) const;

  // Copies, so that callers never hold a reference across another log call.
  std::deque<AnsiString> Lines() const;
  int LineCount() const;
  void Clear();

  int MaxLines() const { return maxLines_; }
  void SetMaxLines(int n) { maxLines_ = n; }
  const AnsiString& LogFileName() const { return logFileName_; }
  void SetLogFileName(const AnsiString& name) { logFileName_ = name; }

 private:
  static constexpr int kSlotCount = 3;
  static_assert(kSlotCount == static_cast<int>(TUdbCounter::AheadMismatch) + 1, "a slot per counter");
  static constexpr std::int64_t kMissing = INT64_MIN;
  // The slot of a name, or -1 for a name of no TUdbCounter.
  static int SlotOf(const AnsiString& name);
  // The value a slot's number counts as: 0 when missing or out of range.
  static std::int64_t SlotValue(std::int64_t held) {
    return held >= -0x7FFFFFFF && held <= 0x7FFFFFFF ? held : 0;
  }
  static void AddToSlot(std::atomic<std::int64_t>& slot, int delta) {
    std::int64_t held = slot.load(std::memory_order_relaxed);
    while (!slot.compare_exchange_weak(held, SlotValue(held) + delta, std::memory_order_relaxed)) {
    }
  }

  std::deque<AnsiString> lines_;
  // Counters of other names, as their text.
  std::map<AnsiString, AnsiString> counters_;
  std::atomic<std::int64_t> slots_[kSlotCount] = {kMissing, kMissing, kMissing};
  AnsiString logFileName_;
  int maxLines_ = 500;
};

// The engine's global logger, created at first use, freed at exit.
TDBLogger& UdbLogger();
// The engine-wide critical section.
std::recursive_mutex& EngineLock();
// Local date and time as the log shows it ("2026-12-10 13:05:09").
AnsiString UdbNowText();
