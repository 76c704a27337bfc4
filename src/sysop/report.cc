// The report reads the two record files once and writes one of three
// formats: an aligned table with a summary for the sysop, CSV (RFC 4180)
// and a JSON array for scripts. Names leave as UTF-8 of their CP437
// glyphs, so no byte of a record reaches a terminal as a control. Each
// row also tells what the expiry run on the report's day does to its
// user, from one run of it on a view of the board.
#include "sysop/report.h"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "data/board_files.h"
#include "data/cp437.h"
#include "sysop/pager.h"
#include "sysop/run_effects.h"
#include "sysop/subscriptions.h"

namespace tw {
namespace {

enum class Format { kTable, kCsv, kJson };

enum class Sort { kNumber, kName, kEnd, kDays };

struct ReportOptions {
  Format format = Format::kTable;
  std::optional<Date> date;
  // The table comes by end date unless told; CSV and JSON keep register
  // order, which scripts may rely on, unless told.
  std::optional<Sort> sort;
  std::set<SubStatus> statuses;  // empty: every status
  bool pager = true;
  std::string level = "0";
  std::string dir = kReportNoticeDir;
};

// "notice due", "Notice-Due" and "notice_due" alike.
std::string StatusKey(std::string s) {
  for (char& c : s) c = c == '-' || c == '_' ? ' ' : static_cast<char>(std::tolower(c));
  return s;
}

bool ParseStatuses(const std::string& text, std::set<SubStatus>* statuses, std::string* error) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = std::min(text.find(',', start), text.size());
    std::string word = StatusKey(text.substr(start, comma - start));
    while (!word.empty() && word.front() == ' ') word.erase(0, 1);
    while (!word.empty() && word.back() == ' ') word.pop_back();
    bool found = false;
    for (int s = 0; s < kSubStatusCount && !found; ++s) {
      if (word == StatusName(static_cast<SubStatus>(s))) {
        statuses->insert(static_cast<SubStatus>(s));
        found = true;
      }
    }
    if (!found) {
      *error = "--status: '" + text.substr(start, comma - start) + "' is no status (";
      for (int s = 0; s < kSubStatusCount; ++s) {
        *error += std::string(s ? ", " : "") + StatusName(static_cast<SubStatus>(s));
      }
      *error += ")";
      return false;
    }
    start = comma + 1;
  }
  return true;
}

bool ParseSort(const std::string& word, std::optional<Sort>* sort, std::string* error) {
  static const std::pair<const char*, Sort> kSorts[] = {
      {"number", Sort::kNumber}, {"name", Sort::kName}, {"end", Sort::kEnd}, {"days", Sort::kDays}};
  for (const auto& [name, value] : kSorts) {
    if (word == name) {
      *sort = value;
      return true;
    }
  }
  *error = "--sort: '" + word + "' is not number, name, end or days";
  return false;
}

// False, with *error set, on a word the option does not take.
bool ParseReportArgs(const OptionArgs& args, ReportOptions* o, std::string* error) {
  OptionWords words;
  if (!ParseOptionWords("--report", args,
                        {{"--csv", false, 1},
                         {"--json", false, 1},
                         {"--date", true},
                         {"--sort", true},
                         {"--status", true},
                         {"--no-pager"},
                         {"--level", true}},
                        1, &words, error)) {
    return false;
  }
  if (words.Find("--csv")) o->format = Format::kCsv;
  if (words.Find("--json")) o->format = Format::kJson;
  if (words.Find("--no-pager")) o->pager = false;
  if (!words.plain.empty()) o->dir = words.plain[0];
  if (const std::string* level = words.Find("--level")) {
    o->level = *level;
    if (!CheckLevelOption("--report", o->level, error)) return false;
  }
  const std::string* sort = words.Find("--sort");
  if (sort && !ParseSort(*sort, &o->sort, error)) return false;
  const std::string* statuses = words.Find("--status");
  if (statuses && !ParseStatuses(*statuses, &o->statuses, error)) return false;
  const std::string* date = words.Find("--date");
  return !date || ParseDateOption(*date, &o->date, error);
}

