/*
 * Each rule looks at one record at a time, picks it by exact user name, edits its own fields in
 * place and returns the action; writing or leaving out the record is up to the caller.
 */
#include "data/record_edits.h"

namespace tw {

EditAction StampUsers::Apply(USERS& u) const {
  if (u.USERNAME.view() != name_) return EditAction::kKeep;
  // Only year, month and day are replaced between Unpack and Pack, so the time fields go back as
  // read.
  DATETIME stamp = Unpack(u.SUBSCRIPTIONDATE);
  stamp.YEAR = today_.YEAR;
  stamp.MONTH = today_.MONTH;
  stamp.DAY = today_.DAY;
  u.SUBSCRIPTIONDATE = Pack(stamp);
  u.SECURITYLEVEL = level_;
  return EditAction::kChange;
}

EditAction LevelUsers::Apply(USERS& u) const {
  if (u.USERNAME.view() != name_) return EditAction::kKeep;
  u.SECURITYLEVEL = level_;
  return EditAction::kChange;
}

EditAction PutBackUsers::Apply(USERS& u) const {
  if (!names_.count(u.USERNAME.view())) return EditAction::kKeep;
  u.SUBSCRIPTIONDATE = 0;
  u.SECURITYLEVEL = level_;
  return EditAction::kChange;
}

EditAction EntryFirst::Apply(REGISTRATION& r) const {
  // Without drop_, older entries of the name stay, behind the new one from Leading().
  return drop_ && r.USERNAME.view() == entry_.USERNAME.view() ? EditAction::kDrop
                                                              : EditAction::kKeep;
}

EditAction DropEntries::Apply(REGISTRATION& r) const {
  return names_.count(r.USERNAME.view()) ? EditAction::kDrop : EditAction::kKeep;
}

EditAction MarkEntries::Apply(REGISTRATION& r) const {
  if (!names_.count(r.USERNAME.view())) return EditAction::kKeep;
  r.NOTIFIED = 1;
  return EditAction::kChange;
}

Names NamesOf(const std::vector<REGISTRATION>& entries) {
  Names names;
  for (const REGISTRATION& e : entries) names.insert(e.USERNAME.view());
  return names;
}

}  // namespace tw
