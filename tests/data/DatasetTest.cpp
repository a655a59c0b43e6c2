// The dataset's navigation, buffer window, editing cycle and the
// notifications its data links receive, over the in-memory test dataset.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "MemDataSet.h"
#include "RecordingLink.h"
#include "platform/core/AnsiText.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DBErrors.h"
#include "platform/data/DataSource.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/Fields.h"

namespace {

// Ten employees: ID 1..10, NAME "E1".."E10", PAY 100*ID.
class DatasetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds.SetName("mem");
    ds.AddColumn("ID", ftInteger);
    ds.AddColumn("NAME", ftString, 20);
    ds.AddColumn("PAY", ftFloat);
    for (int i = 1; i <= 10; ++i) ds.AddRow({i, "E" + std::to_string(i), 100.0 * i});
    src.SetDataSet(&ds);
  }
  int Id() { return ds.FieldByName("ID")->AsInteger(); }

  TMemDataSet ds;
  TDataSource src{nullptr};
  TRecordingLink link;
};

TEST_F(DatasetTest, NavigationWalksEveryRecordAndMarksTheEnds) {
  ds.Open();
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(Id(), 1);
  int seen = 1;
  while (true) {
    ds.Next();
    if (ds.Eof()) break;
    ++seen;
  }
  EXPECT_EQ(seen, 10);
  EXPECT_EQ(Id(), 10);
  ds.Prior();
  EXPECT_EQ(Id(), 9);
  EXPECT_FALSE(ds.Eof());
  ds.First();
  EXPECT_EQ(ds.MoveBy(5), 5);
  EXPECT_EQ(Id(), 6);
  EXPECT_EQ(ds.RecNo(), 6);
  EXPECT_EQ(ds.MoveBy(-10), -5);
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(ds.RecordCount(), 10);
  ds.Last();
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(Id(), 10);
}

TEST_F(DatasetTest, EmptyDatasetIsBofAndEof) {
  TMemDataSet empty;
  empty.AddColumn("ID", ftInteger);
  empty.Open();
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_TRUE(empty.Bof() && empty.Eof());
  EXPECT_TRUE(empty.FieldByName("ID")->IsNull());
  EXPECT_EQ(empty.RecNo(), 0);
}

TEST_F(DatasetTest, LinkSeesItsPartOfTheWindowWhileScrolling) {
  link.SetBufferCount(3);
  link.SetDataSource(&src);
  ds.Open();
  EXPECT_EQ(link.Joined(), "Active");
  EXPECT_EQ(ds.BufferCount(), 3);
  EXPECT_EQ(link.RecordCount(), 3);
  EXPECT_EQ(link.ActiveRecord(), 0);

  link.Reset();
  ds.Next();
  ds.Next();
  EXPECT_EQ(link.ActiveRecord(), 2);
  ds.Next();  // past the window: the window moves one record
  // Each move first asks the controls to finish their edit.
  EXPECT_EQ(link.Joined(), "CheckBrowse Scrolled(0) CheckBrowse Scrolled(0) CheckBrowse Scrolled(1)");
  EXPECT_EQ(link.ActiveRecord(), 2);
  EXPECT_EQ(Id(), 4);

  link.Reset();
  ds.Last();
  EXPECT_EQ(link.Joined(), "CheckBrowse Changed");
  EXPECT_EQ(link.ActiveRecord(), 2);
  ds.MoveBy(-5);  // back through the window's top
  EXPECT_EQ(Id(), 5);
  EXPECT_EQ(link.ActiveRecord(), 0);
  EXPECT_EQ(link.Log.back(), "Scrolled(-3)");
}

// Every row of the window holds its record, consecutive from the top,
// after steps that turn the window by one place (a window of two: the
// buffers swap) and by more (the buffers between shift), forwards and
// backwards, and after jumps that refill it.
TEST_F(DatasetTest, WindowRowsStayConsecutiveWhileItTurns) {
  for (const int rows : {2, 4}) {
    TRecordingLink grid;
    grid.SetBufferCount(rows);
    grid.SetDataSource(&src);
    ds.Open();
    const auto window = [&] {
      std::string ids;
      const int active = grid.ActiveRecord();
      for (int r = 0; r < grid.RecordCount(); ++r) {
        grid.SetActiveRecord(r);
        ids += std::to_string(Id()) + " ";
      }
      grid.SetActiveRecord(active);
      return ids;
    };
    const auto run = [&](int top) {
      std::string ids;
      for (int r = 0; r < rows; ++r) ids += std::to_string(top + r) + " ";
      return ids;
    };
    for (int i = 0; i < 7; ++i) ds.Next();  // on 8: the window 8 - rows + 1 .. 8
    EXPECT_EQ(window(), run(9 - rows)) << rows;
    EXPECT_EQ(Id(), 8) << rows;
    ds.Last();
    EXPECT_EQ(window(), run(11 - rows)) << rows;
    for (int i = 0; i < 8; ++i) ds.Prior();  // on 2: the window 2 .. rows + 1
    EXPECT_EQ(window(), run(2)) << rows;
    EXPECT_EQ(Id(), 2) << rows;
    ds.MoveBy(5);
    EXPECT_EQ(Id(), 7) << rows;
    EXPECT_EQ(window(), run(8 - rows)) << rows;
    ds.Close();
    grid.SetDataSource(nullptr);
  }
}

