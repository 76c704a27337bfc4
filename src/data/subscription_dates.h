// The date rules of a subscription: when it ends, whether it has run out,
// when its notice is due. All in unsigned 16-bit arithmetic, as the scan
// and every view of it compute them.
#pragma once

#include <cstdint>

#include "data/datetime.h"

namespace tw {

// The start with the years added; month and day are kept as they are.
DATETIME EndDate(const DATETIME& start, std::uint16_t years);
// Run out when the end lies strictly before today.
bool RunOut(const DATETIME& end, std::uint16_t year, std::uint16_t month, std::uint16_t day);
// One month back, the day left alone (31 May gives 31 April).
DATETIME NoticeDate(const DATETIME& end);
// Due on or after the notice date, within the notice date's year only.
bool NoticeDue(const DATETIME& notice, std::uint16_t year, std::uint16_t month, std::uint16_t day);

}  // namespace tw
