// "汇总计算": department and unit totals.  See Totals.h.
#include "app/Totals.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/FrmData.h"
#include "app/FrmMain.h"
#include "app/GzCalcCommands.h"
#include "app/GzSettings.h"
#include "app/MessagePump.h"
#include "app/StrCon.h"
#include "Udb/UdbDataBase.h"
#include "Udb/UdbErrors.h"
#include "Udb/UdbBaseTable.h"
#include "Udb/UdbTable.h"
#include "platform/core/NumFormat.h"
#include "platform/data/Dataset.h"
#include "platform/data/Fields.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"

namespace payroll {

bool CountsIn(const AnsiString& zgbh, const AnsiString& bmbh) {
  if (zgbh.compare(0, bmbh.size(), bmbh) != 0 || zgbh.size() < bmbh.size()) return false;
  return !(bmbh.size() == 2 && zgbh.size() >= 3 && zgbh[2] == '9');
}

std::vector<int> RenumberDepartments(const std::vector<AnsiString>& codes, const std::function<void()>& step) {
  std::vector<int> numbers(codes.size());
  for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<int>(i);
  for (size_t i = 0; i < codes.size(); ++i) {
    for (size_t j = i + 1; j < codes.size(); ++j)
      if (codes[j].find(codes[i]) != std::string::npos) std::swap(numbers[i], numbers[j]);
    if (step) step();
  }
  return numbers;
}

namespace {

// The pay-item numbers of the described fields, with their codes.
std::vector<std::pair<int, AnsiString>> DescribedItems() {
  std::vector<std::pair<int, AnsiString>> items;
  const size_t n = FldDescs.size() > static_cast<size_t>(kFixedFldDescs) ? FldDescs.size() - kFixedFldDescs : 0;
  for (size_t i = 0; i < n; ++i) {
    const AnsiString& code = FldDescs[i].first;
    int number = 0;
    // A code that is not "F" and two digits is not a pay item.
    if (!TryStrToInt(StrCon->CopyText(code, 2, 2), number) || number < 1 || number > 99) continue;
    items.emplace_back(number, code);
  }
  return items;
}

// The departments an employee counts in, found from his code instead of
// by comparing it with every department's: a department of code c can
// take only the codes that begin with c, so the employee's prefixes of
// the lengths the departments' codes have name every candidate, and
// CountsIn decides each (the unit exception included).  Per employee this
// costs a look-up per distinct code length, not a compare per department.
class TDeptsByCode {
 public:
  explicit TDeptsByCode(const std::vector<TDeptTotal>& totals) : totals_(totals) {
    for (size_t i = 0; i < totals.size(); ++i) {
      const AnsiString& code = totals[i].Code;
      byCode_[code].push_back(i);  // rows of one code: each its own element
      if (std::find(lengths_.begin(), lengths_.end(), code.size()) == lengths_.end()) lengths_.push_back(code.size());
    }
    std::sort(lengths_.begin(), lengths_.end());
  }
  // counted(i) for every element i of totals that zgbh counts in, each once.
  template <class F>
  void ForEachCountedIn(const AnsiString& zgbh, F&& counted) const {
    for (const size_t length : lengths_) {
      if (length > zgbh.size()) break;
      const auto found = byCode_.find(std::string_view(zgbh.data(), length));
      if (found == byCode_.end()) continue;
      for (const size_t i : found->second)
        if (CountsIn(zgbh, totals_[i].Code)) counted(i);
    }
  }

 private:
  struct THash {
    using is_transparent = void;
    size_t operator()(std::string_view code) const noexcept { return std::hash<std::string_view>{}(code); }
  };
  const std::vector<TDeptTotal>& totals_;
  std::vector<size_t> lengths_;  // ascending, each once
  std::unordered_map<std::string, std::vector<size_t>, THash, std::equal_to<>> byCode_;
};

// Switches a dataset's controls off for a scope, and on again however the
// scope is left.
class TQuiet {
 public:
  explicit TQuiet(TDataSet* ds) : ds_(ds) { ds_->DisableControls(); }
  ~TQuiet() {
    try {
      ds_->EnableControls();
    } catch (...) {
    }
  }
  TQuiet(const TQuiet&) = delete;
  TQuiet& operator=(const TQuiet&) = delete;

