#include "sysop/subscriptions.h"

#include <climits>
#include <cstdint>
#include <set>
#include <string_view>
#include <unordered_map>

#include "data/subscription_dates.h"
#include "sysop/option.h"

namespace tw {
namespace {

// The row of an entry and one user of its name. The dates and the two
// verdicts are those of the expiry scan.
SubscriptionRow Judge(const NumberedUser& u, std::int32_t number, const REGISTRATION& r,
                      const Date& today) {
  SubscriptionRow row;
  row.user = number;
  row.name = u.USERNAME.str();
  row.level = u.SECURITYLEVEL;
  row.start = Unpack(u.SUBSCRIPTIONDATE);
  row.years = r.SUBSCRIPTION;
  row.end = EndDate(*row.start, r.SUBSCRIPTION);
  row.notice = NoticeDate(*row.end);
  row.notified = r.NOTIFIED != 0;
  long days = DaysBetween(today, *row.end);
  row.runs_out = RunOut(*row.end, today.year, today.month, today.day);
  row.notice_falls_due = NoticeDue(*row.notice, today.year, today.month, today.day);
  if (row.runs_out) {
    row.status = SubStatus::kEnded;
    // A stored end that is no calendar day must still read as past.
    row.days_left = days < 0 ? days : -1;
  } else {
    if (row.notice_falls_due) {
      row.status = *row.notified ? SubStatus::kNoticeSent : SubStatus::kNoticeDue;
    } else {
      row.status = SubStatus::kActive;
    }
    row.days_left = days > 0 ? days : 0;
  }
  return row;
}

SubscriptionRow Orphan(const REGISTRATION& r) {
  SubscriptionRow row;
  row.status = SubStatus::kNoUser;
  row.name = r.USERNAME.str();
  row.years = r.SUBSCRIPTION;
  row.notified = r.NOTIFIED != 0;
  return row;
}

SubscriptionRow Unregistered(const NumberedUser& u, std::int32_t number) {
  SubscriptionRow row;
  row.status = SubStatus::kNoEntry;
  row.user = number;
  row.name = u.USERNAME.str();
  row.level = u.SECURITYLEVEL;
  row.start = Unpack(u.SUBSCRIPTIONDATE);
  return row;
}

template <typename R, std::size_t kSize>
std::vector<R> DecodeAll(const std::vector<std::uint8_t>& bytes) {
  std::vector<R> records(bytes.size() / kSize);
  for (std::size_t i = 0; i < records.size(); ++i) Decode(&bytes[i * kSize], &records[i]);
  return records;
}

}  // namespace

const char* StatusName(SubStatus s) {
  switch (s) {
    case SubStatus::kActive:
      return "active";
    case SubStatus::kNoticeDue:
      return "notice due";
    case SubStatus::kEnded:
      return "ended";
    case SubStatus::kNoUser:
      return "entry without a user";
    case SubStatus::kNoEntry:
      return "date without an entry";
    case SubStatus::kNoticeSent:
      return "notice sent";
  }
  return "";
}

const char* RunActionName(RunAction a) {
  switch (a) {
    case RunAction::kNothing:
      return "nothing";
    case RunAction::kPutBack:
      return "put back";
    case RunAction::kNotice:
      return "notice written";
    case RunAction::kPutBackAndNotice:
      return "put back, notice written";
  }
  return "";
}

std::vector<SubscriptionRow> Subscriptions(const std::vector<USERS>& users,
                                           const std::vector<REGISTRATION>& entries,
                                           const Date& today) {
  std::vector<NumberedUser> numbered;
  numbered.reserve(users.size());
  for (std::size_t i = 0; i < users.size(); ++i) {
    numbered.emplace_back(static_cast<std::int32_t>(i + 1), users[i]);
  }
  return Subscriptions(numbered, entries, today);
}

std::vector<SubscriptionRow> Subscriptions(const std::vector<NumberedUser>& users,
                                           const std::vector<REGISTRATION>& entries,
                                           const Date& today) {
  // The users of each name as a chain through `next`, in user order: a
  // million users cost a map entry per name and a number each.
  constexpr std::uint32_t kEnd = UINT32_MAX;
  struct Named {
    std::uint32_t first = kEnd, last = kEnd;
    bool registered = false;
  };
  std::unordered_map<std::string, Named> by_name;
  std::vector<std::uint32_t> next(users.size(), kEnd);
  for (std::size_t i = 0; i < users.size(); ++i) {
    Named& n = by_name[users[i].USERNAME.str()];
    (n.last == kEnd ? n.first : next[n.last]) = static_cast<std::uint32_t>(i);
    n.last = static_cast<std::uint32_t>(i);
  }
  // Counted first, so the rows are made in one block of their own size.
  std::size_t count = 0;
  for (const REGISTRATION& r : entries) {
    auto it = by_name.find(r.USERNAME.str());
    if (it == by_name.end()) {
      ++count;
      continue;
    }
    for (std::uint32_t i = it->second.first; i != kEnd; i = next[i]) ++count;
    it->second.registered = true;
  }
  for (const NumberedUser& u : users) {
    if (u.SUBSCRIPTIONDATE != 0 && !by_name[u.USERNAME.str()].registered) ++count;
  }
  std::vector<SubscriptionRow> rows;
  rows.reserve(count);
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const REGISTRATION& r = entries[e];
    auto it = by_name.find(r.USERNAME.str());
    if (it == by_name.end()) {
      rows.push_back(Orphan(r));
      rows.back().entry = e + 1;
      continue;
    }
    for (std::uint32_t i = it->second.first; i != kEnd; i = next[i]) {
      rows.push_back(Judge(users[i], users[i].number, r, today));
      rows.back().entry = e + 1;
    }
  }
  for (const NumberedUser& u : users) {
    if (u.SUBSCRIPTIONDATE != 0 && !by_name[u.USERNAME.str()].registered) {
      rows.push_back(Unregistered(u, u.number));
    }
  }
  return rows;
}

bool Shown(const USERS& user, const std::set<std::string>& names) {
  return user.SUBSCRIPTIONDATE != 0 || names.count(user.USERNAME.str()) != 0;
}

std::vector<USERS> DecodeUserFile(const std::vector<std::uint8_t>& bytes) {
  return DecodeAll<USERS, kUserRecordSize>(bytes);
}

std::vector<REGISTRATION> DecodeRegisterFile(const std::vector<std::uint8_t>& bytes) {
  return DecodeAll<REGISTRATION, kRegisterRecordSize>(bytes);
}

}  // namespace tw
