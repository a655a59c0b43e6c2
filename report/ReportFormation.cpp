// Page formation (contracts in ReportFormation.h).
#include "report/ReportFormation.h"

#include <algorithm>

#include "platform/core/AnsiText.h"
#include "platform/core/Exceptions.h"
#include "platform/core/NumFormat.h"
#include "platform/core/ScopeGuards.h"
#include "platform/ui/Forms.h"
#include "report/ReportComponent.h"
#include "report/ReportControls.h"
#include "report/ReportDatasets.h"
#include "report/ReportFunctions.h"
#include "report/ReportPage.h"
#include "report/ReportViews.h"

// Assigns a freshly constructed state, so every field goes back to its default.
void TrbFormationState::Clear() { *this = TrbFormationState(); }

// BodyTop while the headers of a new page or column print: a header taller
// than the page must not start yet another page.
constexpr int kHeadersNeverBreak = 1 << 30;

// One formation state shared by all page formers, created on first call as a function-local
// static.
TrbFormationState& rbFormation() {
  static TrbFormationState state;
  return state;
}

// Maps the current band's type to its data level and returns that level's dataset: headers,
// footers and groups of the master level use master data, detail types detail data, and so on; a
// data band with a source of its own uses itself. No current band, no page, another type or a
// source that is not a TrbDBDataSet gives null.
TDataSet* rbGetDefaultDataSet() {
  TrbBand* band = rbFormation().CurBand;
  if (!band || !band->Page) return nullptr;
  int type = band->BandType, data;
  if (type <= btMasterFooter || type == btGroupHeader || type == btGroupFooter) data = btMasterData;
  else if (type == btDetailData || type == btDetailFooter || type == btDetailHeader) data = btDetailData;
  else if (type >= btSubDetailHeader && type <= btSubDetailFooter) data = btSubDetailData;
  else if (type == btCrossData || type == btCrossFooter) data = btCrossData;
  else return nullptr;
  TrbBand* owner = band->Page->Bands[static_cast<size_t>(data)];
  if (band->IsDataBand() && band->DataSource) owner = band;
  auto* db = owner ? dynamic_cast<TrbDBDataSet*>(owner->DataSource) : nullptr;
  return db ? db->DataSet() : nullptr;
}

namespace {


bool IsMemo(TrbView* v) { return v->Typ == gtMemo; }

// The aggregate function names that registration looks for.
TStringList& AggregateNames() {
  // Built once on first use and never freed; the list holds the five names in upper case.
  static TStringList* names = [] {
    auto* l = new TStringList;
    for (const char* n : {"SUM", "MIN", "MAX", "AVG", "COUNT"}) l->Add(n);
    return l;
  }();
  return *names;
}

// Every bracketed expression of a text line.
void BracketedExpressions(const AnsiString& line, std::vector<AnsiString>& out) {
  // pos is 1-based, as GetBracketedVariable counts positions; the byte read is at pos - 1.
  int pos = 1;
  while (pos <= line.Length()) {
    unsigned char c = static_cast<unsigned char>(line[static_cast<size_t>(pos - 1)]);
    if (c == '[') {
      int start = pos, stop = pos;
      try {
        // Scanning resumes one past stop; a malformed bracket ends the scan but keeps the
        // expressions already found.
        out.push_back(GetBracketedVariable(line, start, stop));
      } catch (const Exception&) {
        return;
      }
      pos = stop + 1;
    } else {
      // A double-byte lead byte skips its trail byte too, so a trail byte that equals '[' is not
      // taken as a bracket.
      pos += IsDBCSLeadByte(c) ? 2 : 1;
    }
  }
}

}  // namespace

TrbPageFormer::TrbPageFormer(TrbReport* report, TrbPage* page, int pageNumber)
    : Report(report), Page(page), PageNumber(pageNumber) {}

// Destruction releases bands, queue and dialog form through DoneReport.
TrbPageFormer::~TrbPageFormer() { DoneReport(); }

// ---- edges ----

int TrbPageFormer::LeftEdge() const {
  // A sub-report former measures from x 0 instead of the page's left margin.
  if (IsSubReport) return 0;
  return Page->LeftEdge();
}

int TrbPageFormer::TopEdge() const { return Page->TopEdge(); }

int TrbPageFormer::RightEdge() const { return Page->RightEdge(); }

int TrbPageFormer::BottomEdge() const {
  int bottom = Page->BottomEdge();
  TrbBand* footer = Bands[btPageFooter];
  // While preparing, the page footer's height is held back from the bottom, so body bands stop
  // above the place it will print.
  if (rbFormation().Preparing && footer && footer->View) bottom -= footer->dy;  // its room is kept
  return bottom;
}

int TrbPageFormer::NextStart() const {
  // Sub-reports and pages without a page header restart at BodyTop itself.
  if (IsSubReport || !Bands[btPageHeader]) return BodyTop;
  auto height = [](TrbBand* b) { return b && b->View && b->Visible ? b->dy : 0; };
  // Where the body restarts after a break: column 0 of 3 with ColumnTop 100 and a visible 20-high
  // column header gives 120; from the last column it is the top edge plus the page header and
  // column header; hidden or absent bands count 0.
  int next = CurColumn < Columns - 1 ? ColumnTop + height(Bands[btColumnHeader])
                                     : TopEdge() + height(Bands[btPageHeader]) + height(Bands[btColumnHeader]);
  return BodyTop == kHeadersNeverBreak ? BodyTop : next;
}

