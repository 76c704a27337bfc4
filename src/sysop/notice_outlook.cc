#include "sysop/notice_outlook.h"

#include <algorithm>
#include <cstdio>

#include "frame/option.h"
#include "sysop/subscriptions.h"

namespace tw {
namespace {

// The stored notice day, or the first calendar day after it when it is
// none (31 April is reached on 1 May); nothing past the year's end, as
// the notice is due within its year only.
std::optional<Date> FirstDayFrom(const DATETIME& d) {
  int month = d.MONTH, day = d.DAY;
  if (month < 1 || month > 12 || day > 31) return std::nullopt;
  for (; month <= 12; ++month, day = 1) {
    for (day = std::max(day, 1); day <= 31; ++day) {
      char text[32];
      std::snprintf(text, sizeof text, "%04u-%02d-%02d", d.YEAR, month, day);
      if (std::optional<Date> real = ParseIsoDate(text)) return real;
    }
  }
  return std::nullopt;
}

bool Before(const Date& a, const Date& b) {
  return a.year != b.year     ? a.year < b.year
         : a.month != b.month ? a.month < b.month
                              : a.day < b.day;
}

}  // namespace

bool LookAtNotices(FileSystem& fs, const Date& today, NoticeOutlook* out, std::string* error) {
  SubscriptionTable table(today);
  std::uint64_t user_bytes = 0, entry_bytes = 0;
  if (!ReadSubscriptions(fs, &table, &user_bytes, &entry_bytes, error)) return false;
  *out = {};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const SubscriptionRow r = table.Row(i);
    if (r.dates_unknown) continue;  // its own finding: a start of 0, a change under way
    if (r.status == SubStatus::kNoticeMissed || r.status == SubStatus::kEndedUnnoticed) {
      out->missed.push_back(static_cast<std::size_t>(r.user));
      continue;
    }
    // A notice still to come: not given, its day after today.
    if (r.status != SubStatus::kActive || !r.notice || r.notified.value_or(true)) continue;
    const std::optional<Date> due = FirstDayFrom(*r.notice);
    if (due && Before(today, *due) && (!out->first_due || Before(*due, *out->first_due))) {
      out->first_due = due;
    }
  }
  std::sort(out->missed.begin(), out->missed.end());
  out->missed.erase(std::unique(out->missed.begin(), out->missed.end()), out->missed.end());
  return true;
}

}  // namespace tw
