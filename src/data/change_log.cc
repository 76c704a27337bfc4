/*
 * Formats the lines of the change log, parses back those an undo works from, and appends them to
 * the log file. EntryLog turns what a register rewrite reports into added, dropped and marked
 * lines and hands them to a ChangeLog, which gathers text in memory, spills it to a temporary file
 * when it grows large and writes everything out in Append. A rewrite that starts over has to go
 * through Restart, or the lines of its first try would be logged too. The formatters and
 * ParseUndoLine must agree blank for blank.
 */
#include "data/change_log.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/cp437.h"
#include "data/datetime.h"
#include "data/intent.h"
#include "data/record_file.h"
#include "data/runtime_error.h"
#include "data/temp_file.h"

namespace tw {
namespace {

// A line is built in one string, piece by piece: a run writes tens of
// thousands of them.
void AppendEscaped(std::string_view name, std::string* out) {
  // Unsigned matters here: as a signed char, byte 0x82 would be negative and pass for a control
  // character. The escapes keep a name on one line and its closing quote unmistakable: a newline
  // becomes \x0a, a quote gets a backslash in front.
  for (unsigned char c : name) {
    if (c == '"' || c == '\\') {
      *out += '\\';
      *out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      static const char kDigits[] = "0123456789abcdef";
      *out += "\\x";
      *out += kDigits[c >> 4];
      *out += kDigits[c & 15];
    } else if (c < 0x80) {
      *out += static_cast<char>(c);
    } else {
      // Each high byte is converted on its own, so 0x82 comes out as the two UTF-8 bytes of an e
      // with acute accent.
      AppendCp437AsUtf8(std::string_view(reinterpret_cast<const char*>(&c), 1), out);
    }
  }
}

std::string EscapedName(std::string_view name) {
  std::string out;
  AppendEscaped(name, &out);
  return out;
}

void AppendHex(const std::uint8_t* data, std::size_t n, std::string* out) {
  static const char kDigits[] = "0123456789abcdef";
  const std::size_t at = out->size();
  out->resize(at + 2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    (*out)[at + 2 * i] = kDigits[data[i] >> 4];
    (*out)[at + 2 * i + 1] = kDigits[data[i] & 15];
  }
}

void AppendNumber(std::int64_t v, std::string* out) {
  // The longest 64-bit number takes 20 characters with its sign, so to_chars cannot run out of
  // room and its error code needs no test.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, r.ptr);
}

void AppendEntryHex(const REGISTRATION& r, std::string* out) {
  std::uint8_t bytes[kRegisterRecordSize];
  Encode(r, bytes);
  AppendHex(bytes, sizeof bytes, out);
}

void AppendHex32(std::int32_t v, std::string* out) {
  std::uint8_t bytes[4];
  // Two's complement, highest byte first: 1 gives 00000001 and -1 gives ffffffff.
  // UndoReader::Hex32 puts the bytes together in the same order.
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(u >> (24 - 8 * i));
  AppendHex(bytes, 4, out);
}

// A run logs tens of thousands of lines within a second or two: the
// stamp of the last second asked for is kept, as converting it to local
// time is most of a line's cost.
std::string StampText(std::time_t when) {
  // These statics are shared by every formatter without a lock, so lines must be built on one
  // thread.
  static std::time_t last_when = -1;
  static std::string last_stamp, last_zone;
  // The zone is part of the cache key, because the same second reads differently once TZ changes.
  const char* zone = std::getenv("TZ");
  if (when == last_when && last_zone == (zone ? zone : "")) return last_stamp;
  last_zone = zone ? zone : "";
  std::tm tm{};
  localtime_r(&when, &tm);
  char stamp[32];
  // Ten characters of date, the T and eight of time make 19, the length ParseUndoLine insists on.
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
  last_when = when;
  last_stamp = stamp;
  return last_stamp;
}

}  // namespace

std::string ChangeLine(std::time_t when, const std::string& what, std::int32_t user,
                       const USERS& before, const USERS& after, int years) {
  // The start of the subscription the line is about: a kill or an expiry
  // clears it, so theirs is the one that ended.
  std::int32_t start = after.SUBSCRIPTIONDATE ? after.SUBSCRIPTIONDATE : before.SUBSCRIPTIONDATE;
  std::string line = StampText(when);
  line += ' ';
  line += what;
  line += " user ";
  AppendNumber(user, &line);
  line += " \"";
  AppendEscaped(after.USERNAME.view(), &line);
  line += "\" level ";
  AppendNumber(before.SECURITYLEVEL, &line);
  line += " -> ";
  AppendNumber(after.SECURITYLEVEL, &line);
  line += " start ";
  line += StartDateText(start);
  line += " years ";
  // Any negative count means that the line has no years to tell, as for a kill.
  if (years < 0) {
    line += '-';
  } else {
    AppendNumber(years, &line);
  }
  return line;
}

std::string NoticeLine(std::time_t when, std::int32_t user, std::string_view name,
                       const std::string& path) {
  std::string line = StampText(when);
  line += " notice user ";
  AppendNumber(user, &line);
  line += " \"";
  AppendEscaped(name, &line);
  line += "\" file ";
  AppendEscaped(path, &line);
  return line;
}

std::string RunLine(std::time_t when, const std::string& summary) {
  return StampText(when) + " " + summary;
}

bool IsRunLine(std::string_view line) {
  const std::size_t blank = line.find(' ');
  // The stamp holds no blank, so the run's text starts right behind the first one.
  return blank != std::string_view::npos && line.substr(blank + 1).starts_with(kRunLineStart);
}

std::string BeginLine(std::time_t when, const std::string& what) {
  return StampText(when) + " begin " + what;
}

std::string BeginText(const std::string& what, std::string_view name, int level, int years) {
  std::string text = what + " \"" + EscapedName(name) + "\" level " + std::to_string(level);
  // Negative years leave the part out, so the text ends with the level.
  if (years >= 0) text += " years " + std::to_string(years);
  return text;
}

std::string BeginTextOf(const Intent& i) {
  switch (i.kind) {
    case IntentKind::kSubscribe:
    case IntentKind::kChange:
      return BeginText(IntentKindName(i.kind), i.name, i.level, i.years);
    case IntentKind::kKill:
      return BeginText(IntentKindName(i.kind), i.name, i.level, -1);
    case IntentKind::kEvent:
      // For an event run the level field carries the number printed behind kRunLineStart.
      return std::string(kRunLineStart) + std::to_string(i.level);
    case IntentKind::kUndo:
      break;
  }
  return "undo at " + std::to_string(i.undo_from) + " of " + i.undo_of;
}

// The line an undo reads, where ChangeLine is for people: the name is in hex, so a blank or quote
// in it cannot upset the parsing, and both dates are the raw 32 bits.
std::string FieldsLine(std::time_t when, std::int32_t user, const USERS& before,
                       const USERS& after) {
  std::string line = StampText(when);
  line += " fields user ";
  AppendNumber(user, &line);
  line += " name ";
  const std::string_view name = after.USERNAME.view();
  if (name.empty()) {
    // An empty name needs a mark of its own, as Hex refuses an empty run of digits.
    line += '-';
  } else {
    AppendHex(reinterpret_cast<const std::uint8_t*>(name.data()), name.size(), &line);
  }
  line += " level ";
  AppendNumber(before.SECURITYLEVEL, &line);
  line += " -> ";
  AppendNumber(after.SECURITYLEVEL, &line);
  line += " date ";
  AppendHex32(before.SUBSCRIPTIONDATE, &line);
  line += " -> ";
  AppendHex32(after.SUBSCRIPTIONDATE, &line);
  return line;
}

std::string DroppedLine(std::time_t when, std::uint64_t at, std::uint64_t around,
                        const REGISTRATION& entry) {
  std::string line = StampText(when);
  line += " entry dropped at ";
  AppendNumber(static_cast<std::int64_t>(at), &line);
  line += " around ";
  std::uint8_t print[8];
  // Highest byte first, as Hex64 reads it back.
  for (int i = 0; i < 8; ++i) print[i] = static_cast<std::uint8_t>(around >> (56 - 8 * i));
  AppendHex(print, 8, &line);
  line += " bytes ";
  AppendEntryHex(entry, &line);
  return line;
}

std::string AddedLine(std::time_t when, std::uint64_t at, const REGISTRATION& entry) {
  std::string line = StampText(when);
  line += " entry added at ";
  AppendNumber(static_cast<std::int64_t>(at), &line);
  line += " bytes ";
  AppendEntryHex(entry, &line);
  return line;
}

std::string MarkedLine(std::time_t when, std::uint64_t at, const REGISTRATION& before,
                       const REGISTRATION& after) {
  std::string line = StampText(when);
  // Must follow the NOTIFIED of the entry written after it: ParseEntry refuses a line whose word
  // and bytes disagree.
  line += after.NOTIFIED ? " entry marked at " : " entry unmarked at ";
  AppendNumber(static_cast<std::int64_t>(at), &line);
  line += " bytes ";
  AppendEntryHex(before, &line);
  line += " -> ";
  AppendEntryHex(after, &line);
  return line;
}

// Identifies a gap in the register by the records on either side of it, so that a dropped entry's
// place can be recognised by more than its position.
std::uint64_t NeighboursPrint(const REGISTRATION* before, const REGISTRATION* after) {
  Fingerprint print = FingerprintOf(nullptr, 0);
  for (const REGISTRATION* r : {before, after}) {
    std::uint8_t bytes[1 + kRegisterRecordSize] = {0};
    if (r) {
      bytes[0] = 1;
      Encode(*r, bytes + 1);
    }
    // A missing neighbour adds the single byte 0, a present one the byte 1 and its record. A gap
    // before X therefore hashes other input than a gap behind X, and a record of zeros is not
    // taken for none.
    print = FingerprintMore(print, bytes, r ? sizeof bytes : 1);
  }
  return print.hash;
}

namespace {

// Reads the words of one of the undo's lines.
class UndoReader {
 public:
  // Keeps a view, so the line must outlive the reader. Each successful read consumes its text; a
  // failed one may have consumed part of it, so after a failure the whole line has to be given up.
  explicit UndoReader(std::string_view s) : s_(s) {}
  bool Word(std::string_view w) {
    if (!s_.starts_with(w)) return false;
    s_.remove_prefix(w.size());
    return true;
  }
  // Digits as the program writes them: no leading zero.
  bool Unsigned(std::uint64_t* v) {
    // At most 18 digits are taken, which always fit in 64 bits. A 19th stays in the text and fails
    // the next Word or End. "0" passes, "07" does not.
    std::size_t n = 0;
    *v = 0;
    while (n < s_.size() && n < 18 && s_[n] >= '0' && s_[n] <= '9') *v = *v * 10 + (s_[n++] - '0');
    const bool ok = n > 0 && !(n > 1 && s_[0] == '0');
    s_.remove_prefix(n);
    return ok;
  }
  bool Signed(std::int64_t* v) {
    bool minus = Word("-");
    std::uint64_t u = 0;
    // "-0" is refused, as AppendNumber never writes it. The limit keeps the later narrowing in
    // reach; ParseFields still checks for 16 bits.
    if (!Unsigned(&u) || u > 0x7FFFFFFF || (minus && u == 0)) return false;
    *v = minus ? -static_cast<std::int64_t>(u) : static_cast<std::int64_t>(u);
    return true;
  }
  // Hex digits up to the next blank or the end: an even number of them,
  // `want` bytes when it is not 0.
  bool Hex(std::string* out, std::size_t want = 0) {
    std::size_t n = s_.find(' ');
    if (n == std::string_view::npos) n = s_.size();
    std::string_view digits = s_.substr(0, n);
    out->clear();
    // Only a field of free length may be "-", the mark FieldsLine writes for an empty name.
    if (digits == "-" && want == 0) {
      s_.remove_prefix(1);
      return true;
    }
    if (digits.empty() || digits.size() % 2 || (want && digits.size() != 2 * want)) return false;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
      int hi = Digit(digits[i]), lo = Digit(digits[i + 1]);
      if (hi < 0 || lo < 0) return false;
      *out += static_cast<char>(hi * 16 + lo);
    }
    s_.remove_prefix(n);
    return true;
  }
  bool Entry(REGISTRATION* r) {
    std::string bytes;
    // The exact length is demanded first, so that Decode gets a whole record.
    if (!Hex(&bytes, kRegisterRecordSize)) return false;
    Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), r);
    return true;
  }
  bool Hex32(std::int32_t* v) {
    std::string bytes;
    if (!Hex(&bytes, 4)) return false;
    std::uint32_t u = 0;
    for (unsigned char c : bytes) u = u << 8 | c;
    *v = static_cast<std::int32_t>(u);
    return true;
  }
  bool Hex64(std::uint64_t* v) {
    std::string bytes;
    if (!Hex(&bytes, 8)) return false;
    *v = 0;
    for (unsigned char c : bytes) *v = *v << 8 | c;
    return true;
  }
  bool End() const { return s_.empty(); }
  std::string_view rest() const { return s_; }

 private:
  static int Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // Lower case only, as AppendHex writes it.
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }
  std::string_view s_;
};