int TrbPageFormer::ColumnFooterHeight() const {
  TrbBand* f = Bands[btColumnFooter];
  // While the last footers print the column footer is already being placed, so it reserves no
  // room; absent or hidden it reserves none either.
  if (LastFooters || !f || !f->View || !f->Visible) return 0;
  return f->dy;
}

// ---- preparing the bands ----

void TrbPageFormer::InitReport() {
  // Runs once until DoneReport clears Initialised.
  if (Initialised) return;
  // Pages of type 1 take the dialog path and get no bands.
  if (Page->Type == 1) {
    InitDialog();
    Initialised = true;
    return;
  }
  // One band per type is created and Bands[t] points at it; owned_ owns them, and BuildBandChains
  // appends further bands of a type there.
  owned_.clear();
  for (int t = 0; t < btTypeCount; ++t) {
    owned_.push_back(std::make_unique<TrbBand>(t, this));
    Bands[static_cast<size_t>(t)] = owned_.back().get();
  }
  PrepareBands();
  CrossColumn = 1;
  RecordCounter = 1;
  Initialised = true;
}

// A dialog page: its visual controls go onto a form of the page's look;
// with at least one of them on a visible page, the page script runs once
// as the form opens (MODALRESULT there decides without showing it), then
// the form is shown modally.  A result of 2 (cancel) cancels the report.
// Without visual controls only the script runs.
void TrbPageFormer::InitDialog() {
  auto& st = rbFormation();
  st.CurPage = this;
  std::vector<TrbControl*> visual;
  for (const auto& o : Page->Objects) {
    auto* c = dynamic_cast<TrbControl*>(o.get());
    if (!c) continue;
    c->OwnerPage = Page;
    // Non-visual controls and controls without a window stay off the form.
    if (!dynamic_cast<TrbNonVisualControl*>(c) && c->Control()) visual.push_back(c);
  }
  if (visual.empty() || !Page->Visible) {
    RunPageScript();
    return;
  }
  // The form lives until DoneReport, which unparents the controls before freeing it.
  DialogForm = std::make_unique<TForm>(nullptr);
  TForm* form = DialogForm.get();
  for (TrbControl* c : visual) {
    c->Control()->SetParent(form);
    c->Control()->SetBounds(c->x, c->y, c->dx, c->dy);
    c->Control()->SetVisible(c->Visible);
  }
  // The progress window is hidden while the dialog is up; the scope guard shows it again on every
  // exit, exceptions included.
  TrbProgressWindow* progress = Report->ProgressWindow();
  const bool progressShown = progress && progress->Visible();
  if (progressShown) progress->SetVisible(false);
  TScopeExit showProgress([&] {
    if (progressShown) progress->SetVisible(true);
  });
  // Border style 2 maps to a sizeable form, any other to a dialog; position 4 centres it on
  // screen.
  form->SetBorderStyle(Page->BorderStyle == 2 ? bsSizeable : bsDialog);
  form->SetCaption(Page->Caption);
  form->SetColor(Page->Color);
  form->SetBounds(Page->Left, Page->Top, Page->Width, Page->Height);
  form->SetPosition(Page->Position == 4 ? poScreenCenter : poDesigned);
  // Cleared so that a result set by the page script can be told apart from none.
  form->SetModalResult(mrNone);
  RunPageScript();
  // A result already set by the script skips ShowModal altogether.
  TModalResult result = form->ModalResult();
  if (result == mrNone) result = form->ShowModal();
  // Only a cancel result marks the report cancelled; any other result lets forming go on.
  if (result == mrCancel) st.DialogCancelled = true;
}

void TrbPageFormer::RunPageScript() {
  // An empty script skips compiling; the compile errors are collected but not read here.
  if (Page->Script.Count() == 0) return;
  TStringList compiled, errors;
  rbGlobalInterpreter().PrepareScript(&Page->Script, &compiled, &errors);
  rbGlobalInterpreter().DoScript(&compiled, Page->Name);
}

// The page's objects become bands: each band view fills a band of its type
// (several of one type are chained by their Top), every other object goes to
// the band it lies in, and the bands are paired and linked.
void TrbPageFormer::PrepareBands() {
  // The order matters: cross bands must claim objects by horizontal span before the chains sweep
  // the rest by vertical position, and pairing and group joining walk the chains already sorted by
  // Top.
  PrepareViews();
  TViewSort views = SortViews();
  BuildCrossBands(views);
  BuildBandChains(views);
  // What lies on no band goes to the type-22 band, at absolute positions.
  TrbBand* none = Bands[btNone];
  // The btNone band sits at y 0, so its objects keep their page positions.
  none->y = 0;
  for (TrbView* v : views.unattached) none->Objects.push_back(v);
  for (TrbView* v : views.subReports) none->Objects.push_back(v);
  PairHeadersAndFooters();
  BindCrossDataSources();
  LinkChildBands();
  JoinGroupsToData();
  // Columns across the page.
  Columns = std::max(1, Page->Columns);
  // The width left after the gaps is split evenly: edges 0 to 600, 3 columns and a gap of 15 give
  // (600 - 30) / 3 = 190; integer division drops any remainder.
  ColumnWidth = (RightEdge() - LeftEdge() - (Columns - 1) * Page->ColumnGap) / Columns;
}

