#include "frame/startup.h"

#include "data/board_files.h"
#include "data/guards.h"

namespace tw {

std::string CommandTail(const std::vector<std::string>& argv_after_name) {
  constexpr std::size_t kMaxTail = 127;
  std::string tail;
  for (const auto& a : argv_after_name) {
    if (!tail.empty()) tail += ' ';
    tail += a;
  }
  if (tail.size() > kMaxTail) tail.resize(kMaxTail);
  return tail;
}

std::vector<std::string> SplitCommandTail(std::string_view tail) {
  std::vector<std::string> args;
  std::size_t i = 0;
  auto separator = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (i < tail.size()) {
    while (i < tail.size() && separator(tail[i])) ++i;
    std::size_t start = i;
    while (i < tail.size() && !separator(tail[i])) ++i;
    if (i > start) args.emplace_back(tail.substr(start, i - start));
  }
  return args;
}

bool IsEventMode(const std::vector<std::string>& args) {
  return !args.empty() && (args[0] == "/E" || args[0] == "/e");
}

void STARTUP(State& s) {
  s.con.TextBackground(0);
  s.con.TextColor(15);
  s.con.ClrScr();
  s.F.Bind(kUserFile);
  // The copy is made under a name of its own and takes the place of the
  // last one only when it is whole and on disk: a start that fails on a
  // torn user file keeps the copy from the last good start.
  s.H.Bind(kStartCopyNew);
  s.F.Reset();
  RequireWithinLimit(s.F);
  s.H.Rewrite();
  // The copy treats a record as 315 opaque bytes; TWUSERS is left holding
  // the last one, as a loop reading into it would, decoded only once.
  std::uint8_t record[kUserRecordSize];
  bool any = false;
  while (!s.F.Eof()) {
    s.F.Read(record);
    s.H.Write(record);
    any = true;
  }
  if (any) Decode(record, &s.TWUSERS);
  s.F.Close();
  s.H.CommitData();
  s.H.RenameOver(kStartCopy);
  s.G.Bind(kRegisterFile);
  s.H.Bind(kUserBackup);
  s.I.Bind(kRunOutFile);
  s.J.Bind(kNotifyFile);
}

}  // namespace tw