// The columns of every format, with how JSON writes their values.
enum class Kind { kNumber, kText, kBool };
struct Column {
  const char* key;
  Kind kind;
};
// New columns go at the end: scripts read them by place.
constexpr std::array<Column, 14> kColumns = {{{"user", Kind::kNumber},
                                              {"name", Kind::kText},
                                              {"level", Kind::kNumber},
                                              {"start", Kind::kText},
                                              {"years", Kind::kNumber},
                                              {"end", Kind::kText},
                                              {"notice", Kind::kText},
                                              {"days_left", Kind::kNumber},
                                              {"notified", Kind::kBool},
                                              {"status", Kind::kText},
                                              {"entry", Kind::kNumber},
                                              {"run", Kind::kText},
                                              {"run_cause", Kind::kText},
                                              {"note", Kind::kText}}};
using Row = std::array<std::optional<std::string>, kColumns.size()>;

// The rows a report shows, in the order it shows them; each is made whole
// from the table only while it is printed.
struct ShownRows {
  const SubscriptionTable* table;
  std::vector<std::uint32_t> order;

  template <typename F>
  void ForEach(F f) const {
    for (std::uint32_t i : order) f(table->Row(i));
  }
  std::size_t size() const { return order.size(); }
  bool empty() const { return order.empty(); }
};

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
          StatusName(r.status),
          r.entry ? std::optional(std::to_string(r.entry)) : std::nullopt,
          r.run ? std::optional<std::string>(RunActionName(*r.run)) : std::nullopt,
          r.run_cause.empty() ? std::nullopt : std::optional(r.run_cause),
          r.note.empty() ? std::nullopt : std::optional(r.note)};
}

// The columns of the dates that a row may not know.
constexpr std::size_t kDateFields[] = {3, 5, 6, 7};

// The fields as the table and CSV show them: dates that are no dates as
// "-", where a row without such a date at all (an entry without a user)
// has none.
Row ShownFields(const SubscriptionRow& r) {
  Row f = Fields(r);
  if (r.dates_unknown) {
    for (std::size_t i : kDateFields) f[i] = "-";
  }
  return f;
}

// A text cell a spreadsheet would take for a formula (=, +, -, @) or
// trim to one (tab, CR) gets a leading ' and is shown as text: a name is
// the caller's to choose, and the report must not run it. Numbers (a
// negative number of days left) stay numbers.
std::string CsvField(const std::string& text, Kind kind) {
  std::string s = text;
  if (kind == Kind::kText && s.size() > (s == "-" ? 1u : 0u) &&
      std::string_view("=+-@\t\r").find(s[0]) != s.npos) {
    s.insert(0, 1, '\'');
  }
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

void WriteCsv(std::FILE* out, const ShownRows& rows) {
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
  rows.ForEach([&](const SubscriptionRow& r) { line(ShownFields(r)); });
}

std::string JsonValue(const std::optional<std::string>& v, Kind kind) {
  if (!v) return "null";
  if (kind == Kind::kBool) return *v == "yes" ? "true" : "false";
  return kind == Kind::kText ? JsonString(*v) : *v;
}

void WriteJson(std::FILE* out, const ShownRows& rows) {
  std::fputs("[", out);
  std::size_t n = 0;
  rows.ForEach([&](const SubscriptionRow& r) {
    Row f = Fields(r);
    std::fputs(n++ ? ",\n  {" : "\n  {", out);
    for (std::size_t i = 0; i < f.size(); ++i) {
      std::fprintf(out, "%s\"%s\": %s", i ? ", " : "", kColumns[i].key,
                   JsonValue(f[i], kColumns[i].kind).c_str());
    }
    std::fputs("}", out);
  });
  std::fputs(rows.empty() ? "]\n" : "\n]\n", out);
}

// The columns of a table as they are printed: each one's width in glyphs
// (a CP437 name has one glyph per byte, every other field is ASCII) and
// whether it is right-aligned (numbers). The widths come from a first
// pass over the rows, so a line is printed as soon as it is made and a
// large report keeps no cells.
struct TableShape {
  std::vector<std::size_t> width;
  std::vector<bool> right;
};

// One line of cells, each with its width in glyphs; the last column has
// no trailing blanks.
void PrintLine(std::FILE* out, const TableShape& shape, const std::vector<std::string>& cells,
               const std::vector<std::size_t>& glyphs) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    std::string fill(shape.width[i] - glyphs[i], ' ');
    if (i) line += "  ";
    line += shape.right[i] ? fill + cells[i] : cells[i] + (i + 1 < cells.size() ? fill : "");
  }
  std::fprintf(out, "%s\n", line.c_str());
}

