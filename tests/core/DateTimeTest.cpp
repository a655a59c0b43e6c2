// Dates and times: the day count and its sign rule, encoding limits and
// time stamps.
#include "platform/core/DateTime.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "platform/core/Exceptions.h"
#include "platform/core/NumFormat.h"

namespace {

// Each case round-trips: EncodeDate gives the day count from 30 December 1899 (day 0, so 1 January
// 1900 is day 2), and DecodeDate turns that count back into the same date. The first and last
// cases, -693593 and 2958465, are the ends of the year range 1 to 9999.
TEST(EncodeDate, CountsDaysFromThirtiethDecember1899) {
  const struct { int y, m, d; double value; } cases[] = {
      {1899, 12, 30, 0},      {1899, 12, 31, 1},   {1900, 1, 1, 2},   {1899, 12, 29, -1},
      {2000, 1, 1, 36526},    {2026, 3, 5, 46086}, {1850, 6, 1, -18109},
      {1, 1, 1, -693593},     {9999, 12, 31, 2958465}, {2024, 2, 29, 45351},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d).Val, c.value) << c.y << "-" << c.m << "-" << c.d;
    unsigned short y, m, d;
    DecodeDate(c.value, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
  }
}

// 1900-02-29 fails because 1900 is divisible by 100 but not by 400. Years 0 and 10000 fall outside
// 1 to 9999, and the other cases have a month or day outside the month's range.
TEST(EncodeDate, RefusesDatesThatDoNotExist) {
  const struct { int y, m, d; } bad[] = {
      {2023, 2, 29}, {1900, 2, 29}, {0, 1, 1}, {10000, 1, 1}, {2024, 13, 1}, {2024, 0, 1},
      {2024, 4, 31}, {2024, 1, 0},
  };
  for (const auto& c : bad) {
    // The 7.0 sentinel shows that a failed TryEncodeDate leaves its output untouched.
    TDateTime out = 7.0;
    EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, out));
    EXPECT_EQ(out.Val, 7.0);
    try {
      EncodeDate(c.y, c.m, c.d);
      ADD_FAILURE() << c.y << "-" << c.m << "-" << c.d;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "Invalid argument to date encode");
    }
  }
}

// A time is a fraction of one day, so 12:00 is 0.5 and 06:00 is 0.25.
TEST(EncodeTime, FractionOfADayAndItsLimits) {
  EXPECT_EQ(EncodeTime(12, 0, 0, 0).Val, 0.5);
  EXPECT_EQ(EncodeTime(6, 0, 0, 0).Val, 0.25);
  EXPECT_EQ(EncodeTime(0, 0, 0, 0).Val, 0.0);
  unsigned short h, n, s, z;
  // The last millisecond of a day decodes back unchanged and does not round over into the next
  // day.
  DecodeTime(EncodeTime(23, 59, 59, 999), h, n, s, z);
  EXPECT_EQ(h, 23);
  EXPECT_EQ(n, 59);
  EXPECT_EQ(s, 59);
  EXPECT_EQ(z, 999);
  // Each field one past its top, and a negative hour, is refused.
  for (auto hms : {std::array<int, 4>{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000},
                   {-1, 0, 0, 0}}) {
    EXPECT_THROW(EncodeTime(hms[0], hms[1], hms[2], hms[3]), EConvertError);
  }
  try {
    EncodeTime(24, 0, 0, 0);
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Invalid argument to time encode");
  }
}

