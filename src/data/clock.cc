/*
 * Supplies the current moment and local date from the host, turns a fixed date into a moment, and
 * computes weekdays by arithmetic alone.
 */
#include "data/clock.h"

#include <ctime>

namespace tw {
namespace {

class LocalClock final : public Clock {
 public:
  std::time_t Now() override { return std::time(nullptr); }
  Date Today() override {
    std::time_t now = Now();
    std::tm tm{};
    localtime_r(&now, &tm);
    return Date{static_cast<std::uint16_t>(tm.tm_year + 1900),
                static_cast<std::uint16_t>(tm.tm_mon + 1), static_cast<std::uint16_t>(tm.tm_mday),
                static_cast<std::uint16_t>(tm.tm_wday)};
  }
};

}  // namespace

Clock* SystemClock() {
  static LocalClock clock;
  return &clock;
}

std::time_t FixedClock::Now() {
  if (now_) return *now_;
  std::tm tm{};
  tm.tm_year = date_.year - 1900;
  tm.tm_mon = date_.month - 1;
  tm.tm_mday = date_.day;
  // A negative value lets mktime work out whether daylight saving time applies at that midnight.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

std::uint16_t DayOfWeek(int year, int month, int day) {
  static const int kOffset[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count with the year before, so a leap day is not added too early:
  // 2024-02-29 sums 2023 + 505 - 20 + 5 + 3 + 29 = 2545, and 2545 % 7 = 4, Thursday.
  if (month < 3) year -= 1;
  return static_cast<std::uint16_t>(
      (year + year / 4 - year / 100 + year / 400 + kOffset[(month - 1) % 12] + day) % 7);
}

}  // namespace tw