bool ParseFields(UndoReader& r, UndoLine* u) {
  std::uint64_t user = 0;
  std::int64_t a = 0, b = 0;
  // The && chain reads the words strictly from left to right and stops at the first that does not
  // fit, so the order here is the order in FieldsLine.
  bool ok = r.Word("user ") && r.Unsigned(&user) && user <= 0x7FFFFFFF && r.Word(" name ") &&
            r.Hex(&u->name) && u->name.size() <= 30 && r.Word(" level ") && r.Signed(&a) &&
            r.Word(" -> ") && r.Signed(&b) && r.Word(" date ") && r.Hex32(&u->date_before) &&
            r.Word(" -> ") && r.Hex32(&u->date_after) && r.End();
  // Checked before the casts: a level of 40000 would otherwise turn into -25536.
  if (!ok || a < INT16_MIN || a > INT16_MAX || b < INT16_MIN || b > INT16_MAX) return false;
  u->user = static_cast<std::int32_t>(user);
  u->level_before = static_cast<std::int16_t>(a);
  u->level_after = static_cast<std::int16_t>(b);
  return true;
}

bool ParseEntry(UndoReader& r, UndoLine* u) {
  if (r.Word("dropped at ")) {
    u->kind = UndoLine::kDropped;
    return r.Unsigned(&u->at) && r.Word(" around ") && r.Hex64(&u->around) && r.Word(" bytes ") &&
           r.Entry(&u->entry) && r.End();
  }
  if (r.Word("added at ")) {
    u->kind = UndoLine::kAdded;
    return r.Unsigned(&u->at) && r.Word(" bytes ") && r.Entry(&u->entry) && r.End();
  }
  // Both words give kMarked; this flag remembers which one stood there for the comparison with
  // NOTIFIED at the end.
  const bool marked = r.Word("marked at ");
  if (marked || r.Word("unmarked at ")) {
    u->kind = UndoLine::kMarked;
    // The word says what the entry was left with.
    return r.Unsigned(&u->at) && r.Word(" bytes ") && r.Entry(&u->entry) && r.Word(" -> ") &&
           r.Entry(&u->marked) && r.End() && (u->marked.NOTIFIED != 0) == marked;
  }
  return false;
}

}  // namespace