// Every column with its full heading and every field: the table when the
// output is no terminal.
void WriteTable(std::FILE* out, const ShownRows& rows) {
  const std::array<const char*, kColumns.size()> heads = {
      "User", "Name",     "Level",  "Start", "Years", "Ends", "Notice",
      "Days", "Notified", "Status", "Entry", "Run",   "Why",  "Note"};
  TableShape shape;
  std::vector<std::string> cells(kColumns.size());
  std::vector<std::size_t> glyphs(kColumns.size());
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    shape.right.push_back(kColumns[i].kind == Kind::kNumber);
    shape.width.push_back(std::strlen(heads[i]));
    cells[i] = heads[i];
    glyphs[i] = std::strlen(heads[i]);
  }
  auto row_cells = [&](const SubscriptionRow& r) {
    Row fields = ShownFields(r);
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
      cells[i] = fields[i].value_or("");
      glyphs[i] = i == 1 ? r.name.size() : cells[i].size();
    }
  };
  rows.ForEach([&](const SubscriptionRow& r) {
    row_cells(r);
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
      shape.width[i] = std::max(shape.width[i], glyphs[i]);
    }
  });
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    cells[i] = heads[i];
    glyphs[i] = std::strlen(heads[i]);
  }
  PrintLine(out, shape, cells, glyphs);
  rows.ForEach([&](const SubscriptionRow& r) {
    row_cells(r);
    PrintLine(out, shape, cells, glyphs);
  });
}

// The run's column on a terminal: what it does, and after whose row.
std::string ShortRun(const SubscriptionRow& r) {
  if (!r.run) return "";
  static const char* const kShort[] = {"-", "put back", "notice", "put back+notice"};
  std::string text = kShort[static_cast<int>(*r.run)];
  if (!r.run_cause_short.empty()) text += " (" + r.run_cause_short + ")";
  return text;
}

// The columns of the table on a terminal, in their order, with short
// headings; `drop` is the order in which they give way to a narrow
// terminal (0: never).
struct FitColumn {
  std::size_t field;  // in kColumns; kRunField for the run's short column
  const char* head;
  int drop;
};
constexpr std::size_t kRunField = 11;
constexpr FitColumn kFitColumns[] = {{0, "No", 0},   {1, "Name", 0},   {10, "Entry", 1},
                                     {2, "Lvl", 4},  {3, "Start", 2},  {4, "Yrs", 5},
                                     {5, "Ends", 8}, {6, "Notice", 6}, {7, "Days", 7},
                                     {8, "Sent", 3}, {9, "Status", 0}, {kRunField, "Run", 0}};

// Text cut to `width` glyphs, its last one an ellipsis. A name is cut as
// CP437 bytes, then turned into glyphs.
std::string Cut(const std::string& text, std::size_t width, bool cp437) {
  std::string kept = text.substr(0, width ? width - 1 : 0);
  return (cp437 ? Cp437ToUtf8(kept) : kept) + "\xe2\x80\xa6";
}

