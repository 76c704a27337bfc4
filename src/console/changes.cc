/*
 * Freezes a subscribe, change or kill in an Intent and turns that Intent into one rewrite of the
 * user file and one of the register. UserEdit and RegisterEdit choose the edit from the Intent
 * alone, and ReplaceThrough takes the file through it while its hooks collect the log lines. The
 * caller records the Intent on disk between ConsoleIntent and the two rewrites, and clears it
 * after both.
 */
#include "console/changes.h"

#include <memory>

#include "data/change_log.h"
#include "data/replace.h"

namespace tw {

Intent ConsoleIntent(State& s, IntentKind kind, const std::string& name, std::int16_t level,
                     std::uint16_t years, Loc loc) {
  Intent intent;
  intent.kind = kind;
  intent.name = name;
  intent.level = level;
  intent.years = years;
  TODAY(s);
  intent.today = DATETIME{s.YEAR, s.MONTH, s.DAY};
  // Has to be measured before any rewrite logs: ChangeLog::Append takes a log still of this size
  // as one that holds none of the change's lines yet.
  intent.log_size = ChangeLogSize(*s.fs, loc);
  // Record by record: a register of any size is never held whole.
  std::uint8_t record[kRegisterRecordSize];
  // An empty register keeps this start value, the fingerprint of zero bytes.
  intent.register_before = FingerprintOf(nullptr, 0);
  s.G.Reset(loc, 9);
  while (!s.G.Eof(loc, 10)) {
    s.G.Read(record, loc, 11);
    intent.register_before = FingerprintMore(intent.register_before, record, sizeof record);
  }
  s.G.Close(loc, 12);
  return intent;
}

void ReadFirstOfName(State& s, Loc loc) {
  s.F.Reset(loc);
  do {
    s.F.Read(s.TWUSERS, loc, 1);
  } while (!SameName(s.TWUSERS.USERNAME, s.USERNAME));
  s.F.Close(loc, 2);
}

REGISTRATION NewEntry(const Intent& intent) {
  REGISTRATION entry;
  entry.USERNAME.assign(intent.name);
  entry.SUBSCRIPTION = intent.years;
  entry.NEWLEVEL = intent.level;
  entry.NOTIFIED = 0;
  return entry;
}

std::unique_ptr<RecordEdit<USERS>> UserEdit(const Intent& i) {
  switch (i.kind) {
    case IntentKind::kSubscribe:
      return std::make_unique<StampUsers>(i.name, i.level, i.today);
    case IntentKind::kChange:
      return std::make_unique<LevelUsers>(i.name, i.level);
    default:
      return std::make_unique<PutBackUsers>(Names{i.name}, i.level);
  }
}

namespace {}  // namespace

std::unique_ptr<RecordEdit<REGISTRATION>> RegisterEdit(const Intent& i) {
  if (i.kind == IntentKind::kKill) return std::make_unique<DropEntries>(Names{i.name});
  return std::make_unique<EntryFirst>(NewEntry(i), i.kind == IntentKind::kChange);
}

void ChangeUsers(State& s, const Intent& intent, Loc loc) {
  // Years of -1 print as '-' in the log line, as a kill has none.
  ChangeLog log(*s.clock, IntentKindName(intent.kind),
                intent.kind == IntentKind::kKill ? -1 : intent.years);
  ReplaceHooks<USERS> hooks;
  hooks.saw = [&](const USERS& before, const USERS& after, EditAction action) {
    log.Saw(before, after, action == EditAction::kChange);
  };
  hooks.durable = [&] { log.Append(*s.fs); };
  hooks.again = [&] { log.Restart(); };
  RecordHandle user_backup(s.fs, kUserRecordSize);
  ReplaceThrough(s.F, user_backup, kConsoleUserCycle.backup, *UserEdit(intent), s.TWUSERS, hooks,
                 loc);
}

void ChangeRegister(State& s, const Intent& intent, Loc loc) {
  // A buffer of its own leaves the entry typed into s.TWREGISTER alone; the user rewrite is handed
  // s.TWUSERS instead, so ReadFirstOfName has to load that again afterwards.
  REGISTRATION buffer;
  RecordHandle register_backup(s.fs, kRegisterRecordSize);
  // The entries added and dropped are logged once the new register is on
  // disk, before its backup goes.
  ChangeLog log(*s.clock, IntentKindName(intent.kind));
  EntryLog entries(log);
  ReplaceThrough(s.G, register_backup, kConsoleRegisterCycle.backup, *RegisterEdit(intent), buffer,
                 entries.Hooks(*s.fs), loc);
}

}  // namespace tw