// Scripts, hooks, sub-report targets.
void TrbPageFormer::PrepareViews() {
  auto& st = rbFormation();
  for (const auto& o : Page->Objects) {
    TrbView* v = o.get();
    // Views flagged for a hook are collected in the shared state's HookList.
    if (v->Flags & vfWantsHook) st.HookList.push_back(v);
    if (v->Script.Count()) {
      TStringList errors;
      // The script is compiled in place, input and output being the same list; errors are ignored.
      rbGlobalInterpreter().PrepareScript(&v->Script, &v->Script, &errors);
    }
    if (v->Typ == gtSubReport) {
      // The target page's former gets Skip, which FillBand reads to drop NewPageAfter and
      // PageBreak from its bands.
      if (TrbPageFormer* target = Report->FormerOfIndex(static_cast<TrbSubReportView*>(v)->SubPage))
        target->Skip = true;
    }
  }
}

// Splits the page's objects by Typ into band views, sub-reports and the rest, each keeping page
// order.
TrbPageFormer::TViewSort TrbPageFormer::SortViews() const {
  TViewSort views;
  for (const auto& o : Page->Objects) {
    if (o->Typ == gtBand) views.bands.push_back(static_cast<TrbBandView*>(o.get()));
    else if (o->Typ == gtSubReport) views.subReports.push_back(o.get());
    else views.unattached.push_back(o.get());
  }
  return views;
}

void TrbPageFormer::FillBand(TrbBand* b, TrbBandView* v) {
  b->View = v;
  // The band becomes a runtime copy of its view's text, script, geometry and flags.
  b->Memo.Assign(&v->Memo);
  b->Script.Assign(&v->Script);
  b->x = v->x;
  b->y = v->y;
  b->dx = v->dx;
  b->dy = v->dy;
  b->Flags = v->Flags;
  b->Visible = v->Visible;
  b->Name = v->Name;
  b->Stretched = v->Flags & bfStretched;
  b->PrintIfSubsetEmpty = v->Flags & bfPrintIfSubsetEmpty;
  // Page and column headers and footers, the overlay and the objects on no
  // band are shown by the page change itself: a new page after one of them
  // would show it again, and so on for ever (a damaged or hand-made
  // template can carry the flag on them).
  const bool placedByPage = b->BandType == btPageHeader || b->BandType == btPageFooter ||
                            b->BandType == btColumnHeader || b->BandType == btColumnFooter ||
                            b->BandType == btOverlay || b->BandType == btNone;
  b->NewPageAfter = (v->Flags & bfNewPageAfter) && !Skip && !placedByPage;
  // PageBreak is dropped only for skipped pages, not for the bands placed by the page change.
  b->PageBreak = (v->Flags & bfPageBreak) && !Skip;
  b->PrintChildIfInvisible = v->Flags & bfPrintChildIfInvisible;
  // Cleared again for every band in DoneReport.
  v->RunDataset = nullptr;
}

// Cross bands own the objects inside their horizontal span.
void TrbPageFormer::BuildCrossBands(TViewSort& views) {
  // Every cross view refills the one band of its type, so with two views of one cross type the
  // later in page order wins.
  for (TrbBandView* v : views.bands) {
    int t = v->BandType();
    if (t < btCrossHeader || t > btCrossFooter) continue;
    TrbBand* b = Bands[static_cast<size_t>(t)];
    FillBand(b, v);
    b->SetDataSetName(v->DataSource());
  }
  for (auto it = views.unattached.begin(); it != views.unattached.end();) {
    TrbBand* owner = nullptr;
    for (int t = btCrossHeader; t <= btCrossFooter && !owner; ++t) {
      TrbBand* b = Bands[static_cast<size_t>(t)];
      // An object must lie wholly inside the band's horizontal span; the first cross type in order
      // that holds it wins, and its x becomes relative to the band.
      if (b->View && (*it)->x >= b->x && (*it)->x + (*it)->dx <= b->x + b->dx) owner = b;
    }
    if (owner) {
      (*it)->x -= owner->x;
      owner->Objects.push_back(*it);
      // Kept in crossed as well, so the vertical sweep can also place it on a row band;
      // BindCrossDataSources then marks that row band.
      views.crossed.push_back(*it);
      it = views.unattached.erase(it);
    } else {
      ++it;
    }
  }
}

