// Foresight of an expiry run: the run itself, start-up included, on a view
// of the board that keeps every write to itself, so what it foresees is
// what the run would do, stop included. Nothing on the board is written,
// locked or synced.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "data/clock.h"
#include "data/file_system.h"
#include "data/overlay_file_system.h"

namespace tw {

struct PreviewRun {
  std::string console;     // what the run prints, line by line
  int code = 0;            // 0, or the runtime error number it stops with
  std::string error;       // the runtime error line, "" for none
  std::string diagnostic;  // its line for standard error, "" for none
  // The option's error line when the view refused the run a read (a
  // board file past kReadLimit, or one that changed while it was read):
  // what the run would do is then not known. "" for none.
  std::string refused;
  std::string summary;  // the summary line it ends with, "" for none
};

// Start-up and the expiry run with these event arguments ("/E" first), on
// `view`, on the day `today`. Afterwards `view` holds the files as the run
// would leave them. The view reads no board file past kReadLimit.
PreviewRun RunOnView(OverlayFileSystem& view, const Date& today,
                     const std::vector<std::string>& event_args);
// The same with the console lines written to `console` as they come
// (PreviewRun::console stays empty), or dropped for a null `console`: a
// run on a large board prints a line per user.
PreviewRun RunOnView(OverlayFileSystem& view, const Date& today,
                     const std::vector<std::string>& event_args, std::FILE* console);

// How "/E LEVEL DIR" would end.
struct Forecast {
  int code = 0;            // 0 for a normal end, else the runtime error number
  std::string place;       // where it would stop, "3648:02B0"; "" for a normal end
  std::string error;       // "Runtime error 005 at 3648:02B0."; "" for a normal end
  std::string diagnostic;  // the line the run adds on standard error, without
                           // "twrgstr: "; "" when it has none
  std::string refused;     // as PreviewRun::refused
  bool Stops() const { return code != 0; }
};

// The run in the board directory of `fs` (its current directory) with the
// event arguments `level` and `notice_dir` as they would be given to /E,
// on the day `today`.
Forecast ForecastRun(FileSystem& fs, const std::string& level, const std::string& notice_dir,
                     const Date& today);

}  // namespace tw
