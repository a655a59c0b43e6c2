// Templates built in code, saved byte-exact against golden files, read
// back; older versions; damaged streams.
#include "report/ReportPage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <typeinfo>
#include <fstream>
#include <sstream>

#include "ReportTestSupport.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Streams.h"
#include "platform/ui/Bitmaps.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Jpeg.h"
#include "report/ReportBuild.h"
#include "report/ReportStream.h"
#include "report/ReportViews.h"

namespace {

// REPORT_TEST_DATA is joined directly with file names, so it must end with a path separator.
std::string DataDir() { return REPORT_TEST_DATA; }

// Copies the whole stream from its memory, whatever the current position.
std::string Bytes(TMemoryStream& m) {
  return std::string(static_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
}

std::string Saved(TrbPages& pages) {
  TMemoryStream m;
  pages.SaveTemplate(&m);
  return Bytes(m);
}

void Load(TrbPages& pages, const std::string& bytes) {
  TMemoryStream m;
  m.WriteBuffer(bytes.data(), static_cast<int>(bytes.size()));
  // Writing leaves the position at the end, so it is set back to 0 before LoadTemplate.
  m.SetPosition(0);
  pages.LoadTemplate(&m);
}

// Compares with the golden file; PAYROLL_UPDATE_GOLDEN=1 rewrites it.
void ExpectGolden(const std::string& name, const std::string& bytes) {
  std::string path = DataDir() + name;
  // Only the variable's presence is tested, so any value turns on update mode. The file is written
  // and then read back, so the comparison passes in that mode.
  if (std::getenv("PAYROLL_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::ifstream in(path, std::ios::binary);
  // Without the golden file the test stops here rather than comparing with empty text.
  ASSERT_TRUE(in) << "missing golden file " << path;
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_TRUE(golden.str() == bytes) << name << " differs from its golden file";
}

// A pay sheet as the application builds it: title, header, data band.
void BuildPaySheet(TrbPages& pages) {
  // Objects are added in this order: title band, title memo, header band, header memo, data band,
  // two data memos, line and picture. That makes nine objects, and the test below relies on their
  // indexes.
  TrbPage* page = pages.Add();
  page->Name = "Page1";
  // AddBand takes the top, the height and the band type, as ReportBuild.FrameAndAlignmentLetters
  // confirms.
  RbCollection->AddBand(page, 0, 40, 0);
  RbCollection->AddMemo(page, "", 0, 5, 700, 30, "工资表 [DWMC]", "C", 16, 4);
  RbCollection->AddBand(page, 40, 20, 2);
  // "LRTB" frames all four sides (15), and "CM" sets alignment 2 | 8, as read back below. The
  // lowercase "lrtb" on the data memo means the same.
  RbCollection->AddMemo(page, "LRTB", 0, 42, 80, 18, "姓名", "CM", 10, 0);
  RbCollection->AddDataBand(page, 70, 20, "rbDataSet1");
  RbCollection->AddMemo(page, "lrtb", 0, 72, 80, 18, "[rbDataSet1.\"xm\"]", "LM", 10, 0);
  // The formatted memo adds a format code and a format string, read back unchanged into Format and
  // FormatStr.
  RbCollection->AddMemoFormatted(page, "LRTB", 80, 72, 100, 18, "[rbDataSet1.\"F01\"]", "RM", 10,
                                 0x0104022E, "#,##0.00");
  auto* line = static_cast<TrbLineView*>(page->Add(rbCreateObject(gtLine, "")));
  line->SetBounds(0, 95, 180, 0);
  line->FrameWidth = 0.5f;
  auto* pic = static_cast<TrbPictureView*>(page->Add(rbCreateObject(gtPicture, "")));
  pic->SetBounds(600, 0, 40, 30);
  // A 3 by 2 bitmap of one colour keeps the golden file small and gives a width to check after
  // loading.
  TBitmap bmp(3, 2);
  bmp.Canvas()->Brush()->SetColor(0x0000FF);
  bmp.Canvas()->FillRect(TRect(0, 0, 3, 2));
  pic->Picture().SetGraphic(&bmp);
  pages.Dictionary.Variables.SetVariable(" 工资", "");
  pages.Dictionary.Variables.SetVariable("合计", "SUM([rbDataSet1.\"F01\"])");
}

TEST(ReportTemplate, PaySheetBuiltInCodeSavesAsItsGoldenFileAndLoadsBack) {
  TrbPages pages;
  BuildPaySheet(pages);
  std::string bytes = Saved(pages);
  ExpectGolden("paysheet.rbf", bytes);
  // Every saved template starts with these five fixed bytes.
  EXPECT_EQ(bytes.substr(0, 5), std::string("\x18\0\0\0\0", 5));

  TrbPages back;
  Load(back, bytes);
  ASSERT_EQ(back.Count(), 1);
  TrbPage* page = back.Pages(0);
  // The nine objects come back in the order BuildPaySheet added them: 3 is the header memo, 4 the
  // data band, 6 the formatted memo, 7 the line and 8 the picture.
  ASSERT_EQ(page->Objects.size(), 9u);
  auto* header = dynamic_cast<TrbMemoView*>(page->Objects[3].get());
  ASSERT_NE(header, nullptr);
  // Memo text comes back with a trailing CRLF line end.
  EXPECT_EQ(header->Memo.Text(), "姓名\r\n");
  EXPECT_EQ(header->FrameTyp, 15);
  EXPECT_EQ(header->Alignment, 2 | 8);
  EXPECT_EQ(header->FontName, "宋体");
  auto* data = dynamic_cast<TrbBandView*>(page->Objects[4].get());
  ASSERT_NE(data, nullptr);
  // AddDataBand gives band type 5 and keeps the dataset name as the band's data source.
  EXPECT_EQ(data->BandType(), 5);
  EXPECT_EQ(data->DataSource(), "rbDataSet1");
  auto* money = dynamic_cast<TrbMemoView*>(page->Objects[6].get());
  EXPECT_EQ(money->Format, 0x0104022E);
  EXPECT_EQ(money->FormatStr, "#,##0.00");
  EXPECT_EQ(money->FontName, "Times New Roman");
  EXPECT_FLOAT_EQ(page->Objects[7]->FrameWidth, 0.5f);
  auto* pic = dynamic_cast<TrbPictureView*>(page->Objects[8].get());
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->Picture().Width(), 3);
  EXPECT_EQ(VarToStr(back.Dictionary.Variables.Variable("合计")), "SUM([rbDataSet1.\"F01\"])");
  // Saving the loaded copy gives the same bytes, so a round trip loses and reorders nothing.
  EXPECT_EQ(Saved(back), bytes);
}

TEST(ReportTemplate, OneEmptyPageIsHeaderPageRecordAndDictionary) {
  TrbPages pages;
  // The virtual printer's name is saved and read back unchanged.
  pages.PrinterName = rbVirtualPrinterName();
  pages.Add()->Name = "Page1";
  std::string bytes = Saved(pages);
  EXPECT_EQ(bytes.substr(0, 9), std::string("\x18\0\0\0\0\x01\0\x01\0", 9));
  EXPECT_EQ(static_cast<unsigned char>(bytes[9]), 0xFF);
  // The last 15 bytes are the end tag FE, the word 0xFFFE and three zero int32s. WriteVersion23
  // writes the same tail by hand, and Head() cuts it off.
  EXPECT_EQ(bytes.substr(bytes.size() - 15), std::string("\xFE\xFE\xFF\0\0\0\0\0\0\0\0\0\0\0\0", 15));
  TrbPages back;
  Load(back, bytes);
  EXPECT_EQ(back.PrinterName, rbVirtualPrinterName());
  // The page bin is 65535 when none was set.
  EXPECT_EQ(back.Pages(0)->pgBin, 65535);
}

// ---- a version-23 template written field by field ----

void WriteVersion23(TMemoryStream& m) {
  // The version byte comes first. Fields added after version 23 are absent, and the test below
  // expects defaults for them.
  rbStreamWriteByte(&m, 23);
  rbStreamWriteWord(&m, 0);
  rbStreamWriteWord(&m, 0);
  rbStreamWriteString(&m, "");
  rbStreamWriteByte(&m, 0xFF);
  // The page record: −1, paper code 9, 2100 by 2970 and four zeros. The version-21 stream below
  // has no leading −1.
  for (int v : {-1, 9, 2100, 2970, 0, 0, 0, 0}) rbStreamWriteInt(&m, v);
  rbStreamWriteByte(&m, 0);          // portrait
  rbStreamWriteWord(&m, 0);          // PrintToPrevPage
  rbStreamWriteWord(&m, 0xFFFF);     // use margins
  rbStreamWriteInt(&m, 1);
  rbStreamWriteInt(&m, 0);
  rbStreamWriteByte(&m, gtMemo);     // object entry: no end position before 24
  rbStreamWriteByte(&m, 0);
  rbStreamWriteString(&m, "Memo7");
  for (int v : {10, 20, 100, 18}) rbStreamWriteInt(&m, v);
  // Flags 0x43 already include the 0x02 bit that version-21 loading adds for word wrap.
  rbStreamWriteWord(&m, 0x43);
  // Frame type 15, all four sides.
  rbStreamWriteWord(&m, 15);
  rbStreamWriteInt(&m, 2);
  rbStreamWriteInt(&m, 0);
  rbStreamWriteWord(&m, 0);
  rbStreamWriteInt(&m, kNoFill);
  rbStreamWriteInt(&m, 0);
  rbStreamWriteString(&m, "");
  TStringList text;
  text.Add("旧版");
  rbStreamWriteMemo(&m, &text);
  TStringList none;
  rbStreamWriteMemo(&m, &none);      // script
  rbStreamWriteWord(&m, 0xFFFF);     // visible
  // Font name, size 12 and bold, then values that read back as LineSpacing 2, FontCharset 134 and
  // GapX 2.
  rbStreamWriteString(&m, "宋体");
  rbStreamWriteInt(&m, 12);
  rbStreamWriteWord(&m, rbfsBold);
  rbStreamWriteInt(&m, 0);
  rbStreamWriteInt(&m, 2);
  rbStreamWriteWord(&m, 134);
  rbStreamWriteWord(&m, 2);
  rbStreamWriteInt(&m, 0);
  rbStreamWriteInt(&m, 0xFFFFFF);
  rbStreamWriteString(&m, "");
  // The end tag, the word 0xFFFE and three zero int32s: the same 15-byte tail that an empty saved
  // template ends with.
  rbStreamWriteByte(&m, 0xFE);
  rbStreamWriteWord(&m, 0xFFFE);
  for (int i = 0; i < 3; ++i) rbStreamWriteInt(&m, 0);
}

TEST(ReportTemplate, Version23ReadsWithDefaultsForLaterFields) {
  TMemoryStream m;
  WriteVersion23(m);
  m.SetPosition(0);
  TrbPages pages;
  pages.LoadTemplate(&m);
  ASSERT_EQ(pages.Count(), 1);
  TrbPage* page = pages.Pages(0);
  // Fields this stream does not hold take defaults: the caption Form and the name Page1. The bin
  // reads back as −1.
  EXPECT_EQ(page->pgBin, -1);
  EXPECT_EQ(page->Caption, "Form");
  EXPECT_EQ(page->Name, "Page1");
  ASSERT_EQ(page->Objects.size(), 1u);
  auto* memo = dynamic_cast<TrbMemoView*>(page->Objects[0].get());
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->Name, "Memo7");
  EXPECT_EQ(memo->Memo[0], "旧版");
  EXPECT_EQ(memo->LineSpacing, 2);
  EXPECT_EQ(memo->CharSpacing, 0);
  EXPECT_EQ(memo->FontCharset, 134);
  EXPECT_EQ(memo->GapX, 2);
}

TEST(ReportTemplate, NewerVersionIsRefusedAndTheTemplateStays) {
  TrbPages pages;
  pages.Add()->Name = "Mine";
  std::string bytes = Saved(pages);
  // The version byte is raised to 25, newer than the reader accepts.
  bytes[0] = 25;
  try {
    Load(pages, bytes);
    // FAIL() runs only if Load returns normally.
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "不支持的RBF格式");
  }
  // The refused load leaves the existing page in place.
  ASSERT_EQ(pages.Count(), 1);
  EXPECT_EQ(pages.Pages(0)->Name, "Mine");
}

// A template of one empty page whose tagged parts end with `tail`.
std::string Head() {
  TrbPages pages;
  pages.Add()->Name = "Page1";
  std::string head = Saved(pages);
  head.resize(head.size() - 15);  // drop FE and the dictionary
  return head;
}
// Appends the tail after the page record, where the dictionary would otherwise start.
std::string WithEntry(const std::string& tail) { return Head() + tail; }

// An object entry placed at `at` (so its end position is absolute).
std::string MemoEntry(const char* className, const std::string& after, size_t at = Head().size()) {
  // Sizing the stream to `at` and writing from there makes the recorded end position absolute
  // within the finished template. Only the bytes from `at` onward are returned.
  TMemoryStream m;
  m.SetSize(static_cast<std::int64_t>(at));
  m.SetPosition(static_cast<std::int64_t>(at));
  // An add-in entry carries its class name after the tag, and a plain memo entry does not.
  rbStreamWriteByte(&m, className ? gtAddIn : gtMemo);
  if (className) rbStreamWriteString(&m, className);
  rbStreamWriteByte(&m, 0);
  // The int32 after the page byte is a placeholder for the end position. It is patched once the
  // record and the extra bytes in `after` are written.
  std::int64_t slot = m.Position();
  rbStreamWriteInt(&m, 0);
  TrbMemoView memo;
  memo.Name = "M1";
  memo.SaveToStream(&m);
  m.WriteBuffer(after.data(), static_cast<int>(after.size()));
  std::int64_t end = m.Position();
  m.SetPosition(slot);
  // The end position covers `after`, so the loader must pass over those bytes as part of the
  // object.
  rbStreamWriteInt(&m, static_cast<std::int32_t>(end));
  return Bytes(m).substr(at);
}

TEST(ReportTemplate, OldClassNamesAndTags) {
  TrbPages pages;
  // A framed text of any letter case loads as a text; its 8 bytes are skipped.
  Load(pages, WithEntry(MemoEntry("tRbFrAmEdMeMoViEw", std::string(8, '\x77'))));
  ASSERT_EQ(pages.Pages(0)->Objects.size(), 1u);
  EXPECT_EQ(pages.Pages(0)->Objects[0]->Typ, gtMemo);

  // Tag 253 ends the reading: the object after it is not read.
  Load(pages, WithEntry("\xFD" + MemoEntry(nullptr, "", Head().size() + 1)));
  EXPECT_TRUE(pages.Pages(0)->Objects.empty());

  // An add-in class that is not available.
  try {
    // The missing class's name must appear in the EClassNotFound message.
    Load(pages, WithEntry(MemoEntry("TrbNoSuchControl", "")));
    FAIL();
  } catch (const EClassNotFound& e) {
    EXPECT_NE(e.Message().find("TrbNoSuchControl"), std::string::npos);
  }
}

TEST(ReportTemplate, DamageIsReportedWithItsOffset) {
  TrbPages pages;
  // Tag 11 is no known tag, and tag 0 with page 5 points past the only page. The last row gives an
  // object end position that the loader rejects.
  struct Case {
    std::string bytes;
    const char* what;
  } cases[] = {
      {WithEntry("\x0B"), "unknown tag 11"},
      {WithEntry(std::string("\x00\x05", 2)), "object on page 5"},
      {WithEntry(std::string("\x00\x00\xFF\xFF\x00\x00", 6)), "object end position"},
  };
  // Each damaged stream must throw EReadError with a message that names the problem and contains
  // the word offset.
  for (const auto& c : cases) {
    try {
      Load(pages, c.bytes);
      ADD_FAILURE() << c.what;
    } catch (const EReadError& e) {
      EXPECT_NE(e.Message().find(c.what), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find("offset"), std::string::npos) << e.Message();
    }
  }
  // An object whose record is damaged is reported, not dropped silently.
  std::string entry = MemoEntry(nullptr, "");
  // The memo record saved by MemoEntry holds the font name Arial, so find() locates that text
  // inside the entry.
  size_t font = entry.find("Arial");
  entry[font - 2] = '\x7F';  // a font name longer than the stream
  entry[font - 1] = '\x7F';
  try {
    Load(pages, WithEntry(entry));
    ADD_FAILURE();
  } catch (const EReadError& e) {
    // The damaged object is reported as unreadable instead of the page loading without it.
    EXPECT_NE(e.Message().find("could not be read"), std::string::npos) << e.Message();
  }
}

// Every cut and many flipped bytes of a real template give an error or a
// template, never a crash; a failed load keeps the template there was.
TEST(ReportTemplate, FuzzedTemplatesGiveErrorsNeverCrashes) {
  TrbPages source;
  BuildPaySheet(source);
  std::string good = Saved(source);
  TrbPages pages;
  pages.Add()->Name = "Kept";
  // On a throw, the template must still save to exactly the bytes it had before. After a
  // successful load, the next attempt starts from whatever loaded.
  auto tryLoad = [&](const std::string& bytes) {
    std::string before = Saved(pages);
    try {
      Load(pages, bytes);
    } catch (const Exception&) {
      ASSERT_EQ(Saved(pages), before);
    }
  };
  // Every prefix is tried, from empty up to one byte short. Then every byte is set in turn to
  // 0x00, 0x7F and 0xFF, giving three loads per byte.
  for (size_t n = 0; n < good.size(); ++n) tryLoad(good.substr(0, n));
  for (size_t i = 0; i < good.size(); ++i)
    for (unsigned char v : {0x00, 0x7F, 0xFF}) {
      std::string bad = good;
      bad[i] = static_cast<char>(v);
      tryLoad(bad);
    }
}

TEST(ReportBuild, FrameAndAlignmentLetters) {
  struct Frame {
    const char* letters;
    int bits;
  } frames[] = {{"LRTB", 15}, {"", 0}, {"tb", 10}, {"BxL", 6}};
  // Frame letters ignore case, and other letters such as x are skipped. The rows fix L at 4, R at
  // 1, T at 8 and B at 2, since LRTB is 15, tb is 10 and BxL is 6.
  for (const auto& f : frames) EXPECT_EQ(rbFrameSides(f.letters), f.bits) << f.letters;
  struct Align {
    const char* letters;
    int code;
  } aligns[] = {{"C", 2}, {"RM", 9}, {"", 0}, {"LCR", 1}, {"TB", 16}, {"cb", 18}};
  // Alignment letters ignore case: C is 2, R is 1, M is 8 and B is 16. When letters of one
  // direction repeat, the last one wins, so LCR gives 1 and cb gives 2 + 16 = 18. Old bits 1 and
  // 16 are replaced.
  for (const auto& a : aligns) EXPECT_EQ(rbApplyAlignment(0, a.letters), a.code) << a.letters;
  EXPECT_EQ(rbApplyAlignment(4 | 1 | 16, "L"), 4);  // the turned-text bit stays

  TrbPage page;
  // A band is placed at x 0 with width 0 and keeps the given top of 30, height 0 and type 3.
  TrbBandView* band = RbCollection->AddBand(&page, 30, 0, 3);
  EXPECT_EQ(band->x, 0);
  EXPECT_EQ(band->dx, 0);
  EXPECT_EQ(band->y, 30);
  EXPECT_EQ(band->dy, 0);
  EXPECT_EQ(band->BandType(), 3);
}

}  // namespace

