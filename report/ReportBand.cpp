// Band formation (contracts in ReportBand.h).
#include "report/ReportBand.h"

#include <algorithm>
#include <memory>

#include "platform/core/Exceptions.h"
#include "platform/core/NumFormat.h"
#include "platform/core/Streams.h"
#include "report/ReportComponent.h"
#include "report/ReportDatasets.h"
#include "report/ReportFormation.h"
#include "report/ReportFunctions.h"
#include "report/ReportViews.h"

namespace {

// Checks Typ before downcasting. Any other kind of view gives nullptr, so callers test the result.
TrbMemoView* AsMemo(TrbView* v) { return v->Typ == gtMemo ? static_cast<TrbMemoView*>(v) : nullptr; }

// Only memos and lines count as stretchable. Callers cast to TrbStretcheable only after this test.
bool IsStretchable(TrbView* v) { return v->Typ == gtMemo || v->Typ == gtLine; }

// Writes the object at its place moved by (ox, oy) onto the prepared page;
// the template object keeps its own place whatever happens.
void PrintViewShifted(TrbReport* report, int pageNo, TrbView* v, int ox, int oy) {
  // The shift is applied to the template object itself. TBack's destructor undoes it on every
  // exit, including when PrintToStream throws.
  v->x += ox;
  v->y += oy;
  struct TBack {
    TrbView* v;
    int ox, oy;
    ~TBack() {
      v->x -= ox;
      v->y -= oy;
    }
  } back{v, ox, oy};
  // The page stream is positioned at its end, so this object is appended after what the page
  // already holds.
  TStream* s = report->TargetPages().Pages(pageNo).Stream.get();
  s->SetPosition(s->Size());
  v->PrintToStream(s);
}

// A text object written whole (not a part of a split text): every view on
// the hook list hears of it once it is on the page.
bool AnnouncedToHooks(TrbView* v) {
  TrbMemoView* m = AsMemo(v);
  // DrawMode 2 marks a split text part in DrawPageBreak, so parts of a split text are never
  // announced.
  return m && m->DrawMode != 2;
}
void NotifyHookList(TrbView* printed) {
  for (TrbView* hook : rbFormation().HookList) hook->NotifyHook(printed);
}

// The current band comes back when a nested print (headers, footers,
// repeated groups) ends.
struct TCurrentBand {
  // A scope guard. Whatever band was current when it was built becomes current again on return or
  // on an exception.
  explicit TCurrentBand(TrbBand* b) : band(b) {}
  ~TCurrentBand() { rbFormation().CurBand = band; }
  TrbBand* band;
};

}  // namespace

TrbBand::TrbBand(int type, TrbPageFormer* page) : Page(page) { BandType = type; }

// Releases both datasets, deleting only those the band owns.
TrbBand::~TrbBand() { FreeDataSets(); }

// A band with a view exists. A btNone band has no view and exists only when it holds objects.
bool TrbBand::Exists() const { return View != nullptr || (BandType == btNone && !Objects.empty()); }

void TrbBand::SetDataSetName(const AnsiString& name) {
  // For a group header the "dataset name" is the group condition expression, and no dataset is
  // looked up.
  if (BandType == btGroupHeader) {
    GroupCondition = name;
    return;
  }
  TrbReport* report = Page->Report;
  // An empty name, or one containing ';', is not looked up, and DataSource stays as it was.
  if (!name.empty() && name.find(';') == std::string::npos) {
    bool owned = false;
    // rbFindDataSet reports through owned whether the band must delete the dataset. FreeDataSets
    // honours that flag.
    DataSource = rbFindDataSet(report->Owner(), name, owned);
    OwnsDataSource = owned;
  }
  // A master data band with no dataset of its own falls back to the report's dataset, except in
  // rtMultiple reports. The band does not own it and calls Init on it.
  if (BandType == btMasterData && !DataSource && report->ReportType() != rtMultiple && report->Dataset()) {
    DataSource = report->Dataset();
    OwnsDataSource = false;
    DataSource->Init();
  }
  // Keeps the view's RunDataset equal to the band's source.
  if (View) View->RunDataset = DataSource;
}

void TrbBand::FreeDataSets() {
  // Exit failures are swallowed, so the pointer is still cleared and an owned dataset still
  // deleted. Because the pointers are nulled, a second call does nothing.
  auto release = [](TrbDataset*& ds, bool& owned) {
    if (!ds) return;
    try {
      ds->Exit();
    } catch (const Exception&) {  // a dataset that cannot go back keeps where it is
    }
    if (owned) delete ds;
    ds = nullptr;
    owned = false;
  };
  release(DataSource, OwnsDataSource);
  release(CrossDataSource, OwnsCrossDataSource);
}

