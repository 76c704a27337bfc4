// The two clocks: the host's, whose date and moment agree, and the fixed
// one of the tests and the preview.
#include "data/clock.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// tm counts years from 1900 and months from 0, hence the two offsets; the weekday needs none, with
// 0 for Sunday.
Date LocalDate(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return Date{static_cast<std::uint16_t>(tm.tm_year + 1900),
              static_cast<std::uint16_t>(tm.tm_mon + 1), static_cast<std::uint16_t>(tm.tm_mday),
              static_cast<std::uint16_t>(tm.tm_wday)};
}

bool SameDay(const Date& a, const Date& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.dow == b.dow;
}

// The clock is read between two calls of the host's time, which bound it. Midnight may pass in
// between, so the date may match either end.
TEST(Clock, SystemClockIsTheHostsTimeAndLocalDate) {
  Clock& clock = *SystemClock();
  std::time_t before = std::time(nullptr);
  std::time_t now = clock.Now();
  Date today = clock.Today();
  std::time_t after = std::time(nullptr);
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
  EXPECT_TRUE(SameDay(today, LocalDate(before)) || SameDay(today, LocalDate(after)));
}

// The second before Now() must fall on another day, which pins Now() to the first second of the
// date.
TEST(Clock, FixedClockStartsItsDayAtLocalMidnightUnlessAMomentIsSet) {
  for (Date d :
       {Date{2026, 12, 22, 2}, Date{1980, 1, 1, 2}, Date{2024, 2, 29, 4}, Date{2099, 12, 31, 4}}) {
    FixedClock clock(d);
    std::time_t now = clock.Now();
    EXPECT_TRUE(SameDay(LocalDate(now), d)) << d.year << "-" << d.month << "-" << d.day;
    EXPECT_FALSE(SameDay(LocalDate(now - 1), d)) << d.year << "-" << d.month << "-" << d.day;
  }
  FixedClock clock(Date{2026, 12, 22, 2});
  clock.Set(Date{2027, 1, 5, 2});
  EXPECT_TRUE(SameDay(LocalDate(clock.Now()), Date{2027, 1, 5, 2}));
  // Once a moment is set, a later Set() changes the date and leaves Now() alone.
  clock.SetNow(1798000000);
  clock.Set(Date{2026, 3, 1, 0});
  EXPECT_EQ(clock.Now(), 1798000000);
  EXPECT_EQ(clock.Today().month, 3);
}

}  // namespace
}  // namespace tw