// The other band types in type order; objects attached in three sweeps.
void TrbPageFormer::BuildBandChains(TViewSort& views) {
  for (int t = 0; t < btNone; ++t) {
    if (t >= btCrossHeader && t <= btCrossFooter) continue;
    TrbBand* last = nullptr;
    for (TrbBandView* v : views.bands) {
      if (v->BandType() != t) continue;
      TrbBand* b;
      // The first view of a type fills the preallocated band; each later one gets a new band
      // chained after the previous one in page order.
      if (!last) {
        b = Bands[static_cast<size_t>(t)];
      } else {
        owned_.push_back(std::make_unique<TrbBand>(t, this));
        b = owned_.back().get();
        last->Next = b;
        b->Prev = last;
      }
      FillBand(b, v);
      b->SetDataSetName(v->DataSource());
      auto sweep = [&](std::vector<TrbView*>& list) {
        for (auto it = list.begin(); it != list.end();) {
          // An object belongs to the band whose vertical span holds its top, both ends included;
          // erasing it from the list means an object exactly on the border of two bands goes to
          // the band seen first, and its y becomes band-relative.
          if (b->y <= (*it)->y && (*it)->y <= b->y + b->dy) {
            (*it)->y -= b->y;
            b->Objects.push_back(*it);
            it = list.erase(it);
          } else {
            ++it;
          }
        }
      };
      sweep(views.unattached);
      sweep(views.crossed);
      sweep(views.subReports);
      last = b;
    }
    // Sort the chain by Top (stable selection sort) and relink.
    std::vector<TrbBand*> chain;
    for (TrbBand* b = Bands[static_cast<size_t>(t)]; b && b->View; b = b->Next) chain.push_back(b);
    if (chain.size() > 1) {
      // Stable sort by Top, so bands with equal Top keep page order; the new head goes back into
      // Bands[t].
      std::stable_sort(chain.begin(), chain.end(), [](TrbBand* a, TrbBand* b) { return a->y < b->y; });
      Bands[static_cast<size_t>(t)] = chain.front();
      for (size_t i = 0; i < chain.size(); ++i) {
        chain[i]->Prev = i ? chain[i - 1] : nullptr;
        chain[i]->Next = i + 1 < chain.size() ? chain[i + 1] : nullptr;
      }
    }
    // Only the chain's head learns its last band.
    if (!chain.empty()) chain.front()->LastBand = chain.back();
  }
}

// Headers and footers of the data levels; group headers pair with group
// footers in reverse.
void TrbPageFormer::PairHeadersAndFooters() {
  for (int level = 0; level < 3; ++level) {
    // Header, data and footer types of each level are taken as three consecutive type numbers,
    // three apart per level.
    int h = btMasterHeader + 3 * level, d = h + 1, f = h + 2;
    for (TrbBand* header = Bands[static_cast<size_t>(h)]; header && header->View; header = header->Next) {
      for (TrbBand* data = Bands[static_cast<size_t>(d)]; data && data->View; data = data->Next)
        if (header->y + header->dy < data->y) {
          if (!data->Header) data->Header = header;
          break;
        }
    }
    for (TrbBand* footer = Bands[static_cast<size_t>(f)]; footer && footer->View; footer = footer->Next) {
      TrbBand* above = nullptr;
      for (TrbBand* data = Bands[static_cast<size_t>(d)]; data && data->View; data = data->Next)
        if (data->y + data->dy <= footer->y) above = data;
      if (above && !above->Footer) above->Footer = footer;
    }
  }
  std::vector<TrbBand*> gh, gf;
  for (TrbBand* b = Bands[btGroupHeader]; b && b->View; b = b->Next) gh.push_back(b);
  for (TrbBand* b = Bands[btGroupFooter]; b && b->View; b = b->Next) gf.push_back(b);
  // Groups nest, so the first group header takes the last group footer: headers G1, G2, G3 and
  // footers F1, F2, F3 give G3-F1, G2-F2, G1-F3; unmatched extras get no footer.
  for (size_t i = 0; i < gh.size() && i < gf.size(); ++i) gh[gh.size() - 1 - i]->Footer = gf[i];
}

// Cross-tab sources named per band.
void TrbPageFormer::BindCrossDataSources() {
  TrbBand* crossData = Bands[btCrossData];
  // A source containing ';' is read as a list of "band=source" entries, one per row band.
  if (crossData->View && crossData->View->DataSource().find(';') != std::string::npos) {
    AnsiString list = crossData->View->DataSource();
    size_t pos = 0;
    while (pos < list.size()) {
      size_t end = list.find(';', pos);
      if (end == std::string::npos) end = list.size();
      AnsiString pair(list.substr(pos, end - pos));
      pos = end + 1;
      size_t eq = pair.find('=');
      // Entries without '=', empty ones between ";;" included, are skipped.
      if (eq == std::string::npos) continue;
      AnsiString bandName = AnsiString(pair.substr(0, eq)).Trim();
      AnsiString source = AnsiString(pair.substr(eq + 1)).Trim();
      for (const auto& b : owned_)
        if (b->View && b->BandType >= btMasterHeader && b->BandType <= btChild &&
            AnsiSameText(b->Name, bandName)) {
          bool owned = false;
          // owned tells whether the band must free the dataset it receives.
          b->CrossDataSource = rbFindDataSet(Report->Owner(), source, owned);
          b->OwnsCrossDataSource = owned;
        }
    }
    // Once the list is read, the cross data band keeps no source of its own.
    crossData->DataSource = nullptr;
  }
  // A non-cross band holding an object that also sits in a cross band is marked HasCrossObjects.
  for (const auto& b : owned_)
    for (TrbView* v : b->Objects)
      if (b->BandType < btCrossHeader || b->BandType > btCrossFooter)
        for (int t = btCrossHeader; t <= btCrossFooter; ++t)
          if (std::find(Bands[static_cast<size_t>(t)]->Objects.begin(),
                        Bands[static_cast<size_t>(t)]->Objects.end(), v) != Bands[static_cast<size_t>(t)]->Objects.end())
            b->HasCrossObjects = true;
}

