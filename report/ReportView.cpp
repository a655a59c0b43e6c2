// TrbObject property lists, TrbView (record layout in ReportView.h), object
// creation and name lookups.
#include "report/ReportView.h"

#include <map>

#include "platform/core/AnsiText.h"
#include "platform/core/Exceptions.h"
#include "platform/core/NumFormat.h"
#include "platform/core/ScopeGuards.h"
#include "platform/core/Streams.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Graphics.h"
#include "report/ReportBand.h"
#include "report/ReportFunctions.h"
#include "report/ReportPage.h"
#include "report/ReportStream.h"
#include "report/ReportViews.h"

// ---- TrbObject ----

void TrbObject::AddProperty(const AnsiString& name, std::uint16_t type, std::function<void()> editor) {
  // Appends without checking for an existing entry; since FindProperty returns the first match, a
  // second property of the same name (in any letter case) is never found.
  TrbProperty p;
  p.Name = name;
  p.Type = type;
  p.Editor = std::move(editor);
  properties_.push_back(std::move(p));
}

// EnumNames[i] pairs with EnumValues[i] by position only; nothing here checks that the split name
// list and the value list have the same count.
void TrbObject::AddEnumProperty(const AnsiString& name, const AnsiString& names,
                                std::vector<Variant> values) {
  TrbProperty p;
  p.Name = name;
  p.Type = rbpEnum;
  TStringList list;
  rbSplitList(names, &list);
  for (int i = 0; i < list.Count(); ++i) p.EnumNames.push_back(list[i]);
  p.EnumValues = std::move(values);
  properties_.push_back(std::move(p));
}

// A linear, case-insensitive search that returns the first match. The pointer points into
// properties_, so a later AddProperty that grows the vector can leave it dangling.
TrbProperty* TrbObject::FindProperty(const AnsiString& name) {
  for (TrbProperty& p : properties_)
    if (AnsiSameText(p.Name, name)) return &p;
  return nullptr;
}

// Properties are defined lazily, on the first lookup that finds the list empty; a null object is
// ignored.
void rbEnsureProperties(TrbObject* object) {
  if (object && object->Properties().empty()) object->DefineProperties();
}

// ---- engine-wide lookups ----

namespace {
// The source of view IDs: rbCreateObject post-increments it, so the first object gets 0 and
// rbObjectIdCounter reports the next ID to be handed out.
int gObjectIdCounter = 0;
TrbPages* gCurrentPages = nullptr;
TrbPage* gCurrentPage = nullptr;
TrbView* gCurrentView = nullptr;

// Uses the built-in text whenever the loaded resource string is empty.
AnsiString TextOr(int id, const char* fallback) {
  AnsiString s = rbLoadStr(id);
  return s.empty() ? AnsiString(fallback) : s;
}

// A function-local static, so the map is built on first use even when add-ins register during
// static initialisation; std::map compares keys exactly, with letter case counting.
std::map<AnsiString, TrbAddInFactory>& AddIns() {
  static std::map<AnsiString, TrbAddInFactory> addIns;
  return addIns;
}
}  // namespace

int rbObjectIdCounter() { return gObjectIdCounter; }
TrbView* rbCurrentView() { return gCurrentView; }
void rbSetCurrentView(TrbView* view) { gCurrentView = view; }

// The text is built in this order: heading, every line of the current view's Memo, its name, the
// report's name, a blank line, then the message. It replaces rbErrorText rather than appending to
// it. With no context the report name is empty and nothing is stopped.
void rbReportFormationError(const Exception& e) {
  rbErrorFlag = true;
  AnsiString text = TextOr(55200, "计算时发生错误") + "\r\n";
  TrbReportContext* ctx = rbCurrentContext();
  if (gCurrentView) {
    for (int i = 0; i < gCurrentView->Memo.Count(); ++i) text += gCurrentView->Memo[i] + "\r\n";
    text += TextOr(55202, "对象:") + " " + gCurrentView->Name + "\r\n";
  }
  text += TextOr(55201, "报表:") + " " + (ctx ? ctx->ReportName() : AnsiString()) + "\r\n\r\n" + e.Message();
  rbErrorText = text;
  if (ctx) ctx->StopReport();
}
void rbSetCurrentPages(TrbPages* pages) { gCurrentPages = pages; }
TrbPages* rbCurrentPages() { return gCurrentPages; }
void rbSetCurrentPage(TrbPage* page) { gCurrentPage = page; }
TrbPage* rbCurrentPage() { return gCurrentPage; }