// Takes only begin, fields and entry lines. Another line, such as a notice, or one with a single
// part out of shape gives nullopt, never a half-filled result.
std::optional<UndoLine> ParseUndoLine(std::string_view line) {
  const std::size_t blank = line.find(' ');
  if (blank != 19) return std::nullopt;
  UndoLine u;
  u.stamp = std::string(line.substr(0, blank));
  UndoReader r(line.substr(blank + 1));
  bool ok = false;
  if (r.Word("begin ")) {
    u.kind = UndoLine::kBegin;
    u.text = std::string(r.rest());
    ok = !u.text.empty();
  } else if (r.Word("fields ")) {
    u.kind = UndoLine::kFields;
    ok = ParseFields(r, &u);
  } else if (r.Word("entry ")) {
    ok = ParseEntry(r, &u);
  }
  if (!ok) return std::nullopt;
  return u;
}

void EntryLog::Added(const REGISTRATION& r) {
  // Logged before Wrote raises written_, so positions count from 0 in the new register: an entry
  // put in front is at 0.
  log_.Add(AddedLine(log_.clock().Now(), written_, r));
  Wrote(r);
}

void EntryLog::Saw(const REGISTRATION& before, const REGISTRATION& after, EditAction action) {
  if (action == EditAction::kDrop) {
    // Its line has to wait, as the neighbour behind the gap is known only when the next record is
    // written or the file ends.
    pending_.push_back(before);
    return;
  }
  // A record kept is written back as it was read; only an edited one
  // can differ, and is compared byte for byte.
  if (action == EditAction::kChange) {
    std::uint8_t a[kRegisterRecordSize], b[kRegisterRecordSize];
    Encode(before, a);
    Encode(after, b);
    // An edit that left the bytes as they were gets no line.
    if (std::memcmp(a, b, sizeof a) != 0) {
      log_.Add(MarkedLine(log_.clock().Now(), written_, before, after));
    }
  }
  Wrote(after);
}

