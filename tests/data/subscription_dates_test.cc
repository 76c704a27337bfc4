// The date rules on their own, at the edges the scan meets: 16-bit wrap,
// the January notice, days that are no calendar day.
#include "data/subscription_dates.h"

#include <gtest/gtest.h>

#include <string>

namespace tw {
namespace {

// The time fields keep their defaults, which the expected texts below print as 0:0:0.
DATETIME Day(std::uint16_t y, std::uint16_t m, std::uint16_t d) {
  DATETIME t;
  t.YEAR = y;
  t.MONTH = m;
  t.DAY = d;
  return t;
}

// Numbers of the time are not padded, so five past one prints as 13:5.
std::string Text(const DATETIME& t) {
  return DateText(t) + " " + std::to_string(t.HOUR) + ":" + std::to_string(t.MIN) + ":" +
         std::to_string(t.SEC);
}

TEST(SubscriptionDates, EndAndNoticeDates) {
  // The time of day must come through both calculations unchanged.
  DATETIME timed = Day(2025, 3, 1);
  timed.HOUR = 13;
  timed.MIN = 5;
  timed.SEC = 58;
  struct {
    DATETIME start;
    std::uint16_t years;
    const char* end;
    const char* notice;
  } cases[] = {
      {Day(2025, 3, 1), 1, "2026-03-01 0:0:0", "2026-02-01 0:0:0"},
      {timed, 2, "2027-03-01 13:5:58", "2027-02-01 13:5:58"},
      {Day(2025, 1, 10), 1, "2026-01-10 0:0:0", "2025-12-10 0:0:0"},
      {Day(2025, 5, 31), 1, "2026-05-31 0:0:0", "2026-04-31 0:0:0"},
      {Day(2024, 2, 29), 1, "2025-02-29 0:0:0", "2025-01-29 0:0:0"},
      {Day(2026, 6, 1), 65535, "2025-06-01 0:0:0", "2025-05-01 0:0:0"},
      {Day(1980, 0, 0), 46, "2026-00-00 0:0:0", "2026-65535-00 0:0:0"},
      {Day(0, 1, 5), 0, "0000-01-05 0:0:0", "65535-12-05 0:0:0"},
  };
  // Years wrap at 16 bits: 2026 + 65535 = 67561, less 65536 gives 2025. A January end puts the
  // notice in December of the year before, so year 0 becomes 65535, while month 0 wraps to 65535
  // and leaves the year alone. Days are not clamped: an end of 2026-05-31 gives 2026-04-31.
  for (const auto& c : cases) {
    DATETIME end = EndDate(c.start, c.years);
    EXPECT_EQ(Text(end), c.end) << Text(c.start) << " + " << c.years;
    EXPECT_EQ(Text(NoticeDate(end)), c.notice) << Text(c.start) << " + " << c.years;
  }
}

TEST(SubscriptionDates, RunOutAndNoticeDue) {
  struct {
    DATETIME date;
    std::uint16_t year, month, day;
    bool run_out;  // with `date` as the end
    bool due;      // with `date` as the notice date
  } cases[] = {
      {Day(2026, 12, 22), 2026, 12, 22, false, true},
      {Day(2026, 12, 22), 2026, 12, 23, true, true},
      {Day(2026, 12, 22), 2026, 12, 21, false, false},
      {Day(2026, 12, 22), 2027, 1, 1, true, false},
      {Day(2026, 12, 22), 2025, 12, 31, false, false},
      {Day(2026, 4, 31), 2026, 4, 30, false, false},
      {Day(2026, 4, 31), 2026, 5, 1, true, true},
      {Day(2026, 0, 0), 2026, 1, 1, true, true},
      {Day(2026, 3, 15), 2026, 2, 28, false, false},
      {Day(2026, 3, 15), 2026, 3, 14, false, false},
  };
  // A subscription still runs on its end date and is out the day after. A notice is due from its
  // own date to the end of that year: 2026-12-22 is due on 12-23 but not on 2027-01-01. The month
  // outranks the day, so 03-15 is not due on 02-28.
  for (const auto& c : cases) {
    std::string what = Text(c.date) + " on " + std::to_string(c.year) + "-" +
                       std::to_string(c.month) + "-" + std::to_string(c.day);
    EXPECT_EQ(RunOut(c.date, c.year, c.month, c.day), c.run_out) << what;
    EXPECT_EQ(NoticeDue(c.date, c.year, c.month, c.day), c.due) << what;
  }
}

}  // namespace
}  // namespace tw