void rbRegisterAddIn(const AnsiString& className, TrbAddInFactory factory) {
  // At most 32 entries: once 32 are held, a new name is dropped silently, and so is re-registering
  // a name that is already there.
  if (AddIns().size() < 32) AddIns()[className] = std::move(factory);
}

TrbView* rbCreateObject(std::uint8_t type, const AnsiString& className) {
  TrbView* view = nullptr;
  switch (type) {
    case gtMemo: view = new TrbMemoView; break;
    case gtPicture: view = new TrbPictureView; break;
    case gtBand: view = new TrbBandView; break;
    case gtSubReport: view = new TrbSubReportView; break;
    case gtLine: view = new TrbLineView; break;
    case gtAddIn: {
      auto it = AddIns().find(className);  // exact, case counts
      if (it == AddIns().end()) {
        rbErrorFlag = true;
        // Appends to whatever rbErrorText already holds and raises with the whole accumulated
        // text. The ID counter is left untouched.
        rbErrorText += "\r" + className;
        throw EClassNotFound(rbErrorText);
      }
      view = it->second();
      // Set after the factory runs, so the type code of an add-in object is always gtAddIn
      // whatever its constructor chose.
      view->Typ = gtAddIn;
      break;
    }
    default:
      // Codes 5..9 and unknown codes return before an ID is taken, so they do not advance the
      // counter.
      return nullptr;
  }
  view->ID = gObjectIdCounter++;
  return view;
}

// Splits at the first point: "Page2.Memo.Count" gives object "Page2" and property "Memo.Count".
TrbObject* rbGetObjectProperty(const AnsiString& fullName, AnsiString& property,
                               TrbObject* currentView) {
  property = fullName;
  size_t dot = fullName.find('.');
  // With no point the whole name is the property of currentView; unlike the other paths, the
  // view's properties are not ensured here.
  if (dot == std::string::npos) return currentView;
  AnsiString objectName = fullName.substr(0, dot);
  property = fullName.substr(dot + 1);
  AnsiString upper = objectName.UpperCase();
  TrbObject* found = nullptr;
  // A name of the form PAGE followed by a digit is only ever taken as a 1-based page number; such
  // a name is never searched as an object name. "PAGE2X" parses to the default 0, matches no page,
  // and falls through to the current-view check.
  if (upper.size() > 4 && upper.compare(0, 4, "PAGE") == 0 && upper[4] >= '0' && upper[4] <= '9') {
    int n = StrToIntDef(upper.substr(4), 0);
    if (gCurrentPages && n >= 1 && n <= gCurrentPages->Count()) found = gCurrentPages->Pages(n - 1);
  } else if (gCurrentPages) {
    found = gCurrentPages->FindObject(objectName);
  }
  // The prefix may be a property of the current view itself: for "Memo.Count", "Memo" is a defined
  // view property, so the view is returned with the whole name "Memo.Count" as the property.
  if (!found) {
    rbEnsureProperties(currentView);
    if (currentView && currentView->FindProperty(objectName)) {
      property = fullName;
      found = currentView;
    }
  }
  rbEnsureProperties(found);
  return found;
}

// ---- TrbView: record ----

TrbView::TrbView() {
  // The second byte is 2 and the low byte is the decimal separator character; with '.' (46) this
  // gives 2*256+46 = 558.
  Format = 2 * 256 + static_cast<unsigned char>(DefaultFormatSettings().DecimalSeparator);
}

void TrbView::SetBounds(int left, int top, int width, int height) {
  x = left;
  y = top;
  dx = width;
  dy = height;
}

