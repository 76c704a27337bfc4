/*
 * Finds a change in the change log, works out what of it can be put back, and rewrites the user
 * file and the register to match. LastStandingChange picks a change from the log's begin lines and
 * ChangeAt reads its lines; PlanUndo compares those with the files as they stand and fills an
 * UndoPlan, writing nothing. UndoUsers and UndoEntries then answer from that plan, by record
 * index, for the rewrites that ReplaceThrough makes. Since the plan speaks in indexes, it holds
 * only for files that have not changed since it was made.
 */
#include "repair/undo.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "data/board_files.h"
#include "data/cp437.h"
#include "data/guards.h"
#include "data/record_file.h"
#include "data/replace.h"
#include "data/runtime_error.h"
#include "frame/nodes.h"

namespace tw {
namespace {

// Bounds the memory one line can take: a log without newlines cannot grow `line` past 65536
// characters.
constexpr std::size_t kLongestLine = 64 * 1024;

// Calls f(offset, line) for each line of the log from `from` to `to`, read
// in blocks; a line longer than any of the program's is passed over.
template <typename F>
bool ForEachLineAt(FileSystem& fs, const std::string& path, std::uint64_t from, std::uint64_t to,
                   F f, UndoError* error) {
  std::unique_ptr<File> file;
  int rc = fs.Open(path, OpenMode::kReadOnly, &file);
  if (rc == 0) rc = file->Seek(from);
  if (rc) {
    *error = {path + ": " + FailureReason(&fs, rc), rc};
    return false;
  }
  std::vector<std::uint8_t> block(64 * 1024);
  std::string line;
  // `at` is the offset of the block and `start` that of the line being gathered. A line may span
  // blocks, so both `line` and `start` live outside the loop. With a block read at 65536 and a
  // newline at i = 9, the next line starts at 65546. A change is known by this offset, so skipped
  // lines must count too.
  std::uint64_t at = from, start = from;
  bool too_long = false;
  while (at < to) {
    std::size_t got = 0;
    // The smaller is taken in 64 bits before the cast, so a large distance to `to` is not cut down
    // first.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), to - at));
    if ((rc = file->Read(block.data(), want, &got))) {
      *error = {path + ": " + FailureReason(&fs, rc), rc};
      file->Close();
      return false;
    }
    if (got == 0) break;
    for (std::size_t i = 0; i < got; ++i) {
      if (block[i] == '\n') {
        if (!too_long) f(start, line);
        line.clear();
        too_long = false;
        start = at + i + 1;
      } else if (line.size() == kLongestLine) {
        // The rest of the line is read up to its newline but not kept. A line of exactly 65536
        // characters still passes.
        too_long = true;
      } else {
        line += static_cast<char>(block[i]);
      }
    }
    at += got;
  }
  // A tail without its newline is not handed to f, so a line that was cut short is not taken for a
  // whole one.
  file->Close();
  return true;
}

// A log that does not exist is no error here: its size is 0, which LinesFrom takes as nothing
// logged.
bool LogPath(FileSystem& fs, std::string* path, std::uint64_t* size, UndoError* error) {
  *path = kChangeLogName;
  if (int rc = ResolveName(fs, kChangeLogName, path)) {
    *error = {
        std::string(kChangeLogName) + ": cannot list its directory: " + FailureReason(&fs, rc), rc};
    return false;
  }
  *size = 0;
  if (fs.KindOf(*path) == FileKind::kNone) return true;
  std::unique_ptr<File> file;
  int rc = fs.Open(*path, OpenMode::kReadOnly, &file);
  if (rc == 0) rc = file->Size(size);
  // Open may have worked and Size failed, so the file is closed before rc is judged.
  if (file) file->Close();
  if (rc) *error = {*path + ": " + FailureReason(&fs, rc), rc};
  return rc == 0;
}

// "undo at 1234 of ...": the offset of the change undone.
std::optional<std::uint64_t> UndoneAt(const std::string& text) {
  if (!text.starts_with("undo at ")) return std::nullopt;
  std::uint64_t v = 0;
  std::size_t i = 8, n = 0;
  // At most 18 digits are taken, which fit in 64 bits. A nineteenth would stand where " of " must
  // follow, so a longer number is refused instead of wrapping. For "undo at 1234 of ..." the loop
  // stops at i = 12 with v = 1234.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && n < 18; ++i, ++n) {
    v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  if (n == 0 || text.compare(i, 4, " of ") != 0) return std::nullopt;
  return v;
}

// compare throws when the line is shorter than 19 characters, so the length must be checked first.
// The notice's own text starts at 19 + 8 = 27.
bool IsNotice(const std::string& line) { return line.compare(19, 8, " notice ") == 0; }

// Every change of the log, each with its lines, from `from` to `to`.
// With `keep` false only the begin lines are kept.
bool ReadChanges(FileSystem& fs, std::uint64_t from, std::uint64_t to, bool keep,
                 std::vector<LoggedChange>* out, UndoError* error) {
  std::string path;
  std::uint64_t size = 0;
  if (!LogPath(fs, &path, &size, error)) return false;
  // Callers pass UINT64_MAX for the whole log; cut to the size, `to` also serves as the end of the
  // last change.
  to = std::min(to, size);
  auto each = [&](std::uint64_t at, const std::string& line) {
    std::optional<UndoLine> u = ParseUndoLine(line);
    if (u && u->kind == UndoLine::kBegin) {
      // The log has no end lines: a change ends where the next one begins. Begin lines at 0 and
      // 300 in a log of 500 bytes give the ranges 0 to 300 and 300 to 500.
      if (!out->empty()) out->back().to = at;
      LoggedChange c;
      c.from = at;
      c.to = to;
      c.stamp = u->stamp;
      c.text = u->text;
      out->push_back(std::move(c));
      return;
    }
    // Lines ahead of the first begin line belong to no change of this range and are passed over.
    if (out->empty() || !keep) return;
    if (u) {
      out->back().Keep(*u);
    } else if (line.size() > 27 && IsNotice(line)) {
      out->back().notices.push_back(line.substr(27));
    }
  };
  return ForEachLineAt(fs, path, from, to, each, error);
}

std::string Quoted(std::string_view name) { return "\"" + Cp437ToUtf8(name) + "\""; }

std::string EntryText(const REGISTRATION& e) {
  return Quoted(e.USERNAME.view()) + " (level " + std::to_string(e.NEWLEVEL) + ", " +
         std::to_string(e.SUBSCRIPTION) + (e.SUBSCRIPTION == 1 ? " year" : " years") +
         (e.NOTIFIED ? ", notified" : "") + ")";
}

// Compares the encoded records, so two entries are the same only when they would be stored alike.
bool SameBytes(const REGISTRATION& a, const REGISTRATION& b) {
  std::uint8_t x[kRegisterRecordSize], y[kRegisterRecordSize];
  Encode(a, x);
  Encode(b, y);
  return std::memcmp(x, y, sizeof x) == 0;
}

// The whole records of a file, one at a time.
template <typename F>
bool ForEachRecordOf(FileSystem& fs, const std::string& name, std::size_t size, F f,
                     UndoError* error) {
  std::string path = name;
  if (int rc = ResolveName(fs, name, &path)) {
    *error = {name + ": cannot list its directory: " + FailureReason(&fs, rc), rc};
    return false;
  }
  std::unique_ptr<File> file;
  if (int rc = fs.Open(path, OpenMode::kReadOnly, &file)) {
    *error = {path + ": " + FailureReason(&fs, rc), rc};
    return false;
  }
  // The block is a whole number of records, so none straddles two full blocks. A block that is not
  // filled ends the walk, and a partial record at its end is passed over: 600 records come as 256,
  // 256 and 88.
  std::vector<std::uint8_t> block(size * 256);
  std::uint64_t index = 0;
  while (true) {
    std::size_t got = 0;
    if (int rc = file->Read(block.data(), block.size(), &got)) {
      *error = {path + ": " + FailureReason(&fs, rc), rc};
      file->Close();
      return false;
    }
    for (std::size_t at = 0; at + size <= got; at += size) f(index++, &block[at]);
    if (got < block.size()) break;
  }
  file->Close();
  return true;
}

// The lines of one kind, in log order, sorted by `key` (a stable sort:
// lines of one key keep their order).
template <typename T, typename Key>
std::vector<std::uint32_t> SortedBy(const std::vector<T>& lines, Key key,
                                    bool (*want)(const T&) = nullptr) {
  // Indexes are sorted, not the lines, so the lines are not copied and stay in log order.
  std::vector<std::uint32_t> order;
  for (std::uint32_t i = 0; i < lines.size(); ++i) {
    if (!want || want(lines[i])) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return key(lines[a]) < key(lines[b]); });
  return order;
}

// The users: each record the change wrote gets back its level and start
// date where both, and its name, are still what the change left. By user
// number: the fields before the first line of a record and after its last.
bool PlanUsers(FileSystem& fs, const LoggedChange& c, const std::string& users, UndoPlan* plan,
               UndoError* error) {
  const std::vector<std::uint32_t> order =
      SortedBy(c.fields, [](const LoggedFields& f) { return f.user; });
  std::size_t next = 0;
  auto gone = [&](const LoggedFields& f) {
    plan->Say("user " + std::to_string(f.user) + " " + Quoted(c.Name(f)) + ": no longer in " +
              kUserFile + "; left as it is");
    ++plan->left;
  };
  auto each = [&](std::uint64_t index, const std::uint8_t* bytes) {
    const auto number = static_cast<std::int64_t>(index + 1);
    // Records come by rising number and `order` is sorted by user, so one cursor serves both. A
    // number from 1 up is used up at its own record, so the lines passed here have a number below
    // 1.
    while (next < order.size() && c.fields[order[next]].user < number)
      gone(c.fields[order[next++]]);
    if (next == order.size() || c.fields[order[next]].user != number) return;
    // The first line tells what was there before the change, the last what the change left. Lines
    // of level 10 -> 20 and 20 -> 30 for one user mean that the record must be at 30 now and goes
    // back to 10.
    const LoggedFields& before = c.fields[order[next]];
    while (next + 1 < order.size() && c.fields[order[next + 1]].user == number) ++next;
    const LoggedFields& after = c.fields[order[next++]];
    USERS u;
    Decode(bytes, &u);
    const std::string_view name = c.Name(after);
    const std::string who = "user " + std::to_string(number) + " " + Quoted(name);
    std::string why;
    // One difference is enough to leave the whole record alone, so a later edit is not half
    // overwritten. The name guards against a record that has passed to another user.
    if (u.USERNAME.view() != name) {
      why = "name is " + Quoted(u.USERNAME.view()) + " now";
    } else if (u.SECURITYLEVEL != after.level_after) {
      why = "level is " + std::to_string(u.SECURITYLEVEL) + " now, not " +
            std::to_string(after.level_after);
    } else if (u.SUBSCRIPTIONDATE != after.date_after) {
      why = "start is " + StartDateText(u.SUBSCRIPTIONDATE) + " now, not " +
            StartDateText(after.date_after);
    }
    if (!why.empty()) {
      plan->Say(who + ": " + why + ": changed since; left as it is");
      ++plan->left;
      return;
    }
    if (u.SECURITYLEVEL == before.level_before && u.SUBSCRIPTIONDATE == before.date_before) return;
    // Pushed in file order, which the binary search of UndoUsers::ApplyAt needs.
    plan->users.push_back({index, before.level_before, before.date_before});
    plan->Say(who + ": level " + std::to_string(u.SECURITYLEVEL) + " -> " +
              std::to_string(before.level_before) + ", start " + StartDateText(u.SUBSCRIPTIONDATE) +
              " -> " + StartDateText(before.date_before));
  };
  if (!order.empty() && !ForEachRecordOf(fs, users, kUserRecordSize, each, error)) return false;
  while (next < order.size()) {
    // Only the last line of a record names it.
    while (next + 1 < order.size() &&
           c.fields[order[next + 1]].user == c.fields[order[next]].user) {
      ++next;
    }
    gone(c.fields[order[next++]]);
  }
  return true;
}

// The register. Every place counts the entries of the register as the
// change left it; the file is read once, and each entry the change marked
// is judged first, so that a dropped entry's neighbours are compared as
// the rewrite that dropped it left them.
bool PlanEntries(FileSystem& fs, const LoggedChange& c, const std::string& reg, UndoPlan* plan,
                 UndoError* error) {
  // The register is not opened for a change that logged no entries, so undoing such a change does
  // not depend on it.
  if (c.entries.empty()) return true;
  const auto& e = c.entries;
  auto at = [](const LoggedEntry& l) { return l.at; };
  const auto marked = SortedBy<LoggedEntry>(
      e, at, [](const LoggedEntry& l) { return l.kind == UndoLine::kMarked; });
  const auto added =
      SortedBy<LoggedEntry>(e, at, [](const LoggedEntry& l) { return l.kind == UndoLine::kAdded; });
  const auto dropped = SortedBy<LoggedEntry>(
      e, at, [](const LoggedEntry& l) { return l.kind == UndoLine::kDropped; });
  std::size_t mi = 0, ai = 0, di = 0;
  // The last line at `place` of a kind, or nullptr; the cursor moves past
  // every line up to it.
  auto last_at = [&](const std::vector<std::uint32_t>& order, std::size_t& i,
                     std::uint64_t place) -> const LoggedEntry* {
    const LoggedEntry* found = nullptr;
    while (i < order.size() && e[order[i]].at <= place) {
      if (e[order[i]].at == place) found = &e[order[i]];
      ++i;
    }
    return found;
  };
  std::optional<REGISTRATION> previous;  // as the change left it
  std::uint64_t count = 0;
  auto to_end = [&](const REGISTRATION& entry) {
    // The number of entries is not known before the read ends, so UINT64_MAX stands for the end
    // until it is cut to `count`.
    plan->insert.emplace_back(UINT64_MAX, entry);
    plan->Say("entry " + EntryText(entry) + " comes back at the end of " + kRegisterFile +
              ": the entries around its place changed since");
  };
  auto judge_place = [&](std::uint64_t place, const REGISTRATION* next) {
    if (di == dropped.size() || e[dropped[di]].at != place) return;
    // Lines that share a place were dropped side by side: taking B and C out of A B C D leaves A
    // D, and both have place 1. The print of the first therefore serves the whole group, and log
    // order brings them back as B, C.
    const bool in_place =
        NeighboursPrint(previous ? &*previous : nullptr, next) == e[dropped[di]].around;
    for (; di < dropped.size() && e[dropped[di]].at == place; ++di) {
      const REGISTRATION entry = e[dropped[di]].Entry();
      if (!in_place) {
        to_end(entry);
        continue;
      }
      plan->insert.emplace_back(place, entry);
      plan->Say("entry " + EntryText(entry) + " comes back at " + std::to_string(place) +
                ", where the change dropped it");
    }
  };
  auto each = [&](std::uint64_t index, const std::uint8_t* bytes) {
    REGISTRATION r;
    Decode(bytes, &r);
    count = index + 1;
    if (const LoggedEntry* m = last_at(marked, mi, index)) {
      if (SameBytes(r, m->Marked())) {
        const REGISTRATION was = m->Entry();
        plan->change.emplace_back(index, was);
        plan->Say("entry " + std::to_string(index) + " " + EntryText(r) +
                  (was.NOTIFIED ? " marked notified again" : " unmarked"));
        // The restored form goes on as `r`: judge_place sees it as the next neighbour here, and as
        // `previous` at the following index.
        r = was;
      } else {
        plan->Say("entry " + std::to_string(index) + " " + EntryText(r) +
                  ": changed since; left as it is");
        ++plan->left;
      }
    }
    judge_place(index, &r);
    if (const LoggedEntry* a = last_at(added, ai, index)) {
      // `r` may already be restored from a mark. An entry that the change added and then marked
      // can so match its added form again, and its index then stands in both plan->change and
      // plan->drop.
      if (SameBytes(r, a->Entry())) {
        plan->drop.push_back(index);
        plan->Say("entry " + std::to_string(index) + " " + EntryText(r) +
                  " goes: the change added it");
      } else {
        plan->Say("entry " + std::to_string(index) + " " + EntryText(a->Entry()) +
                  " is not there now; the entry there is left as it is");
        ++plan->left;
      }
    }
    // An entry that is to go still counts as a neighbour, because the places are those of a
    // register that has it.
    previous = r;
  };
  if (!ForEachRecordOf(fs, reg, kRegisterRecordSize, each, error)) return false;
  // The place after the last entry has no next neighbour, so an entry dropped from the end is
  // judged with nullptr. An empty register comes here with `count` 0 and no neighbour on either
  // side.
  judge_place(count, nullptr);
  // Places past the end of the register as it is now.
  for (; di < dropped.size(); ++di) to_end(e[dropped[di]].Entry());
  // Each cursor has passed the places the read reached, so what remains lies past the end: with 5
  // entries now, a mark at place 7 is reported and left.
  for (const auto* order : {&marked, &added}) {
    std::size_t& i = order == &marked ? mi : ai;
    for (; i < order->size(); ++i) {
      const LoggedEntry& l = e[(*order)[i]];
      plan->Say("entry " + std::to_string(l.at) + " " +
                EntryText(l.kind == UndoLine::kMarked ? l.Marked() : l.Entry()) +
                " is not there now; left as it is");
      ++plan->left;
    }
  }
  // The end is the index past the last entry.
  for (auto& [place, entry] : plan->insert) place = std::min(place, count);
  // Entries sent to the end may have been pushed ahead of others that return in place, and
  // UndoEntries::Before searches by index. A stable sort keeps entries of one place in their
  // order.
  std::stable_sort(plan->insert.begin(), plan->insert.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return true;
}

}  // namespace

std::optional<LoggedChange> LastStandingChange(FileSystem& fs, UndoError* error) {
  *error = {};
  // This pass keeps begin lines only, so a long log takes little memory; the change chosen is read
  // again with its lines by ChangeAt.
  std::vector<LoggedChange> all;
  if (!ReadChanges(fs, 0, UINT64_MAX, false, &all, error)) return std::nullopt;
  // Walked back: an undo takes the change it names out of the standing.
  std::vector<std::uint64_t> undone;
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    // Asked before the text is looked at, so an undo that was itself undone takes nothing out.
    // With changes at 0, at 100 ("undo at 0 of ...") and at 200 ("undo at 100 of ..."), 200 takes
    // out 100, and the change at 0 stands.
    if (std::find(undone.begin(), undone.end(), it->from) != undone.end()) continue;
    if (std::optional<std::uint64_t> at = UndoneAt(it->text)) {
      undone.push_back(*at);
      continue;
    }
    return ChangeAt(fs, it->from, it->to, it->Named(), error);
  }
  return std::nullopt;
}

