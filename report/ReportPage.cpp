// TrbPage and TrbPages: the template stream (layout in ReportPage.h).
#include "report/ReportPage.h"

#include <QCoreApplication>

#include "platform/core/AnsiText.h"
#include "platform/core/Exceptions.h"
#include "platform/core/NumFormat.h"
#include "platform/core/Streams.h"
#include "platform/ui/Bitmaps.h"
#include "platform/ui/Canvas.h"
#include "report/ReportFunctions.h"
#include "report/ReportPrepared.h"
#include "report/ReportPrinter.h"
#include "report/ReportStream.h"
#include "report/ReportViews.h"

namespace {

// Tag bytes above gtAddIn mark page, dictionary and hook records; bytes up to gtAddIn are object
// types, so LoadFromStream rejects anything in between.
enum : std::uint8_t { kTagPage = 255, kTagDictionary = 254, kTagHook = 253 };
// Written as the first byte of a template by SaveTemplate; LoadTemplate refuses a higher byte and
// reads older layouts by checking rbCurrentVersion.
constexpr int kVersion = 24;

// Booleans take a 16-bit word, 0xFFFF for true; the readers treat any nonzero word as true.
void WriteBool16(TStream* s, bool v) { rbStreamWriteWord(s, v ? 0xFFFF : 0); }

// Restores the engine-wide reading state when a read ends, however it ends.
struct TReadingPages {
  // Saves the current pages and installs these; the destructor puts the saved pointer back even
  // when reading or writing throws.
  explicit TReadingPages(TrbPages* pages) : saved(rbCurrentPages()) { rbSetCurrentPages(pages); }
  ~TReadingPages() { rbSetCurrentPages(saved); }
  TrbPages* saved;
};

}  // namespace

// Falls back to the built-in name when the string resource is empty; SaveToStream and
// LoadFromStream compare printer names against this value.
AnsiString rbVirtualPrinterName() {
  AnsiString s = rbLoadStr(55007);
  return s.empty() ? AnsiString("虚拟打印机") : s;
}

// ---- TrbPage ----

TrbPage::TrbPage(int size, int width, int height, int bin, int orientation)
    : pgSize(size), pgWidth(width), pgHeight(height), pgOr(orientation), pgBin(bin) {
  // Goes through ChangePaper so PrnInfo is filled and the stored sizes may be replaced by what the
  // printer accepts.
  ChangePaper(size, width, height, bin, orientation);
}

// Three cases: with no application object or while the printer is printing, the requested values
// are kept as given; otherwise the printer is set up and the page takes back whatever paper,
// orientation and bin it settled on.
void TrbPage::ChangePaper(int size, int width, int height, int bin, int orientation) {
  const bool landscape = orientation == poLandscape;
  const auto keepAsked = [&] {
    pgSize = size;
    pgWidth = width;
    pgHeight = height;
    pgOr = orientation;
    pgBin = bin;
  };
  if (!QCoreApplication::instance()) {
    // No printer without the application (the build's tools): the page
    // keeps its paper with the virtual printer's page data.
    keepAsked();
    PrnInfo = {};
    // Width and height are passed as laid out, so they are swapped for landscape, the same as in
    // the printer branch below.
    rbVirtualScreenInfo(landscape ? height : width, landscape ? width : height, PrnInfo);
    return;
  }
  TrbPrinter* prn = rbPrinter();
  if (prn->Printer() && prn->Printer()->Printing()) {
    // The printer keeps the job's paper: the page keeps what it asked for.
    keepAsked();
    PrnInfo = rbPaperInfo(width, height, orientation);
    return;
  }
  // The printer holds its sizes as laid (swapped in landscape); the page
  // holds them portrait.
  prn->SetPrinterInfo(size, landscape ? height : width, landscape ? width : height, bin,
                      landscape ? poLandscape : poPortrait, false);
  // The page stores its sizes in portrait order. For example, landscape A4 asked as 2100×2970 goes
  // to the printer as 2970 wide and 2100 high; reading back with pgOr 1 gives pgWidth =
  // PaperHeight = 2100 and pgHeight = 2970.
  pgSize = prn->PaperSize();
  pgOr = prn->Orientation() == poLandscape ? 1 : 0;
  pgWidth = pgOr ? prn->PaperHeight() : prn->PaperWidth();
  pgHeight = pgOr ? prn->PaperWidth() : prn->PaperHeight();
  // A bin whose low 16 bits equal kDefaultBin is kept exactly as asked, high bits included; any
  // other bin is replaced by the printer's.
  pgBin = (bin & 0xFFFF) == kDefaultBin ? bin : prn->Bin();
  TrbPageGeometry info{};
  prn->FillPageInfo(info);
  PrnInfo = info;
}