namespace {

std::string PictureRecord(TrbPictureView& pic) {
  rbCurrentVersion = 24;  // records are read as the version of their stream
  TMemoryStream m;
  pic.SaveToStream(&m);
  return Bytes(m);
}

TEST(ReportPictures, JpegAndBitmapPicturesRoundTrip) {
  TBitmap bmp(5, 4);
  bmp.Canvas()->Brush()->SetColor(0x00FF00);
  bmp.Canvas()->FillRect(TRect(0, 0, 5, 4));
  TJPEGImage jpeg;
  jpeg.Assign(&bmp);
  // A bitmap and a JPEG made from it are each saved and loaded. Each must come back as the same
  // class with width 5, and the whole record must be consumed.
  for (TGraphic* g : std::initializer_list<TGraphic*>{&bmp, &jpeg}) {
    TrbPictureView pic;
    pic.Picture().SetGraphic(g);
    std::string rec = PictureRecord(pic);
    TMemoryStream m;
    m.WriteBuffer(rec.data(), static_cast<int>(rec.size()));
    m.SetPosition(0);
    TrbPictureView back;
    back.LoadFromStream(&m);
    EXPECT_EQ(m.Position(), m.Size());
    ASSERT_NE(back.Picture().Graphic(), nullptr);
    EXPECT_EQ(typeid(*back.Picture().Graphic()), typeid(*g));
    EXPECT_EQ(back.Picture().Width(), 5);
  }
}

TEST(ReportPictures, EmptyAndUnknownKindsKeepTheirEndPosition) {
  TrbPictureView pic;
  std::string rec = PictureRecord(pic);
  // kind 0, BlobType, then an end position right after that int32
  size_t kind = rec.size() - 6;
  // The kind byte sits 6 bytes from the end, followed by one byte and then a 4-byte end position.
  EXPECT_EQ(rec[kind], 0);
  std::int32_t end;
  std::memcpy(&end, rec.data() + kind + 2, 4);
  // The end position counts from the stream start, so for a record written at 0 it equals the
  // record's size.
  EXPECT_EQ(end, static_cast<std::int32_t>(rec.size()));

  // A kind 7 record with data is skipped to its end and leaves no picture.
  rec[kind] = 7;
  std::string data = "unknown graphic bytes";
  // The end position is moved past the appended bytes, and loading must finish there even though
  // kind 7 yields no graphic.
  end = static_cast<std::int32_t>(rec.size() + data.size());
  std::memcpy(rec.data() + kind + 2, &end, 4);
  rec += data;
  TMemoryStream m;
  m.WriteBuffer(rec.data(), static_cast<int>(rec.size()));
  m.SetPosition(0);
  TrbPictureView back;
  back.LoadFromStream(&m);
  EXPECT_EQ(m.Position(), m.Size());
  EXPECT_EQ(back.Picture().Graphic(), nullptr);
}

}  // namespace