std::optional<LoggedChange> ChangeAt(FileSystem& fs, std::uint64_t from, std::uint64_t to,
                                     const std::string& named, UndoError* error) {
  std::vector<LoggedChange> found;
  UndoError ignored;
  if (!error) error = &ignored;
  // The range must hold exactly one change, starting right at `from` and with the expected name,
  // or the offsets do not belong to this log. Such a mismatch leaves the error as it came; a
  // failed read fills it.
  if (!ReadChanges(fs, from, to, true, &found, error) || found.size() != 1 ||
      found[0].from != from || found[0].Named() != named) {
    return std::nullopt;
  }
  return found[0];
}

// Unlike ChangeAt, this gathers the lines from `from` to the end of the log as one change, even
// across later begin lines; the first begin line gives the stamp and text. Notices are not
// gathered. A log that ends at or before `from` gives an empty change whose `to` equals `from`.
LoggedChange LinesFrom(FileSystem& fs, std::uint64_t from) {
  LoggedChange c;
  c.from = c.to = from;
  std::string path;
  UndoError error;
  std::uint64_t size = 0;
  if (!LogPath(fs, &path, &size, &error) || size <= from) return c;
  c.to = size;
  ForEachLineAt(
      fs, path, from, size,
      [&](std::uint64_t, const std::string& line) {
        std::optional<UndoLine> u = ParseUndoLine(line);
        if (u && u->kind == UndoLine::kBegin && c.stamp.empty()) {
          c.stamp = u->stamp;
          c.text = u->text;
        }
        if (u && u->kind != UndoLine::kBegin) c.Keep(*u);
      },
      &error);
  return c;
}