// The table fitted to `columns`: the least needed columns dropped first,
// then the name, the run and the status cut, until no line is wider.
void WriteFittedTable(std::FILE* out, const ShownRows& rows, std::size_t columns) {
  const std::size_t n = std::size(kFitColumns);
  // A cell as the row gives it: CP437 for the name, else ASCII.
  auto cell = [](const SubscriptionRow& r, const Row& fields, std::size_t c) {
    std::size_t f = kFitColumns[c].field;
    return f == kRunField ? ShortRun(r) : f == 1 ? r.name : fields[f].value_or("");
  };
  std::vector<std::size_t> width(n, 0);
  for (std::size_t c = 0; c < n; ++c) width[c] = std::strlen(kFitColumns[c].head);
  std::vector<std::size_t> widest(n, 0);  // of the cells alone
  rows.ForEach([&](const SubscriptionRow& r) {
    Row fields = ShownFields(r);
    for (std::size_t c = 0; c < n; ++c) widest[c] = std::max(widest[c], cell(r, fields, c).size());
  });
  for (std::size_t c = 0; c < n; ++c) width[c] = std::max(width[c], widest[c]);
  std::vector<bool> shown(n, true);
  auto total = [&] {
    std::size_t sum = 0, count = 0;
    for (std::size_t c = 0; c < n; ++c) {
      if (shown[c]) sum += width[c], ++count;
    }
    return sum + (count ? 2 * (count - 1) : 0);
  };
  for (int rank = 1; total() > columns; ++rank) {
    bool any = false;
    for (std::size_t c = 0; c < n; ++c) {
      if (kFitColumns[c].drop == rank) shown[c] = false, any = true;
    }
    if (!any) break;
  }
  // Still too wide: the long texts give way, each to a few glyphs at least.
  for (std::size_t field : {std::size_t{1}, kRunField, std::size_t{9}}) {
    std::size_t c = 0;
    while (kFitColumns[c].field != field) ++c;
    std::size_t least = std::max<std::size_t>(std::strlen(kFitColumns[c].head), 6);
    if (total() > columns && width[c] > least) {
      width[c] = std::max(least, width[c] - std::min(width[c], total() - columns));
    }
  }
  TableShape shape;
  std::vector<std::size_t> used;  // the shown columns, in order
  std::vector<std::string> cells;
  std::vector<std::size_t> glyphs;
  for (std::size_t c = 0; c < n; ++c) {
    if (!shown[c]) continue;
    used.push_back(c);
    std::size_t f = kFitColumns[c].field;
    shape.right.push_back(f != kRunField && kColumns[f].kind == Kind::kNumber);
    // The heading, and every cell as cut to the column's width.
    std::size_t head = std::strlen(kFitColumns[c].head);
    shape.width.push_back(std::min(std::max(head, std::min(widest[c], width[c])), width[c]));
    cells.push_back(kFitColumns[c].head);
    glyphs.push_back(head);
  }
  PrintLine(out, shape, cells, glyphs);
  rows.ForEach([&](const SubscriptionRow& r) {
    Row fields = ShownFields(r);
    for (std::size_t i = 0; i < used.size(); ++i) {
      std::size_t c = used[i];
      std::string t = cell(r, fields, c);
      bool name = kFitColumns[c].field == 1;
      if (t.size() > width[c]) {
        cells[i] = Cut(t, width[c], name);
        glyphs[i] = width[c];
      } else {
        cells[i] = name ? Cp437ToUtf8(t) : t;
        glyphs[i] = t.size();
      }
    }
    PrintLine(out, shape, cells, glyphs);
  });
}

std::string Plural(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Words put on lines of at most `width` glyphs (ASCII only), the later
// lines indented by two.
void WriteWrapped(std::FILE* out, const std::string& text, std::size_t width) {
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t space = std::min(text.find(' ', start + 1), text.size());
    std::string word = text.substr(start, space - start);
    if (!line.empty() && line.size() + word.size() > width) {
      std::fprintf(out, "%s\n", line.c_str());
      line = "  " + word.substr(word[0] == ' ' ? 1 : 0);
    } else {
      line += word;
    }
    start = space;
  }
  std::fprintf(out, "%s\n", line.c_str());
}

// Counts per status, what the run does, then a bar for each of the next
// 12 months (this month first) with the subscriptions that end in it.
void WriteSummary(std::FILE* out, const ShownRows& rows, const Date& today,
                  const RunEffects& effects, long at_work, std::size_t width) {
  std::array<int, kSubStatusCount> count{};
  std::array<int, 12> ending{};
  long unknown = 0;
  rows.ForEach([&](const SubscriptionRow& r) {
    ++count[static_cast<int>(r.status)];
    unknown += r.dates_unknown;
    if (!r.end || Ended(r.status)) return;
    long month = (r.end->YEAR - today.year) * 12L + (r.end->MONTH - today.month);
    if (r.end->MONTH >= 1 && r.end->MONTH <= 12 && month >= 0 && month < 12) ++ending[month];
  });
  std::string counts = Plural(static_cast<long>(rows.size()), "row", "rows") + ":";
  for (int s = 0; s < kSubStatusCount; ++s) {
    counts += std::string(s ? "," : "") + " " + StatusName(static_cast<SubStatus>(s)) + " " +
              std::to_string(count[s]);
  }
  std::fputs("\n", out);
  WriteWrapped(out, counts, width);
  char day[32];
  std::snprintf(day, sizeof day, "%04u-%02u-%02u", today.year, today.month, today.day);
  std::string run = std::string("The run on ") + day + " puts back " +
                    Plural(static_cast<long>(effects.put_back.size()), "user", "users") +
                    " and writes " +
                    Plural(static_cast<long>(effects.noticed.size()), "notice", "notices") + ".";
  if (at_work) {
    // Its work files would stop the run on the view; that is no stop of
    // the board's.
    run = "A" + AtWorkText(at_work).substr(1) + ": the rows are the files as it has left them " +
          "so far; report again once it has ended to see what the run on " + day + " does.";
  } else if (effects.run.code != 0) {
    run += " It stops: " + effects.run.error;
    if (!effects.run.diagnostic.empty()) run += " " + effects.run.diagnostic;
  }
  WriteWrapped(out, run, width);
  const long missed = count[static_cast<int>(SubStatus::kNoticeMissed)] +
                      count[static_cast<int>(SubStatus::kEndedUnnoticed)];
  if (missed) {
    WriteWrapped(out,
                 Plural(missed, "notice", "notices") +
                     " no run will write: a notice is due only in the year of its notice date "
                     "(twrgstr --check says what to do).",
                 width);
  }
  if (unknown) {
    WriteWrapped(out,
                 Plural(unknown, "row shows its", "rows show their") +
                     " dates as unknown (-): a start date of 0, or a change under way; the "
                     "note of --csv says which.",
                 width);
  }
  std::fputs("\nEnding in the next 12 months:\n", out);
  int most = *std::max_element(ending.begin(), ending.end());
  for (int m = 0; m < 12; ++m) {
    int y = today.year + (today.month - 1 + m) / 12, mo = (today.month - 1 + m) % 12 + 1;
    int bar = most > 40 ? (ending[m] * 40 + most - 1) / most : ending[m];
    std::fprintf(out, "  %04d-%02d  %s%s%d\n", y, mo, std::string(bar, '#').c_str(), bar ? " " : "",
                 ending[m]);
  }
}