// Without margins the edge is the full page width; a nonzero RightMargin is subtracted from it; a
// zero margin takes the edge from two entries of the printer page data.
int TrbPage::RightEdge() const {
  if (!UseMargins) return PageWidth();
  return RightMargin ? PageWidth() - RightMargin : PrnInfo[6] + PrnInfo[10];
}

int TrbPage::BottomEdge() const {
  if (!UseMargins) return PageHeight();
  return BottomMargin ? PageHeight() - BottomMargin : PrnInfo[7] + PrnInfo[11];
}

TrbPage::~TrbPage() = default;

TrbView* TrbPage::Add(TrbView* view) {
  Objects.emplace_back(view);
  return view;
}

TrbView* TrbPage::FindObject(const AnsiString& name) const {
  for (const auto& o : Objects)
    if (AnsiSameText(o->Name, name)) return o.get();
  return nullptr;
}

// Paper units are scaled by 18/50 and rounded, and width and height swap in landscape; for
// example, 2100 gives 756 and 2970 gives 1069.
int TrbPage::PageWidth() const { return rbRound((pgOr ? pgHeight : pgWidth) * 18.0 / 50); }
int TrbPage::PageHeight() const { return rbRound((pgOr ? pgWidth : pgHeight) * 18.0 / 50); }

// The leading -1 tells LoadFromStream that the newer layout follows, the script included; the
// field order here must match the reader exactly.
void TrbPage::SaveToStream(TStream* s) {
  rbStreamWriteInt(s, -1);
  for (int v : {pgSize, pgWidth, pgHeight, LeftMargin, TopMargin, RightMargin, BottomMargin})
    rbStreamWriteInt(s, v);
  rbStreamWriteByte(s, static_cast<std::uint8_t>(pgOr));
  rbStreamWriteInt(s, pgBin);
  WriteBool16(s, PrintToPrevPage);
  WriteBool16(s, UseMargins);
  rbStreamWriteInt(s, Columns);
  rbStreamWriteInt(s, ColumnGap);
  rbStreamWriteByte(s, static_cast<std::uint8_t>(Type));
  rbStreamWriteString(s, Name);
  rbStreamWriteByte(s, static_cast<std::uint8_t>(BorderStyle));
  rbStreamWriteString(s, Caption);
  rbStreamWriteInt(s, Color);
  for (int v : {Left, Top, Width, Height}) rbStreamWriteInt(s, v);
  rbStreamWriteByte(s, static_cast<std::uint8_t>(Position));
  rbStreamWriteMemo(s, &Script);
}