REGISTRATION LoggedEntry::Entry() const {
  REGISTRATION r;
  Decode(entry.data(), &r);
  return r;
}

// The entry as the marking left it, where Entry() gives it as it was before; PlanEntries compares
// with this one and puts back the other.
REGISTRATION LoggedEntry::Marked() const {
  REGISTRATION r;
  Decode(marked.data(), &r);
  return r;
}

void LoggedChange::Keep(const UndoLine& u) {
  if (u.kind == UndoLine::kBegin) return;
  if (u.kind == UndoLine::kFields) {
    // The names share one string, and each line notes where its own starts and how long it is. The
    // start must be taken before the name is appended: "Ann" and then "Bob" give 0 and 3.
    fields.push_back({u.user, u.level_before, u.level_after, u.date_before, u.date_after,
                      static_cast<std::uint32_t>(names.size()),
                      static_cast<std::uint8_t>(u.name.size())});
    names += u.name;
    return;
  }
  LoggedEntry l{u.kind, u.at, u.around, {}, {}};
  Encode(u.entry, l.entry.data());
  Encode(u.marked, l.marked.data());
  entries.push_back(l);
}

// Reads both files and writes neither. After a false return the plan may be partly filled and must
// not be carried out.
bool PlanUndo(FileSystem& fs, const LoggedChange& change, const std::string& users,
              const std::string& reg, UndoPlan* plan, UndoError* error,
              const std::function<void(const std::string&)>& say) {
  *plan = UndoPlan{};
  // Set after the reset, which would clear it, and before the planning that speaks through it.
  plan->say = say;
  if (!PlanUsers(fs, change, users, plan, error)) return false;
  if (!PlanEntries(fs, change, reg, plan, error)) return false;
  for (const std::string& n : change.notices) {
    plan->Say("the notice of " + n + " stays: it was delivered");
  }
  if (plan->said == 0) plan->Say("the change logged nothing to put back");
  return true;
}

