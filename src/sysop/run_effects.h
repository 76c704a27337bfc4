// What the expiry run on a given day does to each user record, learnt by
// running it, start-up included, on a view of the board that keeps every
// write in memory (as --preview does): the users it puts back are those
// its change log lines name, the users it writes a notice for are those
// whose notice files it creates. So a report and a preview of the same
// day cannot disagree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/clock.h"
#include "data/file_system.h"
#include "sysop/forecast.h"
#include "sysop/subscriptions.h"

namespace tw {

struct RunEffects {
  PreviewRun run;    // how the run ended, what it printed
  UserSet put_back;  // user numbers
  UserSet noticed;   // user numbers given a notice file
};

// The notice directory the report's run writes into when the sysop names
// none: an empty, writable directory that exists only in the view. Who is
// put back or sent a notice does not depend on where the notices go.
inline constexpr const char kReportNoticeDir[] = ".twrgstr-view-notices";

// "/E level dir" on `fs`'s board on the day `today`, on a view of it.
RunEffects ForeseeEffects(FileSystem& fs, const Date& today, const std::string& level,
                          const std::string& dir);

// Sets what the run does on every row of `table`.
inline void ApplyEffects(const RunEffects& effects, SubscriptionTable* table) {
  table->Foresee(effects.put_back, effects.noticed, effects.run.code != 0);
}

}  // namespace tw
