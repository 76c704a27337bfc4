#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/change_log.h"
#include "data/replace.h"
#include "event/event.h"

namespace tw {
namespace {

// The names on the run-out list, each with the years of its first
// element for the change log; each pass reads the list afresh. A name is
// matched exactly, as by SameName. The years are a sorted vector rather
// than a second node-based map beside the set the edit takes.
struct RunOutNames {
  Names names;
  std::vector<std::pair<std::string, int>> years;  // by name

  explicit RunOutNames(State& s, bool with_years) {
    s.I.Reset();
    while (!s.I.Eof()) {
      s.I.Read(s.TWREGISTER);
      names.insert(s.TWREGISTER.USERNAME.str());
      if (with_years) years.emplace_back(s.TWREGISTER.USERNAME.str(), s.TWREGISTER.SUBSCRIPTION);
    }
    s.I.Close();
    // A name's first element wins.
    std::stable_sort(years.begin(), years.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    years.erase(std::unique(years.begin(), years.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                years.end());
  }
  int YearsOf(std::string_view name) const {
    auto it = std::lower_bound(years.begin(), years.end(), name,
                               [](const auto& p, std::string_view n) { return p.first < n; });
    return it->second;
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
    log.Saw(before, after, changed, changed ? list.YearsOf(before.USERNAME.view()) : -1);
  };
  // The users put back stand once the new file is on disk.
  hooks.durable = [&] { log.Append(*s.fs); };
  RecordHandle user_backup(s.fs, kUserRecordSize);
  ReplaceThrough(s.F, user_backup, kEventUserCycle.backup, edit, s.TWUSERS, hooks);
}

void PURGEREGISTER(State& s) {
  // One pass over the register for the whole list drops every entry of
  // every run-out name, not only the ones the elements were copied from.
  RunOutNames list(s, false);
  if (!list.names.empty()) {
    RecordHandle register_backup(s.fs, kRegisterRecordSize);
    ReplaceThrough(s.G, register_backup, kEventRegisterCycle.backup,
                   DropEntries(std::move(list.names)), s.TWREG);
  }
  EraseList(s.I);
}

}  // namespace tw
