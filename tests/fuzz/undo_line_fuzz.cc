// The lines an undo reads back: any line the reader takes is exactly the
// line the program writes for what it read, after the time stamp, so no
// other line can pass for one of them (and --log shows only such lines as
// they stand).
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/change_log.h"

namespace {

std::string Rewritten(const tw::UndoLine& u) {
  switch (u.kind) {
    case tw::UndoLine::kBegin:
      return tw::BeginLine(0, u.text);
    case tw::UndoLine::kFields: {
      tw::USERS before, after;
      before.SECURITYLEVEL = u.level_before;
      before.SUBSCRIPTIONDATE = u.date_before;
      after.SECURITYLEVEL = u.level_after;
      after.SUBSCRIPTIONDATE = u.date_after;
      after.USERNAME.assign(u.name);
      return tw::FieldsLine(0, u.user, before, after);
    }
    case tw::UndoLine::kDropped:
      return tw::DroppedLine(0, u.at, u.around, u.entry);
    case tw::UndoLine::kAdded:
      return tw::AddedLine(0, u.at, u.entry);
    case tw::UndoLine::kMarked:
      break;
  }
  return tw::MarkedLine(0, u.at, u.entry, u.marked);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const auto u = tw::ParseUndoLine(line);
  if (!u) return 0;
  const std::string again = Rewritten(*u);
  // The stamp is the line's own; the rest is the program's form.
  if (line.size() < 20 || again.substr(20) != line.substr(20)) __builtin_trap();
  if (!tw::ParseUndoLine(again)) __builtin_trap();
  return 0;
}