// Reads the layout named by rbCurrentVersion. A first int other than -1 is the paper size itself
// and means no script follows. Version 23 has neither the 6 skipped bytes nor a bin, so it loads
// with bin -1.
void TrbPage::LoadFromStream(TStream* s) {
  int v = rbCurrentVersion;
  Script.Clear();
  std::int32_t first = rbStreamReadInt(s);
  bool marked = first == -1;
  pgSize = marked ? rbStreamReadInt(s) : first;
  pgWidth = rbStreamReadGeometry(s, "paper width");
  pgHeight = rbStreamReadGeometry(s, "paper height");
  LeftMargin = rbStreamReadGeometry(s, "margin");
  TopMargin = rbStreamReadGeometry(s, "margin");
  RightMargin = rbStreamReadGeometry(s, "margin");
  BottomMargin = rbStreamReadGeometry(s, "margin");
  pgOr = rbStreamReadByte(s);
  if (v < 23) {
    std::uint8_t skip[6];
    rbStreamReadBytes(s, skip, 6);
  }
  pgBin = v > 23 ? rbStreamReadInt(s) : -1;
  PrintToPrevPage = rbStreamReadWord(s) != 0;
  UseMargins = rbStreamReadWord(s) != 0;
  Columns = rbStreamReadGeometry(s, "columns");
  ColumnGap = rbStreamReadGeometry(s, "column gap");
  if (v >= 24) {
    Type = rbStreamReadByte(s);
    Name = rbStreamReadString(s);
    BorderStyle = rbStreamReadByte(s);
    // Stored styles 0 and 1 are mapped to the codes 3 and 2 that the BorderStyle enum in
    // DefineProperties uses.
    if (BorderStyle == 0) BorderStyle = 3;
    else if (BorderStyle == 1) BorderStyle = 2;
    Caption = rbStreamReadString(s);
    Color = rbStreamReadInt(s);
    Left = rbStreamReadGeometry(s, "left");
    Top = rbStreamReadGeometry(s, "top");
    Width = rbStreamReadGeometry(s, "width");
    Height = rbStreamReadGeometry(s, "height");
    // Any nonzero byte becomes 4, the poScreenCenter code; SaveToStream writes the code back as a
    // byte.
    Position = rbStreamReadByte(s) ? 4 : 0;
    if (marked) rbStreamReadMemo(s, &Script);
  } else {
    // Older layouts carry no name, so one is made up against the pages currently being read.
    CreateUniqueName();
  }
  // Only 0 (report) and 1 (dialog) are accepted; the paper is applied after the check so the
  // printer sees the loaded values.
  if (Type > 1) rbFormatError(s, "page type " + IntToStr(Type));
  ChangePaper(pgSize, pgWidth, pgHeight, pgBin, pgOr);
}

// Tries Page1 up to Page10000 and takes the first name no other page uses, compared
// case-insensitively; with no current pages it takes Page1, and if all are taken Name is left as
// it was.
void TrbPage::CreateUniqueName() {
  TrbPages* pages = rbCurrentPages();
  for (int n = 1; n <= 10000; ++n) {
    AnsiString candidate = "Page" + IntToStr(n);
    bool used = false;
    for (int i = 0; pages && i < pages->Count(); ++i)
      used = used || (pages->Pages(i) != this && AnsiSameText(pages->Pages(i)->Name, candidate));
    if (!used) {
      Name = candidate;
      return;
    }
  }
}

// Names match case-insensitively and unknown names are ignored. StretchToPrintable is stored
// inverted in UseMargins; Orientation and Size go through ChangePaper so the printer can adjust
// them; Width and Height are set only on dialog pages.
void TrbPage::SetPropValue(const AnsiString& name, const Variant& value) {
  AnsiString n = name.UpperCase();
  if (n == "NAME") Name = VarToStr(value);
  else if (n == "VISIBLE") Visible = value.AsBoolean();
  else if (n == "CAPTION") Caption = VarToStr(value);
  else if (n == "COLUMNS") Columns = value.AsInteger();
  else if (n == "COLUMNGAP") ColumnGap = value.AsInteger();
  else if (n == "LEFTMARGIN") LeftMargin = value.AsInteger();
  else if (n == "TOPMARGIN") TopMargin = value.AsInteger();
  else if (n == "RIGHTMARGIN") RightMargin = value.AsInteger();
  else if (n == "BOTTOMMARGIN") BottomMargin = value.AsInteger();
  else if (n == "PRINTTOPREVPAGE") PrintToPrevPage = value.AsBoolean();
  else if (n == "STRETCHTOPRINTABLE") UseMargins = !value.AsBoolean();
  else if (n == "ORIENTATION") ChangePaper(pgSize, pgWidth, pgHeight, pgBin, value.AsInteger());
  else if (n == "SIZE") ChangePaper(value.AsInteger(), pgWidth, pgHeight, pgBin, pgOr);
  else if (n == "TYPE") Type = value.AsInteger();
  else if (n == "BORDERSTYLE") BorderStyle = value.AsInteger();
  else if (n == "COLOR") Color = value.AsInteger();
  else if (n == "POSITION") Position = value.AsInteger();
  else if (n == "LEFT") Left = value.AsInteger();
  else if (n == "TOP") Top = value.AsInteger();
  else if (n == "WIDTH" && Type == 1) Width = value.AsInteger();
  else if (n == "HEIGHT" && Type == 1) Height = value.AsInteger();
}

