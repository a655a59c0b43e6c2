// TrbReport and TrbCompositeReport (contracts in ReportComponent.h).
#include "report/ReportComponent.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QCoreApplication>

#include "platform/core/AnsiText.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/NumFormat.h"
#include "platform/core/Streams.h"
#include "platform/data/Dataset.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Printers.h"
#include "report/ReportDatasets.h"
#include "report/ReportFormation.h"
#include "report/ReportPrinter.h"
#include "report/ReportStream.h"
#include "report/ReportViews.h"

namespace {

// Version written at the head of the ReportForm property data; LoadFromStream refuses templates
// whose first byte exceeds the same value 24.
constexpr std::int32_t kFormVersion = 24;

// Function-local static holding the factory set by rbSetProgressWindowFactory. It stays empty
// until then, and every place that opens a progress window checks it first, so a program without
// one forms and prints without a window.
std::function<std::unique_ptr<TrbProgressWindow>()>& ProgressFactory() {
  static std::function<std::unique_ptr<TrbProgressWindow>()> factory;
  return factory;
}

// The class library's printer as the print target.
class TPrinterTarget : public TrbPrintTarget {
 public:
  void SetTitle(const AnsiString& title) override { Printer()->SetTitle(title); }
  void SetCopies(int copies) override { Printer()->SetCopies(copies); }
  // Reports whether the printer's current mode already matches the page's paper. Size and
  // orientation must agree, width and length only for a user-defined size, and the bin only when
  // the page asks for a bin other than kDefaultBin in its low 16 bits.
  bool IsEqual(int pgSize, int pgWidth, int pgHeight, int pgOr, int pgBin) override {
    TPrinterDeviceMode m = Printer()->DeviceMode();
    if (m.PaperSize != pgSize || static_cast<int>(m.Orientation) != pgOr) return false;
    if (pgSize == DMPAPER_USER && (m.PaperWidth != pgWidth || m.PaperLength != pgHeight)) return false;
    return (pgBin & 0xFFFF) == kDefaultBin || m.DefaultSource == pgBin;
  }
  void SetPrinterInfo(int pgSize, int pgWidth, int pgHeight, int pgOr, int pgBin) override {
    Printer()->SetDeviceMode(Mode(pgSize, pgWidth, pgHeight, pgOr, pgBin));
  }
  bool NewPageOnPaper(int pgSize, int pgWidth, int pgHeight, int pgOr, int pgBin) override {
    return Printer()->NewPageOnPaper(Mode(pgSize, pgWidth, pgHeight, pgOr, pgBin));
  }
  // The first argument is ignored; the page geometry comes from rbPaperInfo alone.
  std::array<int, 12> FillPageInfo(int, int pgWidth, int pgHeight, int pgOr) override {
    return rbPaperInfo(pgWidth, pgHeight, pgOr);
  }
  int PhysicalOffsetX() override { return Printer()->PhysicalOffsetX(); }
  int PhysicalOffsetY() override { return Printer()->PhysicalOffsetY(); }
  int PhysicalWidth() override { return Printer()->PhysicalWidth(); }
  int PhysicalHeight() override { return Printer()->PhysicalHeight(); }
  int PageWidth() override { return Printer()->PageWidth(); }
  int PageHeight() override { return Printer()->PageHeight(); }
  void BeginDoc() override { Printer()->BeginDoc(); }
  void NewPage() override { Printer()->NewPage(); }
  void EndDoc() override { Printer()->EndDoc(); }
  // Abort is passed on only while a job is open, so the abort guard in PrintPreparedReport can
  // call it after any failure.
  void Abort() override {
    if (Printer()->Printing()) Printer()->Abort();
  }
  TCanvas* Canvas() override { return Printer()->Canvas(); }

