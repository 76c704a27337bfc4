// The report reads the two record files once and writes one of three
// formats: an aligned table with a summary for the sysop, CSV (RFC 4180)
// and a JSON array for scripts. Names leave as UTF-8 of their CP437
// glyphs, so no byte of a record reaches a terminal as a control.
#include "sysop/report.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "data/board_files.h"
#include "data/cp437.h"
#include "sysop/subscriptions.h"

namespace tw {
namespace {

enum class Format { kTable, kCsv, kJson };

struct ReportOptions {
  Format format = Format::kTable;
  std::optional<Date> date;
};

// False, with *error set, on a word the option does not take.
bool ParseReportArgs(const OptionArgs& args, ReportOptions* o, std::string* error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--csv") {
      o->format = Format::kCsv;
    } else if (args[i] == "--json") {
      o->format = Format::kJson;
    } else if (args[i] == "--date" && i + 1 < args.size()) {
      if (!ParseDateOption(args[++i], &o->date, error)) return false;
    } else {
      *error = "--report: unexpected '" + args[i] + "' (see twrgstr --help)";
      return false;
    }
  }
  return true;
}

// The columns of every format, with how JSON writes their values.
enum class Kind { kNumber, kText, kBool };
struct Column {
  const char* key;
  Kind kind;
};
constexpr std::array<Column, 10> kColumns = {{{"user", Kind::kNumber},
                                              {"name", Kind::kText},
                                              {"level", Kind::kNumber},
                                              {"start", Kind::kText},
                                              {"years", Kind::kNumber},
                                              {"end", Kind::kText},
                                              {"notice", Kind::kText},
                                              {"days_left", Kind::kNumber},
                                              {"notified", Kind::kBool},
                                              {"status", Kind::kText}}};
using Row = std::array<std::optional<std::string>, kColumns.size()>;

// The fields of a row as text, in the order of kColumns; nullopt where a
// row has none (an entry without a user has no start date).
Row Fields(const SubscriptionRow& r) {
  auto num = [](const auto& v) { return v ? std::optional(std::to_string(*v)) : std::nullopt; };
  auto date = [](const std::optional<DATETIME>& d) {
    return d ? std::optional(DateText(*d)) : std::nullopt;
  };
  std::optional<std::string> notified;
  if (r.notified) notified = *r.notified ? "yes" : "no";
  return {r.user ? std::optional(std::to_string(r.user)) : std::nullopt,
          Cp437ToUtf8(r.name),
          num(r.level),
          date(r.start),
          num(r.years),
          date(r.end),
          date(r.notice),
          num(r.days_left),
          notified,
          StatusName(r.status)};
}

// A text cell a spreadsheet would take for a formula (=, +, -, @) or
// trim to one (tab, CR) gets a leading ' and is shown as text: a name is
// the caller's to choose, and the report must not run it. Numbers (a
// negative number of days left) stay numbers.
std::string CsvField(const std::string& text, Kind kind) {
  std::string s = text;
  if (kind == Kind::kText && !s.empty() && std::string_view("=+-@\t\r").find(s[0]) != s.npos) {
    s.insert(0, 1, '\'');
  }
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

void WriteCsv(std::FILE* out, const std::vector<SubscriptionRow>& rows) {
  Row header;
  for (std::size_t i = 0; i < kColumns.size(); ++i) header[i] = kColumns[i].key;
  auto line = [&](const Row& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      std::fprintf(out, "%s%s", i ? "," : "",
                   CsvField(fields[i].value_or(""), kColumns[i].kind).c_str());
    }
    std::fputs("\r\n", out);
  };
  line(header);
  for (const auto& r : rows) line(Fields(r));
}

std::string JsonString(const std::string& s) {
  std::string q = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      q += '\\';
      q += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      q += buf;
    } else {
      q += static_cast<char>(c);
    }
  }
  return q + "\"";
}

std::string JsonValue(const std::optional<std::string>& v, Kind kind) {
  if (!v) return "null";
  if (kind == Kind::kBool) return *v == "yes" ? "true" : "false";
  return kind == Kind::kText ? JsonString(*v) : *v;
}

void WriteJson(std::FILE* out, const std::vector<SubscriptionRow>& rows) {
  std::fputs("[", out);
  for (std::size_t n = 0; n < rows.size(); ++n) {
    Row f = Fields(rows[n]);
    std::fputs(n ? ",\n  {" : "\n  {", out);
    for (std::size_t i = 0; i < f.size(); ++i) {
      std::fprintf(out, "%s\"%s\": %s", i ? ", " : "", kColumns[i].key,
                   JsonValue(f[i], kColumns[i].kind).c_str());
    }
    std::fputs("}", out);
  }
  std::fputs(rows.empty() ? "]\n" : "\n]\n", out);
}