// Evaluates the GroupCondition text with the global parser each time it is called.
Variant TrbBand::GroupConditionValue() { return rbGlobalParser().Calc(GroupCondition); }

void TrbBand::ForgetLastTexts() {
  // Applies only to memo objects; other objects are skipped.
  for (TrbView* v : Objects)
    if (TrbMemoView* m = AsMemo(v)) m->ForgetLastPrinted();
}

bool TrbBand::IsCrossObject(TrbView* v) const {
  // Cross bands own their own objects. Without cross objects no search is made.
  if (BandType >= btCrossHeader && BandType <= btCrossFooter) return false;
  if (!HasCrossObjects) return false;
  for (int t = btCrossHeader; t <= btCrossFooter; ++t) {
    // A linear search of each cross band's list on every call. An object listed both here and in
    // btCrossData is skipped by DrawObject and drawn per column by DrawCrossCell.
    const auto& list = Page->Bands[static_cast<size_t>(t)]->Objects;
    if (std::find(list.begin(), list.end(), v) != list.end()) return true;
  }
  return false;
}

bool TrbBand::OwnsObject(TrbView* v) const { return !IsCrossObject(v); }

// An empty script leaves CurBand and the current view untouched.
void TrbBand::RunScript() {
  if (Script.Count() == 0) return;
  rbFormation().CurBand = this;
  rbSetCurrentView(View);
  rbGlobalInterpreter().DoScript(&Script, View ? View->Name : AnsiString());
}

// ---- printing ----

bool TrbBand::Print() {
  auto& st = rbFormation();
  TrbPageFormer& p = *Page;
  TrbReport* report = p.Report;
  // The previous CurBand is restored on every return from Print.
  TCurrentBand restore(st.CurBand);
  st.CurBand = this;
  rbSetCurrentView(View);
  // -1 marks the height as not yet computed, and DoDraw then falls back to dy.
  CalculatedHeight = -1;
  // Both counts are cleared before the script runs, so the loops after it see only breaks
  // requested during this print.
  NewPageCount = NewColumnCount = 0;
  report->DoBeginBand(this);
  // 2. Records side by side end when another band prints.
  TrbBand* last = p.LastPrintedBand;
  // Closes an unfinished side-by-side row of another band. CurY moves below the row's cell: with
  // last->y 100, CalculatedHeight 40 and dy 30, CurY becomes at least 140.
  if (last && last != this && last->BandColumnNo > 0) {
    p.ColumnLeft = last->BandColumnLeft;
    p.CurY = std::max(p.CurY, last->y + std::max(last->CalculatedHeight, last->dy));
    last->BandColumnNo = 0;
  }
  // 3. The script, once per print.
  if (!ScriptDone) RunScript();
  // ScriptDone is set only on the sub-report deferral path below, so a replayed print skips the
  // script once and later prints run it again.
  ScriptDone = false;
  // The script can print other bands, so the current band is set again after it.
  st.CurBand = this;
  if (report->IsTerminated()) return false;
  // 4. Breaks the script asked for.
  for (int i = 0; i < NewPageCount; ++i) {
    // For a page break CurColumn is first set to the last column, so NewColumn starts from the
    // final column instead of the next one.
    p.CurColumn = p.Columns - 1;
    p.NewColumn(this);
  }
  for (int i = 0; i < NewColumnCount; ++i) p.NewColumn(this);
  st.CurBand = this;
  bool result = false;
  if (Visible) {
    if (BandType == btColumnHeader) p.ColumnTop = p.CurY;
    // A page footer is placed at the page's bottom limit instead of at CurY.
    if (BandType == btPageFooter) y = p.CurBottomY;
    if (Exists()) {
      CalculatedHeight = dy;
      // Only flowing bands follow CurY and may need a break before they are drawn.
      bool flowing = BandType != btPageFooter && BandType != btOverlay && BandType != btColumnFooter &&
                     BandType != btNone;
      // A band at the top of a fresh page or column fits nowhere better.
      if (flowing && p.CurY + CalcHeight() > p.CurBottomY && !PageBreak && p.CurY > p.NextStart()) {
        // Inside a sub-report no page can be started. The band returns undrawn and the outer
        // replay prints it on the next page.
        if (p.IsSubReport) {
          ScriptDone = true;  // the replay prints it again on the next page
          report->DoEndBand(this);
          return true;
        }
        // Starting at y 0, a height of 10000 exceeds CurBottomY unless the page is taller than
        // that, so this call forces a new column or page.
        CheckPageBreak(0, 10000, false);
        st.CurBand = this;
      }
      // A data band with a dataset whose following bands have views but no dataset draws them all
      // together, as CalcHeight measured them. Children are not printed on this path.
      if (IsDataBand() && DataSource && Next && Next->View && !Next->DataSource) {
        DoDraw();
        for (TrbBand* b = Next; b && b->View && !b->DataSource; b = b->Next) b->DoDraw();
      } else {
        DoDraw();
        if (Child) Child->Print();
        st.CurBand = this;
        if (!IsDataBand() && BandType != btGroupHeader && NewPageAfter && Visible) p.NewPage();
      }
      // result is set only when the band was drawn and its sub-reports did not stay pending.
      if (!SubReportsFinished) result = true;
    }
  } else {
    // A hidden band can still print its child, and a hidden data band still counts its record in
    // the totals.
    if (Child && PrintChildIfInvisible) Child->Print();
    if (IsDataBand()) DoAggregate();
  }
  // 7. Totals restart after the band that shows them.
  if (!Repeating) {
    if (BandType == btPageFooter) {
      // A page footer resets totals only when the current page is the last prepared page, so a
      // footer redrawn on an earlier page keeps its running values.
      if (st.PageNo >= report->TargetPages().Count() - 1) ResetAggregates();
    } else {
      ResetAggregates();
    }
  }
  st.CurBand = this;
  report->DoEndBand(this);
  // Only flowing bands are remembered, so the side-by-side close in Print never reacts to footers,
  // overlays or btNone bands.
  if (Exists() && BandType != btPageFooter && BandType != btOverlay && BandType != btNone) p.LastPrintedBand = this;
  return result;
}

