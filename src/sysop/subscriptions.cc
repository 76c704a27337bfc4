/*
 * Builds a table of subscriptions from the user file and the register file, then says how each row
 * stands today and what the expiry run does to it. Users go in first and are sorted by name;
 * entries are then joined to them by that name, and dated users left without an entry get rows
 * last. The table keeps raw values in parallel columns, so each full row is worked out again when
 * it is asked for. Foresee marks finished rows with the run's actions, and Row turns those marks
 * into actions and causes.
 */
#include "sysop/subscriptions.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "data/board_files.h"
#include "data/intent.h"
#include "data/subscription_dates.h"
#include "frame/option.h"

namespace tw {
namespace {

// Dates that are no dates: the verdicts stay those of the run, which
// reads the stored values as they are.
void Unknown(SubscriptionRow* row, std::string why) {
  row->start.reset();
  row->end.reset();
  row->notice.reset();
  row->days_left.reset();
  row->dates_unknown = true;
  row->note = std::move(why);
}

// The row of an entry and one user of its name. The dates and the two
// verdicts are those of the expiry scan.
SubscriptionRow Judge(std::int32_t number, std::string_view name, std::int16_t level,
                      std::int32_t start, std::uint16_t years, bool notified, const Date& today) {
  // The end follows from the start and the years, and the notice date from the end, so each step
  // needs the one before it.
  SubscriptionRow row;
  row.user = number;
  row.name = std::string(name);
  row.level = level;
  row.start = Unpack(start);
  row.years = years;
  row.end = EndDate(*row.start, years);
  row.notice = NoticeDate(*row.end);
  row.notified = notified;
  long days = DaysBetween(today, *row.end);
  row.runs_out = RunOut(*row.end, today.year, today.month, today.day);
  row.notice_falls_due = NoticeDue(*row.notice, today.year, today.month, today.day);
  // The notice's year is over and it did not go out: no run writes it.
  const bool missed =
      start != 0 && !notified && !row.notice_falls_due && row.notice->YEAR < today.year;
  // A row that has run out reads as ended even if its notice was sent or falls due today. Example:
  // with a notice date in 2023, today in 2024 and no notice sent or due, missed is true, and the
  // row is "ended without notice" if it has run out, "notice missed" if not.
  if (row.runs_out) {
    row.status = missed ? SubStatus::kEndedUnnoticed : SubStatus::kEnded;
    // A stored end that is no calendar day must still read as past.
    row.days_left = days < 0 ? days : -1;
  } else {
    if (row.notice_falls_due) {
      row.status = *row.notified ? SubStatus::kNoticeSent : SubStatus::kNoticeDue;
    } else {
      row.status = missed ? SubStatus::kNoticeMissed : SubStatus::kActive;
    }
    // Held at 0 or above, so that the sign of days_left agrees with runs_out.
    row.days_left = days > 0 ? days : 0;
  }
  if (missed) {
    row.note = "its notice was due only in " + std::to_string(row.notice->YEAR) +
               ", and no run writes it now";
  }
  // Must come last: the lines above dereference the dates that Unknown clears, and the status and
  // verdicts have to come from the stored values first.
  if (start == 0) Unknown(&row, "no start date (0); the run counts it as ended");
  return row;
}

SubscriptionRow Orphan(std::string_view name, std::uint16_t years, bool notified) {
  SubscriptionRow row;
  row.status = SubStatus::kNoUser;
  row.name = std::string(name);
  row.years = years;
  row.notified = notified;
  return row;
}

SubscriptionRow Unregistered(std::int32_t number, std::string_view name, std::int16_t level,
                             std::int32_t start) {
  // Without an entry there is no count of years, so no end or notice date can be derived and no
  // verdict is set.
  SubscriptionRow row;
  row.status = SubStatus::kNoEntry;
  row.user = number;
  row.name = std::string(name);
  row.level = level;
  row.start = Unpack(start);
  return row;
}

// Whether the row's own time is up, and its own notice falls due and has
// not gone out: what makes the run act on the user by this row.
bool OwnEnd(const SubscriptionRow& r) { return r.runs_out; }
// A row without a notified flag counts as notified, so it cannot claim a notice as its own.
bool OwnNotice(const SubscriptionRow& r) {
  return r.notice_falls_due && !r.notified.value_or(true);
}

template <typename R, std::size_t kSize>
std::vector<R> DecodeAll(const std::vector<std::uint8_t>& bytes) {
  // The division rounds down, so a tail shorter than one record is dropped; empty input gives an
  // empty vector.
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
    case SubStatus::kNoticeMissed:
      return "notice missed";
    case SubStatus::kEndedUnnoticed:
      return "ended without notice";
  }
  return "";
}

// Unknown leaves the status alone, so a row whose dates were cleared still answers here by its
// verdict.
bool Ended(SubStatus s) { return s == SubStatus::kEnded || s == SubStatus::kEndedUnnoticed; }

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

void UserSet::Insert(std::int32_t user) {
  // Drops 0, which stands for "no user", along with negative numbers, before the cast to an
  // unsigned index.
  if (user <= 0) return;
  const auto i = static_cast<std::size_t>(user);
  // At least doubles the room, so that adding users in rising order does not resize each time:
  // user 5 in an empty set makes 6 places, user 6 then makes 12.
  if (i >= bits_.size()) bits_.resize(std::max(i + 1, bits_.size() * 2));
  // Counts a user once, however often it is inserted.
  if (!bits_[i]) ++count_;
  bits_[i] = true;
}

std::int32_t SubscriptionTable::Number(std::uint32_t a) const {
  return numbers_.empty() ? static_cast<std::int32_t>(a + 1) : numbers_[a];
}

void SubscriptionTable::AddUser(std::int32_t number, const USERS& user) {
  const auto a = static_cast<std::uint32_t>(level_.size());
  // A board's users come numbered 1, 2, 3, ...: their numbers are kept
  // only once some other set of them is added.
  if (!numbers_.empty() || number != static_cast<std::int32_t>(a + 1)) {
    // Fills in the numbers left implicit so far. Example: after users 1 and 2, user 5 arrives with
    // a = 2; as 5 is not 3, the list becomes 1, 2, 5. Afterwards the list is as long as the other
    // columns and this loop does nothing.
    for (std::uint32_t i = static_cast<std::uint32_t>(numbers_.size()); i < a; ++i) {
      numbers_.push_back(static_cast<std::int32_t>(i + 1));
    }
    numbers_.push_back(number);
  }
  user_names_.push_back(user.USERNAME.view());
  level_.push_back(user.SECURITYLEVEL);
  start_.push_back(user.SUBSCRIPTIONDATE);
}

void SubscriptionTable::UsersDone() {
  by_name_.resize(level_.size());
  for (std::uint32_t a = 0; a < by_name_.size(); ++a) by_name_[a] = a;
  // By name, then as added: a name's users stay in user order.
  std::sort(by_name_.begin(), by_name_.end(), [&](std::uint32_t a, std::uint32_t b) {
    return std::pair(UserName(a), a) < std::pair(UserName(b), b);
  });
  // Indexed by place in by_name_, not by user index; only the first place of each name is used.
  registered_.assign(by_name_.size(), false);
}

// Returns a place in by_name_, not a user index, and relies on the order set up by UsersDone. For
// ANN, BOB, BOB, the name BOB gives 1; BEA also lands on 1, but the name there differs, so the
// answer is kNone.
std::uint32_t SubscriptionTable::FindName(std::string_view name) const {
  auto first =
      std::lower_bound(by_name_.begin(), by_name_.end(), name,
                       [&](std::uint32_t a, std::string_view n) { return UserName(a) < n; });
  if (first == by_name_.end() || UserName(*first) != name) return kNone;
  return static_cast<std::uint32_t>(first - by_name_.begin());
}

// Users who share a name share this key, so registered_ and causes_ hold one item per name.
std::uint32_t SubscriptionTable::NameKey(std::uint32_t a) const { return FindName(UserName(a)); }

// `who` is a user index, or an index into orphan_names_ with the kOrphan bit set. An entry of 0
// means the row has none; real entries count from 1.
void SubscriptionTable::AddRow(std::uint32_t who, std::uint32_t entry, std::uint16_t years,
                               bool notified) {
  who_.push_back(who);
  entry_.push_back(entry);
  years_.push_back(years);
  flags_.push_back(notified ? kNotified : 0);
}

void SubscriptionTable::AddEntry(std::uint32_t number, const REGISTRATION& entry) {
  const std::string_view name = entry.USERNAME.view();
  const std::uint32_t key = FindName(name);
  if (key == kNone) {
    const auto orphan = static_cast<std::uint32_t>(orphan_names_.size());
    orphan_names_.push_back(name);
    AddRow(kOrphan | orphan, number, entry.SUBSCRIPTION, entry.NOTIFIED != 0);
    return;
  }
  registered_[key] = true;
  // Users of one name stand side by side in by_name_, and each gets a row: two entries for a name
  // with two users make four rows.
  for (std::uint32_t i = key; i < by_name_.size() && UserName(by_name_[i]) == name; ++i) {
    AddRow(by_name_[i], number, entry.SUBSCRIPTION, entry.NOTIFIED != 0);
  }
}

void SubscriptionTable::Finish() {
  for (std::uint32_t a = 0; a < level_.size(); ++a) {
    // NameKey finds a place here because the user itself is in by_name_. A user with neither a
    // start date nor an entry makes no row.
    if (start_[a] != 0 && !registered_[NameKey(a)]) AddRow(a, 0, 0, false);
  }
  // Frees the marks, so AddEntry must not be called after this.
  registered_ = {};
}

std::int32_t SubscriptionTable::UserOf(std::size_t i) const {
  return who_[i] & kOrphan ? 0 : Number(who_[i]);
}

std::string_view SubscriptionTable::NameOf(std::size_t i) const {
  const std::uint32_t who = who_[i];
  if (who & kOrphan) return orphan_names_[who & ~kOrphan];
  return UserName(who);
}

SubscriptionRow SubscriptionTable::Plain(std::size_t i) const {
  const std::uint32_t who = who_[i];
  const bool notified = (flags_[i] & kNotified) != 0;
  SubscriptionRow row;
  if (who & kOrphan) {
    row = Orphan(NameOf(i), years_[i], notified);
  } else if (entry_[i] == 0) {
    row = Unregistered(Number(who), UserName(who), level_[who], start_[who]);
  } else {
    row = Judge(Number(who), UserName(who), level_[who], start_[who], years_[i], notified, today_);
  }
  // Set after the branches, since each of them replaces the whole row.
  row.entry = entry_[i];
  if (!(who & kOrphan)) {
    // For the user being changed, the dates are withheld and any earlier note is replaced, while
    // the verdicts stay.
    if (pending_name_ && *pending_name_ == UserName(who)) {
      Unknown(&row, "a change of this user is under way or was cut short (see twrgstr --check)");
    } else if (pending_ && row.entry && start_[who] == 0) {
      row.note =
          "no start date (0) while a change is under way or was cut short (see "
          "twrgstr --check)";
    }
  }
  return row;
}

void SubscriptionTable::SetPending(std::string name, bool any_change) {
  // An empty name leaves pending_name_ as it was; any_change alone then affects just the notes of
  // rows with an entry and a zero start date.
  if (!name.empty()) pending_name_ = std::move(name);
  pending_ = any_change;
}

SubscriptionRow SubscriptionTable::Row(std::size_t i) const {
  SubscriptionRow row = Plain(i);
  const std::uint8_t f = flags_[i];
  // Rows that Foresee has not marked, entries without a user among them, carry no action.
  if (!(f & kHasRun)) return row;
  const bool back = f & kBack, notice = f & kNotice;
  row.run = back ? (notice ? RunAction::kPutBackAndNotice : RunAction::kPutBack)
                 : (notice ? RunAction::kNotice : RunAction::kNothing);
  std::vector<std::string> causes, short_causes;
  auto cause = [&](std::uint32_t other, const char* what) {
    if (other == kNone) return;
    const std::string by = Other(i, other);
    // Gives "ended by user 4's entry" when another user of the name is behind it, and "ended by
    // entry 3" when it is the same user's other entry.
    causes.push_back(std::string(what) + " by " + by +
                     (UserOf(other) != row.user ? "'s entry" : ""));
    short_causes.push_back(by);
  };
  if (f & kNeedsCause) {
    // The key exists because Foresee adds it whenever it sets kNeedsCause.
    const Causes& c = causes_.at(NameKey(who_[i]));
    if (back && !OwnEnd(row)) cause(c.ended, "ended");
    if (notice && !OwnNotice(row)) cause(c.notice, "notice due");
  }
  // The row's own dates call for an action that the run did not take, and the run ended early,
  // which explains the gap.
  if (run_stops_ && ((OwnEnd(row) && !back) || (OwnNotice(row) && !notice))) {
    causes.push_back("the run stops first");
    short_causes.push_back("run stops");
  }
  auto join = [](const std::vector<std::string>& parts, const char* sep) {
    std::string s;
    for (const std::string& p : parts) s += (s.empty() ? "" : sep) + p;
    return s;
  };
  row.run_cause = join(causes, "; ");
  row.run_cause_short = join(short_causes, ", ");
  return row;
}

// The other row of the name that the action follows from: "user 4" or,
// for the same user's other entry, "entry 3".
std::string SubscriptionTable::Other(std::size_t row, std::uint32_t other) const {
  if (UserOf(other) != UserOf(row)) return "user " + std::to_string(UserOf(other));
  return "entry " + std::to_string(entry_[other]);
}

void SubscriptionTable::Foresee(const UserSet& put_back, const UserSet& noticed, bool run_stops) {
  run_stops_ = run_stops;
  causes_.clear();
  // The actions, and the names of the rows whose action is another row's
  // doing: on most boards none, so the rows are looked at again only for
  // those names.
  for (std::size_t i = 0; i < size(); ++i) {
    if (who_[i] & kOrphan) continue;
    const std::int32_t user = Number(who_[i]);
    // Keeps only the stored notified flag, so a second call starts afresh instead of adding to old
    // actions.
    std::uint8_t f = (flags_[i] & kNotified) | kHasRun;
    if (put_back.Has(user)) f |= kBack;
    if (noticed.Has(user)) f |= kNotice;
    const SubscriptionRow row = Plain(i);
    // Actions belong to users, not to entries. If user 7 has entry 3 ended and entry 5 active,
    // both rows are marked as put back, but only the row of entry 5 needs a cause; the second pass
    // finds the row of entry 3 for it.
    if (((f & kBack) && !OwnEnd(row)) || ((f & kNotice) && !OwnNotice(row))) {
      f |= kNeedsCause;
      causes_.try_emplace(NameKey(who_[i]));
    }
    flags_[i] = f;
  }
  if (causes_.empty()) return;
  // The first row of each such name, in row order, whose own time is up,
  // and whose own notice is due.
  for (std::size_t i = 0; i < size(); ++i) {
    if (who_[i] & kOrphan) continue;
    auto it = causes_.find(NameKey(who_[i]));
    if (it == causes_.end()) continue;
    const SubscriptionRow row = Plain(i);
    auto note = [&](std::uint32_t& first) {
      if (first == kNone) first = static_cast<std::uint32_t>(i);
    };
    if (OwnEnd(row)) note(it->second.ended);
    if (OwnNotice(row)) note(it->second.notice);
  }
}

bool ReadSubscriptions(FileSystem& fs, SubscriptionTable* table, std::uint64_t* user_bytes,
                       std::uint64_t* entry_bytes, std::string* error,
                       const std::string* only_name) {
  // A user without a start date makes a row only when an entry bears its
  // name: the entries' names, as hashes, sorted, tell which users may be
  // left out. A hash shared by chance keeps a user that makes no row,
  // which costs only its room.
  std::vector<std::size_t> entered;
  const std::hash<std::string_view> hash;
  auto wanted = [&](std::string_view name) { return !only_name || name == *only_name; };
  // With a single name wanted, the name itself is the filter, so this extra pass over the register
  // is skipped.
  if (!only_name) {
    auto note = [&](const std::uint8_t* record) {
      REGISTRATION e;
      Decode(record, &e);
      entered.push_back(hash(e.USERNAME.view()));
    };
    if (!ForEachRecord(fs, kRegisterFile, kRegisterRecordSize, note, entry_bytes, error)) {
      return false;
    }
    std::sort(entered.begin(), entered.end());
    entered.erase(std::unique(entered.begin(), entered.end()), entered.end());
    entered.shrink_to_fit();
  }
  std::int32_t number = 0;
  auto keep = [&](const std::uint8_t* record) {
    USERS u;
    Decode(record, &u);
    // Counted before any filter, so the number remains the record's position in the file even when
    // earlier users are left out; `place` below works the same way for entries.
    ++number;
    const std::string_view name = u.USERNAME.view();
    if (!wanted(name)) return;
    if (only_name || u.SUBSCRIPTIONDATE != 0 ||
        std::binary_search(entered.begin(), entered.end(), hash(name))) {
      table->AddUser(number, u);
    }
  };
  if (!ForEachRecord(fs, kUserFile, kUserRecordSize, keep, user_bytes, error)) return false;
  entered = {};
  // Must stand between the two reads: AddEntry looks names up in the sorted index made here.
  table->UsersDone();
  std::uint32_t place = 0;
  auto add = [&](const std::uint8_t* record) {
    REGISTRATION e;
    Decode(record, &e);
    ++place;
    if (wanted(e.USERNAME.view())) table->AddEntry(place, e);
  };
  // On failure the table is left without Finish, so its rows are incomplete and the caller should
  // go by the false result.
  if (!ForEachRecord(fs, kRegisterFile, kRegisterRecordSize, add, entry_bytes, error)) {
    return false;
  }
  table->Finish();
  return true;
}

void NotePendingChange(FileSystem& fs, SubscriptionTable* table) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  bool missing = false;
  // Pending changes only add notes, so a file that is missing, unreadable or does not parse leaves
  // the table as it is, and the error text is dropped.
  if (!ReadBoardFile(fs, kIntentFile, &bytes, &error, &missing) || missing) return;
  const std::optional<Intent> intent = ParseIntent(std::string(bytes.begin(), bytes.end()));
  if (!intent) return;
  // An event has no user name to match, so it is passed as an empty name and no single user's
  // dates are withheld.
  table->SetPending(intent->kind == IntentKind::kEvent ? "" : intent->name, true);
}

std::vector<REGISTRATION> DecodeRegisterFile(const std::vector<std::uint8_t>& bytes) {
  return DecodeAll<REGISTRATION, kRegisterRecordSize>(bytes);
}

}  // namespace tw
