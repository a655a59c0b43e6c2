// Dates and times as text: the FormatDateTime picture language, the default
// pictures, and the parsers that follow the settings' order and separators.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/core/DateTime.h"
#include "platform/core/Exceptions.h"
#include "platform/core/NumFormat.h"

namespace {

struct PictureCase {
  const char* picture;
  const char* text;
};

// Thursday 5 March 2026, 14:07:09.045.
const TDateTime kAfternoon = EncodeDateTime(2026, 3, 5, 14, 7, 9, 45);

// Every row formats the same instant, so only the picture differs. "mm" right after an hour gives
// minutes (07), while "mm" alone or after a space-separated later word gives the month (03). "ampm
// h" gives 下午 14 because a marker counts only after the hour. "abc" copies a and b, and then c
// expands to the full date and time.
TEST(FormatDateTime, PictureLanguage) {
  const PictureCase cases[] = {
      {"yyyy-mm-dd", "2026-03-05"},
      {"yy/m/d", "26-3-5"},
      {"d/m/yyyy", "5-3-2026"},
      {"YYYY-MM-DD", "2026-03-05"},
      {"yyyy\"年\"mm\"月\"dd\"日\"", "2026年03月05日"},
      {"yyyy'年'm'月'd'日'", "2026年3月5日"},
      {"yyyy年m月d日", "2026年3月5日"},
      {"hh:nn:ss.zzz", "14:07:09.045"},
      {"h:n:s.z", "14:7:9.45"},
      {"hh:mm", "14:07"},
      {"h:mm:ss", "14:07:09"},
      {"hh mm", "14 07"},
      {"h'时'm'分'", "14时7分"},
      {"mm", "03"},
      {"hh:mm mm", "14:07 03"},
      {"mmm", "三月"},
      {"mmmm", "三月"},
      {"ddd", "星期四"},
      {"dddd", "星期四"},
      {"ddddd", "2026-03-05"},
      {"dddddd", "2026年3月5日"},
      {"c", "2026-03-05 14:07:09"},
      {"t", "14:07"},
      {"tt", "14:07:09"},
      {"h:nn am/pm", "2:07 pm"},
      {"h:nn AM/PM", "2:07 PM"},
      {"h:nn a/p", "2:07 p"},
      {"hh:nn ampm", "02:07 下午"},
      {"ampm h", "下午 14"},         // only a marker after the hour counts
      {"h 'am/pm' a am/pm", "14 am/pm a pm"},  // the first unquoted 'a' decides
      {"h:nn am/pm h", "2:07 pm 14"},
      {"x-w", "x-w"},
      {"hhh:nnn:sss.zz", "14:07:09.45"},  // a run of one letter is one directive
      {"zzzz", "045"},
      {"ttt", "14:07:09"},
      {"abc", "ab2026-03-05 14:07:09"},
      {"", "2026-03-05 14:07:09"},
  };
  // Streaming the picture into the failure message names the failing row, since all rows share one
  // value.
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.picture, kAfternoon), c.text) << c.picture;
}

TEST(FormatDateTime, MorningMidnightAndEarlyYears) {
  TDateTime morning = EncodeDateTime(2026, 3, 5, 9, 5, 0, 0);
  EXPECT_EQ(FormatDateTime("ampm h:nn", morning), "上午 9:05");
  // Under a marker, hour 0 is shown as 12 am and hour 12 as 12 pm.
  EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeTime(0, 30, 0, 0)), "12:30 am");
  EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeTime(12, 30, 0, 0)), "12:30 pm");
  // A value with no time part drops the time under "c".
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2026, 3, 5)), "2026-03-05");
  // yyyy pads year 5 to four digits, and yy keeps its last two digits.
  EXPECT_EQ(FormatDateTime("yyyy yy", EncodeDate(5, 1, 1)), "0005 05");
  // The day part -1 is 1899-12-29, and the 0.25 beyond it is taken as a positive time: 0.25 × 24 =
  // 6 hours.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", -1.25), "1899-12-29 06:00");
}

TEST(FormatDateTime, CopiesDoubleByteCharactersWhole) {
  // Trail bytes 'd' (0x64) and 'm' (0x6D) are not directives.
  AnsiString picture = "yyyy\xC4\x64mm\xD4\x6D";
  EXPECT_EQ(FormatDateTime(picture, kAfternoon), AnsiString("2026\xC4\x64" "03\xD4\x6D"));
}

TEST(FormatDateTime, UsesTheGivenSeparators) {
  TFormatSettings fs;
  fs.DateSeparator = '.';
  fs.TimeSeparator = '.';
  // "/" and ":" in a picture stand for the date and time separators, not for literal characters.
  // The next line shows that the settings passed here do not change the defaults.
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn", kAfternoon, fs), "2026.03.05 14.07");
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn", kAfternoon), "2026-03-05 14:07");
}

TEST(DateToStr, DefaultPictures) {
  EXPECT_EQ(DateToStr(kAfternoon), "2026-03-05");
  EXPECT_EQ(TimeToStr(kAfternoon), "14:07:09");
  EXPECT_EQ(DateTimeToStr(kAfternoon), "2026-03-05 14:07:09");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2026, 3, 5)), "2026-03-05");
}