int TrbBand::StretchHeight() {
  // Bands with cross objects take their height from the column scan in CrossHeight.
  if (HasCrossObjects && BandType != btPageFooter) return CrossHeight();
  int h = dy;
  for (TrbView* v : Objects) {
    // Counts only owned, stretchable objects marked mfStretched. Example: dy 30 and a memo at y 10
    // that needs 50 give 60.
    if (!OwnsObject(v) || !IsStretchable(v) || !(v->Flags & mfStretched)) continue;
    rbSetCurrentView(v);
    int need = static_cast<TrbStretcheable*>(v)->CalcHeight();
    h = std::max(h, v->y + need);
  }
  return h;
}

int TrbBand::CalcHeight() {
  // For a data band drawn as a group, the group's height is the sum of this band and each
  // following band, and each band's CalculatedHeight is stored.
  if (IsDataBand() && DataSource && Next && Next->View && !Next->DataSource) {
    int sum = CalculatedHeight = StretchHeight();
    for (TrbBand* b = Next; b && b->View && !b->DataSource; b = b->Next) {
      b->CalculatedHeight = b->Stretched ? b->StretchHeight() : b->dy;
      sum += b->CalculatedHeight;
    }
    return sum;
  }
  CalculatedHeight = Stretched ? StretchHeight() : dy;
  int sum = CalculatedHeight;
  // Children add their height only when they are visible and have a view, but their
  // CalculatedHeight is not stored here.
  for (TrbBand* c = Child; c; c = c->Child)
    if (c->Visible && c->View) sum += c->Stretched ? c->StretchHeight() : c->dy;
  return sum;
}

bool TrbBand::CheckPageBreak(int atY, int height, bool testOnly) {
  TrbPageFormer& p = *Page;
  // Column footers never trigger a break.
  if (BandType == btColumnFooter) return false;
  // Room is reserved for the column footer. atY 900, height 50, footer 30 and CurBottomY 1000 give
  // 980, which is no break.
  if (atY + height + p.ColumnFooterHeight() <= p.CurBottomY) return false;
  if (!testOnly) {
    // NewColumn runs with this band current, and the previous band is restored afterwards.
    TCurrentBand restore(this);
    p.NewColumn(this);
  }
  return true;
}

void TrbBand::StretchObjects(int h, std::vector<int>& saved) {
  // Every object's dy is saved in Objects order, so RestoreHeights can match entries by index.
  for (TrbView* v : Objects) saved.push_back(v->dy);
  for (TrbView* v : Objects)
    if (OwnsObject(v) && IsStretchable(v) && (v->Flags & 1) && v->dy >= 1) v->dy = h - v->y;
}

void TrbBand::RestoreHeights(const std::vector<int>& saved) {
  // The loop is bounded by both sizes, so an empty saved list restores nothing.
  for (size_t i = 0; i < saved.size() && i < Objects.size(); ++i) Objects[i]->dy = saved[i];
}