TEST_F(DatasetTest, EachLinkGetsTheDistanceOfItsOwnWindow) {
  TRecordingLink grid, edit;
  grid.SetBufferCount(4);
  grid.SetDataSource(&src);
  edit.SetDataSource(&src);  // one record
  ds.Open();
  grid.Reset();
  edit.Reset();
  ds.Next();
  EXPECT_EQ(grid.Joined(), "CheckBrowse Scrolled(0)");
  EXPECT_EQ(edit.Joined(), "CheckBrowse Scrolled(1)");
  EXPECT_EQ(edit.ActiveRecord(), 0);
  EXPECT_EQ(grid.ActiveRecord(), 1);
}

TEST_F(DatasetTest, EditingCycleNotifiesLinksInOrder) {
  link.SetBufferCount(3);
  link.SetDataSource(&src);
  ds.Open();
  link.Reset();
  ds.Edit();
  EXPECT_EQ(link.Joined(), "CheckBrowse Editing Record(-)");
  link.Reset();
  ds.FieldByName("NAME")->SetAsString("张三");
  EXPECT_EQ(link.Joined(), "Record(NAME)");
  EXPECT_TRUE(ds.Modified());
  link.Reset();
  ds.Post();
  EXPECT_EQ(link.Joined(), "UpdateData CheckBrowse NotEditing Changed");
  ds.Close();
  ds.Open();
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "张三");
}

// The IDs a grid would paint: each row of the link's window in turn, the
// way a grid reads them (moving the link's active record).
std::string WindowIds(TDataLink& link, TDataSet& ds) {
  std::string out;
  int saved = link.ActiveRecord();
  for (int i = 0; i < link.RecordCount(); ++i) {
    link.SetActiveRecord(i);
    TField* f = ds.FieldByName("ID");
    out += (out.empty() ? "" : " ") + (f->IsNull() ? std::string("new") : std::string(f->AsString()));
  }
  link.SetActiveRecord(saved);
  return out;
}

TEST_F(DatasetTest, WindowFollowsInsertPostAndDelete) {
  link.SetBufferCount(3);
  link.SetDataSource(&src);
  ds.Open();
  ds.MoveBy(2);
  EXPECT_EQ(WindowIds(link, ds), "1 2 3");
  ds.Insert();  // the new record takes the active row; the last one drops out
  EXPECT_EQ(WindowIds(link, ds), "1 2 new");
  EXPECT_EQ(link.ActiveRecord(), 2);
  ds.FieldByName("ID")->SetAsInteger(99);
  ds.Post();
  EXPECT_EQ(WindowIds(link, ds), "1 2 99");
  ds.Next();
  EXPECT_EQ(WindowIds(link, ds), "2 99 3");
  ds.Prior();
  ds.Delete();  // 99 goes; its successor takes its row
  EXPECT_EQ(WindowIds(link, ds), "2 3 4");
  EXPECT_EQ(Id(), 3);
  EXPECT_EQ(link.ActiveRecord(), 1);
  ds.Last();
  ds.Append();
  EXPECT_EQ(WindowIds(link, ds), "9 10 new");
  ds.Cancel();
  EXPECT_EQ(WindowIds(link, ds), "8 9 10");
}

TEST_F(DatasetTest, InsertPutsTheNewRecordBeforeTheCurrentOne) {
  link.SetBufferCount(3);
  link.SetDataSource(&src);
  ds.Open();
  ds.Next();  // on ID 2
  link.Reset();
  ds.Insert();
  EXPECT_EQ(link.Joined(), "CheckBrowse Editing Changed");
  EXPECT_EQ(ds.State(), dsInsert);
  EXPECT_TRUE(ds.FieldByName("ID")->IsNull());
  ds.FieldByName("ID")->SetAsInteger(99);
  ds.Post();
  EXPECT_EQ(Id(), 99);
  EXPECT_EQ(ds.RecNo(), 2);
  EXPECT_EQ(ds.RecordCount(), 11);
  ds.Next();
  EXPECT_EQ(Id(), 2);
}

TEST_F(DatasetTest, AppendAddsAtTheEndAndCancelDropsTheNewRecord) {
  ds.Open();
  ds.Append();
  ds.FieldByName("ID")->SetAsInteger(11);
  ds.Post();
  EXPECT_EQ(ds.RecNo(), 11);
  ds.Append();
  ds.FieldByName("ID")->SetAsInteger(12);
  ds.Cancel();
  EXPECT_EQ(ds.RecordCount(), 11);
  EXPECT_EQ(Id(), 11);
}