void TrbView::SaveToStream(TStream* s) {
  // StreamMode is always written as 2, so a reader taking this record (StreamMode > 1) also reads
  // the trailing BandAlign byte. The field order must stay in step with LoadFromStream's
  // version-24 path.
  StreamMode = 2;
  rbStreamWriteString(s, Name);
  rbStreamWriteByte(s, StreamMode);
  rbStreamWriteByte(s, StreamSubMode);
  for (int v : {x, y, dx, dy}) rbStreamWriteInt(s, v);
  rbStreamWriteWord(s, Flags);
  rbStreamWriteWord(s, FrameTyp);
  rbStreamWriteInt(s, rbFrameWidthCode(FrameWidth));
  rbStreamWriteInt(s, FrameColor);
  rbStreamWriteWord(s, FrameStyle);
  rbStreamWriteInt(s, FillColor);
  // WritePrepared sets PreparedFlag, so prepared entries leave out Format, FormatStr, Script and
  // Visible, and carry the formed Memo1 instead of the template Memo.
  bool design = PreparedFlag == 0;
  if (design) {
    rbStreamWriteInt(s, Format);
    rbStreamWriteString(s, FormatStr);
  }
  rbStreamWriteMemo(s, design ? &Memo : &Memo1);
  if (design) {
    rbStreamWriteMemo(s, &Script);
    rbStreamWriteWord(s, Visible ? 0xFFFF : 0);
  }
  rbStreamWriteWord(s, Restrictions);
  rbStreamWriteString(s, Tag);
  rbStreamWriteInt(s, GapX);
  rbStreamWriteInt(s, GapY);
  rbStreamWriteByte(s, BandAlign);
}

void TrbView::LoadFromStream(TStream* s) {
  int v = rbCurrentVersion;
  bool design = PreparedFlag == 0;
  // Records without a stored name get a generated one, which is unique only against gCurrentPages,
  // so that should be set before loading.
  if (v > 23 || (v == 23 && design)) Name = rbStreamReadString(s);
  else CreateUniqueName();
  if (v > 23) {
    StreamMode = rbStreamReadByte(s);
    StreamSubMode = rbStreamReadByte(s);
  }
  // For version 23 or older, StreamMode is not read and keeps its current value; a fresh view has
  // 0, so BandAlign is not read either.
  x = rbStreamReadGeometry(s, "left");
  y = rbStreamReadGeometry(s, "top");
  dx = rbStreamReadGeometry(s, "width");
  dy = rbStreamReadGeometry(s, "height");
  Flags = rbStreamReadWord(s);
  FrameTyp = rbStreamReadWord(s);
  // The counterpart of rbFrameWidthCode in SaveToStream: the width travels as an integer code, not
  // as the float.
  FrameWidth = static_cast<float>(rbFrameWidthFromCode(rbStreamReadGeometry(s, "frame width")));
  FrameColor = rbStreamReadInt(s);
  FrameStyle = rbStreamReadWord(s);
  FillColor = rbStreamReadInt(s);
  if (design) {
    Format = rbStreamReadInt(s);
    FormatStr = rbReadTemplateString(s);
  }
  // The line list is always read into Memo, even from a prepared record, where the writer stored
  // Memo1.
  rbReadTemplateMemo(s, &Memo);
  if (v >= 23 && design) {
    rbReadTemplateMemo(s, &Script);
    Visible = rbStreamReadWord(s) != 0;
  }
  if (v >= 24) {
    Restrictions = rbStreamReadWord(s);
    Tag = rbStreamReadString(s);
    GapX = rbStreamReadGeometry(s, "gap");
    GapY = rbStreamReadGeometry(s, "gap");
  }
  if (StreamMode > 1) BandAlign = rbStreamReadByte(s);
}

// The type byte comes first, plus the class name for add-ins, so a reader can call rbCreateObject
// before reading the record. The scope guard clears PreparedFlag even if SaveToStream throws.
void TrbView::WritePrepared(TStream* s) {
  rbStreamWriteByte(s, Typ);
  if (Typ == gtAddIn) rbStreamWriteString(s, ClassName());
  PreparedFlag = 1;
  TScopeExit clearPrepared([&] { PreparedFlag = 0; });
  SaveToStream(s);
}

void TrbView::CreateUniqueName() {
  // Tries BaseName1, BaseName2, ...: with "View1" taken and "View2" free, the name becomes
  // "View2". It goes through SetPropValue so the base property store sees it too. If all 10000 are
  // taken, Name stays empty.
  Name.clear();
  for (int n = 1; n <= 10000; ++n) {
    AnsiString candidate = BaseName + IntToStr(n);
    if (gCurrentPages && gCurrentPages->FindObject(candidate)) continue;
    SetPropValue("Name", candidate);
    return;
  }
}

