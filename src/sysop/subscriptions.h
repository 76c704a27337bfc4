// The subscriptions of a board as the sysop reads them: one row for each
// register entry and user of its name, judged by the expiry run's own
// date rules, and one for each user with a start date but no entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/block_vector.h"
#include "data/clock.h"
#include "data/datetime.h"
#include "data/file_system.h"
#include "data/names.h"
#include "data/records.h"

namespace tw {

// A new status goes at the end: scripts read the words, and the summary
// counts them in this order.
// A notice falls due only within the year of its notice date: one not
// sent by the end of that year is never written by any run, and its row
// says so, "notice missed" while the time runs and "ended without notice"
// once it is up.
enum class SubStatus {
  kActive,
  kNoticeDue,
  kEnded,
  kNoUser,
  kNoEntry,
  kNoticeSent,
  kNoticeMissed,
  kEndedUnnoticed
};
inline constexpr int kSubStatusCount = 8;

// "active", "notice due", "ended", "entry without a user", "date without
// an entry", "notice sent", "notice missed", "ended without notice": the
// words of every output format.
const char* StatusName(SubStatus s);
// Whether the row's time is up: "ended", with or without its notice.
bool Ended(SubStatus s);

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
  // Why the dates are unknown (a start date of 0, a change under way), or
  // why no run sends the notice; "" for neither.
  std::string note;
  bool dates_unknown = false;  // the dates left out, for the note's reason
  // The row's own verdicts by the scan's rules: its time is up, its
  // notice date has come (whether or not the notice went out).
  bool runs_out = false;
  bool notice_falls_due = false;
  // Filled in by Foresee: what the run does to the user record (none
  // for a row without a user), and, when that is not the row's own doing,
  // which other row of the name it follows from ("" when it is).
  std::optional<RunAction> run;
  std::string run_cause;
  std::string run_cause_short;  // "user 4", "entry 3", "run stops": for narrow tables
};

// A set of user numbers, a bit each: the users a run puts back or sends
// a notice, on a board of a million users an eighth of a megabyte.
class UserSet {
 public:
  void Insert(std::int32_t user);
  bool Has(std::int32_t user) const {
    return user > 0 && static_cast<std::size_t>(user) < bits_.size() && bits_[user];
  }
  std::size_t size() const { return count_; }

 private:
  std::vector<bool> bits_;
  std::size_t count_ = 0;
};

// Every row of a board in a few bytes each, made while the record files
// are read through once, and each row made whole only when it is printed:
// a million users and entries cost some tens of megabytes, not one
// SubscriptionRow each. The users are added first, then the entries; each
// entry gives a row for each user of its name, in user order, or one
// without a user; then Finish() adds a row for each user with a start
// date whose name has no entry. So the rows come in register order, then
// the users without an entry in user order.
class SubscriptionTable {
 public:
  explicit SubscriptionTable(const Date& today) : today_(today) {}

  // In file order; `number` counts from 1. Only what the rows need of the
  // record is kept.
  void AddUser(std::int32_t number, const USERS& user);
  // Call once every user is added, before the first entry.
  void UsersDone();
  // In register order; `number` is the entry's place, from 1.
  void AddEntry(std::uint32_t number, const REGISTRATION& entry);
  void Finish();

  // What the run does to each row's user: `put_back` and `noticed` hold
  // user numbers, `run_stops` whether it stops with a runtime error. The
  // cause of an action that is not the row's own doing names the other
  // row of the name it follows from: "ended by user 4's entry", "notice
  // due by entry 3" (the same user's other entry); "the run stops first"
  // for a row whose own time is up or notice is due when the run stops
  // before it gets there.
  void Foresee(const UserSet& put_back, const UserSet& noticed, bool run_stops);
  // A console change of the users of `name` is under way or was cut
  // short (its intent is on disk): their dates may be half changed and
  // are shown as unknown. `any_change` tells the rows of a start date 0
  // that one may be the cause.
  void SetPending(std::string name, bool any_change);

  std::size_t size() const { return who_.size(); }
  // Row i made whole, its run fields set once Foresee was called.
  SubscriptionRow Row(std::size_t i) const;
  // For sorting without making rows: the user number (0 for none), the
  // name's CP437 bytes.
  std::int32_t UserOf(std::size_t i) const;
  std::string_view NameOf(std::size_t i) const;

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  // Who row i is about: below kOrphan a user as added, else an entry
  // without a user, its name the orphan's.
  static constexpr std::uint32_t kOrphan = 1u << 31;
  enum : std::uint8_t { kNotified = 1, kHasRun = 2, kBack = 4, kNotice = 8, kNeedsCause = 16 };
  // The first row of the name whose own time is up, and whose own notice
  // falls due. A row that needs a cause of one kind is never itself such
  // a row, so the first is always another.
  struct Causes {
    std::uint32_t ended = kNone;
    std::uint32_t notice = kNone;
  };

  // Row i without what the run does.
  SubscriptionRow Plain(std::size_t i) const;
  std::string_view UserName(std::uint32_t a) const { return user_names_[a]; }
  std::int32_t Number(std::uint32_t a) const;
  // The first user, in name order, of user a's name.
  std::uint32_t NameKey(std::uint32_t a) const;
  std::uint32_t FindName(std::string_view name) const;
  void AddRow(std::uint32_t who, std::uint32_t entry, std::uint16_t years, bool notified);
  std::string Other(std::size_t row, std::uint32_t other) const;

  Date today_;
  bool run_stops_ = false;
  std::optional<std::string> pending_name_;
  bool pending_ = false;
  // Of each user as added.
  PackedNames user_names_;
  BlockVector<std::int16_t> level_;
  BlockVector<std::int32_t> start_;     // SUBSCRIPTIONDATE
  std::vector<std::int32_t> numbers_;   // empty while they are 1, 2, 3, ...
  std::vector<std::uint32_t> by_name_;  // the users by name, then by number
  std::vector<bool> registered_;        // by place in by_name_: the name has an entry
  // Of each orphan.
  PackedNames orphan_names_;
  // Of each row.
  BlockVector<std::uint32_t> who_;
  BlockVector<std::uint32_t> entry_;  // 0 for none
  BlockVector<std::uint16_t> years_;
  BlockVector<std::uint8_t> flags_;
  // The causes of the names whose rows need one, by NameKey.
  std::unordered_map<std::uint32_t, Causes> causes_;
};

// Reads the user file, then the register, through in blocks into
// `table` (made for the day, empty), and finishes it: only the users that
// make a row are kept. With `only_name`, only the users and entries of
// that name. *user_bytes and *entry_bytes are the files' sizes. False,
// with *error, as ForEachRecord fails.
bool ReadSubscriptions(FileSystem& fs, SubscriptionTable* table, std::uint64_t* user_bytes,
                       std::uint64_t* entry_bytes, std::string* error,
                       const std::string* only_name = nullptr);

// Marks on `table` the change whose intent is on disk, if any: a console
// change of one name, or the expiry run. An intent that cannot be read
// or claims nothing is left to --check.
void NotePendingChange(FileSystem& fs, SubscriptionTable* table);

// Whole records of a file; a torn tail is left out.
std::vector<REGISTRATION> DecodeRegisterFile(const std::vector<std::uint8_t>& bytes);

}  // namespace tw