// Notes a record as written and settles the drops waiting before it. With A, B, C, D in the file
// and B and C dropped, A is written at 0; when D comes, B and C are both logged at 1 with the
// print of A and D, in file order, and D then brings written_ to 2.
void EntryLog::Wrote(const REGISTRATION& r) {
  if (!pending_.empty()) {
    // The entries dropped since the last record written stood between it
    // and this one.
    const std::uint64_t around = NeighboursPrint(last_ ? &*last_ : nullptr, &r);
    for (const REGISTRATION& e : pending_) {
      log_.Add(DroppedLine(log_.clock().Now(), written_, around, e));
    }
    pending_.clear();
  }
  last_ = r;
  ++written_;
}

// Settles the drops at the end of the file, which have no record behind them. If nothing was
// written at all, both neighbours are null.
void EntryLog::Finish() {
  const std::uint64_t around = NeighboursPrint(last_ ? &*last_ : nullptr, nullptr);
  for (const REGISTRATION& e : pending_) {
    log_.Add(DroppedLine(log_.clock().Now(), written_, around, e));
  }
  pending_.clear();
}

// The hooks hold this object and fs by reference, so both must outlive the rewrite that uses them.
ReplaceHooks<REGISTRATION> EntryLog::Hooks(FileSystem& fs) {
  ReplaceHooks<REGISTRATION> hooks;
  hooks.added = [this](const REGISTRATION& r) { Added(r); };
  hooks.saw = [this](const REGISTRATION& before, const REGISTRATION& after, EditAction action) {
    Saw(before, after, action);
  };
  // Positions and neighbours belong to one pass over the file; a value kept from the broken-off
  // pass would put every later line in the wrong place.
  hooks.again = [this] {
    log_.Restart();
    written_ = 0;
    last_.reset();
    pending_.clear();
  };
  hooks.durable = [this, &fs] {
    // Must come before Append, or entries dropped from the end of the register would never be
    // logged.
    Finish();
    log_.Append(fs);
  };
  return hooks;
}