// ---- TrbView: drawing ----

void TrbView::ScaleCoordinates() {
  // Saves the stored values so RestoreCoordinates can undo the scaling; the two calls must be
  // paired, as Draw does. In design mode (rbDocMode 0) the scale is forced to 1 and the offset to
  // 0.
  saved_ = {x, y, dx, dy, GapX, GapY, FrameWidth};
  if (rbDocMode == 0) {
    ScaleX = ScaleY = 1.0;
    OffsetX = OffsetY = 0;
  }
  x = rbRound(x * ScaleX) + OffsetX;
  y = rbRound(y * ScaleY) + OffsetY;
  dx = rbRound(dx * ScaleX);
  dy = rbRound(dy * ScaleY);
  // fx1/fy1 and fx2/fy2 split the scaled frame width into the part inside the left/top edge and
  // the part at the right/bottom edge, used to pull DRect in from each framed side.
  int fx1 = rbRound((FrameWidth * ScaleX - 1) / 2), fx2 = rbRound(FrameWidth * ScaleX / 2);
  int fy1 = rbRound((FrameWidth * ScaleY - 1) / 2), fy2 = rbRound(FrameWidth * ScaleY / 2);
  FrameWidth = static_cast<float>(FrameWidth * ScaleX);
  GapX = rbRound(GapX * ScaleX) + fx2;
  GapY = rbRound(GapY * ScaleY) + fy2 / 2;
  // The right and bottom edges are scaled from the unrounded saved sum, not from the rounded x and
  // dx, to avoid double rounding.
  int right = rbRound((saved_.x + saved_.dx) * ScaleX + OffsetX);
  int bottom = rbRound((saved_.y + saved_.dy) * ScaleY + OffsetY);
  // With no frame sides, x 10, dx 100, scale 1 and offset 0, DRect runs from 10 to 111, one past
  // the right edge.
  DRect = TRect((FrameTyp & frLeft) ? x + fx1 : x, (FrameTyp & frTop) ? y + fy1 : y,
                ((FrameTyp & frRight) ? right - fx2 : right) + 1,
                ((FrameTyp & frBottom) ? bottom - fy2 : bottom) + 1);
}

void TrbView::RestoreCoordinates() {
  x = saved_.x;
  y = saved_.y;
  dx = saved_.dx;
  dy = saved_.dy;
  GapX = saved_.gapX;
  GapY = saved_.gapY;
  FrameWidth = saved_.frameWidth;
}

// Must run after ScaleCoordinates, since it uses DRect and saved_. With no fill it paints white
// only in design mode. A filled view outside design mode fills the whole scaled box, without the
// frame insets or the +1 of DRect.
void TrbView::FillBackground() {
  if (!Canvas) return;
  TColor fill = FillColor;
  TRect r = DRect;
  if (fill == kNoFill) {
    if (rbDocMode != 0) return;
    fill = 0xFFFFFF;
  } else if (rbDocMode != 0) {
    r = TRect(x, y, rbRound((saved_.x + saved_.dx) * ScaleX + OffsetX),
              rbRound((saved_.y + saved_.dy) * ScaleY + OffsetY));
  }
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Brush()->SetColor(fill);
  Canvas->FillRect(r);
}

void TrbView::DrawFrameSide(int x1, int y1, int x2, int y2, bool vertical) {
  int w = rbRound(FrameWidth);
  // Double style: a frame-colour line w outside, then a line in the fill colour (white when there
  // is no fill) on the edge, then a frame-colour line w inside, so two lines show with a gap
  // between them.
  if (FrameStyle == 5) {
    int dxs = vertical ? w : 0, dys = vertical ? 0 : w;
    Canvas->Pen()->SetColor(FrameColor);
    Canvas->MoveTo(x1 - dxs, y1 - dys);
    Canvas->LineTo(x2 - dxs, y2 - dys);
    Canvas->Pen()->SetColor(FillColor == kNoFill ? 0xFFFFFF : FillColor);
    Canvas->MoveTo(x1, y1);
    Canvas->LineTo(x2, y2);
    Canvas->Pen()->SetColor(FrameColor);
    Canvas->MoveTo(x1 + dxs, y1 + dys);
    Canvas->LineTo(x2 + dxs, y2 + dys);
  } else if (FrameStyle != 0 && w > 1) {
    Canvas->Pen()->SetWidth(1);
    for (int k = 0; k < w; ++k) {
      int off = k - w / 2;
      Canvas->MoveTo(vertical ? x1 + off : x1, vertical ? y1 : y1 + off);
      Canvas->LineTo(vertical ? x2 + off : x2, vertical ? y2 : y2 + off);
    }
  } else {
    Canvas->MoveTo(x1, y1);
    Canvas->LineTo(x2, y2);
  }
}