TEST_F(DatasetTest, DeleteMovesToTheNextRecord) {
  link.SetBufferCount(3);
  link.SetDataSource(&src);
  ds.Open();
  ds.MoveBy(3);
  link.Reset();
  ds.Delete();
  EXPECT_EQ(link.Joined(), "CheckBrowse Changed");
  EXPECT_EQ(Id(), 5);
  EXPECT_EQ(ds.RecordCount(), 9);
  ds.Last();
  ds.Delete();
  EXPECT_EQ(Id(), 9);
}

TEST_F(DatasetTest, MovingPostsAModifiedEditAndCancelsAnUntouchedOne) {
  ds.Open();
  ds.Edit();
  ds.FieldByName("PAY")->SetAsFloat(1.5);
  ds.Next();  // CheckBrowseMode posts
  EXPECT_EQ(ds.State(), dsBrowse);
  ds.Prior();
  EXPECT_DOUBLE_EQ(ds.FieldByName("PAY")->AsFloat(), 1.5);
  ds.Edit();
  ds.Next();
  EXPECT_EQ(ds.State(), dsBrowse);
}

TEST_F(DatasetTest, DisableControlsSilencesLinksAndEnableControlsResyncsOnce) {
  link.SetBufferCount(3);
  link.SetDataSource(&src);
  ds.Open();
  link.Reset();
  ds.DisableControls();
  ds.DisableControls();
  ds.MoveBy(5);
  ds.Edit();
  ds.FieldByName("NAME")->SetAsString("x");
  ds.Post();
  ds.EnableControls();
  EXPECT_TRUE(link.Log.empty());
  ds.EnableControls();
  EXPECT_EQ(link.Joined(), "Changed");
  EXPECT_EQ(link.ActiveRecord(), 2);
  EXPECT_EQ(Id(), 6);
}

TEST_F(DatasetTest, EnableControlsReportsAStateChangeThatHappenedMeanwhile) {
  link.SetDataSource(&src);
  ds.Open();
  link.Reset();
  ds.DisableControls();
  ds.Edit();
  ds.EnableControls();
  EXPECT_EQ(link.Joined(), "Editing Changed");
}

TEST_F(DatasetTest, BookmarksSurviveUnrelatedInserts) {
  ds.Open();
  ds.MoveBy(4);
  TBookmark mark = ds.GetBookmark();
  TBookmarkStr markStr = ds.Bookmark();
  ds.First();
  ds.InsertRowAt(0, {100, "other user", 0.0});
  ds.Insert();
  ds.FieldByName("ID")->SetAsInteger(101);
  ds.Post();
  ds.Append();
  ds.FieldByName("ID")->SetAsInteger(102);
  ds.Post();
  ds.GotoBookmark(mark);
  EXPECT_EQ(Id(), 5);
  EXPECT_TRUE(ds.BookmarkValid(mark));
  ds.FreeBookmark(mark);
  ds.Last();
  ds.SetBookmark(markStr);
  EXPECT_EQ(Id(), 5);
}

TEST_F(DatasetTest, BookmarkTextOfTheWrongLengthIsRefused) {
  ds.Open();
  EXPECT_THROW(ds.SetBookmark("123456"), EDatabaseError);
  EXPECT_EQ(Id(), 1);
}