// A band names its child band.
void TrbPageFormer::LinkChildBands() {
  // Names compare case-insensitively; with several matches the last one in owned_ wins.
  for (const auto& b : owned_)
    if (b->View && !b->View->ChildBand.empty())
      for (const auto& c : owned_)
        if (c->View && AnsiSameText(c->Name, b->View->ChildBand)) b->Child = c.get();
}

// Groups join their data band.
void TrbPageFormer::JoinGroupsToData() {
  if (Bands[btMasterData]->View) {
    for (TrbBand* g = Bands[btGroupHeader]; g && g->View; g = g->Next) {
      TrbBand* data = Bands[btMasterData];
      // A group naming a master band joins that band, otherwise the master data band; groups are
      // appended in chain order to that band's FirstGroup to LastGroup list.
      if (!g->View->Master.empty())
        for (const auto& b : owned_)
          if (b->View && AnsiSameText(b->Name, g->View->Master)) data = b.get();
      if (!data->FirstGroup) {
        data->FirstGroup = g;
      } else {
        data->LastGroup->GroupNext = g;
        g->GroupPrev = data->LastGroup;
      }
      data->LastGroup = g;
    }
  }
}

// Binds objects to dataset fields and registers the aggregates of the bands
// that total each data band.
void TrbPageFormer::PrepareObjects() {
  auto& st = rbFormation();
  // Only pages of type 0 bind fields and register aggregates.
  if (Page->Type != 0) return;
  // 1. Field binding (blob content loads at print time).
  for (const auto& b : owned_) {
    TDataSet* defaultSet = nullptr;
    if (auto* db = dynamic_cast<TrbDBDataSet*>(b->DataSource)) {
      try {
        // A failing dataset leaves defaultSet null; binding then depends on a dataset named in the
        // expression itself.
        defaultSet = db->GetDataSet();
      } catch (const Exception&) {
      }
    }
    for (TrbView* v : b->Objects) {
      if (v->Memo.Count() == 0) continue;
      if (IsMemo(v) && (v->Flags & mfTextOnly)) continue;
      AnsiString text = v->Memo[0];
      // Only the first memo line counts, and it must start with '[' and be longer than two
      // characters: "[Orders.Amount]" yields "Orders.Amount".
      if (text.size() <= 2 || text[0] != '[') continue;
      size_t close = text.rfind(']');
      // rfind takes the last ']', so "[a] and [b]" yields "a] and [b".
      if (close == std::string::npos || close < 1) continue;
      AnsiString expr = text.substr(1, close - 1);
      TrbDataDictionary& dict = Report->Dictionary();
      // A dictionary variable is replaced by its value as text, which is then parsed as the field
      // reference.
      if (dict.Variables.IndexOf(expr) >= 0) expr = VarToStr(dict.Variables.Variable(expr));
      TDataSet* ds = nullptr;
      AnsiString field;
      try {
        rbParseFieldReference(Report->Owner(), expr, ds, field, defaultSet);
      } catch (const Exception&) {
        continue;
      }
      if (ds && !field.empty()) Report->BindField(v, ds, field);
    }
  }
  // 2. Aggregates: each data band learns the totals its footers show.
  bool errorsOff = st.ErrorsOff;
  st.ErrorsOff = true;
  TScopeExit restore([&st, errorsOff] {
    st.ErrorsOff = errorsOff;
    st.RegisteringFor = nullptr;
    st.CurBand = nullptr;
  });
  // Registers the aggregates one footer shows for one data band: aggregate calls are gathered from
  // the footer script, every bracketed memo expression of its objects and their scripts, and each
  // is evaluated once with RegisteringFor set to the data band; a failing call is ignored.
  auto registerBand = [&](TrbBand* footer, TrbBand* data) {
    st.CurBand = footer;
    st.RegisteringFor = data;
    TStringList calls;
    TrbFunctionSplitter splitter(&AggregateNames(), &calls, &Report->Dictionary().Variables);
    rbGlobalInterpreter().SplitExpressions(&footer->Script, &AggregateNames(), &calls,
                                           &Report->Dictionary().Variables);
    for (TrbView* v : footer->Objects) {
      for (int i = 0; i < v->Memo.Count(); ++i) {
        std::vector<AnsiString> exprs;
        BracketedExpressions(v->Memo[i], exprs);
        for (const AnsiString& e : exprs) splitter.Split(e);
      }
      rbGlobalInterpreter().SplitExpressions(&v->Script, &AggregateNames(), &calls,
                                             &Report->Dictionary().Variables);
    }
    for (int i = 0; i < calls.Count(); ++i) {
      // No current view is set while a registration call runs.
      rbSetCurrentView(nullptr);
      try {
        rbGlobalParser().Calc(calls[i]);
      } catch (const Exception&) {
      }
    }
  };
  // Footer types that can total each level; deeper levels also register with the footers of the
  // outer levels.
  static const std::vector<int> kMaster = {btPageFooter, btColumnFooter, btMasterFooter, btGroupFooter, btReportSummary};
  static const std::vector<int> kDetail = {btPageFooter, btColumnFooter, btMasterFooter, btDetailFooter, btGroupFooter, btReportSummary};
  static const std::vector<int> kSub = {btPageFooter, btColumnFooter, btMasterFooter, btDetailFooter, btSubDetailFooter, btGroupFooter, btReportSummary};
  const std::vector<int>* footers[] = {&kMaster, &kDetail, &kSub};
  for (int level = 0; level < 3; ++level) {
    TrbBand* first = Bands[static_cast<size_t>(btMasterData + 3 * level)];
    // The chain's first data band always registers; later bands of the chain only when they have a
    // source.
    for (TrbBand* d = first; d && d->View && (d == first || d->DataSource); d = d->Next)
      for (int t : *footers[level])
        for (TrbBand* f = Bands[static_cast<size_t>(t)]; f && f->View; f = f->Next) registerBand(f, d);
  }
  // The cross footer totals the cross data band.
  if (Bands[btCrossData]->View && Bands[btCrossFooter]->View) registerBand(Bands[btCrossFooter], Bands[btCrossData]);
  // Footers that total a data band read it through their aggregate source;
  // cross-tab rows total through the row data band they belong to.
}

