#include "data/clock.h"

#include <ctime>

namespace tw {
namespace {

class LocalClock final : public Clock {
 public:
  std::time_t Now() override { return std::time(nullptr); }
  // The scan asks for the date once a user: within one second of the
  // clock the answer is the one before, without converting it again.
  Date Today() override {
    const std::time_t now = Now();
    if (now == asked_) return today_;
    std::tm tm{};
    localtime_r(&now, &tm);
    asked_ = now;
    today_ = Date{static_cast<std::uint16_t>(tm.tm_year + 1900),
                  static_cast<std::uint16_t>(tm.tm_mon + 1), static_cast<std::uint16_t>(tm.tm_mday),
                  static_cast<std::uint16_t>(tm.tm_wday)};
    return today_;
  }

 private:
  std::time_t asked_ = -1;
  Date today_{};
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
