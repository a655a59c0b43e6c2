// TrbPrinter (see ReportPrinter.h).
#include "report/ReportPrinter.h"

#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPrinter>

#include <cmath>

#include "platform/core/Exceptions.h"
#include "report/ReportFunctions.h"

namespace {

// Resource string id of the virtual printer's name; SetPrinter appends that name as the last entry
// of the printer list.
constexpr int kPrinterNameId = 55007;   // "虚拟打印机"
// Paper names are consecutive resource strings: the table row's index is added to this id, so row
// 0 takes this id and row 66 takes this id plus 66.
constexpr int kFirstPaperNameId = 55008;
// Resource string id of the name of the default bin, which is always the first entry of BinNames.
constexpr int kDefaultBinNameId = 55435;

// Paper code and portrait size (0.1 mm) of every row, in table order.
constexpr int kPapers[kPaperTableCount][3] = {
    {1, 2159, 2794},   {2, 2159, 2794},   {3, 2794, 4318},   {4, 4318, 2794},    {5, 2159, 3556},
    {6, 1397, 2159},   {7, 1842, 2667},   {8, 2970, 4200},   {9, 2100, 2970},    {10, 2100, 2970},
    {11, 1480, 2100},  {12, 2500, 3540},  {13, 1820, 2570},  {14, 2159, 3302},   {15, 2150, 2750},
    {16, 2540, 3556},  {17, 2794, 4318},  {18, 2159, 2794},  {19, 984, 2254},    {20, 1048, 2413},
    {21, 1143, 2635},  {22, 1207, 2794},  {23, 1270, 2921},  {24, 4318, 5588},   {25, 5588, 8636},
    {26, 8636, 11176}, {27, 1100, 2200},  {28, 1620, 2290},  {29, 3240, 4580},   {30, 2290, 3240},
    {31, 1140, 1620},  {32, 1140, 2290},  {33, 2500, 3530},  {34, 1760, 2500},   {35, 1760, 1250},
    {36, 1100, 2300},  {37, 984, 1905},   {38, 920, 1651},   {39, 3778, 2794},   {40, 2159, 3048},
    {41, 2159, 3302},  {42, 2500, 3530},  {43, 1000, 1480},  {44, 2286, 2794},   {45, 2540, 2794},
    {46, 3810, 2794},  {47, 2200, 2200},  {50, 2355, 3048},  {51, 2355, 3810},   {52, 2969, 4572},
    {53, 2354, 3223},  {54, 2101, 2794},  {55, 2100, 2970},  {56, 2355, 3048},   {57, 2270, 3560},
    {58, 3050, 4870},  {59, 2159, 3223},  {60, 2100, 3300},  {61, 1480, 2100},   {62, 1820, 2570},
    {63, 3220, 4450},  {64, 1740, 2350},  {65, 2010, 2760},  {66, 4200, 5940},   {67, 2970, 4200},
    {68, 3220, 4450},  {256, 0, 0}};

// Under the default rounding mode nearbyint rounds halves to the even integer, so 2.5 gives 2 and
// 3.5 gives 4.
int RoundHalfEven(double v) { return static_cast<int>(std::nearbyint(v)); }

// The Qt page-setup dialog over the printer's own Qt printer.
bool QtPrinterDialog(TPrinter* printer, TrbPageSetup& setup, bool withMargins) {
  // Without a Qt printer behind the printer object there is nothing to show, and the call reports
  // a cancel.
  QPrinter* qp = printer->QtPrinter();
  if (!qp) return false;
  if (withMargins) {
    const auto& m = setup.Margins;
    // Margins are kept in hundredths of a millimetre, and Qt takes millimetres: a margin of 1000
    // becomes 10 mm.
    qp->setPageMargins(QMarginsF(m[0] / 100.0, m[1] / 100.0, m[2] / 100.0, m[3] / 100.0),
                       QPageLayout::Millimeter);
  }
  QPageSetupDialog dialog(qp);
  if (dialog.exec() != QDialog::Accepted) return false;
  QPageLayout layout = qp->pageLayout();
  TPrinterDeviceMode mode = setup.Mode;
  // windowsId() is 0 for a page size with no paper code; such a page goes back as the user size,
  // with its millimetre size below.
  int code = layout.pageSize().windowsId();
  QSizeF mm = layout.pageSize().size(QPageSize::Millimeter);
  mode.PaperSize = code > 0 ? code : DMPAPER_USER;
  // Millimetres times 10 give tenths of a millimetre: an A4 width of 210 mm gives 2100.
  mode.PaperWidth = static_cast<int>(std::lround(mm.width() * 10));
  mode.PaperLength = static_cast<int>(std::lround(mm.height() * 10));
  mode.Orientation = layout.orientation() == QPageLayout::Landscape ? poLandscape : poPortrait;
  setup.Mode = mode;
  if (withMargins) {
    QMarginsF m = layout.margins(QPageLayout::Millimeter);
    // The margins return to hundredths of a millimetre, in the order left, top, right, bottom.
    setup.Margins = {static_cast<int>(std::lround(m.left() * 100)), static_cast<int>(std::lround(m.top() * 100)),
                     static_cast<int>(std::lround(m.right() * 100)),
                     static_cast<int>(std::lround(m.bottom() * 100))};
  }
  return true;
}

// Holds the installed dialog for the whole process; an empty function means that none is
// installed.
TrbPrinterDialog& InstalledDialog() {
  static TrbPrinterDialog dialog;
  return dialog;
}

std::unique_ptr<TrbPrinter>& GlobalPrinter() {
  static std::unique_ptr<TrbPrinter> printer;
  return printer;
}
int gDefaultPaperSize = DMPAPER_A4;

}  // namespace

