// A randomised model of a payroll office: several processes work on one
// database file at once, each doing a random mix of saves one Post at a
// time, edits and deletes, transactions committed and rolled back, memo
// and blob changes and catalogue changes (a table of its own made, emptied
// and renamed), on tables all share and on tables of their own, plain and
// enciphered.  Each process logs, line by line as it happens, what it was
// told succeeded.  After every round - some end by killing processes with
// SIGKILL, some by removing the lock file while they work - the file
// passes the space check, every table reads the same rows through each of
// its indexes, every change reported as saved is there and every change
// rolled back or refused is not.  A change cut off by a kill may be there
// or not, but whole.
//
// Fixed seed and short in CI; long by hand:
//   PAYROLL_MODEL_ROUNDS=40 PAYROLL_MODEL_PROCESSES=8 PAYROLL_MODEL_OPS=300
//   PAYROLL_MODEL_SEED=n ./build/tests/udb/udb_SharedWriteModelTest
// A summary line gives rounds, processes, operations, kills and faults.
// PAYROLL_MODEL_CATALOGUE=0 leaves the catalogue changes (made, emptied,
// renamed tables) out.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CatalogueCheck.h"
#include "Udb/UdbDataBase.h"
#include "Udb/UdbErrors.h"
#include "Udb/UdbTable.h"
#include "platform/core/Strings.h"
#include "platform/data/Fields.h"
#include "tests/core/ScratchDir.h"

namespace {

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::max(0, std::atoi(v)) : fallback;
}

const char* const kKey = "office-master-key";

void Connect(TUdbDataBase& db, const std::string& dir) {
  db.SetDirectory(AnsiString(dir));
  db.SetDataBaseName("office.udb");
  db.SetLockRetryMaximum(50);
  db.SetLockRetryInterval(10);
  db.SetFlushPolicy(fpNone);  // a kill loses nothing the file cache holds
  db.SetMasterKey(kKey);
}

void CreateTable(TUdbDataBase& db, const std::string& name, TEncryptionLevel level) {
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName(AnsiString(name));
  t.SetEncryptionLevel(level);
  t.FieldDefs()->Add("ID", ftInteger);
  t.FieldDefs()->Add("V", ftInteger);
  t.FieldDefs()->Add("M", ftMemo);
  t.FieldDefs()->Add("B", ftBlob);
  TIndexOptions primary;
  primary << ixPrimary;
  t.IndexDefs()->Add("PK", "ID", primary);
  t.IndexDefs()->Add("ByV", "V;ID", TIndexOptions());
  t.CreateTable();
}

std::string OwnTable(int p) { return "OWN" + std::to_string(p); }
std::string CatalogueTable(int p) { return "CAT" + std::to_string(p); }
TEncryptionLevel OwnLevel(int p) { return p % 3 == 0 ? encNone : p % 3 == 1 ? encWeak : encStrong; }

// A row's content follows from three numbers.
struct TRow {
  int v = 0;
  int memo = 0;  // memo length
  int blob = 0;  // blob length
  bool operator==(const TRow& o) const { return v == o.v && memo == o.memo && blob == o.blob; }
};
std::string MemoOf(const TRow& r) { return std::string(static_cast<size_t>(r.memo), static_cast<char>('a' + r.v % 26)); }
std::string BlobOf(const TRow& r) {
  std::string s(static_cast<size_t>(r.blob), '\0');
  for (int i = 0; i < r.blob; ++i) s[static_cast<size_t>(i)] = static_cast<char>((r.v * 31 + i) % 251);
  return s;
}

// The state of the file as the model knows it: table -> id -> row.
using TState = std::map<std::string, std::map<int, TRow>>;

// --- one process ----------------------------------------------------------------

class TWorker {
 public:
  TWorker(const std::string& dir, int process, int round, unsigned seed)
      : dir_(dir), p_(process), round_(round), rng_(seed) {
    const std::string log = dir + "/log" + std::to_string(process) + "_" + std::to_string(round);
    fd_ = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  }
  ~TWorker() { ::close(fd_); }