// Before day 0 the fraction counts away from zero: day -1 is 29 December, and a further 0.25 (6
// hours) gives -1.25, not -0.75.
TEST(EncodeDateTime, BeforeTheEpochTheTimeCountsWithTheSign) {
  TDateTime v = EncodeDateTime(1899, 12, 29, 6, 0, 0, 0);
  EXPECT_EQ(v.Val, -1.25);
  unsigned short y, m, d, h, n, s, z;
  DecodeDateTime(-1.25, y, m, d, h, n, s, z);
  EXPECT_EQ(y, 1899);
  EXPECT_EQ(m, 12);
  EXPECT_EQ(d, 29);
  EXPECT_EQ(h, 6);
  // -0.25 is 30 December 1899 06:00 like +0.25: the date part is zero.
  DecodeDateTime(-0.25, y, m, d, h, n, s, z);
  EXPECT_EQ(d, 30);
  EXPECT_EQ(h, 6);
  // ComposeDateTime applies the same sign rule, so day -18109 at noon is -18109.5.
  EXPECT_EQ(ComposeDateTime(EncodeDate(1850, 6, 1), 0.5).Val, -18109.5);
}

TEST(DecodeDate, AValueWithinHalfAMillisecondOfMidnightIsTheNextDay) {
  // 0.9999999999999 of a day is about 0.0000086 ms short of midnight, so it rounds up to 2 January
  // 00:00:00.000.
  TDateTime v = EncodeDate(2024, 1, 1).Val + 0.9999999999999;
  unsigned short y, m, d, h, n, s, z;
  DecodeDateTime(v, y, m, d, h, n, s, z);
  EXPECT_EQ(d, 2);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(z, 0);
}

// The millisecond is the exact value * 86400000 rounded, not the rounded
// double product: both values below land on a half as doubles.
TEST(DecodeTime, MillisecondsComeFromTheExactProduct) {
  const struct { double value; unsigned short hour, min, sec, msec; } cases[] = {
      {629730.093208316, 2, 14, 13, 199},     // exactly ...198.5037 ms
      {43831.000000005784, 0, 0, 0, 0},       // exactly ...0.4998 ms
      {0.5, 12, 0, 0, 0},
      {-1.25, 6, 0, 0, 0},
  };
  for (const auto& c : cases) {
    unsigned short h, n, s, z;
    DecodeTime(c.value, h, n, s, z);
    EXPECT_EQ(h, c.hour) << c.value;
    EXPECT_EQ(n, c.min) << c.value;
    EXPECT_EQ(s, c.sec) << c.value;
    EXPECT_EQ(z, c.msec) << c.value;
  }
  // FormatDateTime uses the same rounding rule, so it shows .199 here and not .198.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", 629730.093208316), "3624-02-20 02:14:13.199");
}

// A date that is no number raises in every routine that reads one, instead
// of showing "0000-00-00".
TEST(DateTime, NanAndInfinityRaiseInvalidOp) {
  const double inf = std::numeric_limits<double>::infinity();
  // A quiet NaN and both infinities are checked against every routine that reads a date.
  for (double v : {std::nan(""), inf, -inf}) {
    unsigned short a, b, c, d;
    EXPECT_THROW(DecodeDate(v, a, b, c), EInvalidOp) << v;
    EXPECT_THROW(DecodeTime(v, a, b, c, d), EInvalidOp) << v;
    EXPECT_THROW(DateTimeToTimeStamp(v), EInvalidOp) << v;
    EXPECT_THROW(DayOfWeek(v), EInvalidOp) << v;
    EXPECT_THROW(IncMonth(v, 1), EInvalidOp) << v;
    EXPECT_THROW(FormatDateTime("yyyy-mm-dd", v), EInvalidOp) << v;
    EXPECT_THROW(DateToStr(v), EInvalidOp) << v;
    EXPECT_THROW(TimeToStr(v), EInvalidOp) << v;
    EXPECT_THROW(DateTimeToStr(v), EInvalidOp) << v;
  }
}

TEST(DayOfWeek, SundayIsOne) {
  // 1 is Sunday and 7 is Saturday. Day 0 (30 December 1899) is a Saturday, and 1 January of year 1
  // is a Monday.
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 13)), 1);
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 3, 5)), 5);
  EXPECT_EQ(DayOfWeek(0.0), 7);
  EXPECT_EQ(DayOfWeek(EncodeDate(1850, 6, 1)), 7);
  EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);
}

TEST(IsLeapYear, GregorianRules) {
  // A century year is a leap year only when it is divisible by 400.
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2023, 2), 28);
}