// The index counts from 0, so user number 1 is index 0. A record the plan does not name is kept as
// it is.
EditAction UndoUsers::ApplyAt(std::uint64_t index, USERS& u) const {
  auto it =
      std::lower_bound(plan_.users.begin(), plan_.users.end(), index,
                       [](const UndoPlan::UserBack& b, std::uint64_t i) { return b.index < i; });
  if (it == plan_.users.end() || it->index != index) return EditAction::kKeep;
  u.SECURITYLEVEL = it->level;
  u.SUBSCRIPTIONDATE = it->date;
  return EditAction::kChange;
}

EditAction UndoEntries::ApplyAt(std::uint64_t index, REGISTRATION& r) const {
  // Drops are looked up first because an index can be in both lists; the other way round, an added
  // entry that was also marked would be restored and stay.
  if (std::binary_search(plan_.drop.begin(), plan_.drop.end(), index)) return EditAction::kDrop;
  auto it = std::lower_bound(plan_.change.begin(), plan_.change.end(), index,
                             [](const auto& a, std::uint64_t i) { return a.first < i; });
  if (it == plan_.change.end() || it->first != index) return EditAction::kKeep;
  r = it->second;
  return EditAction::kChange;
}

// Gives the entries that come back in front of `index`. Those for the end of the register are
// stored under its entry count, so they are found only when asked for the index past the last
// entry.
std::vector<REGISTRATION> UndoEntries::Before(std::uint64_t index) const {
  std::vector<REGISTRATION> out;
  auto it = std::lower_bound(plan_.insert.begin(), plan_.insert.end(), index,
                             [](const auto& a, std::uint64_t i) { return a.first < i; });
  for (; it != plan_.insert.end() && it->first == index; ++it) out.push_back(it->second);
  return out;
}

