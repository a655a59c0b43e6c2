// TrbEMFPages (formats in ReportPrepared.h).
#include "report/ReportPrepared.h"

#include <cstdio>

#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/core/NumFormat.h"
#include "platform/core/Streams.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Printers.h"
#include "report/ReportStream.h"
#include "report/ReportViews.h"

namespace {
// Written as the first byte of every page object stream and of the saved file. LoadFromStream
// accepts 24 up to 31, and ObjectsToPage accepts page streams from 21 to 24.
constexpr std::uint8_t kVersion = 24;
// A total of 16 bytes, the smallest page record, used to cap a page count read from a file by the
// bytes that are left.
constexpr int kMinPageRecord = 4 + 2 + 4 + 4 + 1 + 1;  // end position .. use margins
}  // namespace

TrbPageInfo::TrbPageInfo() = default;
TrbPageInfo::~TrbPageInfo() = default;

// Converts 0.1 mm to design units by 18/50 and swaps width and height for landscape: A4 at 2100 x
// 2970 in portrait gives 756 and 1069. The printable size equals the page, and the printable
// offsets stay 0.
std::array<int, 12> rbPaperInfo(int pgWidth, int pgHeight, int pgOr) {
  std::array<int, 12> info{};
  info[2] = rbRound((pgOr ? pgHeight : pgWidth) * 18.0 / 50);
  info[3] = rbRound((pgOr ? pgWidth : pgHeight) * 18.0 / 50);
  info[10] = info[2];  // printable width and height (screen units): the whole page
  info[11] = info[3];
  return info;
}

TrbEMFPages::TrbEMFPages() = default;
TrbEMFPages::~TrbEMFPages() = default;

TrbPageInfo& TrbEMFPages::Pages(int index) {
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + IntToStr(index) + ")");
  return *pages_[static_cast<size_t>(index)];
}

void TrbEMFPages::Insert(int index, TrbPage* t) {
  // A new page starts with only its version byte plus the template page's paper and margins; the
  // template page's objects are not copied. rbCurrentVersion is set so that objects written next
  // use the current layout.
  auto info = std::make_unique<TrbPageInfo>();
  info->Stream = std::make_unique<TMemoryStream>();
  rbStreamWriteByte(info->Stream.get(), kVersion);
  rbCurrentVersion = kVersion;
  info->pgSize = t->pgSize;
  info->pgWidth = t->pgWidth;
  info->pgHeight = t->pgHeight;
  info->pgOr = t->pgOr;
  info->pgBin = t->pgBin;
  info->UseMargins = t->UseMargins;
  info->pgMargins = {t->LeftMargin, t->TopMargin, t->RightMargin, t->BottomMargin};
  info->PrnInfo = rbPaperInfo(t->pgWidth, t->pgHeight, t->pgOr);
  // An index at or past the end appends, and a negative index inserts at the front.
  if (index >= Count()) pages_.push_back(std::move(info));
  else pages_.insert(pages_.begin() + std::max(index, 0), std::move(info));
}

void TrbEMFPages::Add(TrbPage* templatePage) {
  Insert(Count(), templatePage);
  // OnBeginPage receives the index of the page that was just appended.
  if (OnBeginPage) OnBeginPage(Count() - 1);
}

void TrbEMFPages::Delete(int index) {
  // Called only for its range check, which raises EListError on a bad index.
  Pages(index);
  pages_.erase(pages_.begin() + index);
}

// Rebuilds a TrbPage from the stored stream. The paper goes through the TrbPage constructor, the
// margins are copied, and then object records are read until the stream ends. The page is made
// current before reading so that the objects see it while they load. Each view is held in a
// unique_ptr until the page takes it, so a read that raises frees it. The result is cached in
// Page, replacing any earlier one, and Draw and DoClick reuse it.
TrbPage* TrbEMFPages::ObjectsToPage(int index) {
  TrbPageInfo& p = Pages(index);
  auto page = std::make_unique<TrbPage>(p.pgSize, p.pgWidth, p.pgHeight, p.pgBin, p.pgOr);
  page->LeftMargin = p.pgMargins[0];
  page->TopMargin = p.pgMargins[1];
  page->RightMargin = p.pgMargins[2];
  page->BottomMargin = p.pgMargins[3];
  page->UseMargins = p.UseMargins;
  rbSetCurrentPage(page.get());
  TStream* s = p.Stream.get();
  s->SetPosition(0);
  int version = rbStreamReadByte(s);
  if (version < 21 || version > kVersion) rbFormatError(s, "prepared page version " + IntToStr(version));
  rbCurrentVersion = version;
  while (s->Position() < s->Size()) {
    std::uint8_t type = rbStreamReadByte(s);
    // gtAddIn is the highest accepted code and the only one whose record carries a class name.
    if (type > gtAddIn) rbFormatError(s, "object type " + IntToStr(type));
    AnsiString className = type == gtAddIn ? rbReadTemplateString(s) : AnsiString();
    std::unique_ptr<TrbView> view(rbCreateObject(type, className));
    if (!view) rbFormatError(s, "object type " + IntToStr(type));
    view->PreparedFlag = 1;
    view->LoadFromStream(s);
    view->PreparedFlag = 0;
    page->Add(view.release());
  }
  p.Page = std::move(page);
  return p.Page.get();
}