TEST(IncMonth, ClipsTheDayAndKeepsTheTime) {
  const struct { int y, m, d, months, ry, rm, rd; } cases[] = {
      {2024, 1, 31, 1, 2024, 2, 29}, {2023, 1, 31, 1, 2023, 2, 28},
      {2024, 3, 31, -1, 2024, 2, 29}, {2024, 12, 15, 1, 2025, 1, 15},
      {2024, 1, 15, -13, 2022, 12, 15}, {2024, 5, 31, 12, 2025, 5, 31},
  };
  for (const auto& c : cases) {
    // The day is clipped to the target month's length: 31 January plus one month is 29 February in
    // 2024 and 28 February in 2023. Going back 13 months from January 2024 crosses into December
    // 2022, and 08:30 is kept in every case.
    TDateTime r = IncMonth(EncodeDateTime(c.y, c.m, c.d, 8, 30, 0, 0), c.months);
    EXPECT_EQ(r.Val, EncodeDateTime(c.ry, c.rm, c.rd, 8, 30, 0, 0).Val) << c.y << "-" << c.m;
  }
}

TEST(Now, IsTodayPlusTheTimeOfDay) {
  TDateTime before = Now();
  TDateTime d = Date(), t = Time();
  TDateTime after = Now();
  // Date() has no fraction and Time() lies in [0, 1). The checks compare against whole days before
  // and after the calls, so they also pass when midnight falls between the calls.
  EXPECT_EQ(d.Val, std::trunc(d.Val));
  EXPECT_GE(t.Val, 0.0);
  EXPECT_LT(t.Val, 1.0);
  EXPECT_LE(std::trunc(before.Val), d.Val);
  EXPECT_GE(std::trunc(after.Val), d.Val);
  EXPECT_GT(before.Val, 40000.0);
}

TEST(TimeStamp, DayNumberAndMillisecondsBothWays) {
  // In a time stamp, day 1 is 1 January of year 1, so 0.0 is day 693594. Time is milliseconds into
  // the day, and -1.25 keeps the sign rule: day 693593, 21600000 ms (6 hours). MSecs is Date times
  // 86400000 plus Time.
  const struct { double value; int date, time; } cases[] = {
      {0.0, 693594, 0},           {0.5, 693594, 43200000}, {-1.25, 693593, 21600000},
      {-693593.0, 1, 0},          {2958465.0, 3652059, 0}, {36526.75, 730120, 64800000},
  };
  for (const auto& c : cases) {
    TTimeStamp ts = DateTimeToTimeStamp(c.value);
    EXPECT_EQ(ts.Date, c.date) << c.value;
    EXPECT_EQ(ts.Time, c.time) << c.value;
    EXPECT_EQ(TimeStampToDateTime(ts).Val, c.value);
    EXPECT_EQ(TimeStampToMSecs(ts), static_cast<double>(c.date) * 86400000.0 + c.time);
    TTimeStamp back = MSecsToTimeStamp(TimeStampToMSecs(ts));
    EXPECT_EQ(back.Date, c.date);
    EXPECT_EQ(back.Time, c.time);
  }
  // Rounded to the millisecond before the split: the carry reaches the day.
  TTimeStamp carry = DateTimeToTimeStamp(0.99999999999);
  // 0.99999999999 of a day is 86399999.999136 ms. That rounds to 86400000, which becomes day
  // 693595 at time 0.
  EXPECT_EQ(carry.Date, 693595);
  EXPECT_EQ(carry.Time, 0);
}

TEST(TimeStamp, InvalidStampsRaise) {
  // No pair here names a valid day and time of day, so each one raises EConvertError.
  const TTimeStamp bad[] = {{0, 0}, {-1, 5}, {86400000, 1}, {-1, 1}};
  for (const auto& ts : bad) EXPECT_THROW(TimeStampToDateTime(ts), EConvertError);
  try {
    TimeStampToDateTime({0, 0});
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'0.0' is not a valid timestamp");
  }
}

}  // namespace