 private:
  // Starts from the printer's current mode so fields not named here keep their values. A nonzero
  // pgOr means landscape, and the bin is changed only when its low 16 bits differ from
  // kDefaultBin, matching IsEqual.
  static TPrinterDeviceMode Mode(int pgSize, int pgWidth, int pgHeight, int pgOr, int pgBin) {
    TPrinterDeviceMode m = Printer()->DeviceMode();
    m.PaperSize = pgSize;
    m.PaperWidth = pgWidth;
    m.PaperLength = pgHeight;
    m.Orientation = pgOr ? poLandscape : poPortrait;
    if ((pgBin & 0xFFFF) != kDefaultBin) m.DefaultSource = pgBin;
    return m;
  }
};

// Target installed by rbSetPrintTarget; while null, rbPrintTarget hands out the printer-backed
// target.
TrbPrintTarget* gPrintTarget = nullptr;

// Runs pending events so a progress window repaints and its cancel can reach StopReport during
// long loops; without an Application object it does nothing.
void LetMessagesThrough() {
  if (Application) Application->ProcessMessages();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads four bytes at 'at' as a little-endian value: the loop shifts from byte 3 down to byte 0,
// so bytes 01 00 00 00 give 1. The caller must ensure at+3 lies within the string.
std::int32_t ReadInt32(const AnsiString& bytes, size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  return static_cast<std::int32_t>(v);
}

// Writes the low byte first, the exact inverse of ReadInt32.
void AppendInt32(AnsiString& bytes, std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

void rbSetProgressWindowFactory(std::function<std::unique_ptr<TrbProgressWindow>()> factory) {
  ProgressFactory() = std::move(factory);
}

void rbSetPrintTarget(TrbPrintTarget* target) { gPrintTarget = target; }

TrbPrintTarget* rbPrintTarget() {
  // Created on first call and kept for the program's life; a target set later takes precedence
  // without destroying it.
  static TPrinterTarget printer;
  return gPrintTarget ? gPrintTarget : &printer;
}

// ---- page lists and display formats ----

std::vector<int> rbParsePageNumbers(const AnsiString& text, int pageCount) {
  // Spaces are removed first, so "1, 3 - 5" reads as "1,3-5". A trailing dash means "to the last
  // page": with pageCount 10, "1,3-5,8-" becomes "1,3-5,8-10" and yields 1,3,4,5,8,9,10. Empty
  // items from ",," are skipped, single numbers are kept as written without clamping, and an empty
  // text gives an empty list, which callers read as all pages.
  AnsiString s;
  for (char c : text)
    if (c != ' ') s += c;
  std::vector<int> pages;
  if (s.empty()) return pages;
  if (s.back() == '-') s += IntToStr(pageCount);
  size_t pos = 0;
  // Runs once past the last comma: when no comma is left, end is the size and pos becomes size+1,
  // ending the loop.
  while (pos <= s.size()) {
    size_t end = s.find(',', pos);
    if (end == std::string::npos) end = s.size();
    AnsiString item = s.substr(pos, end - pos);
    pos = end + 1;
    if (item.empty()) continue;
    size_t dash = item.find('-');
    if (dash == std::string::npos) {
      pages.push_back(StrToInt(item));
    } else {
      // Only pages that exist: "1-2000000000" must not make a list of that size.
      int from = std::max(1, StrToInt(item.substr(0, dash)));
      int to = std::min(pageCount, StrToInt(item.substr(dash + 1)));
      for (int n = from; n <= to; ++n) pages.push_back(n);
    }
  }
  return pages;
}

// Splits "expression #override" at the first " #" and returns the expression. format and formatStr
// change only when the override starts with a known letter or digit; otherwise they stay as
// passed. The packed format holds the category in bits 24-27, the type in bits 16-23, the decimals
// in bits 8-15 and the decimal separator in bits 0-7, as rbFormatValue unpacks it.
AnsiString rbSplitFormatOverride(const AnsiString& name, std::int32_t& format, AnsiString& formatStr) {
  size_t mark = name.find(" #");
  if (mark == std::string::npos) return name;
  AnsiString expr = name.substr(0, mark);
  AnsiString ov = name.substr(mark + 2);
  if (ov.empty()) return expr;
  char c = ov[0];
  // "Sum #N0.00" traces as: a digit follows N, so type 1; the last '.' is the separator and two
  // digits follow it, so decimals 2 and the value prints fixed with two decimals. "Sum #N#,##" has
  // no digit after N: ',' becomes the separator, the text is rewritten to "N#.##", and formatStr
  // "#.##" is used with type 4.
  if (IsDigit(c) || c == 'N' || c == 'n') {
    // A leading digit is read as if N preceded it, so "#2.5" is treated as "#N2.5".
    if (IsDigit(c)) ov = "N" + ov;
    format = 0x01000000;
    bool fixedDigits = ov.size() > 1 && IsDigit(ov[1]);
    if (fixedDigits) format += 0x00010000;
    // Scans backwards, so only the last ',', '-' or '.' counts as the decimal separator; with a
    // one-character override the loop does not run.
    for (size_t i = ov.size() - 1; i >= 1; --i) {
      if (ov[i] == ',' || ov[i] == '-' || ov[i] == '.') {
        format += static_cast<unsigned char>(ov[i]);
        // The pattern is rewritten with '.' because the separator byte, not the pattern, chooses
        // the printed decimal character.
        ov[i] = '.';
        if (fixedDigits) {
          AnsiString digits;
          for (size_t k = i + 1; k < ov.size() && IsDigit(ov[k]); ++k) digits += ov[k];
          format += static_cast<std::int32_t>(digits.size() & 0xFF) << 8;
        }
        break;
      }
    }
    if (!fixedDigits) {
      formatStr = ov.substr(1);
      format += 0x00040000;
    }
  } else if (c == 'D' || c == 'd' || c == 'T' || c == 't') {
    // Date and time letters both yield category 2 type 4: the rest of the override becomes the
    // date-time pattern.
    format = 0x02040000;
    formatStr = ov.substr(1);
  } else if (c == 'B' || c == 'b') {
    // Boolean override: category 4 type 4, with formatStr holding the "false;true" texts.
    format = 0x04040000;
    formatStr = ov.substr(1);
  }
  return expr;
}

// Empty, null and blank-string values print as empty text whatever the format. The format is
// unpacked into category, type, decimals and separator. Category 0 prints the value as it is, 1
// numbers, 2 dates, 3 times and 4 booleans, and a type of 4 in any category uses formatStr.
AnsiString rbFormatValue(const Variant& value, std::int32_t format, const AnsiString& formatStr) {
  if (value.IsEmpty() || value.IsNull()) return AnsiString();
  if (value.IsString() && value.AsString().Trim().empty()) return AnsiString();
  int category = (format >> 24) & 0x0F, type = (format >> 16) & 0xFF, decimals = (format >> 8) & 0xFF;
  char separator = static_cast<char>(format & 0xFF);
  // A copy of the settings only when the separator differs (copies are not cheap).
  std::optional<TFormatSettings> own;
  // Only number formats use the separator; a zero separator means the default settings.
  if (category == 1 && separator && separator != DefaultFormatSettings().DecimalSeparator) {
    own.emplace(DefaultFormatSettings());
    own->DecimalSeparator = separator;
  }
  const TFormatSettings& fs = own ? *own : DefaultFormatSettings();
  try {
    switch (category) {
      case 0:
        return VarToStr(value);
      case 1: {
        double d = value.AsDouble();
        switch (type) {
          // Types 0 and 2 show at most 'decimals' digits after the point and drop trailing zeros,
          // since '#' places are optional. Types 1 and 3 always show exactly that many, capped at
          // 18.
          case 0: return FormatFloat("##0." + AnsiString(static_cast<size_t>(decimals), '#'), d, fs);
          case 1: return FloatToStrF(d, ffFixed, 15, std::min(decimals, 18), fs);
          case 2: return FormatFloat("#,##0." + AnsiString(static_cast<size_t>(decimals), '#'), d, fs);
          case 3: return FloatToStrF(d, ffNumber, 15, std::min(decimals, 18), fs);
          case 4: return FormatFloat(formatStr, d, fs);
          default: return AnsiString();
        }
      }
      case 2: {
        TDateTime dt = value.AsDateTime();
        switch (type) {
          case 0: return FormatDateTime("yy.mm.dd", dt, fs);
          case 1: return FormatDateTime("yyyy.mm.dd", dt, fs);
          case 2: return FormatDateTime("yyyy'年'mm'月'dd'日'", dt, fs);
          case 3: return FormatDateTime(fs.LongDateFormat, dt, fs);
          case 4: return FormatDateTime(formatStr, dt, fs);
          default: return AnsiString();
        }
      }
      case 3: {
        static const char* kTimes[] = {"hh:nn:ss", "h:nn:ss", "hh:nn", "h:nn"};
        TDateTime dt = value.AsDateTime();
        // Types 0-3 index the four fixed time patterns; types above 4 print nothing.
        if (type < 4) return FormatDateTime(kTimes[type], dt, fs);
        if (type == 4) return FormatDateTime(formatStr, dt, fs);
        return AnsiString();
      }
      case 4: {
        static const char* kPairs[] = {"0;1", "否;是", "_;x", "假;真"};
        // The text before ';' is shown for false and the text after it for true; a pair without
        // ';' shows nothing for true. A value that is not boolean is true when its integer is
        // nonzero.
        AnsiString pair = type < 4 ? AnsiString(kPairs[type]) : type == 4 ? formatStr : AnsiString();
        if (type > 4) return AnsiString();
        size_t semi = pair.find(';');
        AnsiString no = pair.substr(0, semi), yes = semi == std::string::npos ? AnsiString() : AnsiString(pair.substr(semi + 1));
        bool truth = value.VarType() == varBoolean ? value.AsBoolean() : value.AsInteger() != 0;
        return truth ? yes : no;
      }
      default:
        return AnsiString();
    }
  } catch (const EVariantError&) {
    return VarToStr(value);  // a text where a number or date was expected shows as it is
  }
}

// ---- TrbReport ----

TrbReport::TrbReport(TComponent* owner)
    : TComponent(owner), pages_(std::make_unique<TrbPages>()), emfPages_(std::make_unique<TrbEMFPages>()) {
  // Resolves a dataset name used by the template through the owner's components. A plain TDataSet
  // is returned directly and a TrbDBDataSet gives its underlying set. A failure there, or any
  // other component, gives null.
  pages_->Dictionary.FindDataSet = [this](const AnsiString& name) -> TDataSet* {
    TComponent* c = rbFindComponent(Owner(), name);
    if (auto* ds = dynamic_cast<TDataSet*>(c)) return ds;
    if (auto* rb = dynamic_cast<TrbDBDataSet*>(c)) {
      try {
        return rb->GetDataSet();
      } catch (const Exception&) {
        return nullptr;
      }
    }
    return nullptr;
  };
  pages_->Dictionary.DefaultDataSet = [] { return rbGetDefaultDataSet(); };
}

TrbReport::~TrbReport() {
  // Formers go first since they refer to this report. The shared formation state, context and
  // current pages are then cleared only if they still point at this object, so deleting an idle
  // report leaves another report's run alone.
  formers_.clear();
  auto& st = rbFormation();
  if (st.CurReport == this || st.MasterReport == this) st.Clear();
  if (rbCurrentContext() == this) rbSetCurrentContext(nullptr);
  if (rbCurrentPages() == pages_.get()) rbSetCurrentPages(nullptr);
}

void TrbReport::SetDataset(TrbDataset* v) {
  // Moves the free notification from the old dataset to the new one, so Notification can clear
  // dataset_ when the dataset is destroyed and no dangling pointer is kept.
  if (dataset_ == v) return;
  if (dataset_) dataset_->RemoveFreeNotification(this);
  dataset_ = v;
  if (dataset_) dataset_->FreeNotification(this);
}

void TrbReport::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == dataset_) dataset_ = nullptr;
}

// Layout: a 4-byte little-endian version, then, only with StoreInDFM, a 4-byte size and that many
// template bytes. Without StoreInDFM the data is just the version.
AnsiString TrbReport::ReportFormData() const {
  AnsiString bytes;
  AppendInt32(bytes, kFormVersion);
  if (storeInDFM_) {
    TMemoryStream m;
    const_cast<TrbReport*>(this)->SaveToStream(&m);
    AppendInt32(bytes, static_cast<std::int32_t>(m.Size()));
    bytes.append(static_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
  }
  return bytes;
}

// The first four bytes are checked for presence only. The size is checked against the bytes after
// it, so a cut property cannot read past the data. The template is only buffered here, because the
// components it names may not be loaded yet; Loaded reads it.
void TrbReport::SetReportFormData(const AnsiString& bytes) {
  if (bytes.size() < 4) throw EReadError("ReportForm: property data too short");
  if (!storeInDFM_) return;
  if (bytes.size() < 8) throw EReadError("ReportForm: template size missing");
  std::int32_t count = ReadInt32(bytes, 4);
  if (count < 0 || static_cast<size_t>(count) > bytes.size() - 8)
    throw EReadError("ReportForm: template size " + IntToStr(count) + " beyond the property data");
  reportForm_ = std::make_unique<TMemoryStream>();
  reportForm_->Write(bytes.data() + 8, count);
  reportForm_->SetPosition(0);
}

void TrbReport::Loaded() {
  TComponent::Loaded();
  if (reportForm_) {
    // Moved out first so reportForm_ is empty afterwards and a second Loaded does not read the
    // template again.
    std::unique_ptr<TMemoryStream> stream = std::move(reportForm_);
    LoadFromStream(stream.get());
  }
}

bool TrbReport::LoadFromFile(const AnsiString& fileName) {
  if (!FileExists(fileName)) return false;
  // fileName_ is set only after a successful load, so a failed load keeps the previous name with
  // the previous template.
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  // A file of no bytes holds no template: it is as damaged as a cut one.
  if (stream.Size() == 0) {
    MessageBox("不支持的RBF格式", "错误", MB_OK | MB_ICONERROR);
    return false;
  }
  if (!LoadFromStream(&stream)) return false;
  fileName_ = fileName;
  return true;
}

// The template is read into a list of its own (TrbPages::LoadTemplate) and
// replaces the current one only when the whole stream was read: a newer,
// damaged or cut template is reported, returns false and leaves the report
// as it was, so a caller that goes on cannot print the previous template
// as if it were the new one.
bool TrbReport::LoadFromStream(TStream* stream) {
  rbSetCurrentPages(pages_.get());
  // Nothing left to read is not an error: the dictionary is cleared and the pages stay.
  if (stream->Size() - stream->Position() <= 0) {
    pages_->Dictionary.Clear();  // an empty stream loads nothing
    return true;
  }
  std::int64_t start = stream->Position();
  // The first byte is only peeked at as the version and the position is restored, so LoadTemplate
  // reads the stream from its start. Anything above 24 is refused before any page changes.
  int version = rbStreamReadByte(stream);
  stream->SetPosition(start);
  if (version > 24) {
    MessageBox("不支持的RBF格式", "错误", MB_OK | MB_ICONERROR);
    return false;
  }
  try {
    pages_->LoadTemplate(stream);
    return true;
  } catch (const EClassNotFound& e) {
    MessageBox("Report contains the following non-plugged components:\r" + e.Message() +
                   "You must include these components into your project.",
               "错误", MB_OK | MB_ICONERROR);
  } catch (const std::exception&) {  // EReadError, or a size no reader can hold
    MessageBox("不支持的RBF格式", "错误", MB_OK | MB_ICONERROR);
  }
  // Current pages are pointed back at this report after a failed read.
  rbSetCurrentPages(pages_.get());
  return false;
}

void TrbReport::SaveToStream(TStream* stream) {
  rbSetCurrentPages(pages_.get());
  pages_->SaveTemplate(stream);
}

TrbView* TrbReport::FindObject(const AnsiString& name) { return pages_->FindObject(name); }

// Linear search; null when the page has no former, as outside a run.
TrbPageFormer* TrbReport::FormerOf(TrbPage* page) {
  for (const auto& f : formers_)
    if (f->Page == page) return f.get();
  return nullptr;
}

TrbPageFormer* TrbReport::FormerOfIndex(int index) {
  if (index < 0 || index >= static_cast<int>(formers_.size())) return nullptr;
  return formers_[static_cast<size_t>(index)].get();
}

TrbEMFPages& TrbReport::TargetPages() {
  // During a run every report, including each member of a composite, writes to the master's
  // prepared pages, so the members' output lands in one list.
  TrbReport* master = rbFormation().MasterReport;
  return master ? *master->emfPages_ : *emfPages_;
}

void TrbReport::BindField(TrbView* view, TDataSet* dataSet, const AnsiString& field) {
  bindings_[view] = {dataSet, field};
}

// ---- preparing ----

void TrbReport::SaveTemplates(std::vector<std::unique_ptr<TMemoryStream>>& saved) {
  // Visible is recorded separately because the page record does not carry it and a script may hide
  // pages during the run. Only one stream is pushed; RestoreTemplates uses saved[0].
  savedVisible_.clear();  // a page's Visible is not part of its record
  for (int i = 0; i < pages_->Count(); ++i) savedVisible_.push_back(pages_->Pages(i)->Visible);
  saved.push_back(std::make_unique<TMemoryStream>());
  SaveToStream(saved.back().get());
}

// The saved template is read into a new list; when formation left the
// template's shape as it was (it changes properties, never the lists), every
// page and object takes its saved record back in place, so the objects the
// application holds stay valid; otherwise the new list replaces the old.
void TrbReport::RestoreTemplates(std::vector<std::unique_ptr<TMemoryStream>>& saved) {
  if (saved.empty()) return;
  TrbPages fresh;
  saved[0]->SetPosition(0);
  rbSetCurrentPages(&fresh);
  fresh.Dictionary.FindDataSet = pages_->Dictionary.FindDataSet;
  fresh.Dictionary.DefaultDataSet = pages_->Dictionary.DefaultDataSet;
  fresh.LoadTemplate(saved[0].get());
  // Same shape means the same page count and, page by page, the same number of objects with the
  // same type code and class in the same order. The record copy below depends on matching indexes.
  bool sameShape = fresh.Count() == pages_->Count();
  for (int i = 0; sameShape && i < fresh.Count(); ++i) {
    auto& a = fresh.Pages(i)->Objects;
    auto& b = pages_->Pages(i)->Objects;
    sameShape = a.size() == b.size();
    for (size_t k = 0; sameShape && k < a.size(); ++k)
      sameShape = a[k]->Typ == b[k]->Typ && a[k]->ClassName() == b[k]->ClassName();
  }
  if (!sameShape) {
    pages_->Swap(fresh);
    rbSetCurrentPages(pages_.get());
    return;
  }
  rbSetCurrentPages(pages_.get());
  // Each record goes through a stream: saved from the fresh object and loaded into the held one.
  // The version global is set to 24 before each step so both sides use the same record format.
  auto copyRecord = [](auto* from, auto* to) {
    TMemoryStream m;
    rbCurrentVersion = 24;
    from->SaveToStream(&m);
    m.SetPosition(0);
    rbCurrentVersion = 24;
    to->LoadFromStream(&m);
  };
  for (int i = 0; i < fresh.Count(); ++i) {
    TrbPage* from = fresh.Pages(i);
    TrbPage* to = pages_->Pages(i);
    rbSetCurrentPage(to);
    copyRecord(from, to);
    // The Visible values from before the run are restored only for pages that existed when they
    // were saved.
    if (static_cast<size_t>(i) < savedVisible_.size()) to->Visible = savedVisible_[static_cast<size_t>(i)];
    for (size_t k = 0; k < from->Objects.size(); ++k) {
      copyRecord(from->Objects[k].get(), to->Objects[k].get());
      to->Objects[k]->AfterLoad();
    }
  }
  pages_->KeepPrinter = fresh.KeepPrinter;
  pages_->TwoPass = fresh.TwoPass;
  pages_->PrinterName = fresh.PrinterName;
  pages_->Dictionary.Variables.Swap(fresh.Dictionary.Variables);
  pages_->Dictionary.FieldAliases.Swap(fresh.Dictionary.FieldAliases);
  pages_->Dictionary.Extra.Swap(fresh.Dictionary.Extra);
}

// Forms the report into the prepared pages. Returns false when the run was stopped, cancelled in a
// dialog page, or met a load error. A second call while one runs throws. Exceptions from the run
// propagate after the prepared pages are cleared.
bool TrbReport::PrepareReport() {
  auto& st = rbFormation();
  if (st.Preparing) throw Exception("A report is being prepared already");
  TrbReportContext* previousContext = rbCurrentContext();
  // 1. The printer named in the template.
  if (!pages_->KeepPrinter) SelectPrinterNamed(pages_->PrinterName);
  // 2.-4. Formation state, placed objects, requests.
  st.Clear();
  st.Preparing = true;
  st.Date = Date();
  st.Time = Time();
  st.CurReport = this;
  st.MasterReport = this;
  rbSetCurrentContext(this);
  rbSetCurrentPages(pages_.get());
  rememberedTwoPass_ = TwoPass();
  bindings_.clear();
  std::vector<std::unique_ptr<TMemoryStream>> saved;
  // Whatever happens from here: the template comes back as it was, the
  // formers and the formation state go, the progress window is closed.
  struct TRestore {
    TrbReport* report;
    std::vector<std::unique_ptr<TMemoryStream>>& saved;
    TrbReportContext* previous;
    // Declared after 'saved', so it is destroyed first and RestoreTemplates still sees the
    // streams. Each step that can throw is wrapped so the rest of the cleanup runs and an
    // exception already in flight is not replaced.
    ~TRestore() {
      try {
        report->DoneFormers();
      } catch (...) {  // a dataset that fails to close must not hide the first error
      }
      try {
        report->RestoreTemplates(saved);
      } catch (...) {
      }
      report->finalPass_ = false;
      report->firstPass_ = false;
      report->progress_ = nullptr;
      report->bindings_.clear();
      rbFormation().Clear();
      rbSetCurrentView(nullptr);
      rbSetCurrentContext(previous);
    }
  } restore{this, saved, previousContext};
  try {
    pages_->ResetBandAligned();
    SaveTemplates(saved);
    if (OnBeginDoc) OnBeginDoc();
    bool result = DoPrepareReport();
    if (OnEndDoc) OnEndDoc();
    // The load error is read and reset after OnEndDoc, so an error raised by formation or by the
    // event is reported once and does not carry into the next run.
    bool loadError = rbErrorFlag;
    AnsiString loadErrorText = rbErrorText;
    rbErrorFlag = false;
    if (st.DialogCancelled) result = false;
    if (loadError) {
      MessageBox(loadErrorText, "错误", MB_OK | MB_ICONERROR);
      emfPages_->Clear();
      result = false;
    } else if (st.DialogCancelled) {
      emfPages_->Clear();
    }
    return result;
  } catch (...) {
    emfPages_->Clear();  // a failed run keeps no half-formed pages
    throw;
  }
}

// Returns true unless the run was stopped. A two-pass run first counts pages with firstPass_ set,
// and RunPasses then calls this again for the final pass. Without a progress window the passes run
// directly; otherwise they run inside the window.
bool TrbReport::DoPrepareReport() {
  auto& st = rbFormation();
  bool result = true;
  terminated_ = false;
  st.Append = false;
  firstPass_ = false;
  finalPass_ = true;
  st.PageNo = 0;
  TargetPages().Clear();
  AnsiString caption = title_.empty() ? AnsiString("正在准备报表") : AnsiString("正在准备报表") + " - " + title_;
  // A window is opened only with ShowProgress, no OnProgress handler and a factory set.
  bool windowed = showProgress_ && !OnProgress && ProgressFactory();
  auto runWindow = [&](const AnsiString& label) {
    return RunInProgressWindow(caption, label, [this] { return RunPasses(); });
  };
  if (TwoPass()) {
    firstPass_ = true;
    finalPass_ = false;
    if (windowed) result = runWindow(AnsiString("进行第一次处理:") + "  1") != 2;
    else result = RunPasses() != 2;
  } else if (!windowed || progress_) {
    if (progress_) {
      progress_->SetCaption(caption);
      progress_->SetLabel(AnsiString("正在处理页:") + "  1");
    }
    if (!progress_) SetTwoPass(rememberedTwoPass_);
    result = RunPasses() != 2;
  } else {
    st.TotalPages = 0;
    result = runWindow(AnsiString("正在处理页:") + "  1") != 2;
  }
  return result;
}

// Returns 1 when pages were formed and 2 when the run was stopped. After the counting pass, the
// page count becomes TotalPages and two-pass is switched off, so the nested DoPrepareReport takes
// the final-pass branch. TSetBack switches it on again when this returns or throws.
int TrbReport::RunPasses() {
  auto& st = rbFormation();
  BuildPages();
  if (finalPass_) return terminated_ ? 2 : 1;
  // The counting pass is done: form the kept pages with the total known.
  st.TotalPages = TargetPages().Count();
  SetTwoPass(false);
  struct TSetBack {
    TrbReport* r;
    ~TSetBack() { r->SetTwoPass(true); }
  } setBack{this};
  // A stopped counting pass leaves no pages and skips the final pass.
  if (terminated_) {
    TargetPages().Clear();
    return 2;
  }
  return DoPrepareReport() ? 1 : 2;
}

// One former per template page, numbered from 1.
void TrbReport::InitFormers() {
  formers_.clear();
  for (int i = 0; i < pages_->Count(); ++i)
    formers_.push_back(std::make_unique<TrbPageFormer>(this, pages_->Pages(i), i + 1));
  // Pages shown by sub-report objects are not formed on their own.
  for (const auto& f : formers_)
    for (const auto& o : f->Page->Objects)
      if (o->Typ == gtSubReport)
        if (TrbPageFormer* target = FormerOfIndex(static_cast<TrbSubReportView*>(o.get())->SubPage))
          if (target != f.get()) target->Skip = true;
}

// Normal pages (Type 0) are finished before the others, then all formers are dropped.
void TrbReport::DoneFormers() {
  for (const auto& f : formers_)
    if (f->Page->Type == 0) f->DoneReport();
  for (const auto& f : formers_)
    if (f->Page->Type != 0) f->DoneReport();
  formers_.clear();
}

void TrbReport::BuildPages() { BuildPagesOf(); }

// Forms this report's pages into TargetPages. In multiple mode the whole page set is formed once
// per dataset record, stopping at the dataset's end or on termination. master falls back to this
// report when no run set one.
void TrbReport::BuildPagesOf() {
  auto& st = rbFormation();
  TrbReport* master = st.MasterReport ? st.MasterReport : this;
  canRebuild_ = true;
  st.Preparing = true;
  st.CurReport = this;
  rbSetCurrentContext(this);
  rbSetCurrentPages(pages_.get());
  rbErrorFlag = false;
  // On the final pass of a two-pass run the formers from the counting pass are reused. The former
  // list is not rebuilt, and normal pages are not initialised again while the first former is
  // already initialised.
  bool finalOfTwo = master->rememberedTwoPass_ && master->finalPass_;
  bool multiple = reportType_ == rtMultiple && dataset_;
  if (multiple) {
    dataset_->Init();
    dataset_->First();
  }
  if (!finalOfTwo || formers_.empty()) {
    st.HookList.clear();
    InitFormers();
    st.DialogCancelled = false;
  }
  // Dialog pages (Type 1) are initialised first, in order; a cancel in one stops the rest and all
  // forming below.
  for (const auto& f : formers_) {
    if (f->Page->Type != 1) continue;
    f->InitReport();
    if (st.DialogCancelled) break;
  }
  if (!st.DialogCancelled) {
    if (!finalOfTwo || formers_.empty() || !formers_.front()->Initialised) {
      for (const auto& f : formers_)
        if (f->Page->Type == 0) f->InitReport();
      for (const auto& f : formers_)
        if (f->Page->Type == 0) f->PrepareObjects();
    }
    TrbEMFPages& pages = TargetPages();
    do {
      DoProgress(st.PageNo + 1);
      for (size_t i = 0; i < formers_.size(); ++i) {
        TrbPageFormer* f = formers_[i].get();
        st.CurPage = f;
        rbSetCurrentPage(f->Page);
        f->PageNumber = static_cast<int>(i) + 1;
        // A hidden page with a script still has its script run on each round, while only visible
        // normal pages that no sub-report shows are formed.
        if (!f->Page->Visible && f->Page->Script.Count()) {
          TStringList compiled, errors;
          rbGlobalInterpreter().PrepareScript(&f->Page->Script, &compiled, &errors);
          rbGlobalInterpreter().DoScript(&compiled, f->Page->Name);
        }
        if (!f->Skip && f->Page->Type == 0 && f->Page->Visible) {
          f->Mode = pmNormal;
          f->FormPage();
          st.Append = false;
          // The next page may print onto the current last page, and so may the next composite
          // member's first page when st.Composite is set, but for a multiple report only while its
          // dataset reports Eof. Then PageNo points back at the last page and Append makes the
          // next page add to it.
          bool nextPrev = i + 1 < formers_.size() && formers_[i + 1]->Page->PrintToPrevPage;
          bool lastComposite = i + 1 == formers_.size() && st.Composite && (!multiple || dataset_->Eof());
          if ((nextPrev || lastComposite) && pages.Count() > 0) {
            st.PageNo = pages.Count() - 1;
            st.Append = true;
          } else {
            st.PageNo = pages.Count();
            DoProgress(st.PageNo);
          }
        }
        if (IsTerminated()) break;
      }
      DoProgress(st.PageNo);
      if (multiple) dataset_->Next();
    } while (!IsTerminated() && multiple && !dataset_->Eof());
  }
  // The formers are kept only after a counting pass that was neither stopped nor cancelled, for
  // reuse by the final pass.
  if (!master->rememberedTwoPass_ || master->finalPass_ || IsTerminated() || st.DialogCancelled) DoneFormers();
  if (multiple) dataset_->Exit();
}

void TrbReport::ShowReport() {
  PrepareReport();
  ShowPreparedReport();
}

// Function-local static shared by all reports; without a hook ShowPreparedReport shows nothing.
std::function<void(TrbReport* report)>& TrbReport::PreviewHook() {
  static std::function<void(TrbReport*)> hook;
  return hook;
}

AnsiString TrbReport::PreviewCaption() const {
  return title_.empty() ? AnsiString("预览") : AnsiString("预览") + " - " + title_;
}

void TrbReport::ShowPreparedReport() {
  // Nothing is shown when no page was prepared.
  if (emfPages_->Count() == 0) return;
  if (PreviewHook()) PreviewHook()(this);
}

void TrbReport::LoadPreparedReport(const AnsiString& fileName) {
  // A loaded prepared report has no template run behind it, so canRebuild_ is cleared. The printer
  // saved with it is selected when present.
  emfPages_->LoadFromFile(fileName);
  canRebuild_ = false;
  SelectPrinterNamed(emfPages_->PrinterName);
}

// The file names the printer selected when it was saved.
void TrbReport::SavePreparedReport(const AnsiString& fileName) {
  // Without an application object no printer is asked and the stored printer name stays as it was.
  if (QCoreApplication::instance()) {
    TrbPrinter* printer = rbPrinter();
    emfPages_->PrinterName = printer->Printers()->Get(printer->PrinterIndex());
  }
  emfPages_->SaveToFile(fileName);
}

// A name in the printer model's list (the system's printers, then the
// virtual one) becomes the current printer; any other name, or a printer
// that is printing now, leaves the current one.  Without the application
// (the build's tools) there is no printer to select.
void TrbReport::SelectPrinterNamed(const AnsiString& name) {
  if (name.empty() || !QCoreApplication::instance()) return;
  TrbPrinter* printer = rbPrinter();
  int index = printer->Printers()->IndexOf(name);
  if (index < 0 || index == printer->PrinterIndex()) return;
  if (printer->Printer() && printer->Printer()->Printing()) return;
  printer->SetPrinterIndex(index);
}

// ---- events and progress ----

void TrbReport::DoProgress(int n) {
  // An OnProgress handler replaces the window. Otherwise the master's window is used, so composite
  // members update the one window. On the final pass of a two-pass run the label also carries the
  // total page count.
  if (OnProgress) {
    OnProgress(n);
    return;
  }
  TrbReport* master = rbFormation().MasterReport;
  TrbProgressWindow* window = master ? master->progress_ : progress_;
  if (!showProgress_ || !window) return;
  AnsiString label = window->FirstCaption() + "  " + IntToStr(n);
  if (master && master->rememberedTwoPass_ && master->finalPass_)
    label += " " + AnsiString("从") + " " + IntToStr(rbFormation().TotalPages);
  window->SetLabel(label);
  LetMessagesThrough();
}

void TrbReport::DoBeforePrint(TStringList* memo, TrbView* view) {
  // A view bound by BindField to a blob field loads its memo text or picture from the record
  // before OnBeforePrint sees it.
  auto it = bindings_.find(view);
  if (it != bindings_.end()) {
    TDataSet* ds = it->second.first;
    TField* f = ds ? ds->FindField(it->second.second) : nullptr;
    if (IsBlobField(f)) {
      if (auto* m = dynamic_cast<TrbMemoView*>(view)) m->LoadFromBlobField(f);
      else if (auto* p = dynamic_cast<TrbPictureView*>(view)) p->LoadFromBlobField(f);
    }
  }
  if (OnBeforePrint) OnBeforePrint(memo, view);
}

void TrbReport::BeforePrint(TStrings* memo, TrbObject* view) {
  DoBeforePrint(dynamic_cast<TStringList*>(memo), dynamic_cast<TrbView*>(view));
}

void TrbReport::DoBeginColumn(TrbBand* band) {
  if (OnBeginColumn) OnBeginColumn(band);
}
void TrbReport::DoPrintColumn(int colNo, int& width) {
  if (OnPrintColumn) OnPrintColumn(colNo, width);
}
void TrbReport::DoBeginPage(int pgNo) {
  if (OnBeginPage) OnBeginPage(pgNo);
  // A composite member also forwards page events to the master's handlers; the master != this test
  // keeps the master's own handler from running twice.
  TrbReport* master = rbFormation().MasterReport;
  if (master && master != this && master->OnBeginPage) master->OnBeginPage(pgNo);
}
void TrbReport::DoEndPage(int pgNo) {
  if (OnEndPage) OnEndPage(pgNo);
  TrbReport* master = rbFormation().MasterReport;
  if (master && master != this && master->OnEndPage) master->OnEndPage(pgNo);
}
void TrbReport::DoBeginBand(TrbBand* band) {
  if (OnBeginBand) OnBeginBand(band);
}
void TrbReport::DoEndBand(TrbBand* band) {
  if (OnEndBand) OnEndBand(band);
}

// Pass flags and termination are read from the master when a run has one, so members follow the
// composite's pass; termination set on either counts.
bool TrbReport::IsFirstPass() const {
  TrbReport* master = rbFormation().MasterReport;
  return master ? master->firstPass_ : firstPass_;
}

bool TrbReport::IsTerminated() const {
  TrbReport* master = rbFormation().MasterReport;
  return terminated_ || (master && master->terminated_);
}

// ---- TrbReportContext ----

bool TrbReport::Terminated() {
  // Events are processed first so a stop from the progress window is seen here.
  LetMessagesThrough();
  return IsTerminated();
}

void TrbReport::StopReport() {
  // Sets the flag on the master too, so a composite run stops all its members.
  terminated_ = true;
  if (TrbReport* master = rbFormation().MasterReport) master->terminated_ = true;
}

void TrbReport::NewPage() {
  // Only counts the request on the current band; outside a band it is ignored.
  if (TrbBand* b = rbFormation().CurBand) ++b->NewPageCount;
}

void TrbReport::NewColumn() {
  if (TrbBand* b = rbFormation().CurBand) ++b->NewColumnCount;
}

void TrbReport::ShowBand(const AnsiString& name) {
  if (TrbPageFormer* p = rbFormation().CurPage) p->ShowBandByName(name);
}

bool TrbReport::SetDictionaryVariable(const AnsiString& name, const Variant& value) {
  // Only an existing dictionary variable is set; an unknown name returns false and adds nothing.
  if (Dictionary().Variables.IndexOf(name) < 0) return false;
  Dictionary().Variables.SetVariable(name, value);
  return true;
}

bool TrbReport::SetModalResult(int result) {
  TrbPageFormer* p = rbFormation().CurPage;
  if (!p || p->Page->Type != 1) return false;
  // With its form open (or opening) the result closes it and InitDialog
  // decides; a page without a form decides here.
  if (p->DialogForm) p->DialogForm->SetModalResult(static_cast<TModalResult>(result));
  else if (result == 2) rbFormation().DialogCancelled = true;
  return true;
}

bool TrbReport::SetCurY(int y) {
  TrbPageFormer* p = rbFormation().CurPage;
  if (!p) return false;
  p->CurY = y;
  return true;
}

void TrbReport::ShowProgress(const AnsiString& text) {
  TrbReport* master = rbFormation().MasterReport;
  TrbProgressWindow* window = master ? master->progress_ : progress_;
  if (window) window->SetLabel(text);
}

TrbAggregateBand* TrbReport::CurrentBand() { return rbFormation().CurBand; }
TrbAggregateBand* TrbReport::RegisteringFor() { return rbFormation().RegisteringFor; }
bool TrbReport::CurrentBandPlace(TBandPlace& place) {
  const TrbBand* b = rbFormation().CurBand;
  if (!b) return false;
  place = {b->BandType, b->x, b->y, b->dx, b->dy};
  return true;
}
int TrbReport::CrossColumn() {
  TrbPageFormer* p = rbFormation().CurPage;
  return p ? p->CrossColumn : 0;
}

void TrbReport::UserFunction(const AnsiString& name, const Variant& p1, const Variant& p2,
                             const Variant& p3, Variant& value) {
  if (OnUserFunction) OnUserFunction(name, p1, p2, p3, value);
}

// Lookup order: OnGetValue, dictionary variables, built-in names, then, for names that are not
// global variables, system values, object properties and constants, and last the name evaluated as
// an expression. A handler's result counts only if it is not empty; otherwise the default is 0.
void TrbReport::GetVariableValue(const AnsiString& name, Variant& value) {
  auto& st = rbFormation();
  value = Variant();
  if (OnGetValue) {
    OnGetValue(name, value);
    if (!value.IsEmpty()) return;
  }
  value = Variant(0);
  if (Dictionary().IsVariable(name)) {
    value = Dictionary().GetValue(name);
    return;
  }
  AnsiString up = AnsiUpperCase(name);
  TrbPageFormer* page = st.CurPage;
  TrbBand* band = st.CurBand;
  // For a band without its own data source, counters come from the page's first band of the same
  // type, looked up by band type.
  if (band && !band->DataSource && band->Page) {
    TrbBand* first = band->Page->Bands[static_cast<size_t>(band->BandType)];
    if (first) band = first;
  }
  if (up == "VALUE") value = st.CurValue;
  else if (up == "PAGE#") value = Variant(st.PageNo + 1);
  else if (up == "DATE") value = Variant(st.Date);
  else if (up == "TIME") value = Variant(st.Time);
  else if (up == "LINE#") value = Variant(band ? band->LineNo : 0);
  else if (up == "LINETHROUGH#") value = Variant(band ? band->LineThrough : 0);
  else if (up == "COLUMN#") value = Variant(page ? page->CrossColumn : 0);
  else if (up == "CURRENT#") value = Variant(page ? page->RecordCounter : 0);
  else if (up == "TOTALPAGES") value = Variant(st.TotalPages);
  else if (up == "CALCWIDTH") {
    TrbView* v = rbCurrentView();
    if (auto* m = dynamic_cast<TrbMemoView*>(v)) value = Variant(m->CalcWidth());
    else value = Variant(v ? v->dx : 0);
  } else if (rbGlobalVariables().IndexOf(name) < 0) {
    value = Variant();
    GetSystemValue(name, value);
    if (!value.IsEmpty()) return;
    // A name already being evaluated would recurse on itself, so it is reported as an undefined
    // symbol, or left empty when errors are off.
    if (AnsiSameText(name, st.Evaluating)) {
      if (st.ErrorsOff) return;
      throw EParserError("符号没定义 \"" + name + "\"");
    }
    AnsiString keep = st.Evaluating;
    st.Evaluating = name;
    // TBack restores the previous name on return or exception, so nested expressions each guard
    // their own name.
    struct TBack {
      AnsiString& slot;
      AnsiString value;
      ~TBack() { slot = value; }
    } back{st.Evaluating, keep};
    value = rbGlobalParser().Calc(name);
  } else {
    value = rbGlobalVariables().Variable(name);
  }
}

// Built-in layout values come from the current page former and are 0 outside a run; FinalPass
// comes from the master.
void TrbReport::GetSystemValue(const AnsiString& name, Variant& value) {
  auto& st = rbFormation();
  TrbPageFormer* p = st.CurPage;
  AnsiString up = AnsiUpperCase(name);
  TrbReport* master = st.MasterReport ? st.MasterReport : this;
  if (up == "CURY") value = Variant(p ? p->CurY : 0);
  else if (up == "FREESPACE") value = Variant(p ? p->CurBottomY - p->CurY : 0);
  else if (up == "FINALPASS") value = Variant(master->finalPass_);
  else if (up == "PAGEHEIGHT") value = Variant(p ? p->CurBottomY : 0);
  else if (up == "PAGEWIDTH") value = Variant(p ? p->RightEdge() : 0);
  // A built-in match ends the lookup; otherwise "object.property" names are tried, and last the
  // constants list.
  if (!value.IsEmpty()) return;
  if (name.find('.') != std::string::npos) {
    AnsiString property;
    TrbObject* obj = rbGetObjectProperty(name, property);
    // While a page forms, its margins read as the edges in force.
    if (TrbPageFormer* f = dynamic_cast<TrbPage*>(obj) ? FormerOf(static_cast<TrbPage*>(obj)) : nullptr) {
      AnsiString prop = AnsiUpperCase(property);
      if (f->Initialised && prop == "LEFTMARGIN") value = Variant(f->LeftEdge());
      else if (f->Initialised && prop == "TOPMARGIN") value = Variant(f->TopEdge());
      else if (f->Initialised && prop == "RIGHTMARGIN") value = Variant(f->RightEdge());
      else if (f->Initialised && prop == "BOTTOMMARGIN") value = Variant(f->BottomEdge());
      if (!value.IsEmpty()) return;
    }
    // The view being evaluated is not read through its own property.
    if (obj && obj != rbCurrentView()) {
      rbEnsureProperties(obj);
      if (obj->FindProperty(property)) {
        value = obj->GetPropValue(property);
        return;
      }
    }
  }
  if (rbConstants().IndexOf(name) >= 0) value = rbConstants().Variable(name);
}

AnsiString TrbReport::ExpandValue(TrbObject* object, const AnsiString& expression) {
  auto& st = rbFormation();
  auto* view = dynamic_cast<TrbView*>(object);
  // The view's own format applies unless the expression carries a " #" override.
  std::int32_t format = view ? view->Format : 0;
  AnsiString formatStr = view ? view->FormatStr : AnsiString();
  AnsiString expr = rbSplitFormatOverride(expression, format, formatStr);
  st.CurVariable = expr;
  st.CurValue = Variant(0);
  Variant value;
  GetVariableValue(expr, value);
  // With HideZeros, a numeric memo value equal to zero becomes an empty string; a value that
  // cannot convert to a number is left as it is.
  if (view && view->Typ == gtMemo && (view->Flags & mfHideZeros) && !value.IsString() && !value.IsEmpty() &&
      !value.IsNull()) {
    try {
      if (value.AsDouble() == 0) value = Variant("");
    } catch (const Exception&) {
    }
  }
  // With errors off the text is empty.
  if (st.ErrorsOff) return AnsiString();
  return rbFormatValue(value, format, formatStr);
}

// ---- printing ----

void TrbReport::PrintPreparedReport(const AnsiString& pageNumbers, int copies, bool collate,
                                    TrbPrintPages printPages) {
  // The first page's paper sets up the job. With collate the printer prints one copy and the page
  // loop repeats per copy, so "2-3" with two copies prints 2,3,2,3. Without collate the printer
  // gets all copies and the loop runs once. A stop ends the job through the abort guard.
  TrbPrintTarget* target = rbPrintTarget();
  int count = emfPages_->Count();
  if (count == 0) return;
  std::vector<int> list = rbParsePageNumbers(pageNumbers, count);
  // Fewer than one copy is treated as one.
  if (copies < 1) copies = 1;
  TrbPageInfo& first = emfPages_->Pages(0);
  target->SetPrinterInfo(first.pgSize, first.pgWidth, first.pgHeight, first.pgOr, first.pgBin);
  target->SetTitle(title_.empty() ? AnsiString("Untitled") : title_);
  if (OnPrintReport) OnPrintReport();
  target->SetCopies(collate ? 1 : copies);
  terminated_ = false;
  target->BeginDoc();
  bool ended = false;
  struct TAbort {
    TrbPrintTarget* t;
    bool& ended;
    ~TAbort() {
      if (ended) return;
      try {
        t->Abort();
      } catch (...) {
      }
    }
  } abort{target, ended};
  std::optional<TPaper> jobPaper;
  int rounds = collate ? copies : 1;
  for (int c = 0; c < rounds && !terminated_; ++c) {
    for (int i = 0; i < count && !terminated_; ++i) {
      int no = i + 1;
      // A non-empty list restricts printing to the pages named. Duplicates in the list still print
      // once per round, since the loop runs over page indexes.
      if (!list.empty() && std::find(list.begin(), list.end(), no) == list.end()) continue;
      // Parity uses the 1-based page number.
      if (printPages == ppOdd && no % 2 == 0) continue;
      if (printPages == ppEven && no % 2 == 1) continue;
      PrintPage(i, jobPaper);
    }
  }
  if (terminated_) return;  // the guard aborts the job
  target->EndDoc();
  ended = true;
}

void TrbReport::PrintPage(int index, std::optional<TPaper>& jobPaper) {
  TrbPrintTarget* t = rbPrintTarget();
  TrbPageInfo& p = emfPages_->Pages(index);
  // TPaper compares paper size, width, height, orientation and bin as one value.
  const TPaper paper{p.pgSize, p.pgWidth, p.pgHeight, p.pgOr, p.pgBin};
  // A job ends only where the paper really changes from the page before:
  // a printer that takes the paper under another code or bin than asked
  // (a bin it does not offer, a PDF file's user size) would otherwise end
  // the job at every page, and a PDF file's next job truncates the file.
  // The first page's paper was set up when the job began.
  if (!jobPaper) {
    jobPaper = paper;
  } else if (*jobPaper != paper && !t->IsEqual(p.pgSize, p.pgWidth, p.pgHeight, p.pgOr, p.pgBin)) {
    // A PDF file takes the new paper on its next page; a printer needs a
    // job of its own for it.
    if (!t->NewPageOnPaper(p.pgSize, p.pgWidth, p.pgHeight, p.pgOr, p.pgBin)) {
      t->EndDoc();
      t->SetPrinterInfo(p.pgSize, p.pgWidth, p.pgHeight, p.pgOr, p.pgBin);
      t->BeginDoc();
    }
    jobPaper = paper;
  } else {
    // Same paper as the page before: only a new page in the same job.
    t->NewPage();
  }
  p.PrnInfo = t->FillPageInfo(p.pgSize, p.pgWidth, p.pgHeight, p.pgOr);
  TRect r;
  // With UseMargins the drawing rectangle covers the whole physical sheet, shifted by the
  // printer's offsets. Otherwise each margin is scaled per axis by the printer page size over the
  // page info's size entry and rounded, with a factor of 1 when that entry is not positive.
  if (p.UseMargins) {
    int ox = t->PhysicalOffsetX(), oy = t->PhysicalOffsetY();
    r = TRect(-ox, -oy, t->PhysicalWidth() - ox, t->PhysicalHeight() - oy);
  } else {
    int pw = t->PageWidth(), ph = t->PageHeight();
    double kx = p.PrnInfo[6] > 0 ? static_cast<double>(pw) / p.PrnInfo[6] : 1;
    double ky = p.PrnInfo[7] > 0 ? static_cast<double>(ph) / p.PrnInfo[7] : 1;
    auto even = [](double v) { return static_cast<int>(std::nearbyint(v)); };
    r = TRect(even(p.pgMargins[0] * kx), even(p.pgMargins[1] * ky), pw - even(p.pgMargins[2] * kx),
              ph - even(p.pgMargins[3] * ky));
  }
  p.Visible = true;
  emfPages_->Draw(index, t->Canvas(), r);
  p.Visible = false;
  emfPages_->Draw(index, t->Canvas(), TRect(0, 0, 0, 0));
  DoProgress(index + 1);
  LetMessagesThrough();
}

// progress_ points at the window while the work runs, so DoProgress and ShowProgress find it.
// TClose is declared after the window and clears progress_ before the window is destroyed, also on
// exceptions. The factory must be set.
int TrbReport::RunInProgressWindow(const AnsiString& caption, const AnsiString& label,
                                   const std::function<int()>& work) {
  std::unique_ptr<TrbProgressWindow> window = ProgressFactory()();
  progress_ = window.get();
  struct TClose {
    TrbReport* r;
    ~TClose() { r->progress_ = nullptr; }
  } close{this};
  return window->Run(this, caption, label, work);
}

void TrbReport::PrintPreparedReportDlg(const AnsiString& pageNumbers, int copies, bool collate,
                                       TrbPrintPages printPages) {
  // Same conditions as for forming: a window only with ShowProgress, no OnProgress and a factory.
  if (showProgress_ && !OnProgress && ProgressFactory()) {
    AnsiString caption = AnsiString("正在准备报表") + " - " + title_;
    RunInProgressWindow(caption, "正在打印页:", [&] {
      PrintPreparedReport(pageNumbers, copies, collate, printPages);
      return terminated_ ? 2 : 1;
    });
  } else {
    PrintPreparedReport(pageNumbers, copies, collate, printPages);
  }
}

// ---- TrbCompositeReport ----

TrbCompositeReport::TrbCompositeReport(TComponent* owner) : TrbReport(owner) {}

// Saves each member's template, one stream per member in member order; the composite's own pages
// are not saved.
void TrbCompositeReport::SaveTemplates(std::vector<std::unique_ptr<TMemoryStream>>& saved) {
  for (TrbReport* r : Reports) {
    saved.push_back(std::make_unique<TMemoryStream>());
    r->SaveToStream(saved.back().get());
  }
}

// Members' formers are finished first, each failure ignored. Then stream i is restored into member
// i; extra streams or members without a stream are skipped, and the list is emptied.
void TrbCompositeReport::RestoreTemplates(std::vector<std::unique_ptr<TMemoryStream>>& saved) {
  for (TrbReport* r : Reports) {
    try {
      r->DoneFormers();  // a run that ended early leaves its members' bands
    } catch (...) {
    }
  }
  for (size_t i = 0; i < Reports.size() && i < saved.size(); ++i) {
    std::vector<std::unique_ptr<TMemoryStream>> one;
    one.push_back(std::move(saved[i]));
    Reports[i]->RestoreTemplates(one);
  }
  saved.clear();
}

// Runs every member in order, once, or once per record of the composite's dataset. With a dataset
// each member's template is saved before and restored after its run, so changes made for one
// record do not carry into the next.
void TrbCompositeReport::BuildPages() {
  auto& st = rbFormation();
  canRebuild_ = true;
  st.PageNo = 0;
  if (dataset_) {
    dataset_->Init();
    dataset_->First();
  }
  do {
    for (size_t i = 0; i < Reports.size(); ++i) {
      TrbReport* r = Reports[i];
      std::unique_ptr<TMemoryStream> kept;
      if (dataset_) {
        kept = std::make_unique<TMemoryStream>();
        r->SaveToStream(kept.get());
      }
      st.Composite = false;
      // Composite is set only when the next member's first page prints to the previous page and
      // its orientation and paper size match the last prepared page, or this member's last
      // template page when nothing is prepared yet. BuildPagesOf then appends instead of starting
      // a page.
      if (i + 1 < Reports.size()) {
        TrbReport* next = Reports[i + 1];
        if (next->Pages().Count() > 0 && next->Pages().Pages(0)->PrintToPrevPage) {
          TrbPage* nextFirst = next->Pages().Pages(0);
          TrbEMFPages& pages = TargetPages();
          int pgOr = 0, pgSize = 0;
          if (pages.Count() > 0) {
            pgOr = pages.Pages(pages.Count() - 1).pgOr;
            pgSize = pages.Pages(pages.Count() - 1).pgSize;
          } else if (r->Pages().Count() > 0) {
            TrbPage* last = r->Pages().Pages(r->Pages().Count() - 1);
            pgOr = last->pgOr;
            pgSize = last->pgSize;
          }
          st.Composite = pgOr == nextFirst->pgOr && pgSize == nextFirst->pgSize;
        }
      }
      if (r->OnBeginDoc) r->OnBeginDoc();
      // Members take the composite's pass flags so they act the same in the counting and the final
      // pass.
      r->rememberedTwoPass_ = rememberedTwoPass_;
      r->finalPass_ = finalPass_;
      r->firstPass_ = firstPass_;
      r->BuildPagesOf();
      if (finalPass_ && r->OnEndDoc) r->OnEndDoc();
      if (kept) {
        std::vector<std::unique_ptr<TMemoryStream>> one;
        one.push_back(std::move(kept));
        r->RestoreTemplates(one);
      }
      // Composite becomes Append for the next member's first page and is then cleared; the current
      // report and context go back to the composite.
      st.Append = st.Composite;
      st.Composite = false;
      st.CurReport = this;
      rbSetCurrentContext(this);
      if (IsTerminated()) break;
    }
    if (dataset_) dataset_->Next();
  } while (dataset_ && !IsTerminated() && !dataset_->Eof());
  if (dataset_) dataset_->Exit();
}

// ---- published ----

PAYROLL_PUBLISH(TrbReport) {
  p.Property("Dataset", &TrbReport::Dataset, &TrbReport::SetDataset);
  p.Property("DefaultCollate", &TrbReport::DefaultCollate, &TrbReport::SetDefaultCollate).Default(true);
  p.Property("DefaultCopies", &TrbReport::DefaultCopies, &TrbReport::SetDefaultCopies).Default(1);
  p.Property("GrayedButtons", &TrbReport::GrayedButtons, &TrbReport::SetGrayedButtons).Default(false);
  p.Property("InitialZoom", &TrbReport::InitialZoom, &TrbReport::SetInitialZoom).Default(pzDefault);
  p.Property("MDIPreview", &TrbReport::MDIPreview, &TrbReport::SetMDIPreview).Default(false);
  p.Property("ModalPreview", &TrbReport::ModalPreview, &TrbReport::SetModalPreview).Default(true);
  p.Property("ModifyPrepared", &TrbReport::ModifyPrepared, &TrbReport::SetModifyPrepared).Default(true);
  p.Property("PreviewButtons", &TrbReport::PreviewButtons, &TrbReport::SetPreviewButtons)
      .Default(TrbPreviewButtons{pbZoom, pbLoad, pbSave, pbPrint, pbFind, pbHelp, pbExit});
  p.Property("PrintIfEmpty", &TrbReport::PrintIfEmpty, &TrbReport::SetPrintIfEmpty).Default(true);
  p.Property("ReportType", &TrbReport::ReportType, &TrbReport::SetReportType).Default(rtSimple);
  p.Property("ShowPrintDialog", &TrbReport::ShowPrintDialog, &TrbReport::SetShowPrintDialog).Default(true);
  // The cast picks the const bool getter, since ShowProgress is also a method taking text.
  p.Property("ShowProgress", static_cast<bool (TrbReport::*)() const>(&TrbReport::ShowProgress), &TrbReport::SetShowProgress).Default(true);
  p.Property("StoreInDFM", &TrbReport::StoreInDFM, &TrbReport::SetStoreInDFM).Default(false);
  p.Property("Title", &TrbReport::Title, &TrbReport::SetTitle);
  p.Event("OnBeginBand", &TrbReport::OnBeginBand);
  p.Event("OnBeginColumn", &TrbReport::OnBeginColumn);
  p.Event("OnBeginDoc", &TrbReport::OnBeginDoc);
  p.Event("OnBeginPage", &TrbReport::OnBeginPage);
  p.Event("OnBeforePrint", &TrbReport::OnBeforePrint);
  p.Event("OnEndBand", &TrbReport::OnEndBand);
  p.Event("OnEndDoc", &TrbReport::OnEndDoc);
  p.Event("OnEndPage", &TrbReport::OnEndPage);
  p.Event("OnGetValue", &TrbReport::OnGetValue);
  p.Event("OnManualBuild", &TrbReport::OnManualBuild);
  p.Event("OnMouseOverObject", &TrbReport::OnMouseOverObject);
  p.Event("OnObjectClick", &TrbReport::OnObjectClick);
  p.Event("OnPrintColumn", &TrbReport::OnPrintColumn);
  p.Event("OnPrintReport", &TrbReport::OnPrintReport);
  p.Event("OnProgress", &TrbReport::OnProgress);
  p.Event("OnUserFunction", &TrbReport::OnUserFunction);
  // The template is stored through ReportFormData and read back through SetReportFormData as
  // binary property data.
  p.Binary("ReportForm", &TrbReport::ReportFormData, &TrbReport::SetReportFormData);
}

PAYROLL_PUBLISH(TrbCompositeReport) {}
