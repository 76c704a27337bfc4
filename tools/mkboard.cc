// mkboard: writes a small board into a directory, made when missing:
// TWUSERS.DAT, REGISTER.DAT and WARNING.JVB, and notices/ beside them.
// With no options it is the demo board of the README; --users N
// --entries M makes a large generated one for benchmarks (user i is
// "User i", entry j subscribes user j).
//
// --mix, with --users N --entries M, makes the benchmark's board: entry j
// subscribes user j (counted round the user file), every subscriber for a
// year; on 22 December 2026 a tenth of them have run out (users 1, 11,
// 21, ...), a tenth are due a notice (users 6, 16, ...), the rest current.
// With --today YYYY-MM-DD the same tenths hold on that day instead (the
// ended ones a year past, the due ones ending on the first of next month,
// the rest a year from the first of this one), so a benchmark can run on
// the real date, without a fake clock in the way of what it measures.
//
// --hostile makes a board of bytes a caller could put in their record, to
// show that none of them reaches the sysop's terminal as a control:
//   users 1-4: the six shown text fields (the first 19 characters of name
//     and address, phone, birth date, last call, first log date; 80 bytes
//     a user) run through every byte value 0-255 in order, then start
//     over; the unshown tails of name and address hold ESC [ 2 J and an
//     OSC title;
//   users 5-7: names with ESC [ 2 J, ESC [ H, an OSC title ending in BEL,
//     CR, BS and the 8-bit CSI 0x9B; addresses with a cursor move, a
//     terminal reset and a hidden cursor;
//   register: one entry, of user 6.
//
//   mkboard DIR
//   mkboard DIR --users 10000 --entries 1000
//   mkboard DIR --users 32767 --entries 32767 --mix
//   mkboard DIR --hostile
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "data/datetime.h"
#include "data/records.h"

namespace {

using tw::REGISTRATION;
using tw::USERS;

USERS User(const char* name, const char* from, std::int16_t level, std::int32_t since) {
  USERS u;
  u.USERNAME.assign(name);
  u.CALLINGFROM.assign(from);
  u.PASSWORD.assign("letmein");
  u.TIMEDATE.assign("12-20-26 21:14");
  u.PHONENUMBER.assign("555-0100");
  u.BIRTHDATE.assign("04-01-70");
  u.FIRSTLOGDATE.assign("03-15-24");
  u.SECURITYLEVEL = level;
  u.SUBSCRIPTIONDATE = since;
  u.TIMESON = 42;
  u.TIMELEFT = 60;
  u.UPLOADS = 12;
  u.DOWNLOADS = 80;
  u.TOTALUK = 3400;
  u.TOTALDK = 21000;
  u.LAST_M_CONF = 1;
  u.LAST_F_AREA = 3;
  u.ALLOWPURGE = 1;
  u.LINELEN = 80;
  u.PAGELEN = 24;
  return u;
}

REGISTRATION Entry(const char* name, std::uint16_t years, std::int16_t level) {
  REGISTRATION r;
  r.USERNAME.assign(name);
  r.SUBSCRIPTION = years;
  r.NEWLEVEL = level;
  return r;
}

template <typename R, std::size_t kSize>
bool WriteRecords(const std::string& path, const std::vector<R>& records) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::uint8_t buf[kSize];
  for (const R& r : records) {
    tw::Encode(r, buf);
    std::fwrite(buf, 1, kSize, f);
  }
  return std::fclose(f) == 0;
}

void Demo(std::vector<USERS>* users, std::vector<REGISTRATION>* entries) {
  *users = {
      User("John Smith", "Harbour Row", 50, tw::PackDate(2026, 1, 15)),
      User("Ann Lee", "Mill Lane", 10, 0),
      User("Mary Jones", "Old Quay", 50, tw::PackDate(2025, 12, 1)),
      User("Bob Brown", "Church Street", 60, tw::PackDate(2026, 1, 10)),
      User("Zed Zulu", "The Green", 10, 0),
  };
  *entries = {Entry("John Smith", 1, 50), Entry("Bob Brown", 1, 60), Entry("Mary Jones", 1, 50)};
}

