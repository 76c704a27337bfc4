// Where an option's text goes when its standard output is the sysop's
// terminal: the terminal's size, and long text through the pager, as
// git and systemctl page theirs.
#pragma once

#include <cstdio>
#include <string>

namespace tw {

struct OutputScreen {
  bool terminal = false;  // the output is a terminal
  int columns = 0;        // its width; 0 when not a terminal
  int lines = 0;          // its height; 0 when not a terminal
};

// isatty on `out`; the size from TIOCGWINSZ, else $COLUMNS and $LINES,
// else 80 by 24.
OutputScreen ScreenOf(std::FILE* out);

// Writes `text` to `out`, through $PAGER (else "less -FRX") when `out` is
// a terminal, paging is not turned off and the text has more lines than
// the terminal. A pager that cannot be started leaves the text on `out`.
void WritePaged(const std::string& text, const OutputScreen& screen, bool pager, std::FILE* out);

}  // namespace tw