void TrbBand::DoDraw() {
  TrbPageFormer& p = *Page;
  // The design y is put back at the end, so the template band keeps its place between prints.
  int designY = y;
  bool flowing = BandType != btPageFooter && BandType != btOverlay && BandType != btNone;
  if (flowing) y = p.CurY;
  // With a visible sub-report, CurY is moved by the replay instead of by this band's height.
  bool hasSub = std::any_of(Objects.begin(), Objects.end(), [](TrbView* v) { return v->Typ == gtSubReport && v->Visible; });
  SubReportsFinished = true;
  // Records side by side: each record right of the one before.
  int sideShift = 0;
  // Records placed side by side need at least two view columns, NewColumnAfter 1, and a data band.
  bool sideBySide = View && View->Columns >= 2 && View->NewColumnAfter == 1 && IsDataBand();
  if (sideBySide) {
    if (BandColumnNo == 0) BandColumnLeft = p.ColumnLeft;
    ++BandColumnNo;
    // With ColumnWidth 200 and ColumnGap 10, the third record is shifted (200 + 10) × 2 = 420 to
    // the right.
    sideShift = (View->ColumnWidth + View->ColumnGap) * (BandColumnNo - 1);
    p.ColumnLeft = BandColumnLeft + sideShift;
  }
  // Without a computed height a stretched band falls back to its design height.
  int h = Stretched ? (CalculatedHeight >= 0 ? CalculatedHeight : dy) : dy;
  std::vector<int> saved;
  // A band that breaks across pages grows its objects part by part instead.
  if (Stretched && h > dy && !(PageBreak && flowing)) StretchObjects(h, saved);
  PrintedHeight = h;
  // Bands not at the start of the page are checked here. Those already at the top are drawn even
  // if they overflow.
  if (!PageBreak && flowing && p.CurY > p.NextStart() && BandType != btColumnFooter) {
    CheckPageBreak(y, h, false);
    y = p.CurY;
  }
  if (PageBreak && flowing) {
    DrawPageBreak();
  } else {
    DrawObjects();
    if (HasCrossObjects && BandType != btPageFooter) DrawCross();
    if (flowing && !hasSub) p.CurY += h;
  }
  RestoreHeights(saved);
  if (sideBySide) {
    // Until the row is full, CurY goes back up, so the next record is drawn at the same y.
    if (BandColumnNo < View->Columns) {
      p.CurY -= h;
    } else {
      BandColumnNo = 0;
    }
    p.ColumnLeft = BandColumnLeft;
  }
  int printedAt = y;
  y = designY;
  // While a row is open, y keeps the row's position, which Print uses when it closes the row.
  if (sideBySide && BandColumnNo > 0) y = printedAt;  // where the row continues
  // Totals count each record drawn, including by the page-break and side-by-side paths.
  if (IsDataBand()) DoAggregate();
}

void TrbBand::DrawObjects() {
  TrbReport* report = Page->Report;
  for (size_t i = 0; i < Objects.size(); ++i) {
    if (report->IsTerminated()) return;
    TrbView* v = Objects[i];
    // The first visible sub-report hands the rest of the list to DrawSubReports, and the loop
    // stops there. Hidden sub-reports are skipped.
    if (v->Typ == gtSubReport) {
      if (v->Visible) {
        DrawSubReports(i);
        return;
      }
      continue;
    }
    DrawObject(v);
  }
}

void TrbBand::DrawObject(TrbView* v) {
  if (!OwnsObject(v)) return;
  auto& st = rbFormation();
  TrbPageFormer& p = *Page;
  TrbReport* report = p.Report;
  rbSetCurrentView(v);
  // The first pass writes nothing. Object scripts run for their side effects, and split text parts
  // are skipped.
  if (report->IsFirstPass() && !PageBreak) {
    TrbMemoView* m = AsMemo(v);
    if (m && m->DrawMode == 2) return;
    if (v->Script.Count()) rbGlobalInterpreter().DoScript(&v->Script, v->Name);
    if (m) m->DrawMode = 0;
    return;
  }
  // Objects are shifted from the page's left edge to the current column. btNone bands keep their
  // absolute y.
  int ox = p.ColumnLeft - p.LeftEdge();
  int oy = BandType == btNone ? 0 : y;
  // The test is made before printing, so it sees DrawMode as it was when the object was drawn.
  const bool announce = AnnouncedToHooks(v);
  PrintViewShifted(report, st.PageNo, v, ox, oy);
  if (announce) NotifyHookList(v);
}