// ---- forming ----

void TrbPageFormer::AddPreparedPage() {
  // The page is appended at the end and its index announced through DoBeginPage.
  TrbEMFPages& pages = Report->TargetPages();
  pages.Insert(pages.Count(), Page);
  Report->DoBeginPage(pages.Count() - 1);
}

void TrbPageFormer::FormPage() {
  auto& st = rbFormation();
  TrbEMFPages& pages = Report->TargetPages();
  if (!Report->PrintIfEmpty()) {
    // A source that fails to move is no empty source: its error goes to
    // the caller of PrepareReport instead of "no page" reported as done.
    bool empty = true;
    // Without a master source the page counts as empty and, unless PrintIfEmpty is set, is not
    // formed.
    if (TrbDataset* ds = Bands[btMasterData]->DataSource) {
      ds->First();
      empty = ds->Eof();
    }
    if (empty) return;
  }
  LastFooters = false;
  // A manual-build handler replaces the data loop and the closing column footer and summary.
  bool manual = static_cast<bool>(Report->OnManualBuild);
  if (Mode == pmNormal) {
    RunPageScript();
    // A continued page whose saved position equals its saved bottom is full, so forming starts a
    // new page instead.
    if (st.Append && st.SavedCurY == st.SavedCurBottomY) {
      st.Append = false;
      st.PageNo = pages.Count();
    }
    // If the previous part already printed its page footer, its bottom limit is kept.
    bool afterFooter = st.Append && st.LastFooterPrinted;
    CurBottomY = afterFooter ? st.SavedCurBottomY : BottomEdge();
    CurColumn = 0;
    ColumnLeft = LeftEdge();
    if (st.Append) {
      CurY = st.SavedCurY;
    } else {
      AddPreparedPage();
      CurY = TopEdge();
      ShowBand(Bands[btOverlay]);
      ShowBand(Bands[btNone]);
    }
    ColumnTop = CurY;
    BodyTop = st.Append ? -1 : CurY;  // on a continued page the bands already there count
    if (!manual) {
      // The title may break to a new page, and NewPage then has printed both headers; only when
      // the page count is unchanged are they printed here, the page header only with its
      // first-page flag.
      int before = pages.Count();
      ShowBand(Bands[btReportTitle]);
      if (pages.Count() == before) {
        BodyTop = kHeadersNeverBreak;
        if (Bands[btPageHeader]->Flags & bfOnFirstPage) ShowBand(Bands[btPageHeader]);
        ColumnTop = CurY;
        ShowBand(Bands[btColumnHeader]);
      }
    }
    BodyTop = st.Append ? -1 : CurY;
  }
  if (!manual) {
    // deepestLevel_ is the highest level whose data band has a view: master and sub-detail without
    // detail give 3.
    deepestLevel_ = 0;
    for (int level = 1; level <= 3; ++level)
      if (Bands[static_cast<size_t>(btMasterData + 3 * (level - 1))]->View) deepestLevel_ = level;
    pending_.clear();
    if (deepestLevel_ > 0) DoLoop(1);
  }
  if (Mode == pmNormal) {
    if (manual) {
      Report->OnManualBuild(Page);
    } else {
      // LastFooters makes ColumnFooterHeight 0 and stops NewPage from printing the column footer
      // and NewColumn from repeating headers while these two print.
      LastFooters = true;
      ShowBand(Bands[btColumnFooter]);
      ShowBand(Bands[btReportSummary]);
      LastFooters = false;
    }
    // A part that ended beyond the first column leaves the next part the bottom edge as its start.
    st.SavedCurY = CurColumn != 0 ? BottomEdge() : CurY;
    st.SavedCurBottomY = CurBottomY;
    CurColumn = 0;
    ColumnLeft = LeftEdge();
    st.LastFooterPrinted = false;
    TrbBand* footer = Bands[btPageFooter];
    // The footer's first-page flag is OR-ed in so EndPage prints it on page 0 as well; the guard
    // restores the original flags afterwards.
    if (!manual && ((st.PageNo == 0 && (footer->Flags & bfOnFirstPage)) || (footer->Flags & bfOnLastPage))) {
      std::uint16_t flags = footer->Flags;
      footer->Flags |= bfOnFirstPage;
      TScopeExit keep([footer, flags] { footer->Flags = flags; });
      EndPage();
      st.LastFooterPrinted = true;
    } else {
      // Otherwise the remaining pages only get DoEndPage, with no page footer.
      for (; st.PageNo < pages.Count(); ++st.PageNo) Report->DoEndPage(st.PageNo);
    }
    st.PageNo = pages.Count();
  }
  // PlayFrom starts the next replay from the first queue entry.
  PlayIndex = 0;
}

