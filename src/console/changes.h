// The file changes of the console's three commands, as their intent
// records them. A command writes its intent, runs its two rewrites in its
// order and clears the intent; recovery runs the rewrites a stop left
// undone. Each rewrite commits its file; the user file's logs its lines
// the moment it is on disk.
#pragma once

#include <memory>

#include "data/intent.h"
#include "data/record_edits.h"
#include "frame/state.h"

namespace tw {

// The intent of a subscribe, change or kill of `name`, taken now: today's
// date, the change log's size and the register's fingerprint (a scan of
// REGISTER.DAT: a torn register stops here, before any change).
Intent ConsoleIntent(State& s, IntentKind kind, const std::string& name, std::int16_t level,
                     std::uint16_t years, Loc loc = Loc::current());

// Every user of the name: subscribe gives the level and today's date,
// change the level, kill the level and date 0.
void ChangeUsers(State& s, const Intent& intent, Loc loc = Loc::current());
// Subscribe puts the new entry in front, change also drops the name's old
// entries, kill drops them.
void ChangeRegister(State& s, const Intent& intent, Loc loc = Loc::current());

// TWUSERS becomes the first user record of USERNAME, to show after a
// change. It is there, as every record was written back (a file changed
// meanwhile ends in runtime error 100).
void ReadFirstOfName(State& s, Loc loc = Loc::current());

// The edit of the user file that ChangeUsers makes for `intent`.
std::unique_ptr<RecordEdit<USERS>> UserEdit(const Intent& intent);

// The edit of the register that ChangeRegister makes for `intent`.
std::unique_ptr<RecordEdit<REGISTRATION>> RegisterEdit(const Intent& intent);

// The register entry a subscribe or change puts in front.
REGISTRATION NewEntry(const Intent& intent);

}  // namespace tw