void TrbView::DrawFrame() {
  if (!Canvas) return;
  // Outside design mode a view with no frame sides draws nothing; in design mode the corner marks
  // are drawn even then.
  if (rbDocMode != 0 && (FrameTyp & 15) == 0) return;
  if (rbDocMode == 0 && dx >= 1 && dy >= 1) {  // corner marks of the design surface
    Canvas->Pen()->SetColor(0);
    Canvas->Pen()->SetWidth(1);
    Canvas->Pen()->SetStyle(psSolid);
    for (int cx : {x, x + dx})
      for (int cy : {y, y + dy}) {
        // Each corner gets a cross whose arms run from 4 outside to 3 inside the box; at the
        // top-left (x,y) the horizontal arm goes from x-4 to x+3, and at the right and bottom
        // corners the signs flip.
        int sx = cx == x ? 1 : -1, sy = cy == y ? 1 : -1;
        Canvas->MoveTo(cx - 4 * sx, cy);
        Canvas->LineTo(cx + 3 * sx, cy);
        Canvas->MoveTo(cx, cy - 4 * sy);
        Canvas->LineTo(cx, cy + 3 * sy);
      }
  }
  Canvas->Pen()->SetColor(FrameColor);
  Canvas->Pen()->SetWidth(std::max(1, rbRound(FrameWidth)));
  // Style 5 (double) sets no pen style and keeps whatever style the pen already has.
  if (FrameStyle <= 4) Canvas->Pen()->SetStyle(static_cast<TPenStyle>(FrameStyle));
  int right = x + dx, bottom = y + dy;
  if (FrameTyp & frRight) DrawFrameSide(right, y, right, bottom, true);
  if (FrameTyp & frLeft) DrawFrameSide(x, y, x, bottom, true);
  if (FrameTyp & frBottom) DrawFrameSide(x, bottom, right, bottom, false);
  if (FrameTyp & frTop) DrawFrameSide(x, y, right, y, false);
  Canvas->Pen()->SetStyle(psSolid);
}

namespace {
// Relies on the cross band codes being contiguous from btCrossHeader to btCrossFooter.
bool IsCrossBandType(int type) { return type >= btCrossHeader && type <= btCrossFooter; }

// The cross band (header, data or footer column) of the page whose
// horizontal span holds the view's left edge.
const TrbView* CrossBandHolding(const TrbPage* page, const TrbView* view) {
  for (const auto& o : page->Objects) {
    if (o->Typ != gtBand || o.get() == view) continue;
    const int type = static_cast<const TrbBandView*>(o.get())->BandType();
    // The first cross band whose span [x, x+dx) holds the view's left edge wins; the view itself
    // and non-bands are skipped.
    if (IsCrossBandType(type) && view->x >= o->x && view->x < o->x + o->dx) return o.get();
  }
  return nullptr;
}
}  // namespace

