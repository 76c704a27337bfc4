// A user is found by number or by name: the name ignoring case, as the
// start of a name; an exact name wins over longer ones. Several users
// found give a numbered list and exit 1, so the sysop runs it again with
// the number.
#include "sysop/user_view.h"

#include <algorithm>
#include <cstdio>

#include "data/board_files.h"
#include "data/cp437.h"
#include "sysop/log_view.h"
#include "sysop/run_effects.h"
#include "sysop/subscriptions.h"

namespace tw {
namespace {

// Prints everything known about one user: the stored record, the subscription, what the expiry run
// would do on the chosen day, the register entries and the change log lines. RunUserView turns the
// typed words into a user number through FindUsers; several matches go to ListMatches instead. For
// a single user it foresees the run, builds a SubscriptionTable for that user's name, and picks
// with MainRow the row that speaks for the user. The same values then go out as one JSON object or
// as labelled text. Steps that can fail for a single user come before the first output.
constexpr int kNotFound = 1;

struct UserOptions {
  // As typed: a number or the start of a name. Never empty once ParseUserArgs has returned true.
  std::string who;
  std::optional<Date> date;
  bool json = false;
};

// Returns false with *error set on the first argument it cannot place. A name of several words
// must arrive as one argument, since a second bare word is refused.
bool ParseUserArgs(const OptionArgs& args, UserOptions* o, std::string* error) {
  bool have_who = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") {
      // A --date with nothing after it fails this test, then the next one for its leading dashes,
      // and ends as an unexpected argument.
      o->json = true;
    } else if (args[i] == "--date" && i + 1 < args.size()) {
      if (!ParseDateOption(args[++i], &o->date, error)) return false;
    } else if (!have_who && !args[i].empty() && args[i].rfind("--", 0) != 0) {
      o->who = args[i];
      have_who = true;
    } else {
      *error = "--user: unexpected '" + args[i] + "' (see twrgstr --help)";
      return false;
    }
  }
  if (!have_who) *error = "--user: which user? give a number or a name (see twrgstr --help)";
  return have_who;
}