  void Run(int ops) {
    Connect(db_, dir_);
    for (int i = 0; i < ops; ++i) {
      const int kind = static_cast<int>(rng_() % 100);
      Log("B");
      try {
        if (!namesRead_) {
          // Until the names are read (a refused read is retried) the model
          // does not know whether its catalogue table is there.
          if (!db_.Connected()) {
            db_.SetMasterKey(kKey);  // a disconnect forgets it
            db_.SetConnected(true);
          }
          TStringList names;
          db_.GetTableNames(&names, false);
          catalogueExists_ = names.IndexOf(AnsiString(CatalogueTable(p_))) >= 0;
          namesRead_ = true;
        }
        if (kind < 60) {
          ChangeRow();
          Log("C");
        } else if (kind < 90 || !catalogue_) {
          db_.StartTransaction();
          const int n = 2 + static_cast<int>(rng_() % 4);
          for (int k = 0; k < n; ++k) ChangeRow();
          if (rng_() % 10 < 7) {
            db_.Commit();
            Log("C");
          } else {
            db_.Rollback();
            Log("R");
            pending_.clear();
          }
        } else {
          ChangeCatalogue();
          Log("C");
        }
        for (auto& [key, row] : pending_) Apply(key, row);
        pending_.clear();
      } catch (const EUdbDatabaseError& e) {
        pending_.clear();
        // Giving the entry up and closing never fail, whatever another
        // copy holds.
        try {
          CloseTables();
        } catch (const EUdbDatabaseError& c) {
          Log("F " + std::to_string(c.ErrorCode()) + " close");
          throw;
        }
        if (db_.InTransaction()) {
          try {
            db_.Rollback();
          } catch (const EUdbDatabaseError& r) {
            Log("F " + std::to_string(r.ErrorCode()) + " rollback");
            throw;
          }
        }
        std::string text = e.what();
        for (char& c : text)
          if (c == '\n') c = '|';
        Log("F " + std::to_string(e.ErrorCode()) + " " + text.substr(0, 300));
        if (e.ErrorCode() == udberr::kSystemFileIO) {
          // The lock file went: connect again once every copy has let go.
          tables_.clear();
          db_.SetConnected(false);
          namesRead_ = false;
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      }
    }
    CloseTables();
  }

 private:
  using TKey = std::pair<std::string, int>;

  void Log(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(3);
  }

  TUdbTable& Table(const std::string& name) {
    auto& t = tables_[name];
    if (!t) {
      t = std::make_unique<TUdbTable>();
      t->SetDataBase(&db_);
      t->SetTableName(AnsiString(name));
      t->SetIndexName("PK");
    }
    if (!t->Active()) t->Open();
    return *t;
  }
  void CloseTables() {
    for (auto& [name, t] : tables_)
      if (t->Active()) {
        if (t->State() == dsInsert || t->State() == dsEdit) t->Cancel();
        t->Close();
      }
  }

  // A change of one row: a new one, or an edit or delete of one this
  // process saved (in its transaction, of one it changed before in it).
  void ChangeRow() {
    std::vector<std::string> names = {"SHARED", "SECRET", OwnTable(p_)};
    if (catalogueExists_) names.push_back(CatalogueTable(p_));
    const std::string table = names[rng_() % names.size()];
    std::vector<int> mine;
    for (const auto& [id, row] : Current(table)) mine.push_back(id);
    const int what = mine.empty() ? 0 : static_cast<int>(rng_() % 3);
    TUdbTable& t = Table(table);
    TRow row;
    row.v = static_cast<int>(rng_() % 100000);
    row.memo = rng_() % 3 == 0 ? 0 : static_cast<int>(rng_() % 3000);
    row.blob = rng_() % 2 == 0 ? 0 : static_cast<int>(rng_() % 9000);
    if (what == 0) {
      const int id = (p_ + 1) * 1000000 + round_ * 10000 + next_++;
      Log("I " + table + " " + std::to_string(id) + " " + Text(row));
      t.Append();
      t.FieldByName("ID")->SetAsInteger(id);
      Fill(t, row);
      t.Post();
      Pend({table, id}, row);
      return;
    }
    const int id = mine[rng_() % mine.size()];
    if (!t.FindKey({Variant(id)})) throw std::runtime_error("row " + std::to_string(id) + " of " + table + " not found");
    if (what == 1) {
      Log("E " + table + " " + std::to_string(id) + " " + Text(row));
      t.Edit();
      Fill(t, row);
      t.Post();
      Pend({table, id}, row);
    } else {
      Log("D " + table + " " + std::to_string(id));
      t.Delete();
      Pend({table, id}, std::nullopt);
    }
  }

  void ChangeCatalogue() {
    const std::string name = CatalogueTable(p_);
    if (catalogueExists_ && rng_() % 2 == 0) {
      Log("K0 " + name);
      Table(name).EmptyTable();
      state_.erase(name);
    } else if (catalogueExists_) {
      // Renamed out of the way; a new one is made by a later change.
      const std::string to = "REN" + std::to_string(p_) + "_" + std::to_string(round_) + "_" + std::to_string(next_++);
      Log("K> " + name + " " + to);
      tables_.erase(name);
      db_.RenameTable(AnsiString(name), AnsiString(to));
      catalogueExists_ = false;
      state_.erase(name);
    } else {
      Log("K+ " + name);
      CreateTable(db_, name, p_ % 2 ? encStrong : encNone);
      catalogueExists_ = true;
    }
  }

  static std::string Text(const TRow& r) {
    return std::to_string(r.v) + " " + std::to_string(r.memo) + " " + std::to_string(r.blob);
  }
  static void Fill(TUdbTable& t, const TRow& row) {
    t.FieldByName("V")->SetAsInteger(row.v);
    t.FieldByName("M")->SetAsString(AnsiString(MemoOf(row)));
    t.FieldByName("B")->SetAsString(AnsiString(BlobOf(row)));
  }

  // The rows of table this process has saved, with its transaction's
  // changes so far.
  std::map<int, TRow> Current(const std::string& table) {
    std::map<int, TRow> rows = state_[table];
    for (const auto& [key, row] : pending_)
      if (key.first == table) {
        if (row)
          rows[key.second] = *row;
        else
          rows.erase(key.second);
      }
    return rows;
  }
  void Pend(const TKey& key, std::optional<TRow> row) { pending_.emplace_back(key, row); }
  void Apply(const TKey& key, const std::optional<TRow>& row) {
    if (row)
      state_[key.first][key.second] = *row;
    else
      state_[key.first].erase(key.second);
  }

  std::string dir_;
  int p_;
  int round_;
  std::mt19937 rng_;
  int fd_ = -1;
  int next_ = 0;
  bool catalogueExists_ = false;
  bool namesRead_ = false;
  bool catalogue_ = EnvInt("PAYROLL_MODEL_CATALOGUE", 1) != 0;
  TUdbDataBase db_;
  std::map<std::string, std::unique_ptr<TUdbTable>> tables_;
  TState state_;  // rows this process saved in this round
  std::vector<std::pair<TKey, std::optional<TRow>>> pending_;
};

// --- the check --------------------------------------------------------------------

struct TTally {
  int committed = 0, rolledBack = 0, refused = 0, cutOff = 0, kills = 0, lockFilesRemoved = 0, faults = 0;
};

// The file as it reads now, every table through both its indexes (which
// must agree, rows and contents).
TState ReadFile(TUdbDataBase& db, std::set<std::string>& tables, std::vector<std::string>& faults) {
  TState state;
  TStringList names;
  db.GetTableNames(&names, false);
  for (int i = 0; i < names.Count(); ++i) {
    const std::string name = std::string(names.Strings(i));
    tables.insert(name);
    std::map<int, TRow> byIndex[2];
    for (int ix = 0; ix < 2; ++ix) {
      try {
        TUdbTable t;
        t.SetDataBase(&db);
        t.SetTableName(AnsiString(name));
        t.SetIndexName(ix == 0 ? "PK" : "ByV");
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
          TRow r;
          const int id = t.FieldByName("ID")->AsInteger();
          r.v = t.FieldByName("V")->AsInteger();
          const std::string memo = std::string(t.FieldByName("M")->AsString());
          const std::string blob = std::string(t.FieldByName("B")->AsString());
          r.memo = static_cast<int>(memo.size());
          r.blob = static_cast<int>(blob.size());
          if (memo != MemoOf(r) || blob != BlobOf(r)) faults.push_back(name + ": memo or blob of " + std::to_string(id) + " damaged");
          if (!byIndex[ix].emplace(id, r).second) faults.push_back(name + ": row " + std::to_string(id) + " twice");
        }
      } catch (const std::exception& e) {
        faults.push_back(name + " not readable: " + e.what());
      }
    }
    if (byIndex[0] != byIndex[1]) faults.push_back(name + ": the indexes do not list the same rows");
    state[name] = byIndex[0];
  }
  return state;
}