TEST_F(DatasetTest, ErrorsCarryTheClassLibraryTextsAndTheDatasetName) {
  auto message = [](auto&& f) {
    try {
      f();
    } catch (const EDatabaseError& e) {
      return std::string(e.Message());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([&] { ds.Next(); }),
            "mem: Cannot perform this operation on a closed dataset");
  ds.Open();
  EXPECT_EQ(message([&] { ds.FieldByName("SALARY"); }), "mem: Field 'SALARY' not found");
  EXPECT_EQ(message([&] { ds.FieldByName("NAME")->SetAsString("x"); }),
            "mem: Dataset not in edit or insert mode");
  EXPECT_EQ(message([&] { ds.AddColumn("X", ftString, 5); }),
            "mem: Cannot perform this operation on an open dataset");
  ds.ReadOnlyForTest = true;
  EXPECT_EQ(message([&] { ds.Edit(); }), "mem: Cannot modify a read-only dataset");
  ds.ReadOnlyForTest = false;
  ds.FieldByName("ID")->SetReadOnly(true);
  ds.Edit();
  EXPECT_EQ(message([&] { ds.FieldByName("ID")->SetAsInteger(3); }),
            "mem: Field 'ID' cannot be modified");
  ds.Cancel();
  TMemDataSet empty;
  empty.AddColumn("ID", ftInteger);
  empty.Open();
  EXPECT_EQ(message([&] { empty.Delete(); }),
            "Cannot perform this operation on an empty dataset");
}

TEST_F(DatasetTest, PostErrorHandlerMayRetryAbortOrFail) {
  // A handler that fails the first post attempt only: daRetry posts again.
  class TFailingOnce : public TMemDataSet {
   public:
    int failures = 1;
    void InternalPost() override {
      if (failures-- > 0) throw EDatabaseError("locked");
      TMemDataSet::InternalPost();
    }
  } fds;
  fds.AddColumn("ID", ftInteger);
  fds.AddRow({1});
  fds.Open();
  int calls = 0;
  fds.OnPostError = [&](TDataSet*, EDatabaseError&, TDataAction& a) {
    ++calls;
    a = daRetry;
  };
  fds.Edit();
  fds.FieldByName("ID")->SetAsInteger(2);
  fds.Post();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(fds.FieldByName("ID")->AsInteger(), 2);
  fds.failures = 1;
  fds.OnPostError = [](TDataSet*, EDatabaseError&, TDataAction& a) { a = daAbort; };
  fds.Edit();
  fds.FieldByName("ID")->SetAsInteger(3);
  EXPECT_THROW(fds.Post(), EAbort);
  EXPECT_EQ(fds.State(), dsEdit);  // nothing lost: the edit is still pending
  fds.Cancel();
  fds.Close();
}

TEST_F(DatasetTest, EventsFireAroundEachOperation) {
  std::vector<std::string> log;
  auto rec = [&log](const char* s) { return [&log, s](TDataSet*) { log.push_back(s); }; };
  ds.BeforeOpen = rec("BeforeOpen");
  ds.AfterOpen = rec("AfterOpen");
  ds.BeforeScroll = rec("BeforeScroll");
  ds.AfterScroll = rec("AfterScroll");
  ds.BeforeEdit = rec("BeforeEdit");
  ds.AfterEdit = rec("AfterEdit");
  ds.BeforePost = rec("BeforePost");
  ds.AfterPost = rec("AfterPost");
  ds.BeforeClose = rec("BeforeClose");
  ds.AfterClose = rec("AfterClose");
  ds.OnNewRecord = [](TDataSet* d) { d->FieldByName("PAY")->SetAsFloat(7); };
  ds.Open();
  ds.Next();
  ds.Edit();
  ds.Post();
  ds.Append();
  EXPECT_DOUBLE_EQ(ds.FieldByName("PAY")->AsFloat(), 7);
  EXPECT_FALSE(ds.Modified());  // OnNewRecord values do not count as changes
  ds.Cancel();
  ds.Close();
  EXPECT_EQ(log, (std::vector<std::string>{
                     "BeforeOpen", "AfterOpen", "AfterScroll", "BeforeScroll", "AfterScroll",
                     "BeforeEdit", "AfterEdit", "BeforePost", "AfterPost", "BeforeScroll",
                     "AfterScroll", "BeforeScroll", "AfterScroll", "BeforeClose", "AfterClose"}));
}

TEST_F(DatasetTest, ClosingDeactivatesLinksAndFreesDefaultFields) {
  link.SetDataSource(&src);
  ds.Open();
  EXPECT_EQ(ds.FieldCount(), 3);
  link.Reset();
  ds.Close();
  EXPECT_EQ(link.Joined(), "Inactive");
  EXPECT_EQ(ds.FieldCount(), 0);
  EXPECT_FALSE(link.Active());
}

TEST_F(DatasetTest, DataSourceReportsStateAndDataChanges) {
  std::vector<std::string> log;
  src.OnStateChange = [&](TObject*) { log.push_back("state"); };
  src.OnDataChange = [&](TObject*, TField* f) {
    log.push_back(f ? "data(" + std::string(f->FieldName()) + ")" : "data");
  };
  ds.Open();
  ds.Next();
  src.SetAutoEdit(false);
  src.Edit();
  EXPECT_EQ(ds.State(), dsBrowse);
  src.SetAutoEdit(true);
  src.Edit();
  ds.FieldByName("ID")->SetAsInteger(5);
  EXPECT_EQ(log, (std::vector<std::string>{"state", "data", "state", "data", "data(ID)"}));
  src.SetEnabled(false);
  EXPECT_EQ(src.State(), dsInactive);
  ds.Cancel();
}

TEST_F(DatasetTest, DetailLinkFollowsItsMaster) {
  TMasterDataLink master(&ds);
  TMemDataSet detail;
  detail.AddColumn("ID", ftInteger);
  detail.Open();
  TMasterDataLink detailLink(&detail);
  int changes = 0, disables = 0;
  detailLink.OnMasterChange = [&](TObject*) { ++changes; };
  detailLink.OnMasterDisable = [&](TObject*) { ++disables; };
  detailLink.SetFieldNames("ID");  // no master yet: disabled
  EXPECT_EQ(disables, 1);
  detailLink.SetDataSource(&src);
  ds.Open();
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(detailLink.Fields().size(), 1u);
  ds.Next();
  EXPECT_EQ(changes, 2);
  ds.Close();
  EXPECT_EQ(disables, 2);
  detail.Close();
}

TEST_F(DatasetTest, CircularMasterLinksAreRefused) {
  class TDetail : public TMemDataSet {
   public:
    TDataSource* master = nullptr;
    TDataSource* GetDataSource() override { return master; }
  } detail;
  TDataSource detailSource(nullptr);
  detail.master = &detailSource;
  try {
    detailSource.SetDataSet(&detail);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.Message()), "Circular datalinks are not allowed");
  }
  EXPECT_EQ(detailSource.DataSet(), nullptr);
}