// The range and the name are what ChangeAt asks for, so the same change can be found again from
// the intent. The log size is read here, so the intent must be made before the undo appends its
// own lines.
Intent UndoIntent(FileSystem& fs, const LoggedChange& change) {
  Intent intent;
  intent.kind = IntentKind::kUndo;
  intent.log_size = ChangeLogSize(fs);
  intent.undo_from = change.from;
  intent.undo_to = change.to;
  intent.undo_of = change.Named();
  return intent;
}

void UndoUserFile(State& s, const UndoPlan& plan, Loc loc) {
  ChangeLog log(*s.clock, "undo");
  const UndoUsers edit(plan);
  ReplaceHooks<USERS> hooks;
  // The rewrite is logged like any change: `saw` gathers lines as records pass, `again` restarts
  // the gathering, and `durable` appends it to the log. The hooks hold `log` by reference, so it
  // must outlive the ReplaceThrough call.
  hooks.saw = [&](const USERS& before, const USERS& after, EditAction action) {
    log.Saw(before, after, action == EditAction::kChange);
  };
  hooks.again = [&] { log.Restart(); };
  hooks.durable = [&] { log.Append(*s.fs); };
  RecordHandle user_backup(s.fs, kUserRecordSize);
  ReplaceThrough(s.F, user_backup, kConsoleUserCycle.backup, edit, s.TWUSERS, hooks, loc);
}

void UndoRegister(State& s, const UndoPlan& plan, Loc loc) {
  ChangeLog log(*s.clock, "undo");
  EntryLog entries(log);
  const UndoEntries edit(plan);
  // A local record serves as the buffer here, while the user rewrite works in the shared
  // s.TWUSERS.
  REGISTRATION buffer;
  RecordHandle register_backup(s.fs, kRegisterRecordSize);
  ReplaceThrough(s.G, register_backup, kConsoleRegisterCycle.backup, edit, buffer,
                 entries.Hooks(*s.fs), loc);
}

}  // namespace tw