#include "report/ReportFunctions.h"

namespace {

TEST(ReportObjects, BandAlignedObjectsArePlacedAgainstThePageEdges) {
  TrbPages pages;
  TrbPage* page = pages.Add();  // A4 portrait: 756 units wide
  // A left margin of 0 is the virtual printer's printable offset, 18.
  page->ChangePaper(9, 2100, 2970, 65535, 0);
  auto* right = static_cast<TrbMemoView*>(page->Add(rbCreateObject(gtMemo, "")));
  right->SetBounds(5, 5, 100, 20);
  // BandAlign 2 puts the right edge at the page width less the right margin, 756 − 6 = 750, so a
  // 100-wide object starts at 650.
  right->BandAlign = 2;
  auto* centre = static_cast<TrbMemoView*>(page->Add(rbCreateObject(gtMemo, "")));
  centre->SetBounds(5, 5, 56, 20);
  // BandAlign 3 centres between 18 and 750: (18 + 750) / 2 − 56 / 2 = 384 − 28 = 356.
  centre->BandAlign = 3;
  auto* wide = static_cast<TrbMemoView*>(page->Add(rbCreateObject(gtMemo, "")));
  wide->SetBounds(5, 5, 10, 20);
  // BandAlign 4 stretches from 18 to 750, giving x 18 and width 732.
  wide->BandAlign = 4;
  page->RightMargin = 6;
  // All three start at 5,5, so the x values show that ResetBandAligned moved them.
  pages.ResetBandAligned();
  EXPECT_EQ(right->x, 650);
  EXPECT_EQ(centre->x, 356);  // the middle of 18 .. 750
  EXPECT_EQ(wide->x, 18);
  EXPECT_EQ(wide->dx, 732);
  // Leaves no current page set for later tests.
  rbSetCurrentPage(nullptr);
}

TEST(ReportObjects, AViewWithoutFillIsWhiteOnTheDesignSurfaceAndClearWhenPrinted) {
  RequireGuiApp();
  struct {
    TColor fill;
    int docMode;
    TColor seen;  // inside the view, on a red canvas
  } cases[] = {{kNoFill, 0, clWhite}, {kNoFill, 1, clRed}, {clBlue, 0, clBlue}, {clBlue, 1, clBlue}};
  const int savedMode = rbDocMode;
  // In mode 0, the design surface, an unfilled view is painted white. In mode 1, printing, it is
  // left clear, so the red canvas shows. A real fill colour is painted in both modes.
  for (const auto& c : cases) {
    TBitmap bmp(40, 40);
    bmp.Canvas()->Brush()->SetColor(clRed);
    bmp.Canvas()->FillRect(TRect(0, 0, 40, 40));
    TrbView view;
    view.SetBounds(5, 5, 20, 20);
    view.FillColor = c.fill;
    rbDocMode = c.docMode;
    view.Draw(bmp.Canvas());
    // Painting is released before reading pixels. Pixel 35,35 lies outside the view's 5..25 square
    // and must stay red.
    bmp.Canvas()->ReleasePainter();
    EXPECT_EQ(PixelAt(bmp, 15, 15), c.seen) << c.fill << " in mode " << c.docMode;
    EXPECT_EQ(PixelAt(bmp, 35, 35), clRed);
  }
  rbDocMode = savedMode;
}

TEST(ReportObjects, ALineIsDrawnAlongItsLeftOrTopEdgeByItsLongerSide) {
  RequireGuiApp();
  struct {
    int dx, dy;
    TPoint on, off;  // a pixel on the line, one beside it
  } cases[] = {{10, 50, {10, 35}, {15, 35}}, {50, 10, {35, 10}, {35, 15}}};
  const int savedMode = rbDocMode;
  rbDocMode = 1;
  // A 10 by 50 box is taller, so its line runs down the left edge at x 10. A 50 by 10 box is drawn
  // along its top edge at y 10. The pixel 5 away stays white.
  for (const auto& c : cases) {
    TBitmap bmp(80, 80);
    bmp.Canvas()->Brush()->SetColor(clWhite);
    bmp.Canvas()->FillRect(TRect(0, 0, 80, 80));
    TrbLineView line;
    line.SetBounds(10, 10, c.dx, c.dy);
    line.Draw(bmp.Canvas());
    bmp.Canvas()->ReleasePainter();
    EXPECT_EQ(PixelAt(bmp, c.on.x, c.on.y), clBlack) << c.dx << "x" << c.dy;
    EXPECT_EQ(PixelAt(bmp, c.off.x, c.off.y), clWhite) << c.dx << "x" << c.dy;
    EXPECT_EQ(line.dx, c.dx);  // the object keeps its size
  }
  rbDocMode = savedMode;
}

// A report context that names itself frReport1, ignores variable lookups and records a stop
// request.
class TNamedReport : public TrbReportContext {
 public:
  void GetVariableValue(const AnsiString&, Variant&) override {}
  AnsiString ReportName() override { return "frReport1"; }
  void StopReport() override { stopped = true; }
  bool stopped = false;
};

TEST(ReportObjects, FormationErrorsNameTheObjectAndTheReport) {
  TNamedReport report;
  rbSetCurrentContext(&report);
  TrbMemoView memo;
  memo.Name = "Memo3";
  memo.Memo.Add("[Pay] / 0");
  // BeginDraw makes this memo current, so the error can quote its text and name it.
  memo.BeginDraw(nullptr);
  // The error sets rbErrorFlag and stops the current report. Its text is built from a heading, the
  // memo text, the object, the report, a blank line and the parser message.
  rbReportFormationError(EParserError("Missing operand"));
  EXPECT_TRUE(rbErrorFlag);
  EXPECT_TRUE(report.stopped);
  EXPECT_EQ(rbErrorText, "计算时发生错误\r\n[Pay] / 0\r\n对象: Memo3\r\n报表: frReport1\r\n\r\nMissing operand");
  // These are globals, cleared so later tests start with no context, view or error.
  rbSetCurrentContext(nullptr);
  rbSetCurrentView(nullptr);
  rbErrorFlag = false;
}

}  // namespace