void TrbPage::DefineProperties() {
  ClearProperties();
  AddProperty("Name", rbpText | rbpSpecial);
  for (const char* n : {"Left", "Top", "Width", "Height"}) AddProperty(n, rbpUnits);
  AddEnumProperty("Type", "ptReport;ptDialog", {0, 1});
  AddEnumProperty("BorderStyle", "bsDialog;bsSizeable", {3, 2});
  AddProperty("Caption", rbpText);
  AddProperty("Color", rbpColor);
  AddEnumProperty("Position", "poDesigned;poScreenCenter", {0, 4});
  {
    // The papers the report printer offers, by name, standing for their codes.
    TrbPrinter* prn = QCoreApplication::instance() ? rbPrinter() : nullptr;
    AnsiString names;
    std::vector<Variant> codes;
    // The loop is bounded by both the size count and the name count so that neither list is read
    // past its end.
    for (int i = 0; prn && i < prn->PaperSizesNum() && i < prn->PaperNames()->Count(); ++i) {
      if (i) names += ";";
      names += prn->PaperNames()->Strings(i);
      codes.emplace_back(prn->PaperSizes()[static_cast<size_t>(i)]);
    }
    AddEnumProperty("Size", names, std::move(codes));
  }
  for (const char* n : {"LeftMargin", "TopMargin", "RightMargin", "BottomMargin"}) AddProperty(n, rbpUnits);
  AddEnumProperty("Orientation", "poPortrait;poLandscape", {0, 1});
  for (const char* n : {"PrintToPrevPage", "StretchToPrintable", "Visible"}) AddProperty(n, rbpBoolean);
  AddProperty("Columns", rbpInteger);
  AddProperty("ColumnGap", rbpUnits);
  AddProperty("OnBeforePrint", rbpEditor | rbpSpecial);
  AddProperty("OnActivate", rbpEditor | rbpSpecial);
}

// Width and Height return the dialog's own values for type 1 and the scaled paper size for report
// pages; an unknown name yields Null.
Variant TrbPage::GetPropValue(const AnsiString& name) {
  AnsiString n = name.UpperCase();
  if (n == "NAME") return Variant(Name);
  if (n == "VISIBLE") return Variant(Visible);
  if (n == "CAPTION") return Variant(Caption);
  if (n == "WIDTH") return Variant(Type == 1 ? Width : PageWidth());
  if (n == "HEIGHT") return Variant(Type == 1 ? Height : PageHeight());
  if (n == "COLUMNS") return Variant(Columns);
  if (n == "COLUMNGAP") return Variant(ColumnGap);
  if (n == "LEFTMARGIN") return Variant(LeftMargin);
  if (n == "TOPMARGIN") return Variant(TopMargin);
  if (n == "RIGHTMARGIN") return Variant(RightMargin);
  if (n == "BOTTOMMARGIN") return Variant(BottomMargin);
  if (n == "ORIENTATION") return Variant(pgOr);
  if (n == "TYPE") return Variant(Type);
  if (n == "BORDERSTYLE") return Variant(BorderStyle);
  if (n == "COLOR") return Variant(Color);
  if (n == "POSITION") return Variant(Position);
  if (n == "LEFT") return Variant(Left);
  if (n == "TOP") return Variant(Top);
  if (n == "SIZE") return Variant(pgSize);
  if (n == "PRINTTOPREVPAGE") return Variant(PrintToPrevPage);
  if (n == "STRETCHTOPRINTABLE") return Variant(!UseMargins);
  return Variant::Null();
}

// ---- TrbPages ----

TrbPages::TrbPages() = default;
TrbPages::~TrbPages() = default;

TrbPage* TrbPages::Pages(int index) const {
  // An out-of-range index throws EListError instead of reaching the vector.
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + IntToStr(index) + ")");
  return pages_[static_cast<size_t>(index)].get();
}

TrbPage* TrbPages::Add() {
  pages_.push_back(std::make_unique<TrbPage>());
  return pages_.back().get();
}

void TrbPages::Clear() { pages_.clear(); }

TrbView* TrbPages::FindObject(const AnsiString& name) const {
  for (const auto& p : pages_)
    if (TrbView* v = p->FindObject(name)) return v;
  return nullptr;
}