TEST_F(DatasetTest, DestroyingTheDatasetDetachesItsSources) {
  auto* temp = new TMemDataSet;
  temp->AddColumn("ID", ftInteger);
  temp->Open();
  TDataSource s(nullptr);
  s.SetDataSet(temp);
  link.SetDataSource(&s);
  delete temp;
  EXPECT_EQ(s.DataSet(), nullptr);
  EXPECT_FALSE(link.Active());
}

TEST_F(DatasetTest, FocusControlReachesTheLinkShowingTheField) {
  link.SetDataSource(&src);
  ds.Open();
  link.Reset();
  ds.FieldByName("PAY")->FocusControl();
  EXPECT_EQ(link.Joined(), "Focus(PAY)");
}

TEST_F(DatasetTest, BlockReadWalksWithoutNotifyingAndResyncsAfterwards) {
  link.SetBufferCount(3);
  link.SetDataSource(&src);
  ds.Open();
  link.Reset();
  ds.SetBlockReadSizeForTest(10);
  EXPECT_EQ(ds.State(), dsBlockRead);
  int rows = 1;
  for (ds.Next(); !ds.Eof(); ds.Next()) ++rows;
  EXPECT_EQ(rows, 10);
  EXPECT_TRUE(link.Log.empty());
  link.Reset();
  ds.SetBlockReadSizeForTest(0);
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(link.Joined(), "Changed");
  EXPECT_EQ(link.ActiveRecord(), 2);
}

TEST_F(DatasetTest, RequiredFieldsMustHaveAValue) {
  ds.Open();
  ds.FieldByName("NAME")->SetRequired(true);
  ds.FieldByName("NAME")->SetDisplayLabel("姓名");
  ds.Append();
  try {
    ds.CheckRequiredFieldsForTest();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.Message()), "mem: Field '姓名' must have a value");
  }
  ds.FieldByName("NAME")->SetAsString("x");
  ds.CheckRequiredFieldsForTest();
  ds.Cancel();
}

TEST_F(DatasetTest, LayoutChangeWhileDisabledIsReportedOnEnable) {
  link.SetDataSource(&src);
  ds.Open();
  link.Reset();
  ds.DisableControls();
  ds.FieldByName("PAY")->SetIndex(0);
  ds.EnableControls();
  EXPECT_EQ(link.Joined(), "Layout");
  EXPECT_EQ(ds.Fields()->Fields(0)->FieldName(), "PAY");
}

TEST_F(DatasetTest, RefreshShowsRowsAddedBehindTheCursor) {
  link.SetBufferCount(3);
  link.SetDataSource(&src);
  ds.Open();
  ds.Next();
  ds.InsertRowAt(0, {0, "first", 0.0});
  EXPECT_EQ(WindowIds(link, ds), "1 2 3");
  ds.Refresh();
  EXPECT_EQ(Id(), 2);
  EXPECT_EQ(WindowIds(link, ds), "1 2 3");
  ds.First();
  EXPECT_EQ(WindowIds(link, ds), "0 1 2");
}

TEST_F(DatasetTest, ReadOnlyLinkNeverEdits) {
  link.SetReadOnly(true);
  link.SetDataSource(&src);
  ds.Open();
  EXPECT_FALSE(link.Edit());
  EXPECT_EQ(ds.State(), dsBrowse);
  TRecordingLink editor;
  editor.SetDataSource(&src);
  EXPECT_TRUE(editor.Edit());
  EXPECT_FALSE(link.Editing());
  ds.Cancel();
}

TEST_F(DatasetTest, LinksLeaveQuietlyWhenTheirSourceGoesFirst) {
  auto* temp = new TDataSource(nullptr);
  temp->SetDataSet(&ds);
  link.SetDataSource(temp);
  ds.Open();
  delete temp;
  EXPECT_EQ(link.DataSource(), nullptr);
  EXPECT_FALSE(link.Active());
  ds.Next();  // the dataset no longer knows the source
  {
    TRecordingLink shortLived;
    shortLived.SetBufferCount(5);
    shortLived.SetDataSource(&src);
    EXPECT_EQ(ds.BufferCount(), 5);
  }
  EXPECT_EQ(ds.BufferCount(), 1);  // its window went with it
  ds.Next();
  EXPECT_EQ(Id(), 3);
}

TEST_F(DatasetTest, ClosingPostsAPendingEditInsteadOfDroppingIt) {
  ds.Open();
  ds.Edit();
  ds.FieldByName("PAY")->SetAsFloat(4321.5);  // written, never moved off
  ds.Close();
  ds.Open();
  EXPECT_DOUBLE_EQ(ds.FieldByName("PAY")->AsFloat(), 4321.5);
  ds.Append();  // untouched new record: nothing to keep
  ds.Close();
  ds.Open();
  EXPECT_EQ(ds.RecordCount(), 10);
}