// Lines not appended by now are discarded along with the temporary file.
ChangeLog::~ChangeLog() { Reset(); }

// Forgets the gathered lines but not number_, which only Restart sets back to 0.
void ChangeLog::Reset() {
  if (spill_fd_ >= 0) ::close(spill_fd_);
  spill_fd_ = -1;
  spilled_ = 0;
  spill_error_ = 0;
  text_ = {};
}

void ChangeLog::Restart() {
  Reset();
  number_ = 0;
}

void ChangeLog::Saw(const USERS& before, const USERS& after, bool changed, int years) {
  // Counts unchanged records too, so the number logged is the user's place in the file, from 1.
  ++number_;
  if (!changed) return;
  // -2 selects the years the log itself holds; -1 is passed on and prints as '-'.
  Add(ChangeLine(clock_.Now(), what_, number_, before, after, years == -2 ? years_ : years));
  Add(FieldsLine(clock_.Now(), number_, before, after));
}

void ChangeLog::Add(std::string_view line) {
  // After a failed spill the lines are lost already; Append says so.
  if (spill_error_) return;
  text_.append(line);
  text_ += '\n';
  if (text_.size() >= kSpillSize) Spill();
}

void ChangeLog::Spill() {
  // The first spill makes the file; later ones write on behind it at offset spilled_.
  if (spill_fd_ < 0 && (spill_fd_ = UnnamedTempFile()) < 0) {
    spill_error_ = errno;
  } else {
    spill_error_ = WriteAllAt(spill_fd_, text_.data(), text_.size(), spilled_);
    spilled_ += text_.size();
  }
  // Emptied after a failure as well, so memory stays bounded while a long rewrite goes on;
  // spill_error_ keeps the reason for Append.
  text_.clear();
}

