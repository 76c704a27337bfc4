#include "data/clock.h"

#include <ctime>

namespace tw {
namespace {

class LocalClock final : public Clock {
 public:
  Date Today() override {
    std::time_t now = std::time(nullptr);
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

std::uint16_t DayOfWeek(int year, int month, int day) {
  static const int kOffset[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) year -= 1;
  return static_cast<std::uint16_t>(
      (year + year / 4 - year / 100 + year / 400 + kOffset[(month - 1) % 12] + day) % 7);
}

}  // namespace tw