TEST_F(DatasetTest, AFailedPostOnCloseKeepsTheEditOpen) {
  class TRefusing : public TMemDataSet {
   public:
    void InternalPost() override { throw EDatabaseError("disk full"); }
  } fds;
  fds.AddColumn("ID", ftInteger);
  fds.AddRow({1});
  fds.Open();
  fds.Edit();
  fds.FieldByName("ID")->SetAsInteger(2);
  EXPECT_THROW(fds.Close(), EDatabaseError);
  EXPECT_EQ(fds.State(), dsEdit);
  EXPECT_EQ(fds.FieldByName("ID")->AsInteger(), 2);
  fds.Cancel();
}

// Next is MoveBy(1) step for step: the record, the ends, the scroll events
// and what each link is told, over the whole walk and past its end, with
// no source, a one-record link and a window of several records, through
// an edit that the step posts.
TEST(DatasetStep, NextTakesTheStepsOfMoveByOne) {
  struct TCase {
    const char* what;
    int links;        // 0: no source
    int bufferCount;  // of the link
  };
  for (const TCase& c : {TCase{"no source", 0, 1}, TCase{"one-record link", 1, 1}, TCase{"window of three", 1, 3}}) {
    const auto walk = [&c](bool byNext) {
      TMemDataSet ds;
      ds.AddColumn("ID", ftInteger);
      ds.AddColumn("PAY", ftFloat);
      for (int i = 1; i <= 6; ++i) ds.AddRow({i, 10.0 * i});
      TDataSource src{nullptr};
      TRecordingLink link;
      std::vector<std::string> trace;
      ds.BeforeScroll = [&trace](TDataSet*) { trace.push_back("BeforeScroll"); };
      ds.AfterScroll = [&trace](TDataSet*) { trace.push_back("AfterScroll"); };
      if (c.links > 0) {
        src.SetDataSet(&ds);
        link.SetBufferCount(c.bufferCount);
        link.SetDataSource(&src);
      }
      ds.Open();
      for (int step = 0; step < 9; ++step) {
        if (step == 2) {
          ds.Edit();
          ds.FieldByName("PAY")->SetAsFloat(99);
        }
        link.Reset();
        int moved = 1;
        if (byNext)
          ds.Next();
        else
          moved = ds.MoveBy(1);
        trace.push_back(std::to_string(ds.FieldByName("ID")->AsInteger()) + (ds.Bof() ? " bof" : "") +
                        (ds.Eof() ? " eof" : "") + " state " + std::to_string(static_cast<int>(ds.State())) +
                        " links: " + link.Joined() + " active " + std::to_string(link.ActiveRecord()));
        if (!byNext) trace.back() += moved == 0 ? " (none)" : "";
      }
      ds.First();
      trace.push_back("PAY of 3: " + std::to_string(ds.Lookup("ID", 3, "PAY").AsDouble()));
      return trace;
    };
    std::vector<std::string> byNext = walk(true);
    std::vector<std::string> byMoveBy = walk(false);
    // MoveBy tells a step that found no record by its result alone.
    for (std::string& line : byMoveBy) {
      const auto at = line.find(" (none)");
      if (at != std::string::npos) line.erase(at);
    }
    EXPECT_EQ(byNext, byMoveBy) << c.what;
    EXPECT_NE(std::find(byNext.begin(), byNext.end(), "PAY of 3: 99.000000"), byNext.end()) << c.what;
  }
}

TEST_F(DatasetTest, RecNoMovesToARecord) {
  link.SetBufferCount(3);
  link.SetDataSource(&src);
  ds.Open();
  ds.SetRecNo(7);
  EXPECT_EQ(Id(), 7);
  EXPECT_EQ(link.Log.back(), "Changed");
  ds.SetRecNo(0);  // out of range: nothing happens
  EXPECT_EQ(Id(), 7);
}

}  // namespace

// A data module's components among a table's worth of fields it owns:
// whoever refers to a field or the dataset hears of its going, whether it
// relies on the module passing the notification on (the watcher) or asked
// for free notification (the data source).
TEST(DataModuleComponents, ReferencesToAFieldOrTheDatasetAreDroppedWhenTheyGo) {
  class TWatcher : public TComponent {
   public:
    using TComponent::TComponent;
    void Notification(TComponent* c, TOperation op) override {
      TComponent::Notification(c, op);
      if (op == opRemove && c == watched) watched = nullptr;
    }
    TComponent* watched = nullptr;
  };
  TComponent module(nullptr);
  auto* watcher = new TWatcher(&module);
  std::vector<TField*> fields;
  for (int i = 0; i < 39; ++i) fields.push_back(CreateFieldOfType(ftFloat, &module));
  auto* ds = new TMemDataSet(&module);
  ds->AddColumn("ID", ftInteger);
  ds->AddRow({1});
  ds->Open();
  auto* source = new TDataSource(&module);
  source->SetDataSet(ds);

  watcher->watched = fields[20];
  delete fields[20];
  EXPECT_EQ(watcher->watched, nullptr);

  watcher->watched = ds;
  delete ds;
  EXPECT_EQ(watcher->watched, nullptr);
  EXPECT_EQ(source->DataSet(), nullptr);
  EXPECT_EQ(module.ComponentCount(), 40);
}