// Walks each data band of the level record by record; bands wait in pending_ and print only when a
// record of the deepest level prints, so a header or master band whose sub-level is empty does not
// print unless PrintIfSubsetEmpty is set.
void TrbPageFormer::DoLoop(int level) {
  auto& st = rbFormation();
  int dataType = btMasterData + 3 * (level - 1);
  for (TrbBand* b = Bands[static_cast<size_t>(dataType)]; b && b->View; b = b->Next) {
    if (!b->DataSource) continue;
    TrbDataset* ds = b->DataSource;
    ds->First();
    // In build-list mode the move to the first record is queued as action 1, and each move to the
    // next as action 2, for PlayFrom to replay.
    if (Mode == pmBuildList) {
      Queue.push_back({b, 1});
    } else {
      b->LineNo = 1;
      b->LineThrough = 1;
      b->ForgetLastTexts();
    }
    for (TrbBand* g = b->FirstGroup; g; g = g->GroupNext) {
      g->LineNo = 0;
      g->LineThrough = 0;
      g->GroupValue = Variant();
    }
    // An empty source resets its groups and prints nothing.
    if (ds->Eof()) continue;
    for (TrbBand* g = b->FirstGroup; g; g = g->GroupNext) {
      ++g->LineNo;
      ++g->LineThrough;
      pending_.push_back(g);
    }
    if (b->Header) pending_.push_back(b->Header);
    if (b->Footer) b->Footer->ResetAggregates();
    while (!ds->Eof() && !Report->IsTerminated()) {
      pending_.push_back(b);
      bool counted = true;
      if (level < deepestLevel_) {
        DoLoop(level + 1);
        // PrintPending empties pending_, so entries left after the sub-level ran mean it printed
        // nothing; the last occurrence of this band is then removed and the record is not counted.
        if (!pending_.empty()) {
          if (!b->PrintIfSubsetEmpty) {
            auto it = std::find(pending_.rbegin(), pending_.rend(), b);
            if (it != pending_.rend()) pending_.erase(std::next(it).base());
            counted = false;
          } else {
            PrintPending();
          }
        }
      } else {
        PrintPending();
      }
      ds->Next();
      if (b->FirstGroup) {
        bool atEnd = ds->Eof();
        TrbBand* changed = nullptr;
        for (TrbBand* g = b->FirstGroup; g && !changed; g = g->GroupNext)
          if (atEnd || g->GroupValue.IsEmpty() || !(g->GroupConditionValue() == g->GroupValue)) changed = g;
        if (changed) {
          // Steps back so the closing footers print with the last record of the group, then moves
          // forward again.
          if (!atEnd) ds->Prior();
          // Footers of the groups inside the changed one are queued innermost first, followed by
          // the changed group's footer.
          for (TrbBand* g = b->LastGroup; g && g != changed; g = g->GroupPrev) {
            if (g->Footer) {
              pending_.push_back(g->Footer);
              g->Footer->LineNo = 0;
            }
            g->LineNo = 0;
          }
          if (changed->Footer) pending_.push_back(changed->Footer);
          PrintPending();
          if (!atEnd) {
            ds->Next();
            if (changed->NewPageAfter && changed->Visible) NewPage();
            // The changed group and every group inside it get their headers queued again.
            for (TrbBand* g = changed; g; g = g->GroupNext) {
              ++g->LineNo;
              ++g->LineThrough;
              pending_.push_back(g);
            }
            b->LineNo = 0;
            b->ForgetLastTexts();
          }
        }
      }
      if (Mode == pmBuildList) {
        Queue.push_back({b, 2});
      } else if (counted) {
        ++RecordCounter;
        ++b->LineThrough;
        ++b->LineNo;
        if (b->NewPageAfter && b->Visible && !ds->Eof()) NewPage();
      }
    }
    // Bands left pending lose the last one and the footer is not shown; with nothing pending the
    // data band's footer is shown.
    if (!pending_.empty()) pending_.pop_back();
    else if (b->Footer) ShowBand(b->Footer);
    (void)st;
  }
}

void TrbPageFormer::PrintPending() {
  std::vector<TrbBand*> list;
  // Swapped out first, so bands printing a page break start with an empty pending list.
  list.swap(pending_);
  for (TrbBand* b : list)
    if (b->Exists()) ShowBand(b);
}

void TrbPageFormer::ShowBand(TrbBand* band) {
  if (!band || !band->Exists()) return;
  // In build-list mode showing a band only queues it as action 0.
  if (Mode == pmBuildList) {
    Queue.push_back({band, 0});
    return;
  }
  band->Print();
}