 private:
  TDataSet* ds_;
};

}  // namespace

void ComputeDeptTotals(TDataSet* gzk, TDataSet* bm, const TTotalsProgress& progress, const TTotalsWriter& writer) {
  TQuiet quietGzk(gzk), quietBm(bm);
  {
    // The departments in table order, each row by its bookmark.
    std::vector<TDeptTotal> totals;
    std::vector<TBookmarkStr> rows;
    for (bm->First(); !bm->Eof(); bm->Next()) {
      totals.emplace_back();
      totals.back().Code = bm->FieldByName("bmbh")->AsString();
      rows.push_back(bm->Bookmark());
    }

    const auto items = DescribedItems();
    gzk->SetFiltered(false);
    gzk->First();
    if (progress.Start) progress.Start(gzk->RecordCount());
    // The fields are found once, at the first employee (no employee: no
    // field is asked for); the walk does not change gzk's field list.
    TField* zgbhField = nullptr;
    std::vector<TField*> itemFields;
    std::vector<int> itemNumbers;
    std::vector<double> values;
    // An engine table hands over the items' values of the row shown in one
    // read from places found once; any other dataset, or items it will not
    // read so, go through the fields: the same values either way.
    auto* const table = dynamic_cast<TUdbBaseTable*>(gzk);
    TUdbBaseTable::TShownFloats places;
    bool placed = false;
    const TDeptsByCode depts(totals);
    while (!gzk->Eof()) {
      if (!zgbhField) {
        zgbhField = gzk->FieldByName("zgbh");
        for (const auto& [number, code] : items) {
          itemNumbers.push_back(number);
          itemFields.push_back(gzk->FieldByName(code));
        }
        values.resize(itemFields.size());
        placed = table != nullptr && table->PrepareShownFloats(itemFields, places);
      }
      const AnsiString zgbh = zgbhField->AsString();
      // Each item is read once per employee, whatever the departments
      // he counts in; each department's sums add its employees' values in
      // the walk's order, whichever department is found first.
      bool read = false;
      depts.ForEachCountedIn(zgbh, [&](size_t d) {
        if (!read) {
          if (!placed || !table->ReadShownFloats(places, values.data()))
            for (size_t i = 0; i < itemFields.size(); ++i) values[i] = itemFields[i]->AsFloat();
          read = true;
        }
        TDeptTotal& t = totals[d];
        ++t.Count;
        for (size_t i = 0; i < itemNumbers.size(); ++i) t.Sums[itemNumbers[i]] += values[i];
      });
      if (progress.Step) progress.Step();
      gzk->Next();
    }

    // Totals by code: rows of one code have one total.
    std::map<AnsiString, const TDeptTotal*> byCode;
    for (const TDeptTotal& t : totals) byCode.emplace(t.Code, &t);
    std::vector<AnsiString> codes;
    for (const TDeptTotal& t : totals) codes.push_back(t.Code);
    if (progress.Start) progress.Start(static_cast<int>(rows.size()));
    const std::vector<int> numbers = RenumberDepartments(codes, progress.Step);

    // bm's fields, found at its first row written.
    TField *bmbh = nullptr, *rs = nullptr, *xh = nullptr;
    std::vector<TField*> sums;
    const std::function<void()> writeRows = [&] {
      for (size_t i = 0; i < rows.size(); ++i) {
        bm->SetBookmark(rows[i]);
        if (!bmbh) {
          bmbh = bm->FieldByName("bmbh");
          rs = bm->FieldByName("rs");
          for (int n = 1; n <= 99; ++n) sums.push_back(bm->FieldByName(FldLetter + StrCon->IntToFixed(n, 2, '0')));
          xh = bm->FieldByName("xh");
        }
        const TDeptTotal& t = *byCode.at(bmbh->AsString());
        bm->Edit();
        try {
          rs->SetAsInteger(t.Count);
          for (int n = 1; n <= 99; ++n) sums[static_cast<size_t>(n - 1)]->SetAsFloat(t.Sums[n]);
          xh->SetAsInteger(numbers[i]);
          bm->Post();
        } catch (...) {
          bm->Cancel();
          throw;
        }
      }
    };
    if (writer) {
      writer(writeRows);
    } else {
      writeRows();
    }
    bm->First();
  }
}

}  // namespace payroll

void TfrmMain::N39Click(TObject*) {
  auto progress = std::make_unique<TfrmMessage>(nullptr);
  progress->Show();
  Application->ProcessMessages();
  TProgressBar* gauge = progress->Gauge1;
  payroll::TTotalsProgress p;
  p.Start = [gauge](int max) {
    gauge->SetPosition(0);
    gauge->SetMax(max);
  };
  TMessagePump pump;
  p.Step = [gauge, &pump] {
    gauge->StepBy(1);
    pump.Tick();
  };
  TUdbDataBase* db = FrmData->UdbDataBase1;
  // One transaction for every department's totals.  Refused for another
  // copy's lock, it is given back and run again once; any other failure
  // gives it back and reaches the operator, with no totals half written.
  const payroll::TTotalsWriter inOneTransaction = [db](const std::function<void()>& writeRows) {
    for (int attempt = 1;; ++attempt) {
      db->StartTransaction();
      try {
        writeRows();
        db->Commit();
        return;
      } catch (const EUdbDatabaseError& e) {
        payroll::RollbackQuietly(db);
        if (attempt < 2 && e.ErrorCode() == udberr::kLockTimeout) continue;
        throw;
      } catch (...) {
        payroll::RollbackQuietly(db);
        throw;
      }
    }
  };
  payroll::ComputeDeptTotals(FrmData->TblGzk, FrmData->TblBm, p, inOneTransaction);
  // The tree shows each department's head count: the new one.
  if (TreeViewBm) CreatBmTreeview(TreeViewBm);
  progress->Hide();
  progress.reset();
  MessageBox(payroll::kTotalsDone, Application->Title(), MB_OK | MB_ICONINFORMATION);
}