const std::vector<TrbPaperInfo>& rbPaperTable() {
  static const std::vector<TrbPaperInfo> table = [] {
    std::vector<TrbPaperInfo> rows;
    for (int i = 0; i < kPaperTableCount; ++i)
      rows.push_back({kPapers[i][0], rbLoadStr(kFirstPaperNameId + i), kPapers[i][1], kPapers[i][2]});
    return rows;
  }();
  return table;
}

int rbPaperIndex(int paperCode) {
  for (int i = 0; i < kPaperTableCount; ++i)
    if (kPapers[i][0] == paperCode) return i;
  return -1;
}

TrbPrinterDialog rbSetPrinterDialog(TrbPrinterDialog dialog) {
  // The moved-from slot is assigned at once, so its state after the move never matters.
  TrbPrinterDialog old = std::move(InstalledDialog());
  InstalledDialog() = std::move(dialog);
  return old;
}

bool rbRunPrinterDialog(TPrinter* printer, TrbPageSetup& setup, bool withMargins) {
  // An empty std::function tests false, so the Qt dialog runs until a test installs its own.
  if (InstalledDialog()) return InstalledDialog()(printer, setup, withMargins);
  return QtPrinterDialog(printer, setup, withMargins);
}

// ---- TrbPrinter ----

TrbPrinter::TrbPrinter()
    : printers_(std::make_unique<TStringList>()),
      paperNames_(std::make_unique<TStringList>()),
      binNames_(std::make_unique<TStringList>()) {}

TrbPrinter::~TrbPrinter() = default;

bool TrbPrinter::HasSystemPrinters() const { return printer_ && !printer_->IsVirtualPrinter(); }

void TrbPrinter::SetPrinter(TPrinter* printer) {
  printer_ = printer;
  printers_->Clear();
  printerIndex_ = 0;
  // Only a real printer object contributes the system's printers; a PrinterIndex of -1 is clamped
  // to 0.
  if (HasSystemPrinters()) {
    printers_->Assign(printer_->Printers());
    printerIndex_ = std::max(0, printer_->PrinterIndex());
  }
  // The virtual printer is appended after the system list, so it is always last (P1). With no
  // system printers its index is 0.
  defaultPrinter_ = printers_->Add(rbLoadStr(kPrinterNameId));  // P1
  if (!HasSystemPrinters()) {
    printerIndex_ = defaultPrinter_;
    FillFromPaperTable();
  } else {
    ReadPrinterSettings();
  }
}

