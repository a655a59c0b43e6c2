// Text, band, sub-report, picture and line objects (records in
// ReportViews.h).
#include "report/ReportViews.h"

#include <algorithm>

#include "platform/core/AnsiText.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/core/NumFormat.h"
#include "platform/core/Streams.h"
#include "platform/data/Fields.h"
#include "platform/ui/Bitmaps.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Jpeg.h"
#include "report/ReportDatasets.h"
#include "report/ReportFunctions.h"
#include "report/ReportStream.h"

namespace {

using uchar = unsigned char;

// Builds the font style set from the stored style code: each rbfs bit adds its style on its own,
// so a code of 0 gives an empty set.
TFontStyles StylesOf(std::uint16_t code) {
  TFontStyles s;
  if (code & rbfsItalic) s << fsItalic;
  if (code & rbfsBold) s << fsBold;
  if (code & rbfsUnderline) s << fsUnderline;
  if (code & rbfsStrikeOut) s << fsStrikeOut;
  return s;
}

// Parses resource string 55337 as an integer and falls back to 1 when it is not a number. Used
// both for new memos and for templates older than version 23.
std::uint8_t DefaultCharset() { return static_cast<std::uint8_t>(StrToIntDef(rbLoadStr(55337), 1)); }

// The canvas that text is measured on, at scale 1.
TCanvas& MeasuringCanvas() {
  // The bitmap is made on the first call and then shared by every memo. Callers set its font and
  // character extra before measuring, and WrapMemo and CalcWidth set the extra back to 0
  // afterwards.
  static TBitmap bitmap(8, 8);
  return *bitmap.Canvas();
}

// A lead byte that is the last byte of the string counts as 1, so a scan that steps by this length
// never runs past the end.
size_t CharLen(const AnsiString& s, size_t i) {
  return IsDBCSLeadByte(static_cast<uchar>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

// Start of the character before position i (scanning from `from`).
size_t PrevChar(const AnsiString& s, size_t from, size_t i) {
  // Steps through the characters from `from` and keeps the last start below i. If i equals `from`,
  // the result is `from` itself. Example: "aXYb" where XY is one double-byte character, from 0, i
  // 3: k visits 0 and 1, so the result is 1.
  size_t prev = from;
  for (size_t k = from; k < i; k += CharLen(s, k)) prev = k;
  return prev;
}

// Hyphenation points of a word (byte counts after which it may break), for
// word break: after every double-byte character up to two bytes before the
// end; single-byte letters break between the vowel groups of the engine's
// vowel table.
std::vector<size_t> Syllables(const AnsiString& word) {
  static const unsigned char kVowels[] = {0xA8, 0xC0, 0xC5, 0xC8, 0xCE, 0xD3, 0xDB, 0xDD, 0xDE, 0xDF};
  static const unsigned char kSigns[] = {0xDA, 0xDC};
  // Tests whether a byte is a member of one of the two tables above.
  auto in = [](const auto& set, unsigned char c) { return std::find(std::begin(set), std::end(set), c) != std::end(set); };
  std::vector<size_t> positions;
  // The comparison runs on the upper-cased copy, so only one case of each letter has to appear in
  // the tables.
  AnsiString w = AnsiUpperCase(word);
  size_t n = w.size();
  // Words of fewer than four bytes get no break points.
  if (n < 4) return positions;
  // The index is 1-based. Positions outside 1..n read as 0, which is in neither table, so a
  // lookahead past the end just fails the test.
  auto at = [&](size_t i) { return i >= 1 && i <= n ? static_cast<unsigned char>(w[i - 1]) : 0; };
  // Walked by characters from the first, so that a position never falls
  // between a lead byte and its trail byte.
  for (size_t i = 1; i + 2 <= n; ++i) {
    unsigned char c = at(i);
    // A lead byte also consumes its trail byte, so the count that is pushed falls after the whole
    // double-byte character.
    if (IsDBCSLeadByte(c)) {
      ++i;
      if (i >= 2) positions.push_back(i);
    } else if (i < 2) {
      // No break is allowed after the first byte when that byte is single.
      continue;
    } else if (in(kVowels, c)) {
      // After a vowel-table byte, a break is allowed when either of the next two bytes is also in
      // the vowel table.
      if (in(kVowels, at(i + 1)) || in(kVowels, at(i + 2))) positions.push_back(i);
    } else if (!in(kVowels, at(i + 1)) && !in(kSigns, at(i + 1)) && in(kVowels, at(i + 2))) {
      positions.push_back(i);
    }
  }
  return positions;
}

// Removes one trailing kParagraphEndMark. Empty lines and lines without the mark come back
// unchanged.
AnsiString WithoutMark(const AnsiString& line) {
  return !line.empty() && line.back() == kParagraphEndMark ? AnsiString(line.substr(0, line.size() - 1)) : line;
}

}  // namespace

// ---- TrbMemoView ----

TrbMemoView::TrbMemoView() {
  Typ = gtMemo;
  BaseName = "Memo";
  // New memos are stretched, word-wrapped and hide zeros.
  Flags = mfStretched | mfWordWrap | mfHideZeros;
  FontCharset = DefaultCharset();
}

// The write order must match LoadFromStream exactly. The highlight fields are written only while
// PreparedFlag is 0, so the reader must see the same PreparedFlag or every later field shifts.
void TrbMemoView::SaveToStream(TStream* s) {
  TrbView::SaveToStream(s);
  rbStreamWriteString(s, FontName);
  rbStreamWriteInt(s, FontSize);
  rbStreamWriteWord(s, FontStyle);
  rbStreamWriteInt(s, FontColor);
  rbStreamWriteInt(s, Alignment);
  rbStreamWriteWord(s, FontCharset);
  if (PreparedFlag == 0) {
    rbStreamWriteWord(s, HighlightStyle);
    rbStreamWriteInt(s, HighlightColor);
    rbStreamWriteInt(s, HighlightFill);
    rbStreamWriteString(s, HighlightStr);
  }
  rbStreamWriteInt(s, LineSpacing);
  rbStreamWriteInt(s, CharSpacing);
}

void TrbMemoView::LoadFromStream(TStream* s) {
  TrbView::LoadFromStream(s);
  FontName = rbReadTemplateString(s);
  // The size goes through rbStreamReadFontSize, not a plain integer read, although SaveToStream
  // writes it as an integer.
  FontSize = rbStreamReadFontSize(s);
  FontStyle = rbStreamReadWord(s);
  FontColor = rbStreamReadInt(s);
  Alignment = rbStreamReadInt(s);
  // The charset is stored as a word but kept as a byte, so the high byte is dropped.
  FontCharset = static_cast<std::uint8_t>(rbStreamReadWord(s));
  // For templates before version 23 the value just read is replaced by the default charset.
  if (rbCurrentVersion < 23) FontCharset = DefaultCharset();
  if (PreparedFlag == 0) {
    HighlightStyle = rbStreamReadWord(s);
    HighlightColor = rbStreamReadInt(s);
    HighlightFill = rbStreamReadInt(s);
    HighlightStr = rbReadTemplateString(s);
  }
  // Only version 24 and later store the spacings; older templates keep the values the memo already
  // holds.
  if (rbCurrentVersion >= 24) {
    LineSpacing = rbStreamReadGeometry(s, "line spacing");
    CharSpacing = rbStreamReadGeometry(s, "character spacing");
  }
  // Version 21 templates always word-wrap, whatever flags they carried.
  if (rbCurrentVersion == 21) Flags |= mfWordWrap;
}

void TrbMemoView::AfterLoad() {}

void TrbMemoView::LoadFromBlobField(TField* field) {
  // Clearing first means a missing or null field leaves no text at all, not the previous record's
  // text.
  Memo1.Clear();
  if (field && !field->IsNull()) Memo1.SetText(field->AsString());
}

// Script, before-print handling, then expansion unless the handler changed
// the text or the text is literal.
void TrbMemoView::FormText() {
  // The script runs before the template is copied, so it can change Memo before the text is
  // formed.
  if (Script.Count()) rbGlobalInterpreter().DoScript(&Script, Name);
  // Memo1 starts again from the template lines on every call; expansion results never build up
  // across calls.
  Memo1.Assign(&Memo);
  AnsiString before = Memo1.Text();
  if (TrbReportContext* ctx = rbCurrentContext()) ctx->BeforePrint(&Memo1, this);
  // The handler's text is kept as it stands, with no variable expansion.
  if (Memo1.Text() != before) return;
  Memo1.Clear();
  for (int i = 0; i < Memo.Count(); ++i) {
    AnsiString line = Memo[i];
    // An empty template line stays a blank line and is not expanded.
    if (line.empty()) {
      Memo1.Add("");
      continue;
    }
    AnsiString expanded = (Flags & mfTextOnly) ? line : ExpandVariables(line);
    // SetText splits an expansion that contains line breaks into several lines. An expansion that
    // comes out empty adds no line at all, unlike a template line that was empty.
    if (!expanded.empty()) {
      TStringList parts;
      parts.SetText(expanded);
      Memo1.AddStrings(&parts);
    }
  }
}

namespace {
// The template's font, fill and tag come back however forming ends.
struct TKeepLook {
  // Saves the four values when it is built. The destructor writes them back on both normal return
  // and exception.
  explicit TKeepLook(TrbMemoView& m)
      : m(m), style(m.FontStyle), color(m.FontColor), fill(m.FillColor), tag(m.Tag) {}
  ~TKeepLook() {
    m.FontStyle = style;
    m.FontColor = color;
    m.FillColor = fill;
    m.Tag = tag;
  }
  TrbMemoView& m;
  std::uint16_t style;
  TColor color, fill;
  AnsiString tag;
};

// Any value but 0, False, Null holds: a comparison gives the integer 1.
bool Holds(const Variant& v) { return !v.IsNull() && !v.IsEmpty() && v.AsDouble() != 0; }
}  // namespace

// DrawMode 1 marks the text as formed, so a later PrintToStream does not form it again. The result
// is 0 when the memo is invisible or has no lines. Otherwise Memo1 is replaced by the wrapped
// lines that were measured, so printing shows exactly what was measured.
int TrbMemoView::CalcHeight() {
  DrawMode = 1;
  BeginDraw(nullptr);
  FormText();
  if (!Visible) return 0;
  TKeepLook keep(*this);
  // Only the style is switched here, because highlight colour and fill do not change the measured
  // size.
  if (!HighlightStr.empty() && Holds(rbGlobalParser().Calc(HighlightStr))) FontStyle = HighlightStyle;
  std::vector<AnsiString> lines;
  for (int i = 0; i < Memo1.Count(); ++i) lines.push_back(Memo1[i]);
  if (lines.empty()) return 0;
  int height = 0;
  lines = WrapMemo(lines, height);
  // Wrapped lines end in kParagraphEndMark at paragraph ends, so when WrapMemo sees them again it
  // passes them through unchanged.
  Memo1.Clear();
  for (const AnsiString& l : lines) Memo1.Add(l);
  return height;
}

void TrbMemoView::PrintToStream(TStream* stream) {
  BeginDraw(nullptr);
  // Text is formed here only when CalcHeight has not already formed and wrapped it.
  if (DrawMode == 0) FormText();
  if (!Visible) {
    DrawMode = 0;
    // PartLines goes back to -1 on every exit, so a page split count never carries over to the
    // next record.
    PartLines = -1;
    return;
  }
  TKeepLook keep(*this);
  if (!HighlightStr.empty() && Holds(rbGlobalParser().Calc(HighlightStr))) {
    FontStyle = HighlightStyle;
    FontColor = HighlightColor;
    FillColor = HighlightFill;
  }
  std::vector<AnsiString> rest;
  if (DrawMode == 2) {  // the lines that fit now; the rest waits for the next page
    // Counts how many whole lines fit inside the gaps. Example: dy 100, GapY 2, lineHeight_ 16
    // gives 96 / 16 = 6 lines. A lineHeight_ of 0 means nothing has been measured, so every line
    // stays.
    int fit = lineHeight_ > 0 ? std::max(0, (dy - 2 * GapY) / lineHeight_) : Memo1.Count();
    // A PartLines of 0 or more overrides the computed count.
    if (PartLines >= 0) fit = PartLines;
    while (Memo1.Count() > fit) {
      // Lines are taken off the end and inserted at the front of rest, so rest keeps their order.
      rest.insert(rest.begin(), Memo1[Memo1.Count() - 1]);
      Memo1.Delete(Memo1.Count() - 1);
    }
    // When no line of this part carries a mark, one mark line is appended. The part then counts as
    // already wrapped, and Draw drops that lone mark line again.
    if (Memo1.Text().find(kParagraphEndMark) == std::string::npos) Memo1.Add(AnsiString(1, kParagraphEndMark));
  }
  // The tag is expanded only when it contains '['.
  if (Tag.find('[') != std::string::npos) Tag = ExpandVariables(Tag);
  // Suppression compares with the last text this memo printed. lastPrinted_ changes only when
  // something is actually printed with mfSuppress set.
  bool suppressed = (Flags & mfSuppress) && Memo1.Text() == lastPrinted_;
  if (!suppressed) {
    // A part of a split text keeps the place the page-break routine gave it.
    const TBandPlacement place = DrawMode == 2 ? TBandPlacement{y, dx, BandAlign} : PlaceInPrintingBand();
    try {
      WritePrepared(stream);
    } catch (...) {
      // The saved placement is restored on the exception path too, and then the exception goes on.
      RestoreBandPlace(place);
      throw;
    }
    RestoreBandPlace(place);
    if (Flags & mfSuppress) lastPrinted_ = Memo1.Text();
  }
  if (DrawMode == 2) {
    // The lines held back become Memo1 for the next page's call.
    Memo1.Clear();
    for (const AnsiString& l : rest) Memo1.Add(l);
  }
  // Resetting DrawMode means the next record forms its text afresh.
  DrawMode = 0;
  PartLines = -1;
}

// Measuring uses pixels at 96 per inch and scale 1, for example 12 pt becomes 12 * 96 / 72 = 16,
// so the height is -16. Screen output scales by ScaleY, rounding at scale 1 and truncating
// otherwise: 12 pt at ScaleY 1.1 is 17.6, which becomes 17. Printing sets the point size directly.
void TrbMemoView::SetFont(TFont& font, bool measuring) const {
  font.SetName(FontName);
  font.SetStyle(StylesOf(FontStyle));
  font.SetColor(FontColor);
  font.SetCharset(FontCharset);
  if (measuring) {
    font.SetHeight(-rbRound(FontSize * 96.0 / 72));
  } else if (!IsPrinting) {
    double h = FontSize * 96.0 / 72 * ScaleY;
    font.SetHeight(-(ScaleY == 1.0 ? rbRound(h) : static_cast<int>(h)));
  } else {
    font.SetSize(FontSize);
  }
}

// Appends the wrapped lines of s to out. A line that ends a paragraph gets kParagraphEndMark, a
// soft break gets nothing, and a hyphenated piece ends in "-".
void TrbMemoView::BreakLine(const AnsiString& s, int limit, TCanvas& c, std::vector<AnsiString>& out) {
  bool hasBreaks = s.find_first_of("\r\n") != std::string::npos;
  // A short line with no break characters is emitted whole, with no width scan.
  if (!hasBreaks && (s.size() < 2 || c.TextWidth(s) < limit)) {
    out.push_back(s + kParagraphEndMark);
    return;
  }
  // lastSpace equal to start means the current line has no blank yet. lastHyphen records the last
  // syllable cut, so a cut that makes no progress can be detected.
  size_t start = 0, lastSpace = 0, lastHyphen = std::string::npos;
  size_t i = 0;
  while (i < s.size()) {
    char ch = s[i];
    if (ch == '\r' || ch == '\n') {
      out.push_back(s.substr(start, i - start) + kParagraphEndMark);
      while (i < s.size() && (s[i] == '\r' || s[i] == '\n')) ++i;
      if (i >= s.size()) return;
      start = lastSpace = i;
      continue;
    }
    size_t len = CharLen(s, i);
    // Blanks are never measured, so blanks at the end of a line may reach past the limit.
    if (ch == ' ') {
      lastSpace = i;
      i += len;
      continue;
    }
    // The width is measured from the line start through the character at i.
    if (c.TextWidth(s.substr(start, i + len - start)) < limit) {
      i += len;
      continue;
    }
    // The line overflows at the character at i.
    if (Flags & mfWordBreak) {
      // The overflowing word starts after the last blank, or at the line start when the line has
      // no blank.
      size_t wordStart = lastSpace > start ? lastSpace + 1 : start;
      // A comma, hyphen or period also ends the word, as a blank does.
      size_t wordEnd = s.find_first_of(" ,-.", wordStart);
      if (wordEnd == std::string::npos) wordEnd = s.size();
      size_t best = std::string::npos;
      // Keeps the last syllable cut whose text plus "-" is narrower than the limit.
      for (size_t p : Syllables(s.substr(wordStart, wordEnd - wordStart))) {
        size_t cut = wordStart + p;
        if (cut > start && cut <= s.size() && c.TextWidth(s.substr(start, cut - start) + "-") < limit) best = cut;
      }
      if (best != std::string::npos && best == lastHyphen) {  // no progress: the rest stays one line
        out.push_back(s.substr(start) + kParagraphEndMark);
        return;
      }
      if (best != std::string::npos) {
        out.push_back(s.substr(start, best - start) + "-");
        // The next line starts at the cut and has no blank yet.
        start = lastSpace = i = lastHyphen = best;
        continue;
      }
    }
    size_t end, next;
    if (lastSpace > start) {
      // The line breaks at the last blank, and the blank itself is dropped.
      end = lastSpace;
      next = lastSpace + 1;
    } else if (len == 2) {  // a double-byte character moves whole to the next line
      end = next = i;
    } else {
      end = next = PrevChar(s, start, i);
    }
    if (end <= start) {  // not even one character fits: it stands alone
      end = next = i + len;
    }
    out.push_back(s.substr(start, end - start));
    start = lastSpace = i = next;
  }
  // The remainder always closes the paragraph.
  out.push_back(s.substr(start) + kParagraphEndMark);
}

// Lines are measured at scale 1. lh is the text height plus LineSpacing. Rotated text wraps
// against the height inside the gaps, other text against the width.
std::vector<AnsiString> TrbMemoView::WrapMemo(const std::vector<AnsiString>& lines, int& textHeight) {
  TCanvas& c = MeasuringCanvas();
  TFont font;
  SetFont(font, true);
  c.SetFont(&font);
  c.SetTextCharacterExtra(CharSpacing);
  bool rotated = (Alignment & rbtaRotated) != 0;
  int lh = LineSpacing + c.TextHeight("Wg");
  int limit = rotated ? dy - 2 * GapY : dx - 2 * GapX;
  bool preWrapped = false;
  // If any line carries the mark, every line was wrapped before, by CalcHeight or a print split,
  // and all of them pass through unchanged.
  for (const AnsiString& l : lines) preWrapped = preWrapped || l.find(kParagraphEndMark) != std::string::npos;
  std::vector<AnsiString> out;
  // When rbDocMode is 0, a lone line that starts with '[' and is wider than the limit is kept
  // unbroken, not wrapped.
  for (const AnsiString& line : lines) {
    if (preWrapped) out.push_back(line);
    else if (rbDocMode == 0 && lines.size() == 1 && !line.empty() && line[0] == '[' && c.TextWidth(line) > limit)
      out.push_back(line + kParagraphEndMark);
    else if (Flags & mfWordWrap) BreakLine(line, limit, c, out);
    else out.push_back(line + kParagraphEndMark);
  }
  c.SetTextCharacterExtra(0);
  // Example: 3 lines with lh 16 and GapY 2 give 3 * 16 + 4 = 52.
  textHeight = static_cast<int>(out.size()) * lh + 2 * GapY;
  // PrintToStream uses lineHeight_ to count how many lines fit on a page.
  lineHeight_ = lh;
  return out;
}

void TrbMemoView::ShowMemo(const std::vector<AnsiString>& lines, int textHeight) {
  TFont font;
  SetFont(font, false);
  Canvas->SetFont(&font);
  Canvas->Brush()->SetStyle(bsClear);
  Canvas->SetTextCharacterExtra(rbRound(CharSpacing * ScaleX));
  // Output is clipped to DRect, inset one unit on the left and two on the right.
  TRect clip(DRect.Left + 1, DRect.Top, DRect.Right - 2, DRect.Bottom - 1);
  int th = Canvas->TextHeight("Wg");
  // The measured height is scaled to the output, so the block can be placed for middle and bottom
  // alignment.
  int block = rbRound(textHeight * ScaleY);
  int step = rbRound(LineSpacing * ScaleY) + th;
  if (Alignment & rbtaRotated) {
    // Turned text reads upwards; its lines advance to the right.
    font.SetOrientation(900);
    Canvas->SetFont(&font);
    int left = x;
    if (Alignment & rbtaMiddle) left += (DRect.Width() - block) / 2;
    else if (Alignment & rbtaBottom) left = DRect.Right - block;
    int curX = left + GapY;
    int dh = DRect.Height();
    for (const AnsiString& raw : lines) {
      AnsiString text = WithoutMark(raw);
      int w = Canvas->TextWidth(text);
      int py = DRect.Bottom - GapY;
      // Each rotated line is drawn from py upwards. Right alignment starts it w below the top gap,
      // and the default starts it at the bottom gap.
      if ((Alignment & 3) == rbtaRight) py = y + GapY + w;
      else if ((Alignment & 3) == rbtaCenter) py = DRect.Bottom - GapY - (dh - 2 * GapY - w) / 2;
      Canvas->TextRect(clip, curX, py, text);
      curX += step;
    }
    Canvas->SetTextCharacterExtra(0);
    return;
  }
  int top = y;
  if (Alignment & rbtaMiddle) top += (DRect.Height() - block) / 2;
  else if (Alignment & rbtaBottom) top = DRect.Bottom - block - 1;
  int curY = top + GapY;
  int dw = DRect.Width();
  for (const AnsiString& raw : lines) {
    AnsiString text = WithoutMark(raw);
    int w = Canvas->TextWidth(text);
    int px = x + GapX;
    switch (Alignment & 3) {
      // Example: dw 200, GapX 2, w 50. Right gives x + 147, centre gives x + 2 + (196 - 50) / 2 =
      // x + 75.
      case rbtaRight: px = x + dw - 1 - GapX - w; break;
      case rbtaCenter: px = x + GapX + (dw - 2 * GapX - w) / 2; break;
      default: break;
    }
    // The last line of a paragraph is never justified.
    bool paragraphEnd = !raw.empty() && raw.back() == kParagraphEndMark;
    if ((Alignment & 3) == rbtaJustify && !paragraphEnd && text.find(' ') != std::string::npos) {
      // The free width spread over the blanks, word by word.
      int free = dw - 2 * GapX - w;
      int blanks = static_cast<int>(std::count(text.begin(), text.end(), ' '));
      int cx = x + GapX, done = 0;
      size_t from = 0;
      while (from <= text.size()) {
        size_t blank = text.find(' ', from);
        AnsiString word = text.substr(from, blank == std::string::npos ? std::string::npos : blank - from);
        Canvas->TextRect(clip, cx, curY, word);
        if (blank == std::string::npos) break;
        ++done;
        // Each gap gets the running share of the free width, so rounding never loses pixels.
        // Example: free 10, 3 blanks gives 3, 3, then 4.
        cx += Canvas->TextWidth(word + " ") + free * done / blanks - free * (done - 1) / blanks;
        from = blank + 1;
      }
    } else {
      Canvas->TextRect(clip, px, curY, text);
    }
    curY += step;
  }
  Canvas->SetTextCharacterExtra(0);
}

// The formed text (Memo1) is measured when it has lines; otherwise the template is. Marks are
// stripped before measuring, and the result adds both gaps and the rounded frame width.
int TrbMemoView::CalcWidth() {
  TCanvas& c = MeasuringCanvas();
  TFont font;
  SetFont(font, true);
  c.SetFont(&font);
  c.SetTextCharacterExtra(CharSpacing);
  const TStringList& lines = Memo1.Count() ? Memo1 : Memo;
  int widest = 0;
  for (int i = 0; i < lines.Count(); ++i) widest = std::max(widest, c.TextWidth(WithoutMark(lines[i])));
  c.SetTextCharacterExtra(0);
  return widest + 2 * GapX + rbRound(FrameWidth);
}

void TrbMemoView::Draw(TCanvas* canvas) {
  // The widest line is measured at the output scale and divided by ScaleX to get page units.
  // Example: 120 wide at ScaleX 2, FrameWidth 1, GapX 2 gives 60 + 1 + 4 + 1 = 66.
  if ((Flags & mfAutoWidth) && rbDocMode != 0 && Memo.Count() > 0) {
    // As wide as the widest line at the output scale, back in page units.
    TFont font;
    SetFont(font, false);
    canvas->SetFont(&font);
    int widest = 0;
    for (int i = 0; i < Memo.Count(); ++i) widest = std::max(widest, canvas->TextWidth(WithoutMark(Memo[i])));
    int w = rbRound(widest / ScaleX + FrameWidth + 2 * GapX + 1);
    if (Alignment & rbtaRotated) {
      dy = w;
    } else {
      // Right-aligned text keeps its right edge, and the box grows or shrinks to the left.
      if ((Alignment & 3) == rbtaRight) x += dx - w;
      dx = w;
    }
  }
  BeginDraw(canvas);
  std::vector<AnsiString> lines;
  for (int i = 0; i < Memo.Count(); ++i) lines.push_back(Memo[i]);
  // Drops the lone mark line that PrintToStream appends to a split part.
  if (!lines.empty() && lines.back() == AnsiString(1, kParagraphEndMark)) lines.pop_back();
  int textHeight = 0;
  if (!lines.empty()) lines = WrapMemo(lines, textHeight);
  ScaleCoordinates();
  FillBackground();
  DrawFrame();
  if (Flags & mfUnderlines) {
    Canvas->Pen()->SetColor(FrameColor);
    Canvas->Pen()->SetWidth(std::max(1, rbRound(FrameWidth)));
    Canvas->Pen()->SetStyle(psSolid);
    TFont font;
    SetFont(font, false);
    Canvas->SetFont(&font);
    int th = Canvas->TextHeight("Wg");
    int step = rbRound(LineSpacing * ScaleY) + th, offset = rbRound(2 * ScaleY) + th;
    // Draws one rule per line step that fits in dy. The step > 0 test guards the division. Each
    // rule sits 2 scaled units below the text height of its line.
    for (int k = 1; step > 0 && k <= dy / step; ++k) {
      int ly = y + GapY + step * (k - 1) + offset;
      Canvas->MoveTo(x, ly);
      Canvas->LineTo(x + dx - 1, ly);
    }
  }
  if (!lines.empty()) ShowMemo(lines, textHeight);
  RestoreCoordinates();
}

void TrbMemoView::DefineProperties() {
  TrbView::DefineProperties();
  // Properties are added in the order listed here.
  for (const char* n : {"Font.Name", "Font.Size", "Font.Style", "Font.Color"}) AddProperty(n, 0);
  AddProperty("Font", rbpEditor);
  AddProperty("Alignment", 0);
  for (const char* n : {"DisplayFormat", "Highlight"}) AddProperty(n, rbpEditor);
  for (const char* n : {"LineSpacing", "CharSpacing", "GapX", "GapY"}) AddProperty(n, rbpInteger);
  for (const char* n : {"Stretched", "WordWrap", "WordBreak", "AutoWidth", "TextOnly", "Suppress", "HideZeros"})
    AddProperty(n, rbpBoolean);
  AddProperty("Lines.Count", 0);
  for (const char* n : {"Underlines", "RTLReading"}) AddProperty(n, rbpBoolean);
}

namespace {
struct TFlagName {
  const char* name;
  std::uint16_t bit;
};
// Set and Get share this table, so both accept the same upper-cased flag names.
const TFlagName kMemoFlags[] = {{"WORDWRAP", mfWordWrap},   {"WORDBREAK", mfWordBreak},
                                {"AUTOWIDTH", mfAutoWidth}, {"TEXTONLY", mfTextOnly},
                                {"SUPPRESS", mfSuppress},   {"HIDEZEROS", mfHideZeros},
                                {"UNDERLINES", mfUnderlines}, {"RTLREADING", mfRTLReading}};
}  // namespace

void TrbMemoView::SetPropValue(const AnsiString& name, const Variant& value) {
  // The base setter sees every name first. The flag loop runs for every name, and a name that is
  // not in the table leaves Flags as it is.
  TrbView::SetPropValue(name, value);
  AnsiString n = name.UpperCase();
  if (n == "FONT.NAME") FontName = VarToStr(value);
  else if (n == "FONT.SIZE") FontSize = value.AsInteger();
  else if (n == "FONT.STYLE") FontStyle = static_cast<std::uint16_t>(value.AsInteger());
  else if (n == "FONT.COLOR") FontColor = value.AsInteger();
  else if (n == "ALIGNMENT") Alignment = value.AsInteger();
  else if (n == "LINESPACING") LineSpacing = value.AsInteger();
  else if (n == "CHARSPACING") CharSpacing = value.AsInteger();
  for (const auto& f : kMemoFlags)
    if (n == f.name) Flags = static_cast<std::uint16_t>(value.AsBoolean() ? Flags | f.bit : Flags & ~f.bit);
}

Variant TrbMemoView::GetPropValue(const AnsiString& name) {
  Variant r = TrbView::GetPropValue(name);
  // A non-null base result wins; names unknown to both the base and this class give Null.
  if (!r.IsNull()) return r;
  AnsiString n = name.UpperCase();
  if (n == "FONT.NAME") return Variant(FontName);
  if (n == "FONT.SIZE") return Variant(FontSize);
  if (n == "FONT.STYLE") return Variant(static_cast<int>(FontStyle));
  if (n == "FONT.COLOR") return Variant(FontColor);
  if (n == "ALIGNMENT") return Variant(Alignment);
  if (n == "LINESPACING") return Variant(LineSpacing);
  if (n == "CHARSPACING") return Variant(CharSpacing);
  if (n == "LINES.COUNT") return Variant(Memo.Count());
  for (const auto& f : kMemoFlags)
    if (n == f.name) return Variant((Flags & f.bit) != 0);
  return Variant::Null();
}

Variant TrbMemoView::DoMethod(const AnsiString& name, const Variant& p1, const Variant& p2,
                              const Variant& p3) {
  Variant r = TrbView::DoMethod(name, p1, p2, p3);
  if (!r.IsNull()) return r;
  // Names the base does not answer are handed to DoListMethod for Memo, with the prefix "LINES".
  DoListMethod(&Memo, name.UpperCase(), r, p1, p2, p3, "LINES");
  return r;
}

// ---- TrbBandView ----

TrbBandView::TrbBandView() {
  Typ = gtBand;
  BaseName = "Band";
  // 48 sets bits 16 and 32, which kBandFlags names ONFIRSTPAGE and ONLASTPAGE.
  Flags = 48;
  Format = 0;
}

void TrbBandView::SaveToStream(TStream* s) {
  // LoadFromStream reads Master only when StreamMode * 10 + StreamSubMode is above 20; mode 2 with
  // sub-mode 1 gives 21.
  StreamSubMode = 1;
  TrbView::SaveToStream(s);
  rbStreamWriteString(s, ChildBand);
  for (int v : {Columns, ColumnWidth, ColumnGap, NewColumnAfter}) rbStreamWriteInt(s, v);
  rbStreamWriteString(s, Master);
}

void TrbBandView::LoadFromStream(TStream* s) {
  TrbView::LoadFromStream(s);
  // Templates up to version 23 carry none of the band fields below.
  if (rbCurrentVersion <= 23) return;
  ChildBand = rbStreamReadString(s);
  Columns = rbStreamReadGeometry(s, "columns");
  ColumnWidth = rbStreamReadGeometry(s, "column width");
  ColumnGap = rbStreamReadGeometry(s, "column gap");
  NewColumnAfter = rbStreamReadGeometry(s, "new column after");
  if (StreamMode * 10 + StreamSubMode > 20) Master = rbStreamReadString(s);
}

namespace {
const TFlagName kBandFlags[] = {{"STRETCHED", 1},   {"FORMNEWPAGE", 2},  {"PRINTIFSUBSETEMPTY", 4},
                                {"BREAKED", 8},     {"ONFIRSTPAGE", 16}, {"ONLASTPAGE", 32},
                                {"REPEATHEADER", 64}, {"PRINTCHILDIFINVISIBLE", 128}};

bool In(int type, std::initializer_list<int> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}
}  // namespace

void TrbBandView::DefineProperties() {
  // The list is built from scratch, not from the base list. Which flag properties appear depends
  // on BandType(): type 3 gets OnLastPage and no child band.
  ClearProperties();
  AddProperty("Name", rbpText | rbpSpecial);
  for (const char* n : {"Left", "Top", "Width", "Height"}) AddProperty(n, rbpUnits);
  AddProperty("Flags", 0);
  AddProperty("Visible", rbpBoolean);
  AddProperty("OnBeforePrint", rbpEditor | rbpSpecial);
  AddProperty("Memo.Count", 0);
  AddProperty("Restrictions", rbpEditor);
  int t = BandType();
  if (t != 3) {
    AddEnumProperty("ChildBand", "", {});
    AddProperty("PrintChildIfInvisible", rbpBoolean);
  }
  if (In(t, {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 17, 18, 21})) AddProperty("Stretched", rbpBoolean);
  if (In(t, {0, 1, 5, 6, 8, 9, 11, 12, 16})) AddProperty("FormNewPage", rbpBoolean);
  if (In(t, {5, 8})) AddProperty("PrintIfSubsetEmpty", rbpBoolean);
  if (In(t, {0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 17, 21})) AddProperty("Breaked", rbpBoolean);
  if (In(t, {2, 3})) AddProperty("OnFirstPage", rbpBoolean);
  if (t == 3) AddProperty("OnLastPage", rbpBoolean);
  if (In(t, {4, 7, 10, 16, 18})) AddProperty("RepeatHeader", rbpBoolean);
  if (t == 19) AddProperty("DataSource", rbpEditor);
  if (In(t, {5, 8, 11})) {
    AddProperty("Columns", rbpInteger);
    AddProperty("ColumnWidth", rbpUnits);
    AddProperty("ColumnGap", rbpUnits);
    AddProperty("DataSource", rbpEditor);
  }
  if (t == 16) {
    AddProperty("Condition", rbpText);
    AddEnumProperty("Master", "", {});
  }
  AddProperty("EOF", 0);
}

void TrbBandView::SetPropValue(const AnsiString& name, const Variant& value) {
  AnsiString n = name.UpperCase();
  // Only the band's own names are handled here; the base setter is not called.
  if (n == "NAME") Name = VarToStr(value);
  else if (n == "CHILDBAND") ChildBand = VarToStr(value);
  else if (n == "MASTER") Master = VarToStr(value);
  else if (n == "CONDITION") FormatStr = VarToStr(value);
  else if (n == "COLUMNS") Columns = value.AsInteger();
  else if (n == "COLUMNGAP") ColumnGap = value.AsInteger();
  else if (n == "COLUMNWIDTH") ColumnWidth = value.AsInteger();
  else if (n == "NEWCOLUMNAFTER") NewColumnAfter = value.AsInteger();
  for (const auto& f : kBandFlags)
    if (n == f.name) Flags = static_cast<std::uint16_t>(value.AsBoolean() ? Flags | f.bit : Flags & ~f.bit);
}

Variant TrbBandView::GetPropValue(const AnsiString& name) {
  AnsiString n = name.UpperCase();
  // Geometry and visibility are read straight from the fields, with no call to the base.
  if (n == "NAME") return Variant(Name);
  if (n == "LEFT") return Variant(x);
  if (n == "TOP") return Variant(y);
  if (n == "WIDTH") return Variant(dx);
  if (n == "HEIGHT") return Variant(dy);
  if (n == "VISIBLE") return Variant(Visible);
  if (n == "CHILDBAND") return Variant(ChildBand);
  if (n == "MASTER") return Variant(Master);
  if (n == "CONDITION") return Variant(FormatStr);
  if (n == "COLUMNS") return Variant(Columns);
  if (n == "COLUMNGAP") return Variant(ColumnGap);
  if (n == "COLUMNWIDTH") return Variant(ColumnWidth);
  if (n == "NEWCOLUMNAFTER") return Variant(NewColumnAfter);
  for (const auto& f : kBandFlags)
    if (n == f.name) return Variant((Flags & f.bit) != 0);
  return Variant::Null();
}

Variant TrbBandView::DoMethod(const AnsiString& name, const Variant& p1, const Variant& p2,
                              const Variant& p3) {
  Variant r = TrbView::DoMethod(name, p1, p2, p3);
  // Moves RunDataset only when the base does not answer and a dataset is set. The result stays the
  // base's null value.
  if (!r.IsNull() || !RunDataset) return r;
  AnsiString n = name.UpperCase();
  if (n == "NEXT") RunDataset->Next();
  else if (n == "PRIOR") RunDataset->Prior();
  else if (n == "FIRST") RunDataset->First();
  return r;
}

// ---- TrbSubReportView ----

TrbSubReportView::TrbSubReportView() {
  Typ = gtSubReport;
  BaseName = "SubReport";
}

void TrbSubReportView::SaveToStream(TStream* s) {
  TrbView::SaveToStream(s);
  // SubPage follows the base fields, in the same order LoadFromStream reads them.
  rbStreamWriteInt(s, SubPage);
}

void TrbSubReportView::LoadFromStream(TStream* s) {
  TrbView::LoadFromStream(s);
  SubPage = rbStreamReadInt(s);
}

// ---- TrbPictureView ----

TrbPictureView::TrbPictureView() : picture_(std::make_unique<TPicture>()) {
  Typ = gtPicture;
  BaseName = "Picture";
  // Sets bits 1 and 4: Draw then stretches the picture to the frame while keeping its aspect.
  Flags = 5;
}

TrbPictureView::~TrbPictureView() = default;

namespace {
// The kind byte written to the stream, which tells the reader which graphic class to make.
enum : std::uint8_t { pkNone = 0, pkBitmap = 1, pkMetafile = 2, pkIcon = 3, pkJpeg = 4 };

// A graphic of any class other than these three is reported as no picture and saved without data.
std::uint8_t KindOf(TGraphic* g) {
  if (!g || g->Empty()) return pkNone;
  if (dynamic_cast<TBitmap*>(g)) return pkBitmap;
  if (dynamic_cast<TIcon*>(g)) return pkIcon;
  if (dynamic_cast<TJPEGImage*>(g)) return pkJpeg;
  return pkNone;
}

std::unique_ptr<TGraphic> NewGraphic(std::uint8_t kind) {
  switch (kind) {
    case pkBitmap: return std::make_unique<TBitmap>();
    case pkIcon: return std::make_unique<TIcon>();
    case pkJpeg: return std::make_unique<TJPEGImage>();
    default: return nullptr;  // metafiles have no graphic class here
  }
}
}  // namespace

// Writes a placeholder, then the graphic, then goes back and puts the absolute end position in the
// placeholder. Example: placeholder at 100 and 500 bytes of graphic give end 604.
void TrbPictureView::SaveToStream(TStream* s) {
  TrbView::SaveToStream(s);
  TGraphic* g = picture_->Graphic();
  std::uint8_t kind = KindOf(g);
  rbStreamWriteByte(s, kind);
  rbStreamWriteByte(s, BlobType);
  std::int64_t slot = s->Position();
  rbStreamWriteInt(s, 0);
  if (kind != pkNone) g->SaveToStream(s);
  std::int64_t end = s->Position();
  s->SetPosition(slot);
  rbStreamWriteInt(s, static_cast<std::int32_t>(end));
  s->SetPosition(end);
}

void TrbPictureView::LoadFromStream(TStream* s) {
  TrbView::LoadFromStream(s);
  std::uint8_t kind = rbStreamReadByte(s);
  // BlobType is present only when StreamMode * 10 + StreamSubMode is above 10.
  if (StreamMode * 10 + StreamSubMode > 10) BlobType = rbStreamReadByte(s);
  std::int32_t end = rbStreamReadInt(s);
  std::int64_t here = s->Position();
  // The end must lie between the current position and the stream size; otherwise a format error is
  // raised.
  if (end < here || end > s->Size()) rbFormatError(s, "picture end position " + IntToStr(end));
  picture_->SetGraphic(nullptr);
  // A kind with no graphic class, or empty data, leaves the picture empty.
  if (std::unique_ptr<TGraphic> g = NewGraphic(kind); g && end > here) {
    TMemoryStream data;
    data.SetSize(end - here);
    rbStreamReadBytes(s, data.Memory(), static_cast<int>(end - here));
    data.SetPosition(0);
    g->LoadFromStream(&data);
    picture_->SetGraphic(g.get());
  }
  // Seeking to the stored end skips any unread data, so the fields after it line up.
  s->SetPosition(end);
}

void TrbPictureView::LoadFromBlobField(TField* field) {
  picture_->SetGraphic(nullptr);
  if (!field || field->IsNull()) return;
  // BlobType 0 is a bitmap, 1 a JPEG and 2 an icon. Any other value asks for a metafile, gets no
  // graphic, and leaves the picture empty.
  std::unique_ptr<TGraphic> g = NewGraphic(BlobType == 0 ? pkBitmap : BlobType == 1 ? pkJpeg : BlobType == 2 ? pkIcon : pkMetafile);
  if (!g) return;
  TMemoryStream data;
  AssignBlobField(field, &data);
  g->LoadFromStream(&data);
  picture_->SetGraphic(g.get());
}

// Without bit 1 the picture is drawn at its own size times the scale, centred when bit 2 is set.
// With bits 1 and 4 it fits the smaller ratio. With bit 1 alone it fills DRect.
void TrbPictureView::Draw(TCanvas* canvas) {
  BeginDraw(canvas);
  ScaleCoordinates();
  FillBackground();
  TGraphic* g = picture_->Graphic();
  if (g && !g->Empty()) {
    int pw = g->Width(), ph = g->Height();
    TRect r = DRect;
    if (!(Flags & 1)) {
      r = TRect(DRect.Left, DRect.Top, DRect.Left + rbRound(pw * ScaleX), DRect.Top + rbRound(ph * ScaleY));
      if (Flags & 2) {
        int ox = (DRect.Width() - r.Width()) / 2, oy = (DRect.Height() - r.Height()) / 2;
        r = TRect(r.Left + ox, r.Top + oy, r.Right + ox, r.Bottom + oy);
      }
    } else if (Flags & 4) {
      // Example: dx 200, dy 100, a 100 x 100 picture. kx is 2 and ky is 1, so the width becomes
      // 100 and the height stays full.
      double kx = static_cast<double>(dx) / pw, ky = static_cast<double>(dy) / ph;
      int w = DRect.Width(), h = DRect.Height();
      if (kx >= ky) w = rbRound(pw * ky);
      else h = rbRound(ph * kx);
      int ox = (Flags & 2) ? (DRect.Width() - w) / 2 : 0, oy = (Flags & 2) ? (DRect.Height() - h) / 2 : 0;
      r = TRect(DRect.Left + ox, DRect.Top + oy, DRect.Left + ox + w, DRect.Top + oy + h);
    }
    Canvas->StretchDraw(r, g);
  }
  DrawFrame();
  RestoreCoordinates();
}

void TrbPictureView::DefineProperties() {
  TrbView::DefineProperties();
  AddProperty("Picture", rbpEditor);
  for (const char* n : {"Stretched", "Center", "KeepAspect"}) AddProperty(n, rbpBoolean);
  AddProperty("DataField", rbpText | rbpSpecial);
  // The names map to 0 to 3, in the same order LoadFromBlobField uses.
  AddEnumProperty("BlobType", "btBMP;btJPG;btICO;btWMF", {0, 1, 2, 3});
}

void TrbPictureView::SetPropValue(const AnsiString& name, const Variant& value) {
  TrbView::SetPropValue(name, value);
  AnsiString n = name.UpperCase();
  auto bit = [&](std::uint16_t b) { Flags = static_cast<std::uint16_t>(value.AsBoolean() ? Flags | b : Flags & ~b); };
  if (n == "CENTER") bit(2);
  else if (n == "KEEPASPECT") bit(4);
  else if (n == "BLOBTYPE") BlobType = static_cast<std::uint8_t>(value.AsInteger());
}

Variant TrbPictureView::GetPropValue(const AnsiString& name) {
  Variant r = TrbView::GetPropValue(name);
  if (!r.IsNull()) return r;
  AnsiString n = name.UpperCase();
  if (n == "CENTER") return Variant((Flags & 2) != 0);
  if (n == "KEEPASPECT") return Variant((Flags & 4) != 0);
  if (n == "BLOBTYPE") return Variant(static_cast<int>(BlobType));
  return Variant::Null();
}

Variant TrbPictureView::DoMethod(const AnsiString& name, const Variant& p1, const Variant& p2,
                                 const Variant& p3) {
  Variant r = TrbView::DoMethod(name, p1, p2, p3);
  if (!r.IsNull() || name.UpperCase() != "LOADFROMFILE") return r;
  // The first parameter is evaluated by the parser, and the result is taken as the file name. A
  // missing file empties the picture.
  AnsiString file = VarToStr(rbGlobalParser().Calc(VarToStr(p1)));
  if (FileExists(file)) picture_->LoadFromFile(file);
  else picture_->SetGraphic(nullptr);
  return r;
}

// ---- TrbLineView ----

TrbLineView::TrbLineView() {
  Typ = gtLine;
  BaseName = "Line";
  // A new line draws only its left frame edge.
  FrameTyp = frLeft;
  FillColor = 0xFFFFFF;
}

void TrbLineView::Draw(TCanvas* canvas) {
  BeginDraw(canvas);
  int keepDx = dx, keepDy = dy;
  // The longer side chooses the direction, and a square counts as vertical. The other size is set
  // to 0 for drawing only. dx and dy are restored afterwards, but FrameTyp keeps the direction
  // chosen.
  if (dx <= dy) {
    dx = 0;
    FrameTyp = frLeft;
  } else {
    dy = 0;
    FrameTyp = frTop;
  }
  ScaleCoordinates();
  DrawFrame();
  RestoreCoordinates();
  dx = keepDx;
  dy = keepDy;
}