// The page-break routine: the band's objects go onto as many pages as they
// need.  Texts that stretch split line by line; other objects move whole to
// the next page.  Each page part draws at least something when the band
// starts at the top of a fresh page (a text line taller than the page is
// clipped, an object taller than the page is drawn over the edge), so the
// routine always ends.
void TrbBand::DrawPageBreak() {
  TrbPageFormer& p = *Page;
  TrbReport* report = p.Report;
  auto& st = rbFormation();
  // Records each owned object's original geometry. TRestore writes it back and resets the memos'
  // part state on every exit.
  struct TItem {
    TrbView* v;
    int x, y, dx, dy;
    bool pending;
  };
  std::vector<TItem> items;
  for (TrbView* v : Objects)
    if (OwnsObject(v) && v->Typ != gtSubReport) items.push_back({v, v->x, v->y, v->dx, v->dy, true});
  struct TRestore {
    std::vector<TItem>& items;
    ~TRestore() {
      for (TItem& it : items) {
        it.v->x = it.x;
        it.v->y = it.y;
        it.v->dx = it.dx;
        it.v->dy = it.dy;
        if (TrbMemoView* m = AsMemo(it.v)) {
          m->DrawMode = 0;
          m->PartLines = -1;
        }
      }
    }
  } restore{items};
  int total = PrintedHeight;
  // A band that fits whole needs no splitting.
  if (y + total + p.ColumnFooterHeight() <= p.CurBottomY) {
    DrawObjects();
    p.CurY = y + total;
    return;
  }
  // Objects below a text in its horizontal span move down by what the
  // text grows.
  auto shiftBelow = [&](TItem& moved, int oldBottom, int delta) {
    // For example, when a text at y 100 grows by 40, an object within its x span at y 150 moves to
    // 190.
    if (delta == 0) return;
    for (TItem& o : items)
      if (&o != &moved && o.pending && o.v->x >= moved.v->x && o.v->x <= moved.v->x + moved.v->dx &&
          o.v->y >= oldBottom)
        o.v->y += delta;
  };
  // Measure the texts that may split.
  for (TItem& it : items) {
    TrbMemoView* m = AsMemo(it.v);
    if (!m || !(m->Flags & mfStretched)) continue;
    if (m->DrawMode != 1) {
      rbSetCurrentView(m);
      m->CalcHeight();
    }
    int oldBottom = m->y + m->dy;
    // A memo's height grows to its full line count. 12 lines with LineHeight 15 and GapY 2 give
    // 184.
    m->dy = std::max(m->dy, m->Memo1.Count() * m->LineHeight() + 2 * m->GapY);
    shiftBelow(it, oldBottom, m->y + m->dy - oldBottom);
  }
  int lowest = 0;
  while (!report->IsTerminated()) {
    // A fresh part starts at or above the body top, and its room is at least 1 so the loop keeps
    // making progress.
    bool fresh = y <= p.BodyTop;
    int room = p.CurBottomY - p.ColumnFooterHeight() - y;
    if (fresh && room < 1) room = 1;
    if (fresh) {
      // Empty space above the next object would only make empty pages.
      int minTop = -1;
      for (TItem& it : items)
        if (it.pending) minTop = minTop < 0 ? std::max(0, it.v->y) : std::min(minTop, std::max(0, it.v->y));
      // If the topmost pending object starts beyond the room, all pending objects move up by that
      // gap. With room 500 and minTop 700 each moves up 700.
      if (minTop >= room)
        for (TItem& it : items)
          if (it.pending) it.v->y -= minTop;
    }
    lowest = 0;
    for (TItem& it : items) {
      if (!it.pending) continue;
      TrbView* v = it.v;
      int top = v->y;
      // Objects starting outside this part wait for a later part.
      if (top < 0 || top >= room) continue;
      TrbMemoView* m = AsMemo(v);
      bool splits = m && (m->Flags & mfStretched) && m->LineHeight() > 0;
      bool partStarted = splits && m->DrawMode == 2;
      if (top + v->dy <= room) {
        // A text already split on an earlier part prints all its remaining lines.
        if (partStarted) m->PartLines = m->Memo1.Count();
        DrawObject(v);
        it.pending = false;
        lowest = std::max(lowest, top + v->dy);
        continue;
      }
      int oldBottom = top + v->dy;
      if (splits) {
        int lh = m->LineHeight();
        // Lines that fit below top. With room 300, top 100, GapY 2 and LineHeight 15: (300 − 100 −
        // 4) / 15 = 13.
        int fit = (room - top - 2 * m->GapY) / lh;
        if (fit <= 0 && top == 0 && fresh) fit = 1;  // taller than the page: one clipped line
        if (fit > 0) {
          fit = std::min(fit, m->Memo1.Count());
          m->dy = std::max(1, std::min(room - top, fit * lh + 2 * m->GapY));
          m->DrawMode = 2;
          m->PartLines = fit;
          DrawObject(v);
          lowest = std::max(lowest, top + m->dy);
          // An empty Memo1 after the draw means the part took the last lines.
          if (m->Memo1.Count() == 0) {
            it.pending = false;
            continue;
          }
          m->DrawMode = 2;  // the rest continues from the next page's top
          m->dy = m->Memo1.Count() * lh + 2 * m->GapY;
          // Placed at room, the rest lands at y 0 once the subtraction below is applied.
          m->y = room;
          shiftBelow(it, oldBottom, room + m->dy - oldBottom);
          continue;
        }
      } else if (top == 0 && fresh) {
        DrawObject(v);  // taller than the page: drawn over its edge
        it.pending = false;
        lowest = std::max(lowest, room);
        continue;
      }
      // Moved to room, the object starts at y 0 on the next part.
      v->y = room;  // whole to the next page
      shiftBelow(it, oldBottom, room - top);
    }
    bool any = false;
    for (TItem& it : items)
      if (it.pending) {
        // Pending objects are rebased to the next part's top.
        it.v->y -= room;
        any = true;
      }
    if (!any) break;
    CheckPageBreak(y, 10000, false);
    st.CurBand = this;
    y = p.CurY;
  }
  // Records the height used on the last part, and CurY follows it.
  PrintedHeight = lowest;
  p.CurY = y + lowest;
}