void TrbPrinter::SetPrinterIndex(int index) {
  if (index == printerIndex_) return;
  // This check comes after the equality return, so selecting the current index never throws, even
  // while printing.
  if (index < 0 || index >= printers_->Count()) throw EPrinter("Printer index out of range");
  if (printer_ && printer_->Printing()) throw EPrinter("Printing in progress");  // P3
  printerIndex_ = index;
  // Choosing the virtual printer among real ones leaves the printer object's selection alone; only
  // the paper table is loaded.
  if (HasSystemPrinters() && index != defaultPrinter_) {
    printer_->SetPrinterIndex(index);
    ReadPrinterSettings();
  } else {
    FillFromPaperTable();
  }
}

// A system printer's settings, as its driver reports them.
void TrbPrinter::ReadPrinterSettings() {
  TPrinterDeviceMode mode = printer_->DeviceMode();
  paperSize_ = mode.PaperSize;
  // Device pixels divided by pixels per inch give inches, and times 254 give tenths of a
  // millimetre. Example: 4961 pixels at 600 dpi is 8.268 in, so 2100.
  paperWidth_ = RoundHalfEven(static_cast<double>(printer_->PhysicalWidth()) / printer_->PixelsPerInchX() * 254);
  paperHeight_ = RoundHalfEven(static_cast<double>(printer_->PhysicalHeight()) / printer_->PixelsPerInchY() * 254);
  paperSizes_ = printer_->PaperCodes();
  paperNames_->Clear();
  for (const AnsiString& n : printer_->PaperNames()) paperNames_->Add(n);
  bin_ = mode.DefaultSource;
  // The driver's default bin comes first, and the driver's bins follow. A missing bin name becomes
  // an empty string, so the codes and names keep equal counts (P2).
  bins_.assign(1, kDefaultBin);  // P2
  binNames_->Clear();
  binNames_->Add(rbLoadStr(kDefaultBinNameId));
  std::vector<int> bins = printer_->Bins();
  std::vector<AnsiString> names = printer_->BinNames();
  for (size_t i = 0; i < bins.size(); ++i) {
    bins_.push_back(bins[i]);
    binNames_->Add(i < names.size() ? names[i] : AnsiString());
  }
  orientation_ = mode.Orientation;
}

// The virtual printer: paper names and codes from the table; a code of the
// table (not the user size) takes its size, swapped in landscape.
void TrbPrinter::FillFromPaperTable() {
  const auto& table = rbPaperTable();
  paperNames_->Clear();
  paperSizes_.clear();
  for (const TrbPaperInfo& row : table) {
    paperNames_->Add(row.Name);
    paperSizes_.push_back(row.Typ);
  }
  bins_.assign(1, kDefaultBin);
  binNames_->Clear();
  binNames_->Add(rbLoadStr(kDefaultBinNameId));
  // The user size and codes absent from the table keep the stored width and height. A table code
  // takes its portrait size, and landscape swaps it: code 9 in landscape gives 2970 x 2100.
  int row = rbPaperIndex(paperSize_);
  if (paperSize_ != DMPAPER_USER && row >= 0) {
    paperWidth_ = table[static_cast<size_t>(row)].X;
    paperHeight_ = table[static_cast<size_t>(row)].Y;
    if (orientation_ == poLandscape) std::swap(paperWidth_, paperHeight_);
  }
  HandPaperToPdfPrinter();
}

