#include <string>
#include <unordered_map>

#include "data/change_log.h"
#include "data/replace.h"
#include "event/event.h"

namespace tw {
namespace {

// The names on the run-out list, each with the years of its first
// element for the change log; each pass reads the list afresh. A name is
// matched exactly, as by SameName.
std::unordered_map<std::string, int> RunOutNames(State& s) {
  std::unordered_map<std::string, int> names;
  s.I.Reset();
  while (!s.I.Eof()) {
    s.I.Read(s.TWREGISTER);
    names.emplace(s.TWREGISTER.USERNAME.str(), s.TWREGISTER.SUBSCRIPTION);
  }
  s.I.Close();
  return names;
}

Names KeysOf(const std::unordered_map<std::string, int>& names) {
  Names keys;
  for (const auto& [name, years] : names) keys.insert(name);
  return keys;
}

}  // namespace

void REWRITEUSERS(State& s) {
  // The names are read before the user file is moved aside, so a failing
  // read leaves it as it was.
  const std::unordered_map<std::string, int> names = RunOutNames(s);
  if (names.empty()) return;
  ChangeLog log(*s.clock, "expire");
  const PutBackUsers edit(KeysOf(names), s.NEWSECLEVELI);
  ReplaceHooks<USERS> hooks;
  // Every record goes back once, in its order: user numbers stay.
  hooks.saw = [&](const USERS& before, const USERS& after, EditAction action) {
    bool changed = action == EditAction::kChange;
    log.Saw(before, after, changed, changed ? names.at(before.USERNAME.str()) : -1);
  };
  // The users put back stand once the new file is on disk.
  hooks.durable = [&] { log.Append(*s.fs); };
  RecordHandle user_backup(s.fs, kUserRecordSize);
  ReplaceThrough(s.F, user_backup, kUserBackup, edit, s.TWUSERS, hooks);
}

void PURGEREGISTER(State& s) {
  // One pass over the register for the whole list drops every entry of
  // every run-out name, not only the ones the elements were copied from.
  const std::unordered_map<std::string, int> names = RunOutNames(s);
  if (!names.empty()) {
    RecordHandle register_backup(s.fs, kRegisterRecordSize);
    ReplaceThrough(s.G, register_backup, kRegisterBackup, DropEntries(KeysOf(names)), s.TWREG);
  }
  EraseList(s.I);
}

}  // namespace tw
