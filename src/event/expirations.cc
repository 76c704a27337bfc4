#include <cstdint>
#include <string_view>
#include <vector>

#include "data/change_log.h"
#include "data/replace.h"
#include "event/event.h"

namespace tw {
namespace {

// The names on the run-out list, each with the years of its first
// element for the change log; each pass reads the list afresh. A name is
// matched exactly, as by SameName. The years are kept by element, a
// name's first found by its first insert.
struct RunOutNames {
  Names names;
  std::vector<std::uint16_t> years;  // by element

  explicit RunOutNames(State& s, bool with_years) {
    s.I.Reset();
    while (!s.I.Eof()) {
      s.I.Read(s.TWREGISTER);
      names.insert(s.TWREGISTER.USERNAME.view());
      if (with_years) years.push_back(s.TWREGISTER.SUBSCRIPTION);
    }
    s.I.Close();
  }
};

}  // namespace

void REWRITEUSERS(State& s) {
  // The names are read before the user file is moved aside, so a failing
  // read leaves it as it was.
  RunOutNames list(s, true);
  if (list.names.empty()) return;
  ChangeLog log(*s.clock, "expire");
  const PutBackUsers edit(std::move(list.names), s.NEWSECLEVELI);
  ReplaceHooks<USERS> hooks;
  // Every record goes back once, in its order: user numbers stay.
  hooks.saw = [&](const USERS& before, const USERS& after, EditAction action) {
    bool changed = action == EditAction::kChange;
    // The names now live in the edit.
    log.Saw(before, after, changed,
            changed ? list.years[*edit.names().First(before.USERNAME.view())] : -1);
  };
  // The users put back stand once the new file is on disk.
  hooks.durable = [&] { log.Append(*s.fs); };
  hooks.again = [&] { log.Restart(); };
  RecordHandle user_backup(s.fs, kUserRecordSize);
  ReplaceThrough(s.F, user_backup, kEventUserCycle.backup, edit, s.TWUSERS, hooks);
}

void PURGEREGISTER(State& s) {
  // One pass over the register for the whole list drops every entry of
  // every run-out name, not only the ones the elements were copied from.
  RunOutNames list(s, false);
  if (!list.names.empty()) {
    RecordHandle register_backup(s.fs, kRegisterRecordSize);
    // The entries dropped are logged once the new register is on disk.
    ChangeLog log(*s.clock, "purge");
    EntryLog entries(log);
    ReplaceThrough(s.G, register_backup, kEventRegisterCycle.backup,
                   DropEntries(std::move(list.names)), s.TWREG, entries.Hooks(*s.fs));
  }
  EraseList(s.I);
}

}  // namespace tw
