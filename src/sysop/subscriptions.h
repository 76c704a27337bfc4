// The subscriptions of a board as the sysop reads them: one row for each
// register entry and user of its name, judged by the expiry run's own
// date rules, and one for each user with a start date but no entry.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data/clock.h"
#include "data/datetime.h"
#include "data/records.h"

namespace tw {

// A new status goes at the end: scripts read the words, and the summary
// counts them in this order.
enum class SubStatus { kActive, kNoticeDue, kEnded, kNoUser, kNoEntry, kNoticeSent };
inline constexpr int kSubStatusCount = 6;

// "active", "notice due", "ended", "entry without a user", "date without
// an entry", "notice sent": the words of every output format.
const char* StatusName(SubStatus s);

// What the expiry run on the report's day does to a user record.
enum class RunAction { kNothing, kPutBack, kNotice, kPutBackAndNotice };
// "nothing", "put back", "notice written", "put back, notice written".
const char* RunActionName(RunAction a);

struct SubscriptionRow {
  SubStatus status = SubStatus::kActive;
  std::int32_t user = 0;  // user number, 0 for none
  std::string name;       // CP437 bytes as stored
  std::optional<std::int16_t> level;
  std::optional<DATETIME> start;
  std::optional<std::uint16_t> years;
  std::optional<DATETIME> end;
  std::optional<DATETIME> notice;  // the day the renewal notice falls due
  std::optional<long> days_left;   // negative once ended
  std::optional<bool> notified;
  std::size_t entry = 0;  // the entry's place in the register from 1, 0 for none
  // The row's own verdicts by the scan's rules: its time is up, its
  // notice date has come (whether or not the notice went out).
  bool runs_out = false;
  bool notice_falls_due = false;
  // Filled in by ForeseeRun: what the run does to the user record (none
  // for a row without a user), and, when that is not the row's own doing,
  // which other row of the name it follows from ("" when it is).
  std::optional<RunAction> run;
  std::string run_cause;
  std::string run_cause_short;  // "user 4", "entry 3", "run stops": for narrow tables
};

// Register order (an entry with several users of its name gives a row for
// each, in user order), then the users without an entry in user order.
std::vector<SubscriptionRow> Subscriptions(const std::vector<USERS>& users,
                                           const std::vector<REGISTRATION>& entries,
                                           const Date& today);

// The same from some users of the file, each with its user number, in
// user order: the users a report would show (see Shown). Of a user only
// what the rows need is kept, so a million of them stay small.
struct NumberedUser {
  NumberedUser() = default;
  NumberedUser(std::int32_t n, const USERS& u)
      : number(n),
        USERNAME(u.USERNAME),
        SECURITYLEVEL(u.SECURITYLEVEL),
        SUBSCRIPTIONDATE(u.SUBSCRIPTIONDATE) {}
  std::int32_t number = 0;
  PString<30> USERNAME;
  std::int16_t SECURITYLEVEL = 0;
  std::int32_t SUBSCRIPTIONDATE = 0;
};
std::vector<SubscriptionRow> Subscriptions(const std::vector<NumberedUser>& users,
                                           const std::vector<REGISTRATION>& entries,
                                           const Date& today);
// Whether a user takes part in any row: a start date, or a name that has
// an entry among `names`.
bool Shown(const USERS& user, const std::set<std::string>& names);

// Whole records of a file; a torn tail is left out.
std::vector<USERS> DecodeUserFile(const std::vector<std::uint8_t>& bytes);
std::vector<REGISTRATION> DecodeRegisterFile(const std::vector<std::uint8_t>& bytes);

}  // namespace tw