std::string Folded(std::string s) {
  // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would be
  // negative, and std::tolower is undefined for those.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The users `who` names, from one read of the user file: their numbers
// (from 1), the record of the first, and how many users the file holds.
struct Found {
  // Ascending, because the file is read in order; ListMatches depends on that.
  std::vector<std::int32_t> numbers;
  // Holds a record only when numbers is not empty.
  USERS first;
  std::int32_t count = 0;
};

// True with no numbers means the file was read and nobody matched; false means the read failed.
// `who` must not be empty: it would pass as a number, and std::stoul throws on an empty string.
bool FindUsers(FileSystem& fs, const std::string& who, Found* found, std::string* error) {
  // At most nine digits, so the value fits an int32_t: 999999999 is the largest. "007" finds user
  // 7, and "0" finds nobody because numbers start at 1.
  const bool by_number =
      who.find_first_not_of("0123456789") == std::string::npos && who.size() < 10;
  const std::int32_t wanted = by_number ? static_cast<std::int32_t>(std::stoul(who)) : 0;
  const std::string key = Folded(who);
  // An exact name lands in both lists, as it is also a prefix of itself. With users Ann and Anna,
  // "ann" puts Ann in exact and both in prefix, and exact wins; "an" leaves exact empty, so both
  // are found.
  Found exact, prefix;
  std::int32_t number = 0;
  auto look = [&](const std::uint8_t* record) {
    ++number;
    USERS u;
    Decode(record, &u);
    auto add = [&](Found& f) {
      if (f.numbers.empty()) f.first = u;
      f.numbers.push_back(number);
    };
    if (by_number) {
      if (number == wanted) add(exact);
      return;
    }
    const std::string name = Folded(Cp437ToUtf8(u.USERNAME.str()));
    if (name == key) add(exact);
    if (name.rfind(key, 0) == 0) add(prefix);
  };
  std::uint64_t size = 0;
  if (!ForEachRecord(fs, kUserFile, kUserRecordSize, look, &size, error)) return false;
  *found = exact.numbers.empty() ? std::move(prefix) : std::move(exact);
  // Has to follow the assignment above, which replaces the whole of *found, count included.
  found->count = number;
  return true;
}

// The register's entries of the name, each with its place from 1.
bool EntriesNamed(FileSystem& fs, std::string_view name,
                  std::vector<std::pair<std::size_t, REGISTRATION>>* named, std::string* error) {
  std::size_t place = 0;
  auto look = [&](const std::uint8_t* record) {
    REGISTRATION e;
    Decode(record, &e);
    ++place;
    // Compares the stored bytes, case and all, unlike the folded search in FindUsers. The place is
    // counted before the test, so it covers entries of other names too and agrees with
    // SubscriptionRow::entry.
    if (e.USERNAME.view() == name) named->emplace_back(place, e);
  };
  std::uint64_t size = 0;
  return ForEachRecord(fs, kRegisterFile, kRegisterRecordSize, look, &size, error);
}

// Calls f with each of the change log's lines about user `number`,
// "STAMP WHAT user N ...". A log that cannot be read has none.
template <typename F>
void LogLinesAbout(FileSystem& fs, std::int32_t number, F f) {
  std::string path = kChangeLogName;
  std::unique_ptr<File> file;
  if (ResolveName(fs, kChangeLogName, &path) != 0 ||
      fs.Open(path, OpenMode::kReadOnly, &file) != 0) {
    return;
  }
  // The space at each end keeps user 4 from matching "user 42".
  const std::string key = " user " + std::to_string(number) + " ";
  ForEachLogLine(*file, [&](const std::string& line) {
    // The key must stand right after the second word, at the second space. In "S W user 4 x" that
    // space is at index 3, where " user 4 " begins; the same words later in a line do not count.
    std::size_t first = line.find(' '),
                second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
    if (second != std::string::npos && line.compare(second, key.size(), key) == 0) f(line);
  });
  file->Close();
}

std::string Opt(const std::optional<DATETIME>& d) { return d ? DateText(*d) : "none"; }

// The row whose end comes first: the run puts the user back when the
// first of their entries runs out.
const SubscriptionRow* MainRow(const std::vector<const SubscriptionRow*>& rows) {
  const SubscriptionRow* best = nullptr;
  for (const SubscriptionRow* r : rows) {
    // A row without days_left never replaces another and gives way to the first that has it. Of
    // days left none, 40 and -3, the row with -3 is chosen; on a tie the earlier row stays. No
    // rows give null, which callers must check.
    if (!best || (r->days_left && (!best->days_left || *r->days_left < *best->days_left))) best = r;
  }
  return best;
}

std::string RunText(const SubscriptionRow& r) {
  if (!r.run) return "nothing";
  std::string t = RunActionName(*r.run);
  return r.run_cause.empty() ? t : t + " (" + r.run_cause + ")";
}

// The users found, with their names from a second read of the file.
int ListMatches(const OptionContext& cx, const UserOptions& o, const Found& found) {
  std::size_t next = 0;
  std::int32_t number = 0;
  if (o.json) {
    std::fputs("{\"matches\": [", cx.out);
  } else {
    std::fprintf(cx.out, "%zu users match \"%s\":\n", found.numbers.size(), o.who.c_str());
  }
  auto list = [&](const std::uint8_t* record) {
    ++number;
    // One cursor is enough because both the file and found.numbers run in ascending order. The end
    // test comes first so that numbers is not read past its last element.
    if (next == found.numbers.size() || found.numbers[next] != number) return;
    USERS u;
    Decode(record, &u);
    const std::string name = Cp437ToUtf8(u.USERNAME.str());
    if (o.json) {
      std::fprintf(cx.out, "%s{\"user\": %d, \"name\": %s}", next ? ", " : "", number,
                   JsonString(name).c_str());
    } else {
      std::fprintf(cx.out, "  %5d  %s\n", number, name.c_str());
    }
    ++next;
  };
  std::uint64_t size = 0;
  std::string error;
  if (!ForEachRecord(*cx.fs, kUserFile, kUserRecordSize, list, &size, &error)) {
    return OptionFail(cx, error);
  }
  if (o.json) {
    std::fputs("]}\n", cx.out);
  } else {
    std::fputs("Run twrgstr --user NUMBER for one of them.\n", cx.out);
  }
  return kNotFound;
}

}  // namespace

