/*
 * Adds years to a start date, tells whether an end date lies before a given day, and derives and
 * tests a notice date one month ahead, all on plain numbers.
 */
#include "data/subscription_dates.h"

namespace tw {

DATETIME EndDate(const DATETIME& start, std::uint16_t years) {
  DATETIME end = start;
  end.YEAR = static_cast<std::uint16_t>(end.YEAR + years);
  return end;
}

bool RunOut(const DATETIME& end, std::uint16_t year, std::uint16_t month, std::uint16_t day) {
  if (end.YEAR < year) return true;
  if (end.YEAR == year && end.MONTH < month) return true;
  return end.YEAR == year && end.MONTH == month && end.DAY < day;
}

DATETIME NoticeDate(const DATETIME& end) {
  DATETIME notice = end;
  if (notice.MONTH == 1) {
    notice.YEAR = static_cast<std::uint16_t>(notice.YEAR - 1);
    notice.MONTH = 12;
  } else {
    // The day is kept even where the month lacks it: an end of 31 March gives 31 February, which
    // NoticeDue first finds reached on 1 March.
    notice.MONTH = static_cast<std::uint16_t>(notice.MONTH - 1);
  }
  return notice;
}

bool NoticeDue(const DATETIME& notice, std::uint16_t year, std::uint16_t month, std::uint16_t day) {
  if (notice.YEAR != year) return false;
  if (month > notice.MONTH) return true;
  return month == notice.MONTH && day >= notice.DAY;
}

}  // namespace tw