// The order of names ignoring case: each CP437 byte as the code point of
// its glyph, A to Z as a to z. UTF-8 keeps the order of code points, so
// this is the order of the names' glyphs as text.
class NameOrder {
 public:
  NameOrder() {
    for (int b = 0; b < 256; ++b) {
      char32_t u = Cp437ToUnicode(static_cast<std::uint8_t>(b));
      key_[b] = u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
    }
  }
  // A run of digits counts by its value, as a person reads it: "User 2"
  // before "User 10"; "07" and "7" are equal.
  bool Less(std::string_view a, std::string_view b) const {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
      if (Digit(a[i]) && Digit(b[j])) {
        const std::string_view x = Number(a, &i), y = Number(b, &j);
        if (x.size() != y.size()) return x.size() < y.size();
        if (x != y) return x < y;
        continue;
      }
      const char32_t x = key_[static_cast<unsigned char>(a[i++])];
      const char32_t y = key_[static_cast<unsigned char>(b[j++])];
      if (x != y) return x < y;
    }
    return a.size() - i < b.size() - j;
  }

 private:
  static bool Digit(char c) { return c >= '0' && c <= '9'; }
  // The digits from *at on, leading zeros left out; *at moves past them.
  static std::string_view Number(std::string_view s, std::size_t* at) {
    std::size_t from = *at;
    while (*at < s.size() && Digit(s[*at])) ++*at;
    while (from + 1 < *at && s[from] == '0') ++from;
    return s.substr(from, *at - from);
  }
  char32_t key_[256];
};

// A key of each row for the sort, rows without the sort's field last:
// the user number, or the end date as YYYY MM DD in one number, or the
// days left.
std::uint32_t SortKey(const SubscriptionRow& r, Sort sort) {
  constexpr std::uint32_t kLast = UINT32_MAX;
  // Dates that are no dates come first by end and days, where the sysop
  // looks: the run takes a start of 0 as long ended.
  const bool unknown = r.dates_unknown && (sort == Sort::kEnd || sort == Sort::kDays);
  switch (sort) {
    case Sort::kNumber:
      return r.user ? static_cast<std::uint32_t>(r.user) : kLast;
    case Sort::kEnd:
      if (unknown) return 0;
      return r.end ? (std::uint32_t{r.end->YEAR} << 16) | (r.end->MONTH << 8) | r.end->DAY : kLast;
    case Sort::kDays:
      if (unknown) return 0;
      return r.days_left ? static_cast<std::uint32_t>(*r.days_left + (1L << 31)) : kLast;
    case Sort::kName:
      break;
  }
  return 0;
}

// Ties keep their order: the sort is by key, then by place.
void SortRows(ShownRows* rows, Sort sort) {
  std::vector<std::uint32_t>& order = rows->order;
  const SubscriptionTable& table = *rows->table;
  if (sort == Sort::kName) {
    const NameOrder names;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      const std::string_view x = table.NameOf(a), y = table.NameOf(b);
      if (names.Less(x, y)) return true;
      return !names.Less(y, x) && a < b;
    });
    return;
  }
  // A key per row of the table, by its place there: ties by place keep
  // the rows' order.
  std::vector<std::uint32_t> keys(table.size());
  for (std::uint32_t i : order) keys[i] = SortKey(table.Row(i), sort);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return keys[a] != keys[b] ? keys[a] < keys[b] : a < b;
  });
}

