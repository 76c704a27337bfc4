// Today's date, behind an interface so tests can fix it.
#pragma once

#include <cstdint>

namespace tw {

struct Date {
  std::uint16_t year = 1980;
  std::uint16_t month = 1;
  std::uint16_t day = 1;
  std::uint16_t dow = 2;  // 0 is Sunday
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Date Today() = 0;
};

// The local date of the host, from the C library (so `faketime` moves it).
Clock* SystemClock();

class FixedClock final : public Clock {
 public:
  explicit FixedClock(Date d = {}) : date_(d) {}
  Date Today() override { return date_; }
  void Set(Date d) { date_ = d; }

 private:
  Date date_;
};

// Day of the week of a calendar date, 0 for Sunday.
std::uint16_t DayOfWeek(int year, int month, int day);

}  // namespace tw