// Exchanges pages, printer settings and the three dictionary lists; FindDataSet and DefaultDataSet
// stay with each object, which is why LoadTemplate copies them into the fresh set before loading.
void TrbPages::Swap(TrbPages& other) {
  std::swap(pages_, other.pages_);
  std::swap(KeepPrinter, other.KeepPrinter);
  std::swap(TwoPass, other.TwoPass);
  std::swap(PrinterName, other.PrinterName);
  Dictionary.Variables.Swap(other.Dictionary.Variables);
  Dictionary.FieldAliases.Swap(other.Dictionary.FieldAliases);
  Dictionary.Extra.Swap(other.Dictionary.Extra);
}

// Only objects with a nonzero BandAlign are drawn, each with its own page made current. The 8×8
// bitmap is used only as a target, and its painter is released before the bitmap is destroyed.
void TrbPages::ResetBandAligned() {
  TBitmap offScreen(8, 8);
  for (const auto& p : pages_) {
    rbSetCurrentPage(p.get());
    for (const auto& o : p->Objects)
      if (o->BandAlign != 0) o->Draw(offScreen.Canvas());
  }
  offScreen.Canvas()->ReleasePainter();
}

void TrbPages::SaveTemplate(TStream* s) {
  rbStreamWriteByte(s, kVersion);
  SaveToStream(s);
}

void TrbPages::LoadTemplate(TStream* s) {
  // An empty remainder returns with the current template untouched.
  if (s->Size() - s->Position() <= 0) return;  // an empty stream loads nothing
  std::int64_t start = s->Position();
  int version = rbStreamReadByte(s);
  // A first byte below 21 is taken as a header-less old stream: the position is rewound so that
  // byte is read again as part of the body.
  if (version < 21) {
    version = 21;
    s->SetPosition(start);
  } else if (version > kVersion) {
    throw EReadError("不支持的RBF格式");
  }
  rbCurrentVersion = version;
  rbErrorFlag = false;
  rbErrorText.clear();
  // Loading happens into a fresh set, and Swap runs only after LoadFromStream returns, so any
  // exception leaves the current pages and dictionary as they were.
  TrbPages fresh;
  fresh.Dictionary.FindDataSet = Dictionary.FindDataSet;
  fresh.Dictionary.DefaultDataSet = Dictionary.DefaultDataSet;
  fresh.LoadFromStream(s);
  Swap(fresh);
}

void TrbPages::SaveToStream(TStream* s) {
  TReadingPages current(this);
  rbCurrentVersion = kVersion;
  WriteBool16(s, KeepPrinter);
  WriteBool16(s, TwoPass);
  // The virtual printer is stored as the marker "\x01" so that it loads under the reading
  // machine's own virtual printer name.
  rbStreamWriteString(s, PrinterName == rbVirtualPrinterName() ? AnsiString("\x01") : PrinterName);
  for (const auto& p : pages_) {
    rbStreamWriteByte(s, kTagPage);
    p->SaveToStream(s);
  }
  // All pages are written before any object, because each object record refers to its page by
  // index.
  for (size_t i = 0; i < pages_.size(); ++i) {
    for (const auto& o : pages_[i]->Objects) {
      rbStreamWriteByte(s, o->Typ);
      if (o->Typ == gtAddIn) rbStreamWriteString(s, o->ClassName());
      rbStreamWriteByte(s, static_cast<std::uint8_t>(i));
      // A four-byte slot is reserved and later filled with the absolute stream offset where the
      // object record ends; ReadObject uses it to skip records it cannot read.
      std::int64_t slot = s->Position();
      rbStreamWriteInt(s, 0);
      o->SaveToStream(s);
      std::int64_t end = s->Position();
      s->SetPosition(slot);
      rbStreamWriteInt(s, static_cast<std::int32_t>(end));
      s->SetPosition(end);
    }
  }
  rbStreamWriteByte(s, kTagDictionary);
  Dictionary.SaveToStream(s);
}