void Generated(int n_users, int n_entries, std::vector<USERS>* users,
               std::vector<REGISTRATION>* entries) {
  char name[32];
  for (int i = 1; i <= n_users; ++i) {
    std::snprintf(name, sizeof name, "User %d", i);
    // Every third user has a subscription of a varying age.
    std::int32_t since = i % 3 == 0 ? tw::PackDate(2020 + i % 7, 1 + i % 12, 1 + i % 28) : 0;
    users->push_back(User(name, "Generated", 10, since));
  }
  for (int j = 1; j <= n_entries; ++j) {
    std::snprintf(name, sizeof name, "User %d", 3 * j);
    entries->push_back(Entry(name, static_cast<std::uint16_t>(1 + j % 5), 50));
  }
}

// The three start dates of --mix: run out, due a notice, current.
struct MixDates {
  std::int32_t ended = tw::PackDate(2024, 6, 1);     // ended 1 June 2025
  std::int32_t due = tw::PackDate(2026, 1, 10);      // ends 10 January 2027: due
  std::int32_t current = tw::PackDate(2026, 6, 10);  // ends 10 June 2027
};

// The dates on day Y-M-D: ended a year ago, on the first of the month;
// ending on the first of next month, so that its notice date, the first
// of this month, is in this year and past; current, ending a year from
// the first of this month, its notice date next year or, in January,
// in December.
MixDates MixDatesOn(int y, int m) {
  MixDates d;
  d.ended = tw::PackDate(y - 2, m, 1);
  d.due = m == 12 ? tw::PackDate(y, 1, 1) : tw::PackDate(y - 1, m + 1, 1);
  d.current = tw::PackDate(y, m, 1);
  return d;
}

void Mixed(int n_users, int n_entries, const MixDates& dates, std::vector<USERS>* users,
           std::vector<REGISTRATION>* entries) {
  char name[32];
  for (int i = 1; i <= n_users; ++i) {
    std::snprintf(name, sizeof name, "User %d", i);
    std::int32_t since = 0;
    if (i <= n_entries) {
      if (i % 10 == 1) {
        since = dates.ended;
      } else if (i % 10 == 6) {
        since = dates.due;
      } else {
        since = dates.current;
      }
    }
    users->push_back(User(name, "Generated", since ? 50 : 10, since));
  }
  for (int j = 1; j <= n_entries; ++j) {
    std::snprintf(name, sizeof name, "User %d", 1 + (j - 1) % n_users);
    entries->push_back(Entry(name, 1, 50));
  }
}

// The shown text fields in screen order, with how many characters show.
struct ShownField {
  std::size_t length;
  void (*set)(USERS&, const std::string&);
};
const ShownField kShown[] = {
    {19, [](USERS& u, const std::string& s) { u.USERNAME.assign(s); }},
    {19, [](USERS& u, const std::string& s) { u.CALLINGFROM.assign(s); }},
    {12, [](USERS& u, const std::string& s) { u.PHONENUMBER.assign(s); }},
    {8, [](USERS& u, const std::string& s) { u.BIRTHDATE.assign(s); }},
    {14, [](USERS& u, const std::string& s) { u.TIMEDATE.assign(s); }},
    {8, [](USERS& u, const std::string& s) { u.FIRSTLOGDATE.assign(s); }},
};

void Hostile(std::vector<USERS>* users, std::vector<REGISTRATION>* entries) {
  const std::string hidden_tail = "\x1b[2J\x1b]0;xy\x07";  // 11 bytes behind the 19 shown
  int next = 0;
  for (int i = 0; i < 4; ++i) {
    USERS u = User("", "", 10, 0);
    for (const ShownField& f : kShown) {
      std::string value;
      for (std::size_t k = 0; k < f.length; ++k) value.push_back(static_cast<char>(next++ % 256));
      f.set(u, value);
    }
    u.USERNAME.assign(u.USERNAME.str() + hidden_tail);
    u.CALLINGFROM.assign(u.CALLINGFROM.str() + hidden_tail);
    users->push_back(u);
  }
  users->push_back(User("\x1b[2J\x1b[HWiped", "\x1b[25;1HDown", 10, 0));
  users->push_back(User("\x1b]0;pwned\x07Title",
                        "\x1b"
                        "cReset",
                        50, tw::PackDate(2026, 3, 1)));
  users->push_back(
      User("Cr\rBs\bCsi\x9b"
           "2J",
           "\x1b[?25lHidden", 10, 0));
  entries->push_back(Entry("\x1b]0;pwned\x07Title", 1, 50));
}

}  // namespace