// Sub-reports of the band: each shown page is formed into a queue, then the
// queues are replayed together, page after page, until all are done.
bool TrbBand::DrawSubReports(size_t first) {
  TrbPageFormer& p = *Page;
  TrbReport* report = p.Report;
  auto& st = rbFormation();
  subs_.clear();
  for (size_t i = first; i < Objects.size(); ++i) {
    TrbView* v = Objects[i];
    if (v->Typ != gtSubReport || !v->Visible) continue;
    TrbPageFormer* f = report->FormerOfIndex(static_cast<TrbSubReportView*>(v)->SubPage);
    // Skips a sub-report whose former is missing, is this page, is not type 0, is uninitialised,
    // or is already building a list.
    if (!f || f == &p || f->Page->Type != 0 || !f->Initialised || f->Mode == pmBuildList) continue;
    subs_.push_back({v, f, false});
  }
  // On return or an exception the sub-reports are ended unless the band is left pending. CurPage
  // always returns to this page.
  struct TEnd {
    TrbBand* band;
    bool keep = false;
    ~TEnd() {
      if (!keep) band->EndSubReports();
      rbFormation().CurPage = band->Page;
    }
  } end{this};
  subBandY_ = y;
  for (TSubReplay& s : subs_) {
    TrbPageFormer& f = *s.former;
    // Each sub-page is formed with Mode pmBuildList into an emptied Queue, in a single column.
    // ReplaySubReports then plays each queue from PlayIndex.
    f.Mode = pmBuildList;
    f.IsSubReport = true;
    f.Queue.clear();
    f.PlayIndex = 0;
    f.PendingSubBand = nullptr;
    f.Columns = 1;
    f.CurColumn = 0;
    st.CurPage = &f;
    f.FormPage();
  }
  end.keep = ReplaySubReports(false);
  return end.keep;
}

// Replays the sub-report queues from where they stopped, starting new pages
// of this band's page while they do not fit.  On a page that is itself
// shown by a sub-report no page can be started here: the band is left
// pending and the outer replay continues it on the next page.  True while
// pending.
bool TrbBand::ReplaySubReports(bool continued) {
  TrbPageFormer& p = *Page;
  TrbReport* report = p.Report;
  auto& st = rbFormation();
  bool newPage = continued;
  // The replay starts from the band's bottom, or from CurY when continuing on a new page.
  int lowest = continued ? p.CurY : subBandY_ + dy;
  while (true) {
    bool unfinished = false;
    int lowestNow = p.CurY;
    for (TSubReplay& s : subs_) {
      if (s.done) continue;
      TrbPageFormer& f = *s.former;
      // Each sub-page sits at its view's place, shifted into the current column, and ends above
      // the column footer.
      f.ColumnLeft = s.view->x + (p.ColumnLeft - p.LeftEdge());
      f.CurY = newPage ? p.CurY : subBandY_ + s.view->y;
      f.BodyTop = f.ColumnTop = f.CurY;
      f.CurBottomY = p.CurBottomY - p.ColumnFooterHeight();
      st.CurPage = &f;
      // PlayFrom returns true when the queue stopped before its end.
      bool stopped = f.PlayFrom();
      lowestNow = std::max(lowestNow, f.CurY);
      if (stopped) unfinished = true;
      else s.done = true;
    }
    st.CurPage = &p;
    st.CurBand = this;
    // After a new page only the heights reached on that page count.
    lowest = newPage ? lowestNow : std::max(lowest, lowestNow);
    if (!unfinished || report->IsTerminated()) break;
    // On a page that is itself a sub-report the band is left pending, and true tells
    // DrawSubReports to keep the queues.
    if (p.IsSubReport) {
      p.PendingSubBand = this;
      SubReportsFinished = false;
      p.CurY = lowest;
      return true;
    }
    CheckPageBreak(p.CurY, 10000, false);
    st.CurBand = this;
    newPage = true;
  }
  p.CurY = lowest;
  SubReportsFinished = true;
  // The pending mark is cleared only when this band set it.
  if (p.PendingSubBand == this) p.PendingSubBand = nullptr;
  EndSubReports();
  return false;
}

