// The event run against a direct, slow transcription of its phases as the
// board's rules state them: one whole register rewrite per run-out element
// and per notify element, one user-file read per notify element, one
// warning read and one notice write per matched user; with the checks
// before the first change. Many random small boards must give the same
// files, byte for byte, the same output lines and the same exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "data/datetime.h"
#include "event/event_fixture.h"

namespace tw {
namespace {

using Files = std::map<std::string, Bytes>;

struct Outcome {
  Files files;
  std::string output;
  int code = -1;  // -1: the run went through
};

// ---- the transcription ----

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

// The spelling of `name` among the files, ignoring case, exact first.
std::optional<std::string> Find(const Files& files, const std::string& name) {
  if (files.count(name)) return name;
  for (const auto& [n, bytes] : files) {
    if (Lower(n) == Lower(name)) return n;
  }
  return std::nullopt;
}

// The warning text as notice bytes: lines end at CR, CR LF or a lone LF,
// the text at Ctrl-Z, a line keeps 255 characters; each line gets CR LF.
Bytes Notice(const Bytes& text) {
  Bytes out;
  std::size_t i = 0;
  while (i < text.size() && text[i] != 26) {
    std::string line;
    while (i < text.size() && text[i] != 13 && text[i] != 10 && text[i] != 26) {
      if (line.size() < 255) line.push_back(static_cast<char>(text[i]));
      ++i;
    }
    if (i < text.size() && text[i] == 13) {
      ++i;
      if (i < text.size() && text[i] == 10) ++i;
    } else if (i < text.size() && text[i] == 10) {
      ++i;
    }
    out.insert(out.end(), line.begin(), line.end());
    out.push_back(13);
    out.push_back(10);
  }
  return out;
}

struct Today {
  std::uint16_t year = 2026, month = 12, day = 22;
};

bool Before(std::uint16_t y1, std::uint16_t m1, std::uint16_t d1, const Today& t) {
  return y1 < t.year || (y1 == t.year && (m1 < t.month || (m1 == t.month && d1 < t.day)));
}

Outcome Reference(Files files, std::int16_t level, const std::string& dir) {
  Outcome o;
  o.output = "Checking expiration dates for:\n";
  auto stop = [&](int code) {
    o.code = code;
    o.files = files;
    return o;
  };
  if (auto left = Find(files, "TWRUNOUT.JVB"); left && !files[*left].empty()) return stop(5);
  if (!files.count("REGISTER.DAT")) return stop(2);
  std::vector<USERS> users = DecodeUsers(files["TWUSERS.DAT"]);
  std::vector<REGISTRATION> reg = DecodeRegister(files["REGISTER.DAT"]);
  // The scan: the user file read again for every entry.
  std::vector<REGISTRATION> run_out, notify;
  Today t;
  for (const REGISTRATION& e : reg) {
    for (const USERS& u : users) {
      if (u.USERNAME.view() != e.USERNAME.view()) continue;
      o.output += "   " + u.USERNAME.str() + "\n";
      DATETIME end = Unpack(u.SUBSCRIPTIONDATE);
      end.YEAR = static_cast<std::uint16_t>(end.YEAR + e.SUBSCRIPTION);
      if (Before(end.YEAR, end.MONTH, end.DAY, t)) run_out.push_back(e);
      std::uint16_t ny = end.YEAR, nm = end.MONTH;
      if (nm == 1) {
        ny = static_cast<std::uint16_t>(ny - 1);
        nm = 12;
      } else {
        nm = static_cast<std::uint16_t>(nm - 1);
      }
      if (ny == t.year && (t.month > nm || (t.month == nm && t.day >= end.DAY))) {
        notify.push_back(e);
      }
    }
  }
  // A check that fails leaves the board as it was, without the lists
  // (created over any leftovers, then taken away).
  for (const char* list : {"TWRUNOUT.JVB", "TWNOTIFY.JVB"}) {
    if (auto left = Find(files, list)) files.erase(*left);
  }
  bool due = std::any_of(notify.begin(), notify.end(), [](auto& e) { return e.NOTIFIED == 0; });
  if (!run_out.empty() && Find(files, "TWUSERS.JVB")) return stop(5);
  if (!run_out.empty() && Find(files, "REGISTER.JVB")) return stop(5);
  if (!notify.empty() && !Find(files, "WARNING.JVB")) return stop(2);
  if (due && dir != "notices") return stop(3);
  if (!notify.empty() && Find(files, "REGISTER.JVB")) return stop(5);
  // The user rewrite.
  if (!run_out.empty()) {
    for (USERS& u : users) {
      for (const REGISTRATION& e : run_out) {
        if (u.USERNAME.view() == e.USERNAME.view()) {
          u.SUBSCRIPTIONDATE = 0;
          u.SECURITYLEVEL = level;
        }
      }
    }
    files["TWUSERS.DAT"] = UserBytes(users);
  }
  // The purge: one whole pass for each element.
  for (const REGISTRATION& e : run_out) {
    std::vector<REGISTRATION> kept;
    for (const REGISTRATION& r : reg) {
      if (r.USERNAME.view() != e.USERNAME.view()) kept.push_back(r);
    }
    reg = kept;
    files["REGISTER.DAT"] = RegisterBytes(reg);
  }
  // The notice pass: the user file and the warning read for every match.
  for (const REGISTRATION& e : notify) {
    for (std::size_t k = 0; k < users.size(); ++k) {
      if (users[k].USERNAME.view() != e.USERNAME.view() || e.NOTIFIED != 0) continue;
      const std::string name = "notices/" + std::to_string(k + 1) + ".BBS";
      files[Find(files, name).value_or(name)] = Notice(files[*Find(files, "WARNING.JVB")]);
    }
  }
  // The marking pass: one whole pass for each element.
  for (const REGISTRATION& e : notify) {
    for (REGISTRATION& r : reg) {
      if (r.USERNAME.view() == e.USERNAME.view()) r.NOTIFIED = 1;
    }
    files["REGISTER.DAT"] = RegisterBytes(reg);
  }
  o.files = files;
  return o;
}

// ---- random boards ----

struct Board {
  Files files;
  std::string level_arg;
  std::int16_t level;
  std::string dir;
};

Board RandomBoard(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto chance = [&](int percent) { return pick(100) < percent; };
  static const char* kNames[] = {"Amy", "amy", "AMY", "Bo", "Cy", "Dee Dee"};
  static const int kDays[] = {1, 9, 10, 21, 22, 23, 31};
  Board b;
  std::vector<USERS> users;
  for (int i = pick(8); i > 0; --i) {
    std::int32_t since = chance(15) ? 0 : PackDate(2023 + pick(4), 1 + pick(12), kDays[pick(7)]);
    users.push_back(MakeUser(kNames[pick(6)], static_cast<std::int16_t>(pick(90)), since));
  }
  std::vector<REGISTRATION> reg;
  for (int i = pick(8); i > 0; --i) {
    const char* name = chance(15) ? "Ghost" : kNames[pick(6)];
    reg.push_back(MakeEntry(name, static_cast<std::uint16_t>(pick(4)), 50,
                            static_cast<std::uint8_t>(pick(3))));
  }
  b.files["TWUSERS.DAT"] = UserBytes(users);
  if (!chance(5)) b.files["REGISTER.DAT"] = RegisterBytes(reg);
  if (!chance(15)) {
    static const std::string kTexts[] = {kWarning, "one\ntwo\r\nthree", std::string(300, 'w'), "",
                                         "stop\x1ahere\r\n"};
    const std::string& text = kTexts[pick(5)];
    b.files[chance(20) ? "warning.jvb" : "WARNING.JVB"] = Bytes(text.begin(), text.end());
  }
  const Bytes junk = RegisterBytes({MakeEntry("Left", 1)});
  if (chance(8)) b.files[chance(50) ? "TWUSERS.JVB" : "twusers.jvb"] = UserBytes({});
  if (chance(8)) b.files["REGISTER.JVB"] = junk;
  if (chance(10)) b.files["TWRUNOUT.JVB"] = chance(60) ? Bytes{} : junk;
  if (chance(10)) b.files["TWNOTIFY.JVB"] = junk;
  if (chance(20)) b.files["notices/2.bbs"] = Bytes{'o', 'l', 'd'};
  if (chance(20)) b.files["notices/3.BBS"] = Bytes{'o', 'l', 'd'};
  static const std::pair<const char*, std::int16_t> kLevels[] = {
      {"10", 10}, {"-3", -3}, {"F", 0}, {"$1F", 31}};
  auto [arg, level] = kLevels[pick(4)];
  b.level_arg = arg;
  b.level = level;
  b.dir = chance(30) ? "nowhere" : "notices";
  return b;
}

Outcome RunProgram(const Board& board) {
  EventBoard b({"/E", board.level_arg, board.dir});
  b.h.fs.Erase("WARNING.JVB");
  for (const auto& [name, bytes] : board.files) b.h.fs.Put(name, bytes);
  testing::internal::CaptureStderr();  // the level warning
  ProgramEnd end = RunToEnd([&] { EVENT(b.s()); });
  testing::internal::GetCapturedStderr();
  Outcome o;
  o.code = end.code;
  o.output = b.h.Output();
  // The change log has tests of its own; the passes transcribed here
  // predate it.
  for (const auto& name : b.h.fs.Names()) {
    if (name != "TWRGSTR.LOG") o.files[name] = *b.h.fs.Get(name);
  }
  if (end.code != -1) {
    EXPECT_EQ(end.message.substr(0, 17), RuntimeErrorLine(end.code, Place{}).substr(0, 17));
  }
  return o;
}

std::string Describe(const Files& files) {
  std::string s;
  for (const auto& [name, bytes] : files)
    s += " " + name + "(" + std::to_string(bytes.size()) + ")";
  return s;
}

TEST(EventProperty, RandomBoardsMatchThePassesElementByElement) {
  std::mt19937 rng(20261222);
  std::map<int, int> codes;
  for (int round = 0; round < 3000; ++round) {
    Board board = RandomBoard(rng);
    Outcome want = Reference(board.files, board.level, board.dir);
    Outcome got = RunProgram(board);
    ++codes[got.code];
    SCOPED_TRACE("round " + std::to_string(round) + ", board:" + Describe(board.files));
    ASSERT_EQ(got.code, want.code);
    ASSERT_EQ(got.output, want.output);
    ASSERT_EQ(Describe(got.files), Describe(want.files));
    ASSERT_EQ(got.files, want.files);
  }
  // The boards reach every outcome the checks can give, and plenty of runs
  // go all the way through.
  for (int code : {-1, 2, 3, 5}) EXPECT_GT(codes[code], 30) << "exit code " << code;
}

}  // namespace
}  // namespace tw
