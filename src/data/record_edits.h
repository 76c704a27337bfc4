// The edits that every change of a record file is made of, each named for
// its rule. The commands and the event run copy a file through one of them
// in a replace cycle (data/replace.h); the preview, the check and recovery
// apply the very same edit to records in memory, so none of them can
// differ from the change itself. Names match exactly, as SameName does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/datetime.h"
#include "data/names.h"
#include "data/records.h"

namespace tw {

// What an edit does with one record of the old file.
enum class EditAction {
  kKeep,    // written back as it was read
  kChange,  // a record the change is about, written back as edited
  kDrop,    // not written
};

template <typename Record>
class RecordEdit {
 public:
  virtual ~RecordEdit() = default;
  // Records written to the new file before the first old one.
  virtual std::vector<Record> Leading() const { return {}; }
  // Decides on one old record and edits it in place for kChange.
  virtual EditAction Apply(Record& r) const = 0;
  // The same for the old record at `index`, from 0, for an edit that
  // goes by place; most go by content alone.
  virtual EditAction ApplyAt(std::uint64_t /*index*/, Record& r) const { return Apply(r); }
  // Records written just before the old record at `index`, and, for the
  // index one past the last old record, after it.
  virtual std::vector<Record> Before(std::uint64_t /*index*/) const { return {}; }
};

// --- the user file. Only the level and the subscription date change.

// Subscribe: every user of the name gets the level, and the date part of
// the subscription date becomes `today` (its time half stays).
class StampUsers final : public RecordEdit<USERS> {
 public:
  StampUsers(std::string name, std::int16_t level, DATETIME today)
      : name_(std::move(name)), level_(level), today_(today) {}
  EditAction Apply(USERS& u) const override;

 private:
  std::string name_;
  std::int16_t level_;
  DATETIME today_;
};

// Change: every user of the name gets the level; the date stays.
class LevelUsers final : public RecordEdit<USERS> {
 public:
  LevelUsers(std::string name, std::int16_t level) : name_(std::move(name)), level_(level) {}
  EditAction Apply(USERS& u) const override;

 private:
  std::string name_;
  std::int16_t level_;
};

// Kill and the expiry: every user of these names is put back to the level,
// subscription date 0.
class PutBackUsers final : public RecordEdit<USERS> {
 public:
  PutBackUsers(Names names, std::int16_t level) : names_(std::move(names)), level_(level) {}
  EditAction Apply(USERS& u) const override;
  const Names& names() const { return names_; }

 private:
  Names names_;
  std::int16_t level_;
};

// --- the register.

// Subscribe and change: the new entry in front; a change drops the old
// entries of the entry's name.
class EntryFirst final : public RecordEdit<REGISTRATION> {
 public:
  EntryFirst(const REGISTRATION& entry, bool drop_same_name)
      : entry_(entry), drop_(drop_same_name) {}
  std::vector<REGISTRATION> Leading() const override { return {entry_}; }
  EditAction Apply(REGISTRATION& r) const override;

 private:
  REGISTRATION entry_;
  bool drop_;
};

// Kill and the purge: every entry of these names is dropped.
class DropEntries final : public RecordEdit<REGISTRATION> {
 public:
  explicit DropEntries(Names names) : names_(std::move(names)) {}
  EditAction Apply(REGISTRATION& r) const override;

 private:
  Names names_;
};

// The marking pass: every entry of these names is marked notified.
class MarkEntries final : public RecordEdit<REGISTRATION> {
 public:
  explicit MarkEntries(Names names) : names_(std::move(names)) {}
  EditAction Apply(REGISTRATION& r) const override;

 private:
  Names names_;
};

// The edit applied to records in memory, exactly as a rewrite applies it.
template <typename Record>
std::vector<Record> Edited(const RecordEdit<Record>& edit, const std::vector<Record>& records) {
  std::vector<Record> out = edit.Leading();
  std::uint64_t index = 0;
  for (Record r : records) {
    for (const Record& b : edit.Before(index)) out.push_back(b);
    if (edit.ApplyAt(index++, r) != EditAction::kDrop) out.push_back(r);
  }
  for (const Record& b : edit.Before(index)) out.push_back(b);
  return out;
}

// Every name of a list of entries.
Names NamesOf(const std::vector<REGISTRATION>& entries);

}  // namespace tw