#include "report/ReportDatasets.h"

namespace {

TEST(ReportObjects, ClipRectsIncludeTheFrame) {
  TrbMemoView m;
  m.SetBounds(10, 20, 100, 50);
  // Without a frame the clip rectangle is the bounds. A frame of width 3 pushes each side out by
  // 2.
  EXPECT_EQ(m.ClipRect(false), TRect(10, 20, 110, 70));
  m.FrameTyp = 15;
  m.FrameWidth = 3;
  EXPECT_EQ(m.ClipRect(false), TRect(8, 18, 112, 72));
  m.FrameStyle = 5;  // double lines reach further out
  EXPECT_EQ(m.ClipRect(true), TRect(-4, 6, 125, 85));
}

TEST(ReportObjects, BandMethodsMoveTheRunDataset) {
  TrbBandView band;
  // Method names ignore case. Without a run dataset a call does nothing and returns a null
  // variant.
  EXPECT_TRUE(band.DoMethod("NEXT", "", "", "").IsNull());  // no dataset: nothing happens
  TrbUserDataset ds(nullptr);
  band.RunDataset = &ds;
  band.DoMethod("next", "", "", "");
  band.DoMethod("NEXT", "", "", "");
  // Records count from 0: two NEXTs reach 2, PRIOR goes back one and FIRST returns to 0.
  EXPECT_EQ(ds.RecNo(), 2);
  band.DoMethod("Prior", "", "", "");
  EXPECT_EQ(ds.RecNo(), 1);
  band.DoMethod("FIRST", "", "", "");
  EXPECT_EQ(ds.RecNo(), 0);
}

}  // namespace