void TrbPages::LoadFromStream(TStream* s) {
  TReadingPages current(this);
  Dictionary.Clear();
  KeepPrinter = rbStreamReadWord(s) != 0;
  TwoPass = rbStreamReadWord(s) != 0;
  PrinterName = rbReadTemplateString(s);
  if (PrinterName == "\x01") PrinterName = rbVirtualPrinterName();
  std::vector<AnsiString> failures;
  // Records are read until the end of the stream or a hook tag, whichever comes first.
  while (s->Position() < s->Size()) {
    std::uint8_t tag = rbStreamReadByte(s);
    if (tag == kTagPage) {
      TrbPage* page = Add();
      rbSetCurrentPage(page);
      page->LoadFromStream(s);
    } else if (tag == kTagDictionary) {
      Dictionary.LoadFromStream(s);
    } else if (tag == kTagHook) {
      break;  // no stream hook is installed: reading ends here
    } else if (tag > gtAddIn) {
      rbFormatError(s, "unknown tag " + IntToStr(tag));
    } else {
      ReadObject(s, tag, failures);
    }
  }
  // Missing classes are gathered in rbErrorText and other object failures in failures, so one load
  // reports every bad object at once; the class errors are reported first.
  if (rbErrorFlag) throw EClassNotFound(rbErrorText);
  if (!failures.empty()) {
    AnsiString text = "Report template objects could not be read:";
    for (const AnsiString& f : failures) text += "\r\n" + f;
    throw EReadError(text);
  }
  // AfterLoad runs only once all pages and objects are in place and nothing has thrown.
  for (const auto& p : pages_)
    for (const auto& o : p->Objects) o->AfterLoad();
}

void TrbPages::ReadObject(TStream* s, std::uint8_t type, std::vector<AnsiString>& failures) {
  // The type byte has already been consumed, so the entry starts one byte back; this offset is
  // what the failure message reports.
  std::int64_t entryStart = s->Position() - 1;
  AnsiString className;
  bool framedMemo = false;
  if (type == gtAddIn) {
    className = rbReadTemplateString(s);
    AnsiString upper = className.UpperCase();
    if (upper == "TRBBDELOOKUPCONTROL" || upper == "TRBIBXLOOKUPCONTROL") className = "TrbDBLookupControl";
    // A framed memo is read as a plain memo, and its 8 extra trailing bytes are skipped after
    // loading.
    if (upper == "TRBFRAMEDMEMOVIEW") {
      framedMemo = true;
      type = gtMemo;
      className.clear();
    }
  }
  std::uint8_t pageIndex = rbStreamReadByte(s);
  // The page index must name a page read earlier in the stream, because pages precede objects.
  if (pageIndex >= pages_.size()) rbFormatError(s, "object on page " + IntToStr(pageIndex) + " of " + IntToStr(Count()));
  TrbPage* page = pages_[pageIndex].get();
  rbSetCurrentPage(page);
  std::int64_t end = -1;
  if (rbCurrentVersion > 23) {
    end = rbStreamReadInt(s);
    // The end offset must lie between the current position and the end of the stream before it can
    // be used to skip.
    if (end < s->Position() || end > s->Size()) rbFormatError(s, "object end position " + IntToStr(end));
  }
  TrbView* view = nullptr;
  try {
    view = rbCreateObject(type, className);
    if (view) {
      page->Add(view);
      view->LoadFromStream(s);
      // Setting Name through SetPropValue runs the view's own handling of a new name, which a
      // plain field read does not.
      view->SetPropValue("Name", view->Name);
    }
    if (framedMemo) {
      std::uint8_t skip[8];
      rbStreamReadBytes(s, skip, 8);
    }
    if (end >= 0) {
      // A record that reads past its stored end is a format error; a shorter one is padded over by
      // seeking to the end.
      if (s->Position() > end) rbFormatError(s, "object record longer than its entry");
      s->SetPosition(end);
    }
  } catch (const EClassNotFound&) {
    // The class error has already been gathered for LoadFromStream, so the record is simply
    // skipped.
    if (end >= 0) s->SetPosition(end);  // collected in rbErrorText
  } catch (const Exception& e) {
    // The partly read view is removed from the page; failures are only collected when the end
    // offset allows reading to carry on from the next record.
    if (view) page->Objects.pop_back();
    if (end < 0) throw;  // without an end position the rest cannot be found
    failures.push_back("offset " + IntToStr(entryStart) + ": " + e.Message());
    s->SetPosition(end);
  }
}
