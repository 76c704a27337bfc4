// A user is found by number or by name: the name ignoring case, as the
// start of a name; an exact name wins over longer ones. Several users
// found give a numbered list and exit 1, so the sysop runs it again with
// the number.
#include "sysop/user_view.h"

#include <algorithm>
#include <cstdio>

#include "data/board_files.h"
#include "data/cp437.h"
#include "sysop/run_effects.h"
#include "sysop/subscriptions.h"

namespace tw {
namespace {

constexpr int kNotFound = 1;

struct UserOptions {
  std::string who;
  std::optional<Date> date;
  bool json = false;
};

bool ParseUserArgs(const OptionArgs& args, UserOptions* o, std::string* error) {
  bool have_who = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") {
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
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The numbers (from 1) of the users `who` names.
std::vector<std::size_t> Matches(const std::vector<USERS>& users, const std::string& who) {
  if (who.find_first_not_of("0123456789") == std::string::npos && who.size() < 10) {
    std::size_t n = std::stoul(who);
    if (n >= 1 && n <= users.size()) return {n};
    return {};
  }
  std::string key = Folded(who);
  std::vector<std::size_t> exact, prefix;
  for (std::size_t i = 0; i < users.size(); ++i) {
    std::string name = Folded(Cp437ToUtf8(users[i].USERNAME.str()));
    if (name == key) exact.push_back(i + 1);
    if (name.rfind(key, 0) == 0) prefix.push_back(i + 1);
  }
  return exact.empty() ? prefix : exact;
}

// The change log's lines about user `number`: "STAMP WHAT user N ...".
std::vector<std::string> LogLines(FileSystem& fs, std::size_t number) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  bool missing = false;
  if (!ReadBoardFile(fs, kChangeLogName, &bytes, &error, &missing) || missing) return {};
  std::vector<std::string> lines;
  std::string text(bytes.begin(), bytes.end());
  const std::string key = " user " + std::to_string(number) + " ";
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = std::min(text.find('\n', start), text.size());
    std::string line = text.substr(start, nl - start);
    std::size_t first = line.find(' '),
                second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
    if (second != std::string::npos && line.compare(second, key.size(), key) == 0) {
      lines.push_back(line);
    }
    start = nl + 1;
  }
  return lines;
}

std::string Opt(const std::optional<DATETIME>& d) { return d ? DateText(*d) : "none"; }

// The row whose end comes first: the run puts the user back when the
// first of their entries runs out.
const SubscriptionRow* MainRow(const std::vector<const SubscriptionRow*>& rows) {
  const SubscriptionRow* best = nullptr;
  for (const SubscriptionRow* r : rows) {
    if (!best || (r->days_left && (!best->days_left || *r->days_left < *best->days_left))) best = r;
  }
  return best;
}

std::string RunText(const SubscriptionRow& r) {
  if (!r.run) return "nothing";
  std::string t = RunActionName(*r.run);
  return r.run_cause.empty() ? t : t + " (" + r.run_cause + ")";
}

int ListMatches(const OptionContext& cx, const UserOptions& o, const std::vector<USERS>& users,
                const std::vector<std::size_t>& found) {
  if (o.json) {
    std::fputs("{\"matches\": [", cx.out);
    for (std::size_t i = 0; i < found.size(); ++i) {
      std::fprintf(cx.out, "%s{\"user\": %zu, \"name\": %s}", i ? ", " : "", found[i],
                   JsonString(Cp437ToUtf8(users[found[i] - 1].USERNAME.str())).c_str());
    }
    std::fputs("]}\n", cx.out);
  } else {
    std::fprintf(cx.out, "%zu users match \"%s\":\n", found.size(), o.who.c_str());
    for (std::size_t n : found) {
      std::fprintf(cx.out, "  %5zu  %s\n", n, Cp437ToUtf8(users[n - 1].USERNAME.str()).c_str());
    }
    std::fputs("Run twrgstr --user NUMBER for one of them.\n", cx.out);
  }
  return kNotFound;
}

}  // namespace