// With no system printer the printer object is a PDF printer: it takes the
// virtual printer's paper, so what prints has the page's size.
void TrbPrinter::HandPaperToPdfPrinter() {
  if (!printer_ || HasSystemPrinters() || printer_->Printing()) return;
  TPrinterDeviceMode mode = printer_->DeviceMode();
  mode.Orientation = orientation_;
  mode.PaperSize = paperSize_;
  bool landscape = orientation_ == poLandscape;
  // The device mode holds the portrait size: A4 in landscape, stored as 2970 x 2100, goes over as
  // width 2100 and length 2970.
  mode.PaperWidth = landscape ? paperHeight_ : paperWidth_;
  mode.PaperLength = landscape ? paperWidth_ : paperHeight_;
  // A user size without dimensions, such as the table's 0 x 0 row, leaves the PDF printer
  // unchanged.
  if (mode.PaperWidth <= 0 || mode.PaperLength <= 0) return;
  mode.DefaultSource = kDefaultBin;
  printer_->SetDeviceMode(mode);
  // The mode is read back, because the PDF printer decides which code it keeps.
  TPrinterDeviceMode taken = printer_->DeviceMode();
  TSize standard = StandardPaperSize(paperSize_);
  // A code the PDF printer does not know, or knows with another size,
  // goes over as the user size with the table's size.
  if (taken.PaperSize != paperSize_ || standard.cx != mode.PaperWidth || standard.cy != mode.PaperLength) {
    // The second call keeps the same width and length, so only the paper code changes.
    mode.PaperSize = DMPAPER_USER;
    printer_->SetDeviceMode(mode);
  }
}

void TrbPrinter::SetPrinterInfo(int pgSize, int pgWidth, int pgHeight, int pgBin, TPrinterOrientation pgOr,
                                bool force) {
  if (printer_ && printer_->Printing()) return;  // P3
  // With force set, the settings are stored and passed on even when they match the current ones.
  if (!force && IsEqual(pgSize, pgWidth, pgHeight, pgBin, pgOr)) return;
  paperSize_ = pgSize;
  paperWidth_ = pgWidth;
  paperHeight_ = pgHeight;
  bin_ = pgBin;
  orientation_ = pgOr;
  // For the virtual printer, FillFromPaperTable replaces the width and height of a table code. So
  // passing code 9 with 0 x 0 yields A4's size.
  if (!HasSystemPrinters() || IsVirtual()) {
    FillFromPaperTable();
    return;
  }
  TPrinterDeviceMode mode = printer_->DeviceMode();
  mode.PaperSize = paperSize_;
  if (paperSize_ == DMPAPER_USER) {
    // The device mode holds the portrait size.
    bool landscape = orientation_ == poLandscape;
    mode.PaperWidth = landscape ? paperHeight_ : paperWidth_;
    mode.PaperLength = landscape ? paperWidth_ : paperHeight_;
  }
  mode.Orientation = orientation_;
  mode.Copies = 1;
  // A bin whose low 16 bits are 0xFFFF means the driver's default, so the device mode's current
  // source is kept.
  if ((bin_ & 0xFFFF) != kDefaultBin) mode.DefaultSource = bin_;
  printer_->SetDeviceMode(mode);
  ReadPrinterSettings();  // the driver may have adjusted them
}

bool TrbPrinter::IsEqual(int pgSize, int pgWidth, int pgHeight, int pgBin, TPrinterOrientation pgOr) const {
  // For two user sizes the bin is not compared: 2100 x 2970 and 2101 x 2969 in the same
  // orientation count as equal.
  if (paperSize_ == DMPAPER_USER && pgSize == DMPAPER_USER)
    return std::abs(paperWidth_ - pgWidth) <= 1 && std::abs(paperHeight_ - pgHeight) <= 1 && orientation_ == pgOr;
  return paperSize_ == pgSize && orientation_ == pgOr && (bin_ == pgBin || (pgBin & 0xFFFF) == kDefaultBin);
}

void rbVirtualScreenInfo(int paperWidth, int paperHeight, TrbPageGeometry& info) {
  // Tenths of a millimetre to screen units at about 91.63 pixels per inch. A4 gives 758 x 1071,
  // and the 5 mm margin gives 18.
  auto screen = [](int tenthsMm) { return RoundHalfEven(tenthsMm * kDesignPixelsPerInch / 254); };
  info[2] = screen(paperWidth);
  info[3] = screen(paperHeight);
  info[6] = info[7] = screen(50);  // a 5 mm margin
  // The printable size is the page less the margin on both sides: for A4 that is 758 - 36 = 722 by
  // 1071 - 36 = 1035.
  info[10] = info[2] - 2 * info[6];
  info[11] = info[3] - 2 * info[7];
}