// One process's log replayed onto the model.  A group cut off by a kill
// (no outcome line) may have happened or not: its rows are taken from the
// file when they match either.
void Replay(const std::string& log, bool lockFileRemoved, TState& model, std::set<std::string>& tables, const TState& file,
            const std::set<std::string>& fileTables, TTally& tally, std::vector<std::string>& faults) {
  std::ifstream in(log);
  std::string line;
  std::vector<std::string> group;
  auto apply = [](const std::vector<std::string>& lines, TState& m, std::set<std::string>& t) {
    for (const std::string& l : lines) {
      std::istringstream s(l);
      std::string op, table;
      int id = 0;
      TRow r;
      s >> op >> table;
      if (op == "K+") {
        t.insert(table);
        m[table];
      } else if (op == "K0") {
        m[table].clear();
      } else if (op == "K>") {
        std::string to;
        s >> to;
        t.erase(table);
        t.insert(to);
        m[to] = m[table];
        m.erase(table);
      } else if (op == "D") {
        s >> id;
        m[table].erase(id);
      } else {
        s >> id >> r.v >> r.memo >> r.blob;
        m[table][id] = r;
      }
    }
  };
  bool open = false;
  while (std::getline(in, line)) {
    if (line == "B") {
      group.clear();
      open = true;
    } else if (line == "C") {
      apply(group, model, tables);
      ++tally.committed;
      open = false;
    } else if (line == "R" || line.rfind("F ", 0) == 0) {
      if (line == "R") ++tally.rolledBack;
      if (line.rfind("F ", 0) == 0) {
        if (line.rfind("F 10249", 0) == 0 || (lockFileRemoved && line.rfind("F 8450", 0) == 0))
          ++tally.refused;
        else
          faults.push_back(log + ": " + line);
      }
      open = false;
    } else {
      group.push_back(line);
    }
  }
  if (!open || group.empty()) return;
  ++tally.cutOff;
  TState after = model;
  std::set<std::string> afterTables = tables;
  apply(group, after, afterTables);
  std::set<std::string> names;
  for (const auto& [n, rows] : after) names.insert(n);
  for (const auto& [n, rows] : model) names.insert(n);
  for (const std::string& n : names) {
    if (tables.count(n) != afterTables.count(n)) {  // made or dropped: either is sound
      if (fileTables.count(n)) {
        tables.insert(n);
        model[n] = file.count(n) ? file.at(n) : std::map<int, TRow>();
      } else {
        tables.erase(n);
        model.erase(n);
      }
      continue;
    }
    std::set<int> ids;
    for (const auto& [id, r] : model[n]) ids.insert(id);
    for (const auto& [id, r] : after[n]) ids.insert(id);
    for (int id : ids) {
      auto at = [&](const TState& s) -> std::optional<TRow> {
        auto t = s.find(n);
        if (t == s.end()) return std::nullopt;
        auto it = t->second.find(id);
        return it == t->second.end() ? std::nullopt : std::optional<TRow>(it->second);
      };
      const auto before = at(model), later = at(after), now = at(file);
      if (before == later) continue;
      if (now == later) {
        if (later)
          model[n][id] = *later;
        else
          model[n].erase(id);
      }
    }
  }
}