// Returns 0 once the user is shown, kNotFound for no match or several, and what OptionFail returns
// for the rest.
int RunUserView(const OptionArgs& args, const OptionContext& cx) {
  UserOptions o;
  std::string error;
  if (!ParseUserArgs(args, &o, &error)) return OptionFail(cx, error);
  bool no_log = false;
  if (!CanReadBoardFile(*cx.fs, kUserFile, &error) ||
      !CanReadBoardFile(*cx.fs, kRegisterFile, &error)) {
    return OptionFail(cx, error);
  }
  // A log that is there but cannot be read (for root, a hard link or a
  // file of a foreign owner) is said so, not shown as one without lines.
  std::string log_error;
  if (!CanReadBoardFile(*cx.fs, kChangeLogName, &log_error, &no_log)) {
    // Only this kind of log failure ends the command; others are kept in log_error and shown in
    // the log's place. The choice rests on the words of the message, so rewording it changes what
    // happens here.
    if (log_error.find("too large") != std::string::npos) return OptionFail(cx, log_error);
  } else {
    log_error.clear();
  }
  Found found;
  if (!FindUsers(*cx.fs, o.who, &found, &error)) return OptionFail(cx, error);
  if (found.numbers.empty()) {
    std::fprintf(cx.err, "twrgstr: --user: no user %s \"%s\" among the %d of %s\n",
                 o.who.find_first_not_of("0123456789") == std::string::npos ? "numbered" : "named",
                 o.who.c_str(), found.count, kUserFile);
    return kNotFound;
  }
  if (found.numbers.size() > 1) return ListMatches(cx, o, found);

  const std::int32_t number = found.numbers[0];
  const USERS& u = found.first;
  // Kept as stored, neither folded nor converted to UTF-8, because EntriesNamed compares it with
  // the register's raw bytes.
  const std::string name = u.USERNAME.str();
  Date today = TodayOr(cx, o.date);
  // The run first, so that what it held is given back before the rows of
  // the name are read; only those rows decide this user's.
  RunEffects effects = ForeseeEffects(*cx.fs, today, "0", kReportNoticeDir);
  if (!effects.run.refused.empty()) return OptionFail(cx, effects.run.refused);
  SubscriptionTable table(today);
  std::uint64_t user_bytes = 0, entry_bytes = 0;
  std::vector<std::pair<std::size_t, REGISTRATION>> named;  // the name's entries
  if (!ReadSubscriptions(*cx.fs, &table, &user_bytes, &entry_bytes, &error, &name) ||
      !EntriesNamed(*cx.fs, name, &named, &error)) {
    return OptionFail(cx, error);
  }
  // The pending change and the run's effects must both be on the table before Row() is called
  // below, as a row is made from what the table knows at that moment.
  NotePendingChange(*cx.fs, &table);
  ApplyEffects(effects, &table);
  std::vector<SubscriptionRow> rows;
  for (std::size_t i = 0; i < table.size(); ++i) {
    // The table covers the whole name, so it can hold rows of other users who share it, and rows
    // without a user, whose number is 0.
    if (table.UserOf(i) == number) rows.push_back(table.Row(i));
  }
  std::vector<const SubscriptionRow*> mine;
  // These point into rows, which must not grow from here on: a reallocation would leave them
  // dangling.
  for (const SubscriptionRow& r : rows) mine.push_back(&r);
  const SubscriptionRow* main = MainRow(mine);
  // A typed null, so that both returns of row_of deduce the same pointer type; a bare nullptr
  // would not compile there.
  const SubscriptionRow* none = nullptr;
  auto row_of = [&](std::size_t place) {
    for (const SubscriptionRow* r : mine) {
      // A row made without an entry has entry 0 and is never matched, since places start at 1.
      if (r->entry == place) return r;
    }
    return none;
  };
  std::string status = main ? StatusName(main->status) : "no subscription";
  std::string run = main ? RunText(*main) : "nothing";
  bool back = effects.put_back.Has(number);
  bool notice = effects.noticed.Has(number);
  // A user without a row can still be in the run's sets, so the action is put together from them;
  // in both sets it reads "put back, notice written".
  if (!main && (back || notice)) {
    run = RunActionName(back ? (notice ? RunAction::kPutBackAndNotice : RunAction::kPutBack)
                             : RunAction::kNotice);
  }

  // Dates that are no dates are shown as unknown, with the reason.
  const bool unknown = main && main->dates_unknown;
  // For the text output: "-" is a date that cannot be known, "none" one that does not exist.
  auto shown = [&](const std::optional<DATETIME>& d) {
    return unknown ? std::string("-") : Opt(d);
  };
  if (o.json) {
    auto num = [](const auto& v) { return v ? std::to_string(*v) : std::string("null"); };
    auto date = [](const std::optional<DATETIME>& d) {
      return d ? JsonString(DateText(*d)) : std::string("null");
    };
    // The strings behind these c_str() calls are temporaries that live until the whole call ends,
    // so the pointers must not be stored and used later.
    std::fprintf(cx.out, "{\"user\": %d, \"name\": %s, \"level\": %d, \"start\": %s", number,
                 JsonString(Cp437ToUtf8(u.USERNAME.str())).c_str(), u.SECURITYLEVEL,
                 unknown || !u.SUBSCRIPTIONDATE
                     ? "null"
                     : JsonString(StartDateText(u.SUBSCRIPTIONDATE)).c_str());
    std::fprintf(cx.out, ", \"years\": %s, \"end\": %s, \"notice\": %s, \"notified\": %s",
                 main ? num(main->years).c_str() : "null", main ? date(main->end).c_str() : "null",
                 main ? date(main->notice).c_str() : "null",
                 main && main->notified ? (*main->notified ? "true" : "false") : "null");
    // The action goes out bare and its cause under its own key, whereas `run` already carries the
    // cause in brackets for the text output.
    std::fprintf(cx.out, ", \"status\": %s, \"days_left\": %s, \"run\": %s, \"run_cause\": %s",
                 JsonString(status).c_str(), main ? num(main->days_left).c_str() : "null",
                 JsonString(main && main->run ? RunActionName(*main->run) : run).c_str(),
                 main && !main->run_cause.empty() ? JsonString(main->run_cause).c_str() : "null");
    std::fprintf(cx.out, ", \"note\": %s",
                 main && !main->note.empty() ? JsonString(main->note).c_str() : "null");
    std::fputs(", \"entries\": [", cx.out);
    for (std::size_t i = 0; i < named.size(); ++i) {
      const auto& [place, e] = named[i];
      const SubscriptionRow* r = row_of(place);
      std::fprintf(cx.out,
                   "%s{\"entry\": %zu, \"years\": %u, \"level\": %d, \"notified\": %s, \"end\": "
                   "%s, \"status\": %s}",
                   i ? ", " : "", place, e.SUBSCRIPTION, e.NEWLEVEL, e.NOTIFIED ? "true" : "false",
                   r ? date(r->end).c_str() : "null",
                   r ? JsonString(StatusName(r->status)).c_str() : "null");
    }
    if (!log_error.empty()) {
      std::fprintf(cx.out, "], \"log_error\": %s", JsonString(log_error).c_str());
    }
    // The entries array is closed exactly once, here or together with log_error above. The "log"
    // key is written in both cases.
    std::fputs(log_error.empty() ? "], \"log\": [" : ", \"log\": [", cx.out);
    bool first = true;
    LogLinesAbout(*cx.fs, number, [&](const std::string& line) {
      std::fprintf(cx.out, "%s%s", first ? "" : ", ", JsonString(line).c_str());
      first = false;
    });
    std::fputs("]}\n", cx.out);
    return 0;
  }

  auto field = [&](const char* label, const std::string& value) {
    std::fprintf(cx.out, "%-34s: %s\n", label, value.c_str());
  };
  field("User number", std::to_string(number));
  field("Name", Cp437ToUtf8(u.USERNAME.str()));
  field("Level", std::to_string(u.SECURITYLEVEL));
  field("Subscribed since", unknown ? "-" : StartDateText(u.SUBSCRIPTIONDATE));
  field("Years", main && main->years ? std::to_string(*main->years) : "none");
  field("Ends", main ? shown(main->end) : "none");
  field("Notice date", main ? shown(main->notice) : "none");
  field("Notice sent", main && main->notified ? (*main->notified ? "yes" : "no") : "none");
  field("Status", status);
  field("Days left", unknown                   ? "-"
                     : main && main->days_left ? std::to_string(*main->days_left)
                                               : "none");
  if (main && !main->note.empty()) field("Note", main->note);
  char day[32];
  // With a four-digit year this is 21 characters and the closing zero, well within the buffer.
  std::snprintf(day, sizeof day, "The run on %04u-%02u-%02u", today.year, today.month, today.day);
  field(day, run);
  // A lock holder takes precedence: while there is one, the foreseen run's own stop and its reason
  // are not printed.
  if (const long at_work = cx.fs->LockHeldBy()) {
    field("  but now", AtWorkText(at_work) + "; ask again once it has ended");
  } else if (effects.run.code != 0) {
    field("  it stops", effects.run.error);
    // The run's line on standard error says why, in words.
    if (!effects.run.diagnostic.empty()) field("  because", effects.run.diagnostic);
  }
  std::fprintf(cx.out, "\nRegister entries of \"%s\":\n", Cp437ToUtf8(u.USERNAME.str()).c_str());
  for (const auto& [place, r] : named) {
    const SubscriptionRow* row = row_of(place);
    std::fprintf(cx.out, "  entry %zu: %u %s, level %d, %s", place, r.SUBSCRIPTION,
                 r.SUBSCRIPTION == 1 ? "year" : "years", r.NEWLEVEL,
                 r.NOTIFIED ? "notified" : "not notified");
    // The entries come from a separate read of the register, so one without a matching row is
    // still listed, just without its end and status.
    if (row) {
      std::fprintf(cx.out, "; ends %s, %s", row->dates_unknown ? "-" : Opt(row->end).c_str(),
                   StatusName(row->status));
    }
    std::fputs("\n", cx.out);
  }
  if (named.empty()) std::fputs("  none\n", cx.out);
  std::fprintf(cx.out, "\nChange log %s, user %d:\n", kChangeLogName, number);
  // As --log shows them: a line the program did not write, with its
  // control bytes escaped.
  bool any = false;
  LogLinesAbout(*cx.fs, number, [&](const std::string& line) {
    std::fprintf(cx.out, "  %s\n", ShownLogLine(line).c_str());
    any = true;
  });
  // "none" is printed only when there is no log error, so an unreadable log is not taken for an
  // empty one.
  if (!log_error.empty()) {
    std::fprintf(cx.out, "  cannot be read: %s\n", log_error.c_str());
  } else if (!any) {
    std::fputs("  none\n", cx.out);
  }
  return 0;
}

}  // namespace tw