void TrbPrinter::FillPageInfo(TrbPageGeometry& info) const {
  // The virtual printer's screen values always come from the stored paper, even when the machine
  // has real printers.
  if (IsVirtual()) {
    rbVirtualScreenInfo(paperWidth_, paperHeight_, info);
    // The device values are the PDF printer's when it stands for the
    // printer; otherwise they stay as they were.
    if (printer_ && !HasSystemPrinters()) {
      info[0] = printer_->PhysicalWidth();
      info[1] = printer_->PhysicalHeight();
      info[4] = printer_->PhysicalOffsetX();
      info[5] = printer_->PhysicalOffsetY();
      info[8] = printer_->PageWidth();
      info[9] = printer_->PageHeight();
    }
    return;
  }
  // Each factor converts device pixels to screen units. At 600 dpi it is about 0.1527, so 4961
  // pixels become 758.
  double kx = kDesignPixelsPerInch / printer_->PixelsPerInchX();
  double ky = kDesignPixelsPerInch / printer_->PixelsPerInchY();
  info[0] = printer_->PhysicalWidth();
  info[1] = printer_->PhysicalHeight();
  info[4] = printer_->PhysicalOffsetX();
  info[5] = printer_->PhysicalOffsetY();
  info[8] = printer_->PageWidth();
  info[9] = printer_->PageHeight();
  info[2] = RoundHalfEven(info[0] * kx);
  info[3] = RoundHalfEven(info[1] * ky);
  info[6] = RoundHalfEven(info[4] * kx);
  info[7] = RoundHalfEven(info[5] * ky);
  info[10] = RoundHalfEven(info[8] * kx);
  info[11] = RoundHalfEven(info[9] * ky);
}

void TrbPrinter::Update() {
  if (!printer_ || printer_->Printing()) return;
  if (HasSystemPrinters() && !IsVirtual()) ReadPrinterSettings();
  else FillFromPaperTable();
}

bool TrbPrinter::PrinterProperties() {
  if (!printer_ || printer_->Printing()) return false;
  TrbPageSetup setup;
  setup.Mode = printer_->DeviceMode();
  bool ok = false;
  try {
    // The dialog runs without margins, so only setup.Mode matters afterwards.
    ok = rbRunPrinterDialog(printer_, setup, false);
  } catch (const Exception&) {
    ok = false;  // a failing dialog changes nothing
  }
  if (!ok) return false;
  if (HasSystemPrinters() && !IsVirtual()) {
    printer_->SetDeviceMode(setup.Mode);
    ReadPrinterSettings();
  } else {
    // The dialog returns the portrait size, so landscape swaps it back to the laid-out width and
    // height. Force makes the result apply even when IsEqual holds.
    SetPrinterInfo(setup.Mode.PaperSize,
                   setup.Mode.Orientation == poLandscape ? setup.Mode.PaperLength : setup.Mode.PaperWidth,
                   setup.Mode.Orientation == poLandscape ? setup.Mode.PaperWidth : setup.Mode.PaperLength,
                   kDefaultBin, setup.Mode.Orientation, true);
  }
  return true;
}

TrbPrinter* rbPrinter() {
  auto& p = GlobalPrinter();
  // Created on first use. The default paper size is captured only at creation; rebinding to a new
  // printer object leaves it unchanged.
  if (!p) {
    p = std::make_unique<TrbPrinter>();
    p->SetPrinter(Printer());
    gDefaultPaperSize = p->PaperSize();
  } else if (p->Printer() != Printer()) {
    p->SetPrinter(Printer());  // the printer object was replaced (SetPrinter)
  }
  return p.get();
}

int rbDefaultPaperSize() {
  // Called for its side effect, which makes sure that gDefaultPaperSize was set.
  rbPrinter();
  return gDefaultPaperSize;
}

// The remembered default paper size stays until the next rbPrinter() creates an instance and
// overwrites it.
void rbResetPrinterForTesting() { GlobalPrinter().reset(); }
