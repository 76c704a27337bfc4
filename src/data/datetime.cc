/*
 * Converts between the packed 32-bit stamp and its separate fields with shifts, and words the date
 * half as text.
 */
#include "data/datetime.h"

#include <cstdio>

namespace tw {

DATETIME Unpack(std::int32_t packed) {
  // Unsigned, so that the shift for the year brings in zeros even when the top bit is set: years
  // run from 1980 to 2107.
  auto p = static_cast<std::uint32_t>(packed);
  DATETIME t;
  t.YEAR = static_cast<std::uint16_t>(1980 + (p >> 25));
  t.MONTH = static_cast<std::uint16_t>((p >> 21) & 0x0F);
  t.DAY = static_cast<std::uint16_t>((p >> 16) & 0x1F);
  t.HOUR = static_cast<std::uint16_t>((p >> 11) & 0x1F);
  t.MIN = static_cast<std::uint16_t>((p >> 5) & 0x3F);
  t.SEC = static_cast<std::uint16_t>(2 * (p & 0x1F));
  return t;
}

std::int32_t Pack(const DATETIME& t) {
  // 2024-03-15 gives (44 << 25) + (3 << 21) + (15 << 16) = 0x586F0000. A year before 1980 wraps,
  // so 1979 unpacks as 2107, and an odd second loses one.
  std::uint32_t p = (static_cast<std::uint32_t>(t.YEAR - 1980u) << 25) +
                    (static_cast<std::uint32_t>(t.MONTH) << 21) +
                    (static_cast<std::uint32_t>(t.DAY) << 16) +
                    (static_cast<std::uint32_t>(t.HOUR) << 11) +
                    (static_cast<std::uint32_t>(t.MIN) << 5) + (t.SEC / 2u);
  return static_cast<std::int32_t>(p);
}

std::int32_t PackDate(int year, int month, int day) {
  DATETIME t;
  t.YEAR = static_cast<std::uint16_t>(year);
  t.MONTH = static_cast<std::uint16_t>(month);
  t.DAY = static_cast<std::uint16_t>(day);
  return Pack(t);
}

std::string DateText(const DATETIME& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", d.YEAR, d.MONTH, d.DAY);
  return buf;
}

std::string StartDateText(std::int32_t stamp) {
  // Only a stamp that is zero as a whole means none: 1 has an empty date half too, yet gives
  // "1980-00-00".
  return stamp == 0 ? std::string("none") : DateText(Unpack(stamp));
}

}  // namespace tw