void TrbBand::EndSubReports() {
  // Returns every former to pmNormal with an empty queue.
  for (TSubReplay& s : subs_) {
    s.former->Queue.clear();
    s.former->PlayIndex = 0;
    s.former->PendingSubBand = nullptr;
    s.former->Mode = pmNormal;
  }
  subs_.clear();
}

// ---- cross-tab ----

void TrbBand::DrawCrossCell(TrbBand* cross, int cx) {
  auto& st = rbFormation();
  TrbPageFormer& p = *Page;
  TrbReport* report = p.Report;
  TCurrentBand restore(st.CurBand);
  st.CurBand = cross;
  cross->LineNo = LineNo;
  cross->LineThrough = LineThrough;
  // Data cells aggregate into this row band.
  if (cross->BandType == btCrossData) cross->AggregateSource = this;
  for (TrbView* v : cross->Objects) {
    // Draws only those cross-band objects that also appear in this band's Objects list.
    if (std::find(Objects.begin(), Objects.end(), v) == Objects.end()) continue;
    rbSetCurrentView(v);
    if (report->IsFirstPass()) {
      if (v->Script.Count()) rbGlobalInterpreter().DoScript(&v->Script, v->Name);
      if (TrbMemoView* m = AsMemo(v)) m->DrawMode = 0;
      continue;
    }
    // cx is the cell's x, shifted into the current column.
    int ox = cx + (p.ColumnLeft - p.LeftEdge());
    const bool announce = AnnouncedToHooks(v);
    PrintViewShifted(report, st.PageNo, v, ox, y);
    if (announce) NotifyHookList(v);
  }
}

void TrbBand::CrossWrap(int& runningX, int width, int startPage, TrbBand* header) {
  TrbPageFormer& p = *Page;
  auto& st = rbFormation();
  TrbReport* report = p.Report;
  // For example, with right 800, runningX 700 and width 150 the cell does not fit and wraps.
  int right = p.RightEdge() - (p.ColumnLeft - p.LeftEdge());
  if (runningX + width <= right) return;
  runningX = p.LeftEdge();
  // The cell moves to the next prepared page. A new page gets its overlay and page header, the
  // header on the first page only when bfOnFirstPage is set.
  ++st.PageNo;
  TrbEMFPages& pages = report->TargetPages();
  if (st.PageNo >= pages.Count()) {
    p.AddPreparedPage();
    int keepY = p.CurY;
    TCurrentBand restore(st.CurBand);
    p.ShowBand(p.Bands[btOverlay]);
    p.CurY = p.TopEdge();
    if (startPage != 0 || (p.Bands[btPageHeader]->Flags & bfOnFirstPage)) p.ShowBand(p.Bands[btPageHeader]);
    // CurY is kept, so the row continues at the same y on the new page.
    p.CurY = keepY;
    report->DoProgress(st.PageNo + 1);
  }
  // A header flagged bfRepeatHeader is drawn again at the left edge.
  if (header && (header->Flags & bfRepeatHeader)) {
    DrawCrossCell(header, p.LeftEdge());
    runningX = p.LeftEdge() + header->dx;
  }
}

