// twrgstr --check: the health of the board directory, with the step that
// recovers from each leftover work file. Exit 0 when healthy, 1 when
// something needs the sysop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/option.h"

namespace tw {

int RunCheck(const OptionArgs& args, const OptionContext& cx);

// What to do with a leftover backup, judged from it and its live file.
enum class Verdict {
  kPutBack,  // the live file is missing or cut short: rename the backup back
  kStale,    // the live file holds the finished change: delete the backup
  kByHand,   // neither can be told from the contents: compare them
  kLater,    // decide once another leftover is dealt with
};

struct Leftover {
  std::string backup;  // the work file, as spelled on disk
  std::string live;    // the file it belongs to
  Verdict verdict;
  std::string reason;
};

// Every leftover work file in the board directory with its verdict.
std::vector<Leftover> JudgeLeftovers(FileSystem& fs);

// How the check finds the names that meet, for tests: the hash that
// groups names before they are compared (a poor one makes names collide)
// and the bytes the comparison of the users' names with the register's
// may hold at once (a small one makes it read the files in more rounds).
struct CheckTuning {
  std::uint32_t (*hash)(std::string_view name);
  std::size_t compare_bytes;
};
CheckTuning DefaultCheckTuning();
// Puts `tuning` in place and gives the one it replaces.
CheckTuning SetCheckTuning(const CheckTuning& tuning);

}  // namespace tw