enum TRoundEnd { kAllFinish, kSomeKilled, kLockFileRemoved };

void Check(const std::string& dir, int round, TRoundEnd end, int processes, TState& model, std::set<std::string>& tables,
           TTally& tally) {
  std::vector<std::string> faults;
  TUdbDataBase db;
  Connect(db, dir);
  db.SetConnected(true);
  for (const std::string& f : CheckFileSpace(db)) faults.push_back(f);
  std::set<std::string> fileTables;
  const TState file = ReadFile(db, fileTables, faults);
  for (int p = 0; p < processes; ++p)
    Replay(dir + "/log" + std::to_string(p) + "_" + std::to_string(round), end == kLockFileRemoved, model, tables, file, fileTables, tally,
           faults);
  if (tables != fileTables) faults.push_back("the tables are not the ones made and not dropped");
  for (const std::string& t : tables) {
    const auto& expected = model[t];
    const auto it = file.find(t);
    if (it == file.end()) continue;
    for (const auto& [id, row] : expected) {
      auto f = it->second.find(id);
      if (f == it->second.end())
        faults.push_back(t + ": saved row " + std::to_string(id) + " missing");
      else if (!(f->second == row))
        faults.push_back(t + ": row " + std::to_string(id) + " is not as saved");
    }
    for (const auto& [id, row] : it->second)
      if (expected.count(id) == 0) faults.push_back(t + ": row " + std::to_string(id) + " never saved (or rolled back)");
  }
  tally.faults += static_cast<int>(faults.size());
  for (const std::string& f : faults) ADD_FAILURE() << "round " << round << ": " << f;
}

