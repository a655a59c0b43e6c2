// TDBLogger: see DBLogger.h.
#include "Udb/DBLogger.h"

#include <cstdio>
#include <ctime>

#include "Udb/base/UdbFormat.h"
#include "platform/core/CodePage.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"

// One recursive mutex guards the lines and the text counters. It is allocated and never freed, so
// it still exists when the at-exit guard saves. Because it is recursive, code that already holds
// it may call the logger's locked methods again without deadlocking.
std::recursive_mutex& EngineLock() {
  static auto* lock = new std::recursive_mutex;  // lives as long as the logger
  return *lock;
}

// The global logger is never destroyed, so that objects freed late at exit
// may still log; a guard saves its lines to LogFileName when the program
// ends, as destroying it would.
TDBLogger& UdbLogger() {
  static TDBLogger* logger = new TDBLogger;
  // Both statics are function-local, so the guard is built after the logger. Its destructor runs
  // at program exit and saves only when a log file name is set.
  static struct TSaveAtExit {
    ~TSaveAtExit() {
      if (!logger->LogFileName().empty()) logger->SaveToFile(logger->LogFileName());
    }
  } saveAtExit;
  return *logger;
}

// Gives local time as "YYYY-MM-DD hh:mm:ss", 19 characters. tm_year counts from 1900 and tm_mon
// from 0, hence the +1900 and +1. localtime_r fills the caller's own tm rather than a shared one.
AnsiString UdbNowText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

TDBLogger::TDBLogger() = default;

TDBLogger::~TDBLogger() {
  // An ordinary logger saves here. The global one is never destroyed, so the guard in UdbLogger
  // does this instead.
  if (!logFileName_.empty()) SaveToFile(logFileName_);
}

void TDBLogger::Log(const AnsiString& source, const AnsiString& message) {
  // The line is formatted before the lock is taken, so formatting never holds it. The timestamp is
  // already longer than 10 characters and is not padded; source is right-aligned to 30.
  AnsiString line = UdbFormat("%10s; %30s : %s", {UdbNowText(), source, message});
  std::lock_guard<std::recursive_mutex> guard(EngineLock());
  // At most one line is dropped per call, and only when the count already exceeds maxLines_. With
  // maxLines_ 3 the deque settles at 4 lines. Zero or a negative value keeps every line.
  if (maxLines_ > 0 && static_cast<int>(lines_.size()) > maxLines_) lines_.pop_front();
  lines_.push_back(std::move(line));
}

namespace {
// Decimal value of a counter's text; 0 when it is not a plain integer.
int CounterValue(const AnsiString& text) {
  // Traced: "-12" gives -12, "+" alone gives 0, "12a" gives 0. "2147483648" gives 0 because v
  // passes 0x7FFFFFFF, and so does "-2147483648".
  if (text.empty()) return 0;
  size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return 0;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    v = v * 10 + (text[i] - '0');
    if (v > 0x7FFFFFFF) return 0;
  }
  return static_cast<int>(text[0] == '-' ? -v : v);
}
}  // namespace

// Only these three exact names live in the atomic slots; any other name goes to the text map.
int TDBLogger::SlotOf(const AnsiString& name) {
  static const char* const kNames[kSlotCount] = {"READLOCK", "WRITELOCK", "AHEADMISMATCH"};
  for (int i = 0; i < kSlotCount; ++i)
    if (name == kNames[i]) return i;
  return -1;
}

void TDBLogger::IncCounter(const AnsiString& name, int delta) {
  // Slot counters skip EngineLock and go straight to AddToSlot.
  if (const int slot = SlotOf(name); slot >= 0) return AddToSlot(slots_[slot], delta);
  std::lock_guard<std::recursive_mutex> guard(EngineLock());
  // operator[] creates an empty text for a new name, and CounterValue reads that as 0. A stored
  // text that is not an integer restarts the count: "abc" plus 5 is stored as "5".
  AnsiString& text = counters_[name];
  text = AnsiString(std::to_string(static_cast<long long>(CounterValue(text)) + delta));
}

int TDBLogger::Counter(const AnsiString& name) const { return CounterValue(CounterText(name)); }

AnsiString TDBLogger::CounterText(const AnsiString& name) const {
  if (const int slot = SlotOf(name); slot >= 0) {
    // kMissing marks a slot never set since the last Clear. It reads as empty text, the same as an
    // absent map entry.
    const std::int64_t held = slots_[slot].load(std::memory_order_relaxed);
    return held == kMissing ? AnsiString() : AnsiString(std::to_string(static_cast<long long>(held)));
  }
  std::lock_guard<std::recursive_mutex> guard(EngineLock());
  auto it = counters_.find(name);
  return it == counters_.end() ? AnsiString() : it->second;
}

bool TDBLogger::SaveToFile(const AnsiString& fileName) const {
  if (fileName.empty()) return true;
  // Lines() copies the deque under the lock, so the file is written without holding it. An empty
  // name writes nothing and reports true. A failed write reports false instead of throwing.
  std::deque<AnsiString> lines = Lines();
  std::string text;
  for (const AnsiString& line : lines) (text += line) += "\r\n";
  // Written whole beside the database, never through a planted link.
  try {
    WriteFileAtomically(fileName, text);
  } catch (const Exception&) {
    return false;
  }
  return true;
}

std::deque<AnsiString> TDBLogger::Lines() const {
  std::lock_guard<std::recursive_mutex> guard(EngineLock());
  return lines_;
}

int TDBLogger::LineCount() const {
  std::lock_guard<std::recursive_mutex> guard(EngineLock());
  return static_cast<int>(lines_.size());
}

void TDBLogger::Clear() {
  std::lock_guard<std::recursive_mutex> guard(EngineLock());
  lines_.clear();
  counters_.clear();
  // Resetting every slot to kMissing makes CounterText read them as absent again, like the emptied
  // map.
  for (auto& slot : slots_) slot.store(kMissing, std::memory_order_relaxed);
}