TEST(StrToDate, FollowsTheSettingsOrderAndSeparator) {
  EXPECT_EQ(StrToDate("2026-03-05").Val, EncodeDate(2026, 3, 5).Val);
  EXPECT_EQ(StrToDate(" 2026 - 3 - 5 ").Val, EncodeDate(2026, 3, 5).Val);
  unsigned short thisYear, m, d;
  DecodeDate(Date(), thisYear, m, d);
  // A text with only two parts takes the year of Date(), so the expected value is built the same
  // way.
  EXPECT_EQ(StrToDate("3-5").Val, EncodeDate(thisYear, 3, 5).Val);
  // Two-digit years land in the hundred years from 50 years back.
  for (int yy : {0, 25, 50, 75, 99}) {
    unsigned short y;
    // "%.2d" writes 0 as "00", so each year is parsed as exactly two digits.
    DecodeDate(StrToDate(Format("%.2d-1-1", {yy})), y, m, d);
    EXPECT_EQ(y % 100, yy);
    EXPECT_GE(y, thisYear - 50);
    EXPECT_LE(y, thisYear + 49);
  }
  TFormatSettings thisCentury;
  thisCentury.TwoDigitYearCenturyWindow = 0;
  // A window of 0 keeps the current century: in 2026 this expects 2000 + 99 = 2099.
  EXPECT_EQ(StrToDate("99-1-1", thisCentury).Val,
            EncodeDate(thisYear - thisYear % 100 + 99, 1, 1).Val);

  TFormatSettings dmy;
  dmy.ShortDateFormat = "dd.mm.yyyy";
  dmy.DateSeparator = '.';
  // The order comes from ShortDateFormat and the separator from DateSeparator, so "05.03.2026" is
  // 5 March.
  EXPECT_EQ(StrToDate("05.03.2026", dmy).Val, EncodeDate(2026, 3, 5).Val);
  TFormatSettings mdy;
  mdy.ShortDateFormat = "m/d/yyyy";
  mdy.DateSeparator = '/';
  EXPECT_EQ(StrToDate("3/5/2026", mdy).Val, EncodeDate(2026, 3, 5).Val);
}

TEST(StrToDate, RejectsWhatIsNoDate) {
  const char* bad[] = {"", "2026/03/05", "2026-02-30", "2026-03-05x", "2026-", "abc", "2026-13-01",
                       "10000-01-01"};
  for (const char* text : bad) {
    // v starts at 3.0 to show that a failed TryStrToDate leaves its output unchanged.
    TDateTime v = 3.0;
    EXPECT_FALSE(TryStrToDate(text, v)) << text;
    EXPECT_EQ(v.Val, 3.0);
  }
  try {
    StrToDate("2026-02-30");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'2026-02-30' is not a valid date");
  }
}

TEST(StrToTime, HoursMinutesSecondsAndMarkers) {
  const struct { const char* text; int h, n, s; } cases[] = {
      {"14:07:09", 14, 7, 9}, {"14:07", 14, 7, 0}, {"14", 14, 0, 0}, {" 9:05 ", 9, 5, 0},
      {"2:07 pm", 14, 7, 0},  {"2:07 PM", 14, 7, 0}, {"下午 2:07", 14, 7, 0},
      {"上午 12:30", 0, 30, 0}, {"12:30 am", 0, 30, 0}, {"12:30 下午", 12, 30, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StrToTime(c.text).Val, EncodeTime(c.h, c.n, c.s, 0).Val) << c.text;
  // A marker whose trail byte differs only in letter case is no marker.
  TFormatSettings fs;
  fs.TimePMString = "\x81\x61";
  // "13:00 pm" and "0:10 am" in the list below show that a marker takes only hours 1 to 12. "12:30
  // am" and "上午 12:30" map to 0:30.
  EXPECT_EQ(StrToTime("2:07 \x81\x61", fs).Val, EncodeTime(14, 7, 0, 0).Val);
  EXPECT_THROW(StrToTime("2:07 \x81\x41", fs), EConvertError);
  const char* bad[] = {"", "25:00", "13:00 pm", "0:10 am", "14:60", "14:07:", "x"};
  for (const char* text : bad) EXPECT_THROW(StrToTime(text), EConvertError) << text;
  // The loop above already checks that this throws, so this block checks only the message wording.
  try {
    StrToTime("25:00");
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'25:00' is not a valid time");
  }
}

TEST(StrToDateTime, DateTimeOrTimeAlone) {
  EXPECT_EQ(StrToDateTime("2026-03-05 14:07:09").Val, EncodeDateTime(2026, 3, 5, 14, 7, 9, 0).Val);
  EXPECT_EQ(StrToDateTime("2026-03-05").Val, EncodeDate(2026, 3, 5).Val);
  EXPECT_EQ(StrToDateTime("14:07").Val, EncodeTime(14, 7, 0, 0).Val);
  // 1850-06-01 is day -18109, and noon subtracts half a day, matching how -1.25 reads as day -1 at
  // 06:00.
  EXPECT_EQ(StrToDateTime("1850-06-01 12:00:00").Val, -18109.5);
  try {
    StrToDateTime("2026-03-05 x");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'2026-03-05 x' is not a valid date and time");
  }
}

TEST(StrToDateTime, ReadsBackWhatDateTimeToStrWrites) {
  // Taking 45 ms off kAfternoon leaves whole seconds, because the texts read back here carry no
  // milliseconds. A tolerance of 1e-9 of a day is about 86 µs.
  const TDateTime values[] = {kAfternoon.Val - 0.045 / 86400, EncodeDate(2026, 3, 5),
                              EncodeDateTime(1850, 6, 1, 23, 59, 59, 0),
                              EncodeDateTime(9999, 12, 31, 0, 0, 1, 0)};
  for (TDateTime v : values) {
    TDateTime back = StrToDateTime(DateTimeToStr(v));
    EXPECT_NEAR(back.Val, v.Val, 1e-9) << DateTimeToStr(v);
  }
}

}  // namespace
