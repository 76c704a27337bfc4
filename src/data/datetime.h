// The packed file-time stamp kept in SUBSCRIPTIONDATE and its unpacked form.
#pragma once

#include <cstdint>
#include <string>

namespace tw {

struct DATETIME {
  std::uint16_t YEAR = 0;
  std::uint16_t MONTH = 0;
  std::uint16_t DAY = 0;
  std::uint16_t HOUR = 0;
  std::uint16_t MIN = 0;
  std::uint16_t SEC = 0;
};

// Bits 25-31 year - 1980, 21-24 month, 16-20 day, 11-15 hour, 5-10 minute,
// 0-4 seconds / 2. 0 unpacks to 1980, 0, 0, 0, 0, 0.
DATETIME Unpack(std::int32_t packed);

// The fields are added, not masked, with 32-bit wrap-around: unpack then
// pack returns every 32-bit value unchanged.
std::int32_t Pack(const DATETIME& t);

// The packed stamp of a calendar date at 00:00:00.
std::int32_t PackDate(int year, int month, int day);

// The date half of a stamp's fields as YYYY-MM-DD, shown as stored even
// when it is no calendar day (month 0, 31 April).
std::string DateText(const DATETIME& d);
// The start date in a SUBSCRIPTIONDATE: its DateText, or "none" for 0.
std::string StartDateText(std::int32_t stamp);

}  // namespace tw