// --- making and binding a dataset's fields ----------------------------------------------

namespace {

// A dataset whose definitions are listed as given, equal names included
// (TFieldDefs::Add refuses those; a descendant filling the list may not),
// over storage of one integer column per definition.
class TListedDefsDataSet : public TMemDataSet {
 public:
  struct TDef {
    const char* name;
    int fieldNo;  // 0: the definition's position
  };
  explicit TListedDefsDataSet(std::vector<TDef> defs) : defs_(std::move(defs)) {
    SetName("listed");
    for (size_t i = 0; i < defs_.size(); ++i) AddColumn("C" + std::to_string(i), ftInteger);
  }
  void InternalInitFieldDefs() override {
    FieldDefs()->Clear();
    for (const TDef& d : defs_) {
      TFieldDef* def = FieldDefs()->AddFieldDef();
      def->SetName(d.name);
      def->SetDataType(ftInteger);
      if (d.fieldNo > 0) def->SetFieldNo(d.fieldNo);
    }
  }

 private:
  std::vector<TDef> defs_;
};

AnsiString OpenError(TDataSet& ds) {
  try {
    ds.Open();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  return "opened";
}

}  // namespace

// The default fields are made one per definition; a name equal to an
// earlier one (case aside, Chinese names by their bytes) is refused with
// the name as the later definition spells it.  Many distinct names, some
// of one length, pass.
TEST(DatasetFields, DefaultFieldsRefuseANameEqualToAnEarlierOne) {
  std::vector<const char*> many;
  for (const char* n : {"P1", "P2", "P10", "P11", "P20", "CODE", "NAME", "工资", "工龄", "Ab"}) many.push_back(n);
  struct TCase {
    std::vector<const char*> names;
    const char* error;  // nullptr: opens
  } const cases[] = {
      {many, nullptr},
      {{"CODE", "P1", "Code"}, "listed: Duplicate field name 'Code'"},
      {{"P1", "P2", "P10", "NAME", "p10"}, "listed: Duplicate field name 'p10'"},
      {{"工资", "工龄", "工资"}, "listed: Duplicate field name '工资'"},
      {{"Ab", "aB"}, "listed: Duplicate field name 'aB'"},
      {{"工资A", "工资a"}, "listed: Duplicate field name '工资a'"},
  };
  for (const TCase& c : cases) {
    std::vector<TListedDefsDataSet::TDef> defs;
    for (const char* n : c.names) defs.push_back({n, 0});
    TListedDefsDataSet ds(defs);
    const AnsiString error = OpenError(ds);
    SCOPED_TRACE(c.names.back());
    if (c.error == nullptr) {
      EXPECT_EQ(error, "opened");
      ASSERT_EQ(ds.FieldCount(), static_cast<int>(c.names.size()));
      for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(ds.Fields()->Fields(static_cast<int>(i))->FieldNo(), static_cast<int>(i) + 1);
    } else {
      EXPECT_EQ(error, c.error);
    }
  }
}

// A field already in the list when the default fields are made (one a
// descendant made itself) counts: a definition of its name is a duplicate.
TEST(DatasetFields, MakingFieldsRefusesTheNameOfAFieldAlreadyThere) {
  class TWithOwnField : public TListedDefsDataSet {
   public:
    TWithOwnField() : TListedDefsDataSet({{"ID", 0}, {"Pay", 0}}) {}
    void InternalOpen() override {
      auto* own = new TIntegerField(this);
      own->SetFieldName("PAY");
      own->SetFieldKind(fkCalculated);
      own->SetDataSet(this);
      TListedDefsDataSet::InternalOpen();
    }
  } ds;
  EXPECT_EQ(OpenError(ds), "listed: Duplicate field name 'Pay'");
}

// A persistent field binds to the first definition of its name, by that
// definition's number where one was set, else its position; a name no
// definition has is refused.
TEST(DatasetFields, PersistentFieldsBindToTheFirstDefinitionOfTheirName) {
  TListedDefsDataSet ds({{"A", 0}, {"NAME", 0}, {"B", 7}, {"Name", 0}, {"工资", 0}, {"C", 0}});
  auto add = [&](const char* name) {
    auto* f = new TIntegerField(&ds);
    f->SetFieldName(name);
    f->SetDataSet(&ds);
    return f;
  };
  TField* c = add("c");
  TField* name = add("name");
  TField* b = add("b");
  TField* pay = add("工资");
  ds.Open();
  EXPECT_EQ(name->FieldNo(), 2);
  EXPECT_EQ(b->FieldNo(), 7);
  EXPECT_EQ(c->FieldNo(), 6);
  EXPECT_EQ(pay->FieldNo(), 5);
  ds.Close();

  add("MISSING");
  EXPECT_EQ(OpenError(ds), "listed: Field 'MISSING' not found");
}

namespace {

// A dataset whose making and binding of fields the test drives itself, with
// changes to the definitions and fields in between (a descendant may make
// its fields, then adjust its definitions before it binds).
class TBindingDataSet : public TMemDataSet {
 public:
  TBindingDataSet() { SetName("binds"); }
  using TDataSet::BindFields;
  using TDataSet::CreateFields;
};

// What BindFields(true) must do, from the rule alone: each data field, in
// order, takes the number of the first definition whose name equals its
// own without case (its FieldNo where set, else its position + 1); the
// first field without one, or whose definition is of another type, raises.
AnsiString ExpectedBinding(TDataSet& ds, std::vector<int>& numbers) {
  numbers.clear();
  TFieldDefs* defs = ds.FieldDefs();
  for (int i = 0; i < ds.FieldCount(); ++i) {
    TField* f = ds.Fields()->Fields(i);
    int at = -1;
    for (int k = 0; k < defs->Count() && at < 0; ++k)
      if (AnsiCompareText(defs->Items(k)->Name(), f->FieldName()) == 0) at = k;
    if (at < 0) return "binds: " + FormatDBText(dbconsts::SFieldNotFound, {f->FieldName()});
    TFieldDef* def = defs->Items(at);
    if (def->DataType() != f->DataType())
      return "binds: " + FormatDBText(dbconsts::SFieldTypeMismatch,
                                      {f->DisplayName(), FieldTypeName(f->DataType()), FieldTypeName(def->DataType())});
    numbers.push_back(def->FieldNo());
  }
  return "bound";
}

}  // namespace

// Default fields bind to the first definition of their name however the
// definitions or the fields changed between making and binding them:
// definitions renamed, inserted, deleted, moved, numbered, retyped or
// assigned over each other, fields renamed or deleted, and definitions of
// no field type among them.  Random lists and changes against the rule
// (ExpectedBinding); the seed and step are printed on a difference.
TEST(DatasetFields, DefaultFieldsBindToTheFirstDefinitionOfTheirNameAfterChanges) {
  const std::vector<std::string> names = {"CODE", "code", "Code", "NAME", "P1", "p1", "P10",
                                          "工资", "工资a", "工资A", "ＡＢ", "ａｂ"};
  const TFieldType types[] = {ftInteger, ftInteger, ftFloat, ftUnknown};
  const unsigned seed = 61;
  std::mt19937 rng(seed);
  auto any = [&rng](size_t n) { return static_cast<int>(rng() % n); };
  auto name = [&] { return AnsiString(names[static_cast<size_t>(any(names.size()))]); };
  auto type = [&] { return types[any(std::size(types))]; };
  int bound = 0, refused = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    TBindingDataSet ds;
    TFieldDefs* defs = ds.FieldDefs();
    const int count = 1 + any(8);
    for (int i = 0; i < count; ++i) {
      TFieldDef* d = defs->AddFieldDef();
      d->SetName(name());
      d->SetDataType(type());
    }
    try {
      ds.CreateFields();
    } catch (const EDatabaseError&) {
      continue;  // equal names among the definitions: nothing to bind
    }
    const int changes = any(4);  // none in a quarter of the trials
    for (int c = 0; c < changes; ++c) {
      const int n = defs->Count();
      switch (any(9)) {
        case 0: defs->Items(any(n))->SetName(name()); break;
        case 1: {
          auto* d = static_cast<TFieldDef*>(defs->Insert(any(static_cast<size_t>(n) + 1)));
          d->SetName(name());
          d->SetDataType(type());
          break;
        }
        case 2:
          if (n > 1) defs->Delete(any(n));
          break;
        case 3: defs->Items(any(n))->SetIndex(any(n)); break;
        case 4: defs->Items(any(n))->SetFieldNo(1 + any(20)); break;
        case 5: defs->Items(any(n))->SetDataType(type()); break;
        case 6: defs->Items(any(n))->Assign(defs->Items(any(n))); break;
        case 7:
          if (ds.FieldCount() > 0) {
            try {
              ds.Fields()->Fields(any(static_cast<size_t>(ds.FieldCount())))->SetFieldName(name());
            } catch (const EDatabaseError&) {
              // another field has that name
            }
          }
          break;
        case 8:
          if (ds.FieldCount() > 0) delete ds.Fields()->Fields(any(static_cast<size_t>(ds.FieldCount())));
          break;
      }
    }
    std::vector<int> expected;
    const AnsiString outcome = ExpectedBinding(ds, expected);
    AnsiString actual = "bound";
    try {
      ds.BindFields(true);
    } catch (const EDatabaseError& e) {
      actual = e.what();
    }
    ASSERT_EQ(actual, outcome) << "seed " << seed << " trial " << trial;
    if (outcome != "bound") {
      ++refused;
      continue;
    }
    ++bound;
    for (int i = 0; i < ds.FieldCount(); ++i)
      ASSERT_EQ(ds.Fields()->Fields(i)->FieldNo(), expected[static_cast<size_t>(i)])
          << "seed " << seed << " trial " << trial << " field " << i;
  }
  // Both outcomes were reached often enough to mean something.
  EXPECT_GT(bound, 200);
  EXPECT_GT(refused, 200);
}