// Each column as wide as its widest field, counted in glyphs: a CP437
// name has one glyph per byte, every other field is ASCII. Numbers are
// right-aligned.
void WriteTable(std::FILE* out, const std::vector<SubscriptionRow>& rows) {
  const std::array<const char*, kColumns.size()> heads = {
      "User", "Name", "Level", "Start", "Years", "Ends", "Notice", "Days", "Notified", "Status"};
  std::vector<std::array<std::string, kColumns.size()>> text;
  std::vector<std::array<std::size_t, kColumns.size()>> glyphs;
  std::array<std::size_t, kColumns.size()> width{};
  auto add = [&](const std::array<std::string, kColumns.size()>& t, std::size_t name_glyphs) {
    std::array<std::size_t, kColumns.size()> g{};
    for (std::size_t i = 0; i < t.size(); ++i) {
      g[i] = i == 1 ? name_glyphs : t[i].size();
      width[i] = std::max(width[i], g[i]);
    }
    text.push_back(t);
    glyphs.push_back(g);
  };
  std::array<std::string, kColumns.size()> head_text;
  std::copy(heads.begin(), heads.end(), head_text.begin());
  add(head_text, std::strlen(heads[1]));
  for (const auto& r : rows) {
    Row fields = Fields(r);
    std::array<std::string, kColumns.size()> t;
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = fields[i].value_or("");
    add(t, r.name.size());
  }
  for (std::size_t n = 0; n < text.size(); ++n) {
    std::string line;
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
      std::string fill(width[i] - glyphs[n][i], ' ');
      bool right = kColumns[i].kind == Kind::kNumber;
      if (i) line += "  ";
      line += right ? fill + text[n][i] : text[n][i] + (i + 1 < kColumns.size() ? fill : "");
    }
    std::fprintf(out, "%s\n", line.c_str());
  }
}

// Counts per status, then a bar for each of the next 12 months (this
// month first) with the subscriptions that end in it.
void WriteSummary(std::FILE* out, const std::vector<SubscriptionRow>& rows, const Date& today) {
  std::array<int, kSubStatusCount> count{};
  std::array<int, 12> ending{};
  for (const auto& r : rows) {
    ++count[static_cast<int>(r.status)];
    if (!r.end || r.status == SubStatus::kEnded) continue;
    long month = (r.end->YEAR - today.year) * 12L + (r.end->MONTH - today.month);
    if (r.end->MONTH >= 1 && r.end->MONTH <= 12 && month >= 0 && month < 12) ++ending[month];
  }
  std::fprintf(out, "\n%zu rows:", rows.size());
  for (int s = 0; s < kSubStatusCount; ++s) {
    std::fprintf(out, "%s %s %d", s ? "," : "", StatusName(static_cast<SubStatus>(s)), count[s]);
  }
  std::fputs("\n\nEnding in the next 12 months:\n", out);
  int most = *std::max_element(ending.begin(), ending.end());
  for (int m = 0; m < 12; ++m) {
    int y = today.year + (today.month - 1 + m) / 12, mo = (today.month - 1 + m) % 12 + 1;
    int bar = most > 40 ? (ending[m] * 40 + most - 1) / most : ending[m];
    std::fprintf(out, "  %04d-%02d  %s%s%d\n", y, mo, std::string(bar, '#').c_str(), bar ? " " : "",
                 ending[m]);
  }
}

// A tail that is not a whole record is left out; the sysop is told.
void WarnTorn(const OptionContext& cx, const char* name, std::size_t bytes, std::size_t size) {
  if (bytes % size == 0) return;
  std::fprintf(cx.err, "twrgstr: %s: %zu bytes past the last whole record left out (see --check)\n",
               name, bytes % size);
}

}  // namespace

int RunReport(const OptionArgs& args, const OptionContext& cx) {
  ReportOptions o;
  std::string error;
  if (!ParseReportArgs(args, &o, &error)) return OptionFail(cx, error);
  // The register is read whole; of the user file, which may be far
  // larger, only the users that make a row are kept. The user file's
  // error comes first, as the files are named.
  std::vector<std::uint8_t> entries;
  if (!CanReadBoardFile(*cx.fs, kUserFile, &error) ||
      !ReadBoardFile(*cx.fs, kRegisterFile, &entries, &error)) {
    return OptionFail(cx, error);
  }
  std::vector<REGISTRATION> register_entries = DecodeRegisterFile(entries);
  std::set<std::string> names;
  for (const REGISTRATION& e : register_entries) names.insert(e.USERNAME.str());
  std::vector<NumberedUser> users;
  std::int32_t number = 0;
  std::uint64_t user_bytes = 0;
  auto keep = [&](const std::uint8_t* record) {
    USERS u;
    Decode(record, &u);
    ++number;
    if (Shown(u, names)) users.push_back({number, u});
  };
  if (!ForEachRecord(*cx.fs, kUserFile, kUserRecordSize, keep, &user_bytes, &error)) {
    return OptionFail(cx, error);
  }
  WarnTorn(cx, kUserFile, user_bytes, kUserRecordSize);
  WarnTorn(cx, kRegisterFile, entries.size(), kRegisterRecordSize);
  Date today = TodayOr(cx, o.date);
  auto rows = Subscriptions(users, register_entries, today);
  switch (o.format) {
    case Format::kCsv:
      WriteCsv(cx.out, rows);
      break;
    case Format::kJson:
      WriteJson(cx.out, rows);
      break;
    case Format::kTable:
      WriteTable(cx.out, rows);
      WriteSummary(cx.out, rows, today);
      break;
  }
  return 0;
}

}  // namespace tw
