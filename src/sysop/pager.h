// Where an option's text goes when its standard output is the sysop's
// terminal: the terminal's size, and long text through the pager, as
// git and systemctl page theirs.
#pragma once

#include <cstdio>
#include <functional>

namespace tw {

struct OutputScreen {
  bool terminal = false;  // the output is a terminal
  int columns = 0;        // its width; 0 when not a terminal
  int lines = 0;          // its height; 0 when not a terminal
};

// isatty on `out`; the size from TIOCGWINSZ, else $COLUMNS and $LINES,
// else 80 by 24.
OutputScreen ScreenOf(std::FILE* out);

// Has `write` write a text of `lines` lines to `out`, or through $PAGER
// (else "less -FRX") when `out` is a terminal, paging is not turned off
// and the text has more lines than the terminal. The text goes out as it
// is made, never held; a pager that cannot be started has it written
// again, to `out`.
void WritePaged(long lines, const std::function<void(std::FILE*)>& write,
                const OutputScreen& screen, bool pager, std::FILE* out);

}  // namespace tw