void TrbBand::DrawCross() {
  TrbPageFormer& p = *Page;
  auto& st = rbFormation();
  TrbReport* report = p.Report;
  // Column numbers start at 1. A page footer returns after this reset without drawing cross cells.
  p.CrossColumn = 1;
  int runningX = 0;
  int startPage = st.PageNo;
  if (BandType == btPageFooter) return;
  report->DoBeginColumn(this);
  TrbBand* header = p.Bands[btCrossHeader]->View ? p.Bands[btCrossHeader] : nullptr;
  TrbBand* data = p.Bands[btCrossData]->View ? p.Bands[btCrossData] : nullptr;
  TrbBand* footer = p.Bands[btCrossFooter]->View ? p.Bands[btCrossFooter] : nullptr;
  if (header) {
    header->RunScript();
    DrawCrossCell(header, header->x);
    runningX = header->x + header->dx;
  }
  if (data) {
    // A runningX of 0 means no header was drawn, so data starts at the data band's own x.
    if (runningX == 0) runningX = data->x;
    TrbDataset* src = data->DataSource ? data->DataSource : CrossDataSource;
    std::unique_ptr<TrbDataset> made;
    if (src) {
      src->First();
      // An empty source under a master footer is replaced by a dataset from rbFindDataSet, named
      // by the largest column count seen. The footer row then gets that many columns.
      if (BandType == btMasterFooter && src->Eof()) {
        src = nullptr;
        if (data->LargestColumnCount > 0) {
          bool owned = false;
          made.reset(rbFindDataSet(nullptr, IntToStr(data->LargestColumnCount), owned));
          src = made.get();
          src->First();
        }
      }
    }
    while (src && !src->Eof() && !report->IsTerminated()) {
      rbSetCurrentView(data->View);
      int w = data->dx;
      // The handler can change the column width before the cell is placed.
      report->DoPrintColumn(p.CrossColumn, w);
      data->dx = w;
      data->RunScript();
      CrossWrap(runningX, data->dx, startPage, header);
      DrawCrossCell(data, runningX);
      data->DoAggregate();
      if (IsDataBand()) {
        TrbBand* keep = st.CurBand;
        // Per-column totals are accumulated with the column number.
        Aggregates.Accumulate(Visible, p.CrossColumn, [](const AnsiString& e) { return rbGlobalParser().Calc(e); });
        st.CurBand = keep;
      }
      runningX += data->dx;
      ++p.CrossColumn;
      src->Next();
    }
    // Remembers the widest row for the master footer case.
    if (src) data->LargestColumnCount = std::max(data->LargestColumnCount, src->RecNo());
  }
  if (footer) {
    if (runningX == 0) runningX = footer->x;
    footer->RunScript();
    CrossWrap(runningX, footer->dx, startPage, header);
    DrawCrossCell(footer, runningX);
    footer->ResetAggregates();
  }
  // Later rows go back to the page where this row began.
  st.PageNo = startPage;
  st.CurBand = this;
}

int TrbBand::CrossHeight() {
  TrbPageFormer& p = *Page;
  TrbReport* report = p.Report;
  p.CrossColumn = 1;
  report->DoBeginColumn(this);
  TrbBand* data = p.Bands[btCrossData]->View ? p.Bands[btCrossData] : nullptr;
  int result = dy;
  // Without a cross data band or a source, the height is the band's own dy.
  if (!data) return CalculatedHeight = result;
  TrbDataset* src = data->DataSource ? data->DataSource : CrossDataSource;
  if (!src) return CalculatedHeight = result;
  src->First();
  while (!src->Eof() && !report->IsTerminated()) {
    int w = 0;
    report->DoPrintColumn(p.CrossColumn, w);
    int h = dy;
    for (TrbView* v : Objects) {
      if (!IsStretchable(v) || !(v->Flags & mfStretched)) continue;
      rbSetCurrentView(v);
      h = std::max(h, v->y + static_cast<TrbStretcheable*>(v)->CalcHeight());
      // DrawMode is reset after measuring, so the drawing pass starts fresh.
      if (TrbMemoView* m = AsMemo(v)) m->DrawMode = 0;
    }
    result = std::max(result, h);
    ++p.CrossColumn;
    src->Next();
  }
  return CalculatedHeight = result;
}

// ---- aggregates ----

void TrbBand::DoAggregate() {
  auto& st = rbFormation();
  TCurrentBand restore(st.CurBand);
  st.CurBand = this;
  // With cross-tab objects the per-column totals are kept while the columns
  // are drawn; here only the totals without a column part count the record.
  Aggregates.Accumulate(Visible, -1, [](const AnsiString& e) { return rbGlobalParser().Calc(e); });
}

void TrbBand::ResetAggregates() {
  // A group header chain stores each band's current condition value. On failure the value is
  // cleared and the exception rethrown.
  if (BandType == btGroupHeader) {
    for (TrbBand* g = this; g; g = g->GroupNext) {
      try {
        g->GroupValue = g->GroupConditionValue();
      } catch (const Exception&) {
        g->GroupValue = Variant();
        throw;
      }
    }
    return;
  }
  // Resets the totals kept under this band's name in the source band.
  if (AggregateSource) AggregateSource->Aggregates.Reset(Name);
}