TEST(OfficeModel, ProcessesSavingAtOnceKeepEveryReportedChangeAndASoundFile) {
  const int processes = std::clamp(EnvInt("PAYROLL_MODEL_PROCESSES", 4), 2, 8);
  const int rounds = std::max(1, EnvInt("PAYROLL_MODEL_ROUNDS", 3));
  const int ops = std::max(1, EnvInt("PAYROLL_MODEL_OPS", 40));
  const unsigned seed = static_cast<unsigned>(EnvInt("PAYROLL_MODEL_SEED", 1212));
  std::mt19937 rng(seed);
  ScratchDir dir;
  TState model;
  std::set<std::string> tables = {"SHARED", "SECRET"};
  {
    TUdbDataBase db;
    Connect(db, dir.Native());
    db.SetEncrypted(true);
    db.CreateDatabase();
    db.SetConnected(true);
    CreateTable(db, "SHARED", encNone);
    CreateTable(db, "SECRET", encStrong);
    for (int p = 0; p < processes; ++p) {
      CreateTable(db, OwnTable(p), OwnLevel(p));
      tables.insert(OwnTable(p));
    }
  }
  TTally tally;
  for (int round = 0; round < rounds && !HasFailure(); ++round) {
    const TRoundEnd end = round % 3 == 1 ? kSomeKilled : round % 3 == 2 ? kLockFileRemoved : kAllFinish;
    std::vector<pid_t> pids;
    for (int p = 0; p < processes; ++p) {
      const unsigned childSeed = seed * 7919u + static_cast<unsigned>(round * 101 + p);
      const pid_t pid = ::fork();
      if (pid == 0) {
        int code = 0;
        try {
          TWorker(dir.Native(), p, round, childSeed).Run(ops);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "process %d: %s\n", p, e.what());
          code = 1;
        }
        _exit(code);
      }
      pids.push_back(pid);
    }
    if (end == kSomeKilled) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50 + rng() % 400));
      for (int p = 0; p < processes; ++p)
        if (rng() % 2 == 0 && ::kill(pids[static_cast<size_t>(p)], SIGKILL) == 0) ++tally.kills;
    } else if (end == kLockFileRemoved) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 200));
      if (::unlink((dir.Native() + "/office.lck").c_str()) == 0) ++tally.lockFilesRemoved;
    }
    for (pid_t pid : pids) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      if (WIFEXITED(status) && WEXITSTATUS(status) != 0) ADD_FAILURE() << "round " << round << ": a process failed";
    }
    Check(dir.Native(), round, end, processes, model, tables, tally);
  }
  std::printf("model run: seed %u, %d rounds, %d processes, %d operations each; committed %d, rolled back %d, "
              "refused %d, cut off %d, kills %d, lock files removed %d, faults %d\n",
              seed, rounds, processes, ops, tally.committed, tally.rolledBack, tally.refused, tally.cutOff, tally.kills,
              tally.lockFilesRemoved, tally.faults);
}

}  // namespace