void TrbView::BeginDraw(TCanvas* canvas) {
  // The canvas and current view are set before any early return. The alignment below changes x and
  // dx for good: RestoreCoordinates does not undo it, since ScaleCoordinates saves the values
  // after this.
  Canvas = canvas;
  gCurrentView = this;
  TrbPage* page = gCurrentPage;
  if (!page || BandAlign == 0) return;
  int left = page->LeftEdge(), right = page->RightEdge();
  switch (BandAlign) {
    case 1: x = left; break;
    case 2: x = right - dx; break;
    // Centring: left 0, right 200 and dx 50 give x = 75.
    case 3: x = left + (right - left - dx) / 2; break;
    case 4: {
      // While a band prints, the width is its own (PlaceInPrintingBand).
      TrbReportContext::TBandPlace band;
      TrbReportContext* ctx = rbCurrentContext();
      // While a band is printing, x and dx are left as they are and PlaceInPrintingBand takes
      // over.
      if (ctx && ctx->CurrentBandPlace(band)) break;
      // Inside a cross band's column the width is the column's.
      if (const TrbView* column = CrossBandHolding(page, this)) {
        x = column->x;
        dx = column->dx;
        break;
      }
      x = left;
      dx = rbDocMode != 0 ? right - left - 1 : right - left;
      break;
    }
    default: break;  // bottom and top follow the band being printed
  }
}

TrbView::TBandPlacement TrbView::PlaceInPrintingBand() {
  TBandPlacement saved{y, dx, BandAlign};
  TrbReportContext::TBandPlace band;
  TrbReportContext* ctx = rbCurrentContext();
  // Nothing changes for alignments below 4 or when no band is printing; the returned values are
  // always the prior ones, ready for RestoreBandPlace.
  if (BandAlign < 4 || !ctx || !ctx->CurrentBandPlace(band)) return saved;
  const bool cross = IsCrossBandType(band.Type);
  if (BandAlign == 4 && cross) {
    dx = band.Width;
    // Cleared so the written record is unaligned; x is kept and only the width follows the column.
    BandAlign = 0;
  } else if (BandAlign == 5 && !cross) {
    // Bottom: band Y 100, height 40 and dy 10 give y = 130. Width alignment in a row band, and
    // bottom or top in a cross band, change nothing.
    y = band.Y + band.Height - dy;
  } else if (BandAlign == 6 && !cross) {
    y = band.Y;
  }
  return saved;
}

void TrbView::RestoreBandPlace(const TBandPlacement& saved) {
  y = saved.y;
  dx = saved.dx;
  BandAlign = saved.bandAlign;
}

TRect TrbView::ClipRect(bool widen) const {
  // Left and top extend out by half the frame width, right and bottom by one plus the inner half;
  // a double frame reaches one and a half widths out.
  int half = rbRound(FrameWidth / 2.0), inner = rbRound((FrameWidth - 1) / 2.0);
  if (FrameStyle == 5) {
    half = rbRound(FrameWidth * 1.5);
    inner = rbRound((FrameWidth - 1) / 2.0 + FrameWidth);
  }
  TRect r((FrameTyp & frLeft) ? x - half : x, (FrameTyp & frTop) ? y - half : y,
          (FrameTyp & frRight) ? x + dx + 1 + inner : x + dx, (FrameTyp & frBottom) ? y + dy + 1 + inner : y + dy);
  if (widen) r = TRect(r.Left - 10, r.Top - 10, r.Right + 10, r.Bottom + 10);
  return r;
}

void TrbView::Draw(TCanvas* canvas) {
  // Alignment runs on unscaled coordinates before scaling; the fill goes under the frame.
  BeginDraw(canvas);
  ScaleCoordinates();
  FillBackground();
  DrawFrame();
  RestoreCoordinates();
}

// ---- TrbView: forming ----

AnsiString TrbView::ExpandVariables(const AnsiString& text) {
  AnsiString s = text;
  int pos = 1;
  while (true) {
    int open = pos;
    // Positions are 1-based. Double-byte characters are stepped over whole, so a trail byte equal
    // to '[' is never taken as an opening bracket.
    while (open <= s.Length() && s[static_cast<size_t>(open - 1)] != '[') {
      open += IsDBCSLeadByte(static_cast<unsigned char>(s[static_cast<size_t>(open - 1)])) ? 2 : 1;
    }
    if (open > s.Length()) return s;
    int start = open, stop = open;
    AnsiString inner = GetBracketedVariable(s, start, stop);
    TrbReportContext* ctx = rbCurrentContext();
    // Without a report context, the expression is evaluated directly by rbGetValue and its value
    // turned to text.
    AnsiString value = ctx ? ctx->ExpandValue(this, inner) : VarToStr(rbGetValue(inner));
    s = s.substr(0, static_cast<size_t>(open - 1)) + value + s.substr(static_cast<size_t>(stop));
    // Scanning resumes after the inserted value, so brackets inside a value stay as they are.
    pos = open + value.Length();
  }
}