std::vector<std::string> ChangeLog::lines() const {
  std::string all(static_cast<std::size_t>(spilled_), '\0');
  if (spilled_ && ReadAllAt(spill_fd_, all.data(), all.size(), 0) != 0) all.clear();
  all += text_;
  std::vector<std::string> out;
  for (std::size_t start = 0, nl; (nl = all.find('\n', start)) != std::string::npos;
       start = nl + 1) {
    out.push_back(all.substr(start, nl - start));
  }
  return out;
}

void ChangeLog::Append(FileSystem& fs, std::source_location loc) {
  // With nothing to say the log is not even created, unless even_empty_ asks for it.
  if (text_.empty() && spilled_ == 0 && spill_error_ == 0 && !even_empty_) return;
  const std::string path = DiskNameOf(fs, kChangeLogName, PlaceOf(loc, 0));
  // A new log is created exclusively and an old one opened as a regular
  // file of its own, never through a link.
  std::unique_ptr<File> file;
  bool fresh = fs.KindOf(path) == FileKind::kNone;
  int rc = fresh ? fs.CreateNew(path, &file) : fs.Open(path, OpenMode::kAppend, &file);
  if (rc) FileError(&fs, rc, PlaceOf(loc, 1), "open " + path);
  // The length is taken before the first write, because it is what the intent's log_size is
  // compared with.
  rc = file->SeekEnd();
  std::uint64_t size = 0;
  if (rc == 0) rc = file->Size(&size);
  if (rc) FileError(&fs, rc, PlaceOf(loc, 2), "append to " + path);
  // The first lines of a change begin with its BeginLine: the change in
  // progress is the one whose intent is on disk, and none of its lines
  // stands yet while the log is as long as the intent found it.
  const std::optional<Intent> intent = ReadIntent(fs);
  std::string begin;
  // With 500 bytes in the log at the time of the intent, the first of the two rewrites finds 500
  // and writes the begin line; the second finds a longer log and leaves it out.
  if (intent && intent->log_size == size)
    begin = BeginLine(clock_.Now(), BeginTextOf(*intent)) + "\n";
  if (rc == 0 && !begin.empty()) {
    rc = file->Write(reinterpret_cast<const std::uint8_t*>(begin.data()), begin.size());
  }
  if (rc == 0 && spill_error_) {
    RuntimeError(101, PlaceOf(loc, 2),
                 "cannot append to " + path +
                     ": its lines were lost from a temporary file: " + std::strerror(spill_error_));
  }
  // The spilled lines in blocks, then the rest: a small log is one write.
  std::vector<std::uint8_t> block(spilled_ ? 64 * 1024 : 0);
  // With 150000 bytes spilled, the blocks are 65536, 65536 and 18928 bytes. With none spilled the
  // block is empty and the loop does not start.
  for (std::uint64_t done = 0; rc == 0 && done < spilled_; done += block.size()) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), spilled_ - done));
    if (int e = ReadAllAt(spill_fd_, block.data(), n, done)) {
      RuntimeError(101, PlaceOf(loc, 2),
                   "cannot append to " + path +
                       ": cannot read its lines back from a temporary file: " + std::strerror(e));
    }
    rc = file->Write(block.data(), n);
  }
  if (rc == 0 && !text_.empty()) {
    rc = file->Write(reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size());
  }
  // The rewrite's backup may go once the durable hook returns, so the lines have to be on disk by
  // then.
  if (rc == 0) rc = file->Sync();
  if (rc) FileError(&fs, rc, PlaceOf(loc, 2), "append to " + path);
  if ((rc = file->Close())) FileError(&fs, rc, PlaceOf(loc, 3), "close " + path);
  // A new log's name goes to disk now, unless a change is under way: its
  // intent's erase syncs the directory at the end, and a power cut before
  // that leaves the intent, whose recovery writes the lines again.
  if (fresh && !intent && (rc = fs.SyncDir("")))
    FileError(&fs, rc, PlaceOf(loc, 4), "sync the board directory");
  // Keeps a second Append from writing the same lines again.
  Reset();
}

}  // namespace tw