int RunUserView(const OptionArgs& args, const OptionContext& cx) {
  UserOptions o;
  std::string error;
  if (!ParseUserArgs(args, &o, &error)) return OptionFail(cx, error);
  std::vector<std::uint8_t> user_bytes, entry_bytes;
  if (!ReadBoardFile(*cx.fs, kUserFile, &user_bytes, &error) ||
      !ReadBoardFile(*cx.fs, kRegisterFile, &entry_bytes, &error)) {
    return OptionFail(cx, error);
  }
  const std::vector<USERS> users = DecodeUserFile(user_bytes);
  const std::vector<REGISTRATION> entries = DecodeRegisterFile(entry_bytes);
  user_bytes = {};
  entry_bytes = {};
  std::vector<std::size_t> found = Matches(users, o.who);
  if (found.empty()) {
    std::fprintf(cx.err, "twrgstr: --user: no user %s \"%s\" among the %zu of %s\n",
                 o.who.find_first_not_of("0123456789") == std::string::npos ? "numbered" : "named",
                 o.who.c_str(), users.size(), kUserFile);
    return kNotFound;
  }
  if (found.size() > 1) return ListMatches(cx, o, users, found);

  const std::size_t number = found[0];
  const USERS& u = users[number - 1];
  Date today = TodayOr(cx, o.date);
  std::vector<SubscriptionRow> rows = Subscriptions(users, entries, today);
  RunEffects effects = ForeseeEffects(*cx.fs, today, "0", kReportNoticeDir);
  ApplyEffects(effects, &rows);
  std::vector<const SubscriptionRow*> mine;
  for (const SubscriptionRow& r : rows) {
    if (r.user == static_cast<std::int32_t>(number)) mine.push_back(&r);
  }
  const SubscriptionRow* main = MainRow(mine);
  std::vector<std::size_t> named;  // register places of the name's entries
  for (std::size_t e = 0; e < entries.size(); ++e) {
    if (entries[e].USERNAME.str() == u.USERNAME.str()) named.push_back(e);
  }
  const SubscriptionRow* none = nullptr;
  auto row_of = [&](std::size_t e) {
    for (const SubscriptionRow* r : mine) {
      if (r->entry == e + 1) return r;
    }
    return none;
  };
  std::vector<std::string> log = LogLines(*cx.fs, number);
  std::string status = main ? StatusName(main->status) : "no subscription";
  std::string run = main ? RunText(*main) : "nothing";
  bool back = effects.put_back.count(static_cast<std::int32_t>(number));
  bool notice = effects.noticed.count(static_cast<std::int32_t>(number));
  if (!main && (back || notice)) {
    run = RunActionName(back ? (notice ? RunAction::kPutBackAndNotice : RunAction::kPutBack)
                             : RunAction::kNotice);
  }

  if (o.json) {
    auto num = [](const auto& v) { return v ? std::to_string(*v) : std::string("null"); };
    auto date = [](const std::optional<DATETIME>& d) {
      return d ? JsonString(DateText(*d)) : std::string("null");
    };
    std::fprintf(
        cx.out, "{\"user\": %zu, \"name\": %s, \"level\": %d, \"start\": %s", number,
        JsonString(Cp437ToUtf8(u.USERNAME.str())).c_str(), u.SECURITYLEVEL,
        u.SUBSCRIPTIONDATE ? JsonString(StartDateText(u.SUBSCRIPTIONDATE)).c_str() : "null");
    std::fprintf(cx.out, ", \"years\": %s, \"end\": %s, \"notice\": %s, \"notified\": %s",
                 main ? num(main->years).c_str() : "null", main ? date(main->end).c_str() : "null",
                 main ? date(main->notice).c_str() : "null",
                 main && main->notified ? (*main->notified ? "true" : "false") : "null");
    std::fprintf(cx.out, ", \"status\": %s, \"days_left\": %s, \"run\": %s, \"run_cause\": %s",
                 JsonString(status).c_str(), main ? num(main->days_left).c_str() : "null",
                 JsonString(main && main->run ? RunActionName(*main->run) : run).c_str(),
                 main && !main->run_cause.empty() ? JsonString(main->run_cause).c_str() : "null");
    std::fputs(", \"entries\": [", cx.out);
    for (std::size_t i = 0; i < named.size(); ++i) {
      const REGISTRATION& e = entries[named[i]];
      const SubscriptionRow* r = row_of(named[i]);
      std::fprintf(cx.out,
                   "%s{\"entry\": %zu, \"years\": %u, \"level\": %d, \"notified\": %s, \"end\": "
                   "%s, \"status\": %s}",
                   i ? ", " : "", named[i] + 1, e.SUBSCRIPTION, e.NEWLEVEL,
                   e.NOTIFIED ? "true" : "false", r ? date(r->end).c_str() : "null",
                   r ? JsonString(StatusName(r->status)).c_str() : "null");
    }
    std::fputs("], \"log\": [", cx.out);
    for (std::size_t i = 0; i < log.size(); ++i) {
      std::fprintf(cx.out, "%s%s", i ? ", " : "", JsonString(log[i]).c_str());
    }
    std::fputs("]}\n", cx.out);
    return 0;
  }

  auto field = [&](const char* label, const std::string& value) {
    std::fprintf(cx.out, "%-34s: %s\n", label, value.c_str());
  };
  field("User number", std::to_string(number));
  field("Name", Cp437ToUtf8(u.USERNAME.str()));
  field("Level", std::to_string(u.SECURITYLEVEL));
  field("Subscribed since", StartDateText(u.SUBSCRIPTIONDATE));
  field("Years", main && main->years ? std::to_string(*main->years) : "none");
  field("Ends", main ? Opt(main->end) : "none");
  field("Notice date", main ? Opt(main->notice) : "none");
  field("Notice sent", main && main->notified ? (*main->notified ? "yes" : "no") : "none");
  field("Status", status);
  field("Days left", main && main->days_left ? std::to_string(*main->days_left) : "none");
  char day[32];
  std::snprintf(day, sizeof day, "The run on %04u-%02u-%02u", today.year, today.month, today.day);
  field(day, run);
  if (effects.run.code != 0) field("  it stops", effects.run.error);
  std::fprintf(cx.out, "\nRegister entries of \"%s\":\n", Cp437ToUtf8(u.USERNAME.str()).c_str());
  for (std::size_t e : named) {
    const REGISTRATION& r = entries[e];
    const SubscriptionRow* row = row_of(e);
    std::fprintf(cx.out, "  entry %zu: %u %s, level %d, %s", e + 1, r.SUBSCRIPTION,
                 r.SUBSCRIPTION == 1 ? "year" : "years", r.NEWLEVEL,
                 r.NOTIFIED ? "notified" : "not notified");
    if (row) std::fprintf(cx.out, "; ends %s, %s", Opt(row->end).c_str(), StatusName(row->status));
    std::fputs("\n", cx.out);
  }
  if (named.empty()) std::fputs("  none\n", cx.out);
  std::fprintf(cx.out, "\nChange log %s, user %zu:\n", kChangeLogName, number);
  for (const std::string& line : log) std::fprintf(cx.out, "  %s\n", line.c_str());
  if (log.empty()) std::fputs("  none\n", cx.out);
  return 0;
}

}  // namespace tw