void TrbView::PrintToStream(TStream* stream) {
  // With a null canvas this only applies the alignment and sets the current view. Memo1 is a fresh
  // copy, so the before-print step and the script change only the formed text, never the template
  // Memo.
  BeginDraw(nullptr);
  Memo1.Assign(&Memo);
  if (TrbReportContext* ctx = rbCurrentContext()) ctx->BeforePrint(&Memo1, this);
  if (Script.Count()) rbGlobalInterpreter().DoScript(&Script, Name);
  // Visible is tested only after the before-print step and the script have run, so any change they
  // make to it counts.
  if (!Visible) return;
  AnsiString keptTag = Tag;
  if (Tag.find('[') != std::string::npos) Tag = ExpandVariables(Tag);
  const TBandPlacement place = PlaceInPrintingBand();
  {
    // Tag and the band placement are put back even if writing throws, so the template keeps its
    // unexpanded Tag; the alignment made by BeginDraw is not put back.
    TScopeExit restore([&] {
      Tag = keptTag;
      RestoreBandPlace(place);
    });
    WritePrepared(stream);
  }
}

// ---- TrbView: properties ----

void TrbView::DefineViewProperties(bool withFrame) {
  // Without the frame, the frame, fill, Tag and BandAlign properties are left out.
  AddProperty("Name", rbpText | rbpSpecial);
  for (const char* n : {"Left", "Top", "Width", "Height"}) AddProperty(n, rbpUnits);
  AddProperty("Flags", 0);
  if (withFrame) {
    AddProperty("FrameTyp", rbpInteger);
    AddProperty("FrameWidth", rbpFloat | rbpUnits);
    AddProperty("FrameColor", rbpColor);
    AddEnumProperty("FrameStyle", "psSolid;psDash;psDot;psDashDot;psDashDotDot;psDouble",
                    {0, 1, 2, 3, 4, 5});
    AddProperty("FillColor", rbpColor);
    AddProperty("Tag", rbpEditor | rbpSpecial);
    AddEnumProperty("BandAlign", "baNone;baLeft;baRight;baCenter;baWidth;baBottom;baTop",
                    {0, 1, 2, 3, 4, 5, 6});
  }
  AddProperty("Visible", rbpBoolean);
  AddProperty("Memo", rbpEditor | rbpSpecial);
  AddProperty("Memo.Count", 0);
  AddProperty("Restrictions", rbpEditor);
}

void TrbView::DefineProperties() {
  // Cleared first so repeated calls do not pile up duplicate entries.
  ClearProperties();
  DefineViewProperties(true);
}

void TrbView::SetPropValue(const AnsiString& name, const Variant& value) {
  // The base store always takes the value; the matching field is then updated, with names compared
  // case-insensitively. Unknown names reach only the base.
  TrbObject::SetPropValue(name, value);
  AnsiString n = name.UpperCase();
  if (n == "NAME") Name = VarToStr(value);
  else if (n == "LEFT") x = value.AsInteger();
  else if (n == "TOP") y = value.AsInteger();
  else if (n == "WIDTH") dx = value.AsInteger();
  else if (n == "HEIGHT") dy = value.AsInteger();
  else if (n == "FLAGS") Flags = static_cast<std::uint16_t>(value.AsInteger());
  else if (n == "FRAMETYP") FrameTyp = static_cast<std::uint16_t>(value.AsInteger());
  else if (n == "FRAMEWIDTH") FrameWidth = static_cast<float>(value.AsDouble());
  else if (n == "FRAMECOLOR") FrameColor = value.AsInteger();
  else if (n == "FRAMESTYLE") FrameStyle = static_cast<std::uint16_t>(value.AsInteger());
  else if (n == "FILLCOLOR") FillColor = value.AsInteger();
  else if (n == "VISIBLE") Visible = value.AsBoolean();
  else if (n == "MEMO" || n == "DATAFIELD") Memo.SetText(VarToStr(value));
  else if (n == "GAPX") GapX = value.AsInteger();
  else if (n == "GAPY") GapY = value.AsInteger();
  else if (n == "STRETCHED") Flags = static_cast<std::uint16_t>(value.AsBoolean() ? Flags | 1 : Flags & ~1);
  else if (n == "BANDALIGN") BandAlign = static_cast<std::uint8_t>(value.AsInteger());
  else if (n == "TAG") Tag = VarToStr(value);
}

