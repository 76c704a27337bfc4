// Today's date and the moment, behind an interface so tests can fix them.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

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
  // Seconds since the epoch, as std::time gives them; the change log
  // stamps its lines with this moment in local time.
  virtual std::time_t Now() = 0;
};

// The host's time and local date, from the C library (so `faketime`
// moves them).
Clock* SystemClock();

class FixedClock final : public Clock {
 public:
  explicit FixedClock(Date d = {}) : date_(d) {}
  Date Today() override { return date_; }
  // The moment set, or else the local midnight that begins the date.
  std::time_t Now() override;
  void Set(Date d) { date_ = d; }
  void SetNow(std::time_t now) { now_ = now; }

 private:
  Date date_;
  std::optional<std::time_t> now_;
};

// Day of the week of a calendar date, 0 for Sunday.
std::uint16_t DayOfWeek(int year, int month, int day);

}  // namespace tw
