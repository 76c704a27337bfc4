// Undo: the last change that stands in the change log put back, record by
// record, from the lines it logged (see data/change_log.h). Only what the
// change wrote goes back, and only where it is still what the change left:
// a user record's level and start date, the register entries it dropped,
// added or marked. Whatever the host or a later change wrote stays. The
// undo is a change like any other: an intent, the replace routine with
// edits of its own, lines of its own in the log, and recovery after a stop.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/change_log.h"
#include "data/file_system.h"
#include "data/intent.h"
#include "data/record_edits.h"
#include "frame/state.h"
#include "repair/steps.h"

namespace tw {

// Why a file could not be read: the text, and the file system's code.
struct UndoError {
  std::string text;
  int code = 0;
};

// A FieldsLine and an entry line as an undo keeps them: a few dozen bytes
// each, as a run may have logged a line for every user of the board.
struct LoggedFields {
  std::int32_t user;
  std::int16_t level_before, level_after;
  std::int32_t date_before, date_after;
  std::uint32_t name_at;  // in LoggedChange::names
  std::uint8_t name_size;
};
struct LoggedEntry {
  UndoLine::Kind kind;
  std::uint64_t at, around;
  std::array<std::uint8_t, kRegisterRecordSize> entry, marked;
  REGISTRATION Entry() const;
  REGISTRATION Marked() const;
};

// One change as the log holds it: its bytes [from, to) of the log, its
// first line, and what it logged that an undo reads.
struct LoggedChange {
  std::uint64_t from = 0, to = 0;
  std::string stamp, text;  // of its BeginLine
  std::vector<LoggedFields> fields;
  std::string names;  // the fields' names, back to back
  std::vector<LoggedEntry> entries;
  std::string_view Name(const LoggedFields& f) const {
    return std::string_view(names).substr(f.name_at, f.name_size);
  }
  // Keeps a FieldsLine or an entry line.
  void Keep(const UndoLine& u);
  // Where each notice the change wrote went: "user 5 \"Ann\" file ...".
  std::vector<std::string> notices;
  bool IsUndo() const { return text.starts_with("undo at "); }
  // The begin line's stamp and text, as an undo's BeginLine names it.
  std::string Named() const { return stamp + " " + text; }
};

// The last change of the log that stands: no undo, and not undone by a
// later undo. Nothing when there is none; *error says why when the log
// cannot be read (no text when there is simply nothing to undo).
std::optional<LoggedChange> LastStandingChange(FileSystem& fs, UndoError* error);
// The change of the log's bytes [from, to), which must begin with the
// BeginLine `named` (LoggedChange::Named); nothing when they do not,
// or when the log cannot be read (*error, when given, says why).
std::optional<LoggedChange> ChangeAt(FileSystem& fs, std::uint64_t from, std::uint64_t to,
                                     const std::string& named, UndoError* error = nullptr);

// The lines of the log from `from` to its end, read as one change, its
// first BeginLine naming it (from == to when there are none).
LoggedChange LinesFrom(FileSystem& fs, std::uint64_t from);

// What the undo does to each file, judged from the files as they are.
struct UndoPlan {
  // Each step as the sysop reads it, in order: users, entries, notices.
  std::vector<std::string> lines;
  // How many records are left as they are (each named in `lines`).
  int left = 0;
  std::size_t said = 0;  // lines made
  std::function<void(const std::string&)> say;
  void Say(std::string line) {
    ++said;
    if (say) {
      say(line);
    } else {
      lines.push_back(std::move(line));
    }
  }
  // User records put back, by index in the file from 0: level and date.
  struct UserBack {
    std::uint64_t index;
    std::int16_t level;
    std::int32_t date;
  };
  std::vector<UserBack> users;
  // The register: entries dropped (by index), rewritten in place, and put
  // back before an index (the index past the last: at the end).
  std::vector<std::uint64_t> drop;
  std::vector<std::pair<std::uint64_t, REGISTRATION>> change;
  std::vector<std::pair<std::uint64_t, REGISTRATION>> insert;
  bool ChangesUsers() const { return !users.empty(); }
  bool ChangesRegister() const { return !drop.empty() || !change.empty() || !insert.empty(); }
};

// The plan for `change` on the user file and the register under these
// names (the live ones, or a backup for recovery's proof). False with
// *error when a file cannot be read.
// With `say`, each line of the plan goes to it as it is made instead of
// being kept in `lines`.
bool PlanUndo(FileSystem& fs, const LoggedChange& change, const std::string& users,
              const std::string& reg, UndoPlan* plan, UndoError* error,
              const std::function<void(const std::string&)>& say = nullptr);

// The plan's edits, for the replace routine.
class UndoUsers final : public RecordEdit<USERS> {
 public:
  explicit UndoUsers(const UndoPlan& plan) : plan_(plan) {}
  EditAction Apply(USERS&) const override { return EditAction::kKeep; }
  EditAction ApplyAt(std::uint64_t index, USERS& u) const override;

 private:
  const UndoPlan& plan_;
};
class UndoEntries final : public RecordEdit<REGISTRATION> {
 public:
  explicit UndoEntries(const UndoPlan& plan) : plan_(plan) {}
  EditAction Apply(REGISTRATION&) const override { return EditAction::kKeep; }
  EditAction ApplyAt(std::uint64_t index, REGISTRATION& r) const override;
  std::vector<REGISTRATION> Before(std::uint64_t index) const override;

 private:
  const UndoPlan& plan_;
};

// The intent of the undo of `change`.
Intent UndoIntent(FileSystem& fs, const LoggedChange& change);

// The two rewrites of an undo, each logged once its file is on disk (the
// users' lines say "undo"), with the console's backups.
void UndoUserFile(State& s, const UndoPlan& plan, Loc loc = Loc::current());
void UndoRegister(State& s, const UndoPlan& plan, Loc loc = Loc::current());

// What finishes an undo that was interrupted, judged from its intent and
// the files: the steps, each with its text, or why it cannot be judged.
// A rewrite whose lines are logged and whose live file is proven to be
// its backup with the undo's edit made is done: its backup goes. Any
// other backup is put back and the rewrite made again, from a plan made
// afresh on the file as it was before the undo.
struct UndoFinish {
  std::string account;
  std::vector<std::string> refusals;
  std::vector<RecoveryStep> steps;
};
UndoFinish PlanUndoFinish(FileSystem& fs, const Intent& intent);

// twrgstr --undo [--dry-run] [DIR]: takes the lock among runs, waits for
// the nodes, prints the plan and, without --dry-run, carries it out.
// Exit 0 when everything was put back, 1 when some records were left as
// they are or there is nothing to undo, 2 for bad use; a failed step is
// the runtime error stop.
int RunUndo(const std::vector<std::string>& args, FileSystem* fs, Clock* clock, std::FILE* out,
            std::FILE* err);

}  // namespace tw