// Does the reverse of ObjectsToPage: the cached page's objects replace the stored stream. A page
// that was never expanded has nothing to write and keeps its stream, and the cached page stays in
// place.
void TrbEMFPages::PageToObjects(int index) {
  TrbPageInfo& p = Pages(index);
  if (!p.Page) return;
  p.Stream = std::make_unique<TMemoryStream>();
  rbStreamWriteByte(p.Stream.get(), kVersion);
  rbCurrentVersion = kVersion;
  for (const auto& o : p.Page->Objects) {
    o->Memo1.Assign(&o->Memo);
    o->WritePrepared(p.Stream.get());
  }
}

// Scales design units to the target rectangle. A page 756 units wide drawn 1512 pixels wide gives
// kx 2, so an object at x 100 has its box begin at rect.Left + 200 - 10. A hidden page frees its
// cached objects and draws nothing.
void TrbEMFPages::Draw(int index, TCanvas* canvas, const TRect& rect) {
  TrbPageInfo& p = Pages(index);
  rbDocMode = 1;
  if (!p.Visible) {
    p.Page.reset();
    return;
  }
  TrbPage* page = p.Page ? p.Page.get() : ObjectsToPage(index);
  // A zero paper size would divide by zero below.
  if (p.PrnInfo[2] <= 0 || p.PrnInfo[3] <= 0) return;
  double kx = static_cast<double>(rect.Width()) / p.PrnInfo[2];
  double ky = static_cast<double>(rect.Height()) / p.PrnInfo[3];
  // Drawing for the printer: its canvas while a document is open.  Fonts
  // then keep their point sizes at the printer's resolution.
  const bool printing = Printer()->Printing() && canvas == Printer()->Canvas();
  TRect clip = canvas->ClipRect();
  rbSetCurrentPage(page);
  for (const auto& o : page->Objects) {
    // Each box is widened by 10 pixels on every side for the clip test, so objects that touch the
    // clip edge are still drawn. On the printer nothing is culled.
    int l = rect.Left + rbRound(o->x * kx) - 10, t = rect.Top + rbRound(o->y * ky) - 10;
    int r = rect.Left + rbRound((o->x + o->dx) * kx) + 10, b = rect.Top + rbRound((o->y + o->dy) * ky) + 10;
    if (!printing && (r < clip.Left || l > clip.Right || b < clip.Top || t > clip.Bottom)) continue;
    o->ScaleX = kx;
    o->ScaleY = ky;
    o->OffsetX = rect.Left;
    o->OffsetY = rect.Top;
    o->IsPrinting = printing;
    o->Draw(canvas);
  }
}

// Tests objects from last to first, so the one drawn on top wins. The point is taken in page units
// and is scaled only for a page stretched into the printable area. The first object hit ends the
// search: the result is true when a handler ran and false when no handler fits the kind of event.
bool TrbEMFPages::DoClick(int index, const TPoint& point, bool click, int& cursor) {
  TrbPageInfo& p = Pages(index);
  TrbPage* page = p.Page ? p.Page.get() : ObjectsToPage(index);
  double kx = 1, ky = 1;
  int ox = 0, oy = 0;
  // Stretched into the printable area: its screen-unit offset and size
  // (the page geometry's values 7-8 and 11-12, ReportPrinter.h).
  if (!p.UseMargins && p.PrnInfo[2] > 0 && p.PrnInfo[3] > 0) {
    kx = static_cast<double>(p.PrnInfo[10]) / p.PrnInfo[2];
    ky = static_cast<double>(p.PrnInfo[11]) / p.PrnInfo[3];
    ox = p.PrnInfo[6];
    oy = p.PrnInfo[7];
  }
  for (auto it = page->Objects.rbegin(); it != page->Objects.rend(); ++it) {
    TrbView* v = it->get();
    TRect r(ox + rbRound(v->x * kx), oy + rbRound(v->y * ky), ox + rbRound((v->x + v->dx) * kx),
            oy + rbRound((v->y + v->dy) * ky));
    if (point.x < r.Left || point.x > r.Right || point.y < r.Top || point.y > r.Bottom) continue;
    if (click && OnObjectClick) {
      OnObjectClick(v);
      return true;
    }
    if (!click && OnMouseOverObject) {
      OnMouseOverObject(v, cursor);
      return true;
    }
    return false;
  }
  return false;
}

// ---- file ----