namespace {

// A template from before version bytes: it starts with the keep-printer
// flag, strings end with a zero byte, and text objects get word wrap.
TEST(ReportTemplate, Version21WithoutAVersionByte) {
  TMemoryStream m;
  // Old-style strings are written with their terminating zero byte and no length.
  auto oldString = [&](const char* s) { m.WriteBuffer(s, static_cast<int>(std::strlen(s)) + 1); };
  rbStreamWriteWord(&m, 0);
  rbStreamWriteWord(&m, 0xFFFF);  // TwoPass
  oldString("HP");
  rbStreamWriteByte(&m, 0xFF);
  for (int v : {9, 2100, 2970, 0, 0, 0, 0}) rbStreamWriteInt(&m, v);  // no -1 marker
  rbStreamWriteByte(&m, 1);                                           // landscape
  m.WriteBuffer("\0\0\0\0\0\0", 6);                                  // skipped before 23
  rbStreamWriteWord(&m, 0);
  rbStreamWriteWord(&m, 0xFFFF);
  rbStreamWriteInt(&m, 1);
  rbStreamWriteInt(&m, 0);
  // The object entry has no name and no end position, so it is named Memo1 on loading.
  rbStreamWriteByte(&m, gtMemo);
  rbStreamWriteByte(&m, 0);
  for (int v : {10, 20, 100, 18}) rbStreamWriteInt(&m, v);
  rbStreamWriteWord(&m, 0x41);  // no word-wrap bit stored
  rbStreamWriteWord(&m, 0);
  rbStreamWriteInt(&m, 1);
  rbStreamWriteInt(&m, 0);
  rbStreamWriteWord(&m, 0);
  rbStreamWriteInt(&m, kNoFill);
  rbStreamWriteInt(&m, 0);
  oldString("");
  // A bare CR in an old string splits the text, which reads back as two lines, each ending in
  // CRLF.
  oldString("一\r二");
  oldString("宋体");
  rbStreamWriteInt(&m, 9);
  rbStreamWriteWord(&m, 0);
  rbStreamWriteInt(&m, 0);
  rbStreamWriteInt(&m, 0);
  rbStreamWriteWord(&m, 0);
  m.WriteBuffer("\2\0\0\0\0\0\xFF\xFF\xFF\0", 10);
  oldString("");
  // The same end tag and tail as in the version-23 stream.
  rbStreamWriteByte(&m, 0xFE);
  rbStreamWriteWord(&m, 0xFFFE);
  for (int i = 0; i < 3; ++i) rbStreamWriteInt(&m, 0);
  m.SetPosition(0);
  TrbPages pages;
  // LoadTemplate runs with these pages set as the current pages, which are cleared again
  // afterwards.
  rbSetCurrentPages(&pages);
  pages.LoadTemplate(&m);
  rbSetCurrentPages(nullptr);
  EXPECT_TRUE(pages.TwoPass);
  EXPECT_EQ(pages.PrinterName, "HP");
  ASSERT_EQ(pages.Count(), 1);
  EXPECT_EQ(pages.Pages(0)->pgOr, 1);
  EXPECT_EQ(pages.Pages(0)->Name, "Page1");
  ASSERT_EQ(pages.Pages(0)->Objects.size(), 1u);
  auto* memo = static_cast<TrbMemoView*>(pages.Pages(0)->Objects[0].get());
  // The stored 0x41 gains the word-wrap bit 0x02 on loading, giving 0x43.
  EXPECT_EQ(memo->Flags, 0x43);
  EXPECT_EQ(memo->Name, "Memo1");
  EXPECT_EQ(memo->Memo.Text(), "一\r\n二\r\n");
  EXPECT_EQ(memo->FontSize, 9);
}

}  // namespace
