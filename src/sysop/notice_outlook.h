// The notices of a board seen from one day: those no run will ever write,
// and the first night after that day that one falls due.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "data/clock.h"
#include "data/file_system.h"

namespace tw {

struct NoticeOutlook {
  // Users whose notice went by unsent: due only within the year of its
  // notice date, it is never written now. In user order, each once.
  std::vector<std::size_t> missed;
  // The first day after `today` on which a notice not yet given falls
  // due, if any: the first night the run needs the notice directory.
  std::optional<Date> first_due;
};

// From the user file and the register, read through once as the report
// reads them. False, with *error, when they cannot be read.
bool LookAtNotices(FileSystem& fs, const Date& today, NoticeOutlook* out, std::string* error);

}  // namespace tw