int main(int argc, char** argv) {
  const char* usage =
      "usage: mkboard DIR [--users N --entries M [--mix [--today YYYY-MM-DD]] | --hostile]\n";
  const char* help =
      "Writes a board into DIR, made with its parents when missing: TWUSERS.DAT,\n"
      "REGISTER.DAT and WARNING.JVB, replacing those already there, and the\n"
      "notice directory notices/ for \"twrgstr /E N notices\".\n"
      "  (no option)   the demo board: five users, three of them subscribed\n"
      "  --users N     N generated users, \"User 1\" to \"User N\"; every third\n"
      "                has a subscription date\n"
      "  --entries M   with --users: M register entries, entry j subscribing\n"
      "                \"User 3j\" for 1 to 5 years at level 50\n"
      "  --mix         with --users and --entries: entry j subscribes user j\n"
      "                for a year; on 22 December 2026 a tenth have run out,\n"
      "                a tenth are due a notice, the rest are current\n"
      "  --today D     with --mix: the same on day D (YYYY-MM-DD) instead\n"
      "  --hostile     users whose shown fields run through every byte value\n"
      "                and hold terminal controls, with one register entry\n"
      "  -h, --help    this text\n";
  if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::fputs(usage, stdout);
    std::fputs(help, stdout);
    return 0;
  }
  if (argc < 2) {
    std::fputs(usage, stderr);
    return 2;
  }
  std::string dir = argv[1];
  std::error_code made;
  std::filesystem::create_directories(dir, made);
  if (made) {
    std::fprintf(stderr, "mkboard: cannot make %s: %s\n", dir.c_str(), made.message().c_str());
    return 1;
  }
  int n_users = 0, n_entries = 0;
  bool hostile = false, mix = false;
  MixDates dates;
  for (int i = 2; i < argc; ++i) {
    if (i + 1 < argc && !std::strcmp(argv[i], "--today")) {
      int y = 0, m = 0, d = 0;
      if (std::sscanf(argv[++i], "%4d-%2d-%2d", &y, &m, &d) != 3 || y < 1982 || y > 2100 || m < 1 ||
          m > 12 || d < 1 || d > 31) {
        std::fprintf(stderr, "mkboard: --today takes a date as YYYY-MM-DD, not %s\n", argv[i]);
        return 2;
      }
      dates = MixDatesOn(y, m);
    }
    if (!std::strcmp(argv[i], "--hostile")) hostile = true;
    if (!std::strcmp(argv[i], "--mix")) mix = true;
    if (i + 1 < argc && !std::strcmp(argv[i], "--users")) n_users = std::atoi(argv[++i]);
    if (i + 1 < argc && !std::strcmp(argv[i], "--entries")) n_entries = std::atoi(argv[++i]);
  }
  std::vector<USERS> users;
  std::vector<REGISTRATION> entries;
  if (hostile) {
    Hostile(&users, &entries);
  } else if (n_users > 0 && mix) {
    Mixed(n_users, n_entries, dates, &users, &entries);
  } else if (n_users > 0) {
    Generated(n_users, n_entries, &users, &entries);
  } else {
    Demo(&users, &entries);
  }
  const char* warning =
      "Your subscription to Tarnwick runs out within a month.\r\n"
      "Leave a note to the sysop to renew it.\r\n";
  std::FILE* w = std::fopen((dir + "/WARNING.JVB").c_str(), "wb");
  bool ok = w && std::fputs(warning, w) >= 0 && std::fclose(w) == 0;
  ok = ok && WriteRecords<USERS, tw::kUserRecordSize>(dir + "/TWUSERS.DAT", users);
  ok = ok && WriteRecords<REGISTRATION, tw::kRegisterRecordSize>(dir + "/REGISTER.DAT", entries);
  if (!ok) {
    std::perror(dir.c_str());
    return 1;
  }
  // The notice directory of "/E N notices", so that the board's first
  // night with a notice due does not stop for want of it.
  std::filesystem::create_directories(dir + "/notices", made);
  if (made) {
    std::fprintf(stderr, "mkboard: cannot make %s/notices: %s\n", dir.c_str(),
                 made.message().c_str());
    return 1;
  }
  return 0;
}