// Shows the first band whose name matches case-insensitively.
void TrbPageFormer::ShowBandByName(const AnsiString& name) {
  for (const auto& b : owned_)
    if (b->View && AnsiSameText(b->Name, name)) return ShowBand(b.get());
}

// Order of a page change: progress, column footer (not during the last footers), page end with its
// footer, a new page with overlay and free objects, then page and column headers under
// kHeadersNeverBreak, and BodyTop set below them.
void TrbPageFormer::NewPage() {
  auto& st = rbFormation();
  Report->DoProgress(st.PageNo + 1);
  if (!LastFooters) ShowBand(Bands[btColumnFooter]);
  EndPage();
  CurBottomY = BottomEdge();
  AddPreparedPage();
  st.Append = false;
  ShowBand(Bands[btOverlay]);
  ShowBand(Bands[btNone]);
  CurY = TopEdge();
  BodyTop = kHeadersNeverBreak;
  ShowBand(Bands[btPageHeader]);
  ColumnTop = CurY;
  ShowBand(Bands[btColumnHeader]);
  BodyTop = CurY;
}

void TrbPageFormer::EndPage() {
  auto& st = rbFormation();
  TrbEMFPages& pages = Report->TargetPages();
  CurColumn = 0;
  ColumnLeft = LeftEdge();
  TrbBand* footer = Bands[btPageFooter];
  bool afterFooter = st.Append && st.LastFooterPrinted;
  // Each page from PageNo up to the count gets DoEndPage and the page footer, except page 0 when
  // the footer lacks its first-page flag; after a footer already printed on a continued page every
  // page is skipped.
  for (; st.PageNo < pages.Count(); ++st.PageNo) {
    if (afterFooter) continue;
    Report->DoEndPage(st.PageNo);
    if (st.PageNo != 0 || (footer->Flags & bfOnFirstPage)) ShowBand(footer);
  }
  st.PageNo = pages.Count();
}

void TrbPageFormer::NewColumn(TrbBand* band) {
  // Moves to the next column, or to a new page from the last column, then reprints the
  // repeat-flagged headers: a data band's groups and header, or the outer groups of a group
  // header.
  if (CurColumn < Columns - 1) {
    ShowBand(Bands[btColumnFooter]);
    ++CurColumn;
    ColumnLeft += ColumnWidth + Page->ColumnGap;
    CurY = ColumnTop;
    BodyTop = kHeadersNeverBreak;
    ShowBand(Bands[btColumnHeader]);
    BodyTop = CurY;
  } else {
    NewPage();
  }
  if (LastFooters || !band) return;
  auto repeat = [](TrbBand* b) {
    b->Repeating = true;
    // Repeating is cleared again even if printing throws.
    TScopeExit clear([b] { b->Repeating = false; });
    b->Print();
  };
  TrbBand* data = band->IsDataBand() ? band : nullptr;
  if (data) {
    for (TrbBand* g = data->FirstGroup; g; g = g->GroupNext)
      if ((g->Flags & bfRepeatHeader) && g->View && g->Visible) repeat(g);
  } else if (band->BandType == btGroupHeader) {
    for (TrbBand* g = band->GroupPrev; g; g = g->GroupPrev)
      if ((g->Flags & bfRepeatHeader) && g->View && g->Visible) repeat(g);
  }
  if (data && data->Header && (data->Header->Flags & bfRepeatHeader) && data->Header->Exists())
    repeat(data->Header);
}

// Replays the queue from PlayIndex and returns true when a band did not fit, leaving PlayIndex on
// that entry so the next call retries it; returns false when done or terminated.
bool TrbPageFormer::PlayFrom() {
  while (PlayIndex < Queue.size()) {
    if (Report->IsTerminated()) return false;
    const TQueueEntry e = Queue[PlayIndex];
    if (e.action == 0) {
      // A pending sub-band replays its sub-reports before the queued band.
      if (PendingSubBand) {
        if (PendingSubBand->ReplaySubReports(true)) return true;  // still more than a page
        PendingSubBand = nullptr;
      } else if (e.band->Print()) {
        return true;  // did not fit: continue it on the next page
      }
    } else if (e.action == 1) {
      if (e.band->DataSource) e.band->DataSource->First();
      e.band->LineNo = 1;
      e.band->ForgetLastTexts();
    } else {
      if (e.band->DataSource) e.band->DataSource->Next();
      ++RecordCounter;
      ++e.band->LineThrough;
      ++e.band->LineNo;
    }
    ++PlayIndex;
  }
  return false;
}

void TrbPageFormer::DoneReport() {
  // The controls belong to their objects, not to the form that showed them.
  if (DialogForm) {
    for (const auto& o : Page->Objects)
      if (auto* c = dynamic_cast<TrbControl*>(o.get()); c && c->Control()) c->Control()->SetParent(nullptr);
    DialogForm.reset();
  }
  // Band datasets are freed and RunDataset cleared; clearing Initialised lets InitReport build
  // everything again.
  for (const auto& b : owned_) {
    b->FreeDataSets();
    if (b->View) b->View->RunDataset = nullptr;
  }
  owned_.clear();
  Bands.fill(nullptr);
  Queue.clear();
  pending_.clear();
  Initialised = false;
}