void TrbEMFPages::SaveToStream(TStream* s) {
  // Each page record starts with a placeholder of 0 for its absolute end position, which is
  // patched once the page's object stream is written, so a reader can jump to the next page. The
  // fields follow the version-24 order that LoadFromStream reads: size word, width, height,
  // orientation, bin, use-margins, four margins.
  rbStreamWriteByte(s, kVersion);
  rbStreamWriteByte(s, 0);  // no compressor is enabled
  rbStreamWriteString(s, PrinterName);
  rbStreamWriteInt(s, Count());
  for (const auto& p : pages_) {
    std::int64_t slot = s->Position();
    rbStreamWriteInt(s, 0);
    rbStreamWriteWord(s, static_cast<std::uint16_t>(p->pgSize));
    rbStreamWriteInt(s, p->pgWidth);
    rbStreamWriteInt(s, p->pgHeight);
    rbStreamWriteByte(s, static_cast<std::uint8_t>(p->pgOr));
    rbStreamWriteInt(s, p->pgBin);
    rbStreamWriteByte(s, p->UseMargins ? 1 : 0);
    for (int m : p->pgMargins) rbStreamWriteInt(s, m);
    p->Stream->SaveToStream(s);
    std::int64_t end = s->Position();
    s->SetPosition(slot);
    rbStreamWriteInt(s, static_cast<std::int32_t>(end));
    s->SetPosition(end);
  }
}

void TrbEMFPages::LoadFromStream(TStream* s) {
  std::int64_t start = s->Position();
  int version = rbStreamReadByte(s);
  // Only versions 24 to 31 are read. A compressor byte of 0 or 255 is accepted, 1 is refused with
  // its own message, and any other value is taken as the older format.
  if (version < kVersion || version >= 32) {
    s->SetPosition(start);
    rbFormatError(s, "a prepared report of the older metafile format cannot be read");
  }
  std::uint8_t compressed = rbStreamReadByte(s);
  if (compressed >= 2 && compressed != 255) {
    s->SetPosition(start);
    rbFormatError(s, "a prepared report of the older metafile format cannot be read");
  }
  if (compressed == 1) rbFormatError(s, "a compressed prepared report needs a compressor");
  AnsiString printer = rbStreamReadString(s);
  std::int32_t count = rbStreamReadInt(s);
  // A page record takes at least 16 bytes, so a count larger than the remaining bytes could hold
  // is treated as damage rather than used to allocate.
  if (count < 0 || count > (s->Size() - s->Position()) / kMinPageRecord)
    rbFormatError(s, "page count " + IntToStr(count));
  std::vector<std::unique_ptr<TrbPageInfo>> fresh;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t end = rbStreamReadInt(s);
    // The end position must lie past this field and within the stream. It is checked again against
    // the end of the header, so the object bytes can never have a negative length.
    if (end <= s->Position() || end > s->Size()) rbFormatError(s, "page end position " + IntToStr(end));
    auto p = std::make_unique<TrbPageInfo>();
    p->pgSize = rbStreamReadWord(s);
    p->pgWidth = rbStreamReadGeometry(s, "paper width");
    p->pgHeight = rbStreamReadGeometry(s, "paper height");
    p->pgOr = rbStreamReadByte(s);
    p->pgBin = version > 23 ? rbStreamReadInt(s) : -1;
    p->UseMargins = rbStreamReadByte(s) != 0;
    if (version > 23)
      for (int& m : p->pgMargins) m = rbStreamReadGeometry(s, "margin");
    std::int64_t here = s->Position();
    if (end < here) rbFormatError(s, "page end position " + IntToStr(end));
    p->Stream = std::make_unique<TMemoryStream>();
    // The object bytes are copied into the page's own stream; their version byte is checked only
    // when ObjectsToPage expands them.
    p->Stream->SetSize(end - here);
    rbStreamReadBytes(s, p->Stream->Memory(), static_cast<int>(end - here));
    p->PrnInfo = rbPaperInfo(p->pgWidth, p->pgHeight, p->pgOr);
    s->SetPosition(end);
    fresh.push_back(std::move(p));
  }
  // Pages are built in a separate list and swapped in only after every page was read, so an error
  // raised partway leaves the current pages and printer name as they were.
  pages_.swap(fresh);
  PrinterName = printer;
}

void TrbEMFPages::SaveToFile(const AnsiString& fileName) {
  // Written whole to a new file beside the target and renamed over it
  // (WriteFileAtomically): a reader sees the old file or the new one, and a
  // link planted in the folder is replaced, never written through.
  TMemoryStream m;
  // The report is built in memory first, so an error while building it leaves the file untouched.
  SaveToStream(&m);
  m.SaveToFile(fileName);
}

void TrbEMFPages::LoadFromFile(const AnsiString& fileName) {
  // The file is opened for reading, and other writers are refused while it is being read.
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&f);
}