Variant TrbView::GetPropValue(const AnsiString& name) {
  Variant r = TrbObject::GetPropValue(name);
  // A non-null base value wins over the field.
  if (!r.IsNull()) return r;
  AnsiString n = name.UpperCase();
  if (n == "NAME") return Variant(Name);
  if (n == "LEFT") return Variant(x);
  if (n == "TOP") return Variant(y);
  if (n == "WIDTH") return Variant(dx);
  if (n == "HEIGHT") return Variant(dy);
  if (n == "FLAGS") return Variant(static_cast<int>(Flags));
  if (n == "FRAMETYP") return Variant(static_cast<int>(FrameTyp));
  if (n == "FRAMEWIDTH") return Variant(static_cast<double>(FrameWidth));
  if (n == "FRAMECOLOR") return Variant(FrameColor);
  if (n == "FRAMESTYLE") return Variant(static_cast<int>(FrameStyle));
  if (n == "FILLCOLOR") return Variant(FillColor);
  if (n == "VISIBLE") return Variant(Visible);
  if (n == "MEMO") return Variant(Memo.Text());
  if (n == "MEMO.COUNT") return Variant(Memo.Count());
  if (n == "GAPX") return Variant(GapX);
  if (n == "GAPY") return Variant(GapY);
  if (n == "STRETCHED") return Variant((Flags & 1) != 0);
  if (n == "BANDALIGN") return Variant(static_cast<int>(BandAlign));
  // DATAFIELD reads only the first line, while setting it replaces the whole Memo text.
  if (n == "DATAFIELD") return Variant(Memo.Count() ? Memo[0] : AnsiString());
  if (n == "TAG") return Variant(Tag);
  return Variant::Null();
}

bool TrbView::DoListMethod(TStrings* list, const AnsiString& name, Variant& result,
                           const Variant& p1, const Variant& p2, const Variant& p3,
                           const AnsiString& prefix) {
  // ADD, DELETE and INDEXOF evaluate their argument through the global parser first; the
  // index-property forms use p2 and p3 as given.
  auto arg = [](const Variant& p) { return rbGlobalParser().Calc(VarToStr(p)); };
  if (name == prefix + ".ADD") list->Add(VarToStr(arg(p1)));
  else if (name == prefix + ".CLEAR") list->Clear();
  else if (name == prefix + ".DELETE") {
    int i = arg(p1).AsInteger();
    // An index out of range is ignored; the get form below yields an empty Variant for one.
    if (i >= 0 && i < list->Count()) list->Delete(i);
  } else if (name == prefix + ".INDEXOF") {
    result = Variant(list->IndexOf(VarToStr(arg(p1))));
  } else if (name == "SETINDEXPROPERTY" && VarToStr(p1).UpperCase() == prefix) {
    int i = p2.AsInteger();
    if (i >= 0 && i < list->Count()) list->Put(i, VarToStr(p3));
  } else if (name == "GETINDEXPROPERTY" && VarToStr(p1).UpperCase() == prefix) {
    int i = p2.AsInteger();
    result = i >= 0 && i < list->Count() ? Variant(list->Get(i)) : Variant();
  } else {
    return false;
  }
  return true;
}

Variant TrbView::DoMethod(const AnsiString& name, const Variant& p1, const Variant& p2,
                          const Variant& p3) {
  Variant r = TrbObject::DoMethod(name, p1, p2, p3);
  if (!r.IsNull()) return r;
  AnsiString n = name.UpperCase();
  // The name is upper-cased before DoListMethod, which compares against upper-case forms only.
  if (DoListMethod(&Memo, n, r, p1, p2, p3, "MEMO")) return r;
  // HIDE and SHOW go through SetPropValue, so the base store follows too; they return the base's
  // null result.
  if (n == "HIDE") SetPropValue("Visible", false);
  else if (n == "SHOW") SetPropValue("Visible", true);
  return r;
}