// A tail that is not a whole record is left out; the sysop is told.
void WarnTorn(const OptionContext& cx, const char* name, std::size_t bytes, std::size_t size) {
  if (bytes % size == 0) return;
  std::fprintf(cx.err, "twrgstr: %s: %zu bytes past the last whole record left out (see --check)\n",
               name, bytes % size);
}

}  // namespace

int RunReport(const OptionArgs& args, const OptionContext& cx) {
  return RunReportOn(args, cx, ScreenOf(cx.out));
}

int RunReportOn(const OptionArgs& args, const OptionContext& cx, const OutputScreen& screen) {
  ReportOptions o;
  std::string error;
  if (!ParseReportArgs(args, &o, &error)) return OptionFail(cx, error);
  // The user file's error comes first, as the files are named.
  if (!CanReadBoardFile(*cx.fs, kUserFile, &error) ||
      !CanReadBoardFile(*cx.fs, kRegisterFile, &error)) {
    return OptionFail(cx, error);
  }
  const Date today = TodayOr(cx, o.date);
  // The run on the view first: what it held is given back before the
  // table is made.
  const RunEffects effects = ForeseeEffects(*cx.fs, today, o.level, o.dir);
  if (!effects.run.refused.empty()) return OptionFail(cx, effects.run.refused);
  malloc_trim(0);
  SubscriptionTable table(today);
  std::uint64_t user_bytes = 0, entry_bytes = 0;
  if (!ReadSubscriptions(*cx.fs, &table, &user_bytes, &entry_bytes, &error)) {
    return OptionFail(cx, error);
  }
  NotePendingChange(*cx.fs, &table);
  WarnTorn(cx, kUserFile, user_bytes, kUserRecordSize);
  WarnTorn(cx, kRegisterFile, entry_bytes, kRegisterRecordSize);
  ApplyEffects(effects, &table);
  ShownRows rows{&table, {}};
  rows.order.reserve(table.size());
  for (std::uint32_t i = 0; i < table.size(); ++i) {
    if (o.statuses.empty() || o.statuses.count(table.Row(i).status)) rows.order.push_back(i);
  }
  if (o.sort || o.format == Format::kTable) SortRows(&rows, o.sort.value_or(Sort::kEnd));
  const long at_work = cx.fs->LockHeldBy();
  if (o.format != Format::kTable && at_work) {
    std::fprintf(cx.err, "twrgstr: %s: the rows are the files as it has left them so far\n",
                 AtWorkText(at_work).c_str());
  } else if (o.format != Format::kTable && effects.run.code != 0) {
    std::fprintf(cx.err, "twrgstr: the run on that day would stop: %s%s%s\n",
                 effects.run.error.c_str(), effects.run.diagnostic.empty() ? "" : " ",
                 effects.run.diagnostic.c_str());
  }
  switch (o.format) {
    case Format::kCsv:
      WriteCsv(cx.out, rows);
      break;
    case Format::kJson:
      WriteJson(cx.out, rows);
      break;
    case Format::kTable: {
      std::size_t width = screen.terminal ? static_cast<std::size_t>(screen.columns) : SIZE_MAX;
      // The summary is short; the table is written again wherever it goes,
      // never held.
      char* buf = nullptr;
      std::size_t size = 0;
      std::FILE* summary = open_memstream(&buf, &size);
      if (!summary) return OptionFail(cx, "--report: out of memory");
      WriteSummary(summary, rows, today, effects, at_work, width);
      std::fclose(summary);
      const std::string summary_text(buf, size);
      std::free(buf);
      auto write = [&](std::FILE* out) {
        if (screen.terminal) {
          WriteFittedTable(out, rows, width);
        } else {
          WriteTable(out, rows);
        }
        std::fputs(summary_text.c_str(), out);
      };
      const long lines =
          1 + static_cast<long>(rows.size()) +
          static_cast<long>(std::count(summary_text.begin(), summary_text.end(), '\n'));
      WritePaged(lines, write, screen, o.pager, cx.out);
      break;
    }
  }
  return 0;
}

}  // namespace tw
