// The sysop's terminal through ncursesw. The screen is drawn cell by cell
// as Unicode glyphs, so that no byte of it reaches the terminal as a
// control; ncurses works out which cells changed and sends only those.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <langinfo.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "data/cp437.h"
#include "screen/screen.h"
#include "screen/terminal.h"

namespace tw {
namespace {

constexpr int kMinColumns = 80;
constexpr int kMinRows = 24;
constexpr int kEscapeDelayMs = 25;  // long enough for an escape sequence, short for the Esc key
constexpr std::uint8_t kCtrlC = 3;

// PC colour numbers 0-7 as curses colours: the PC counts blue as 1 and
// red as 4, curses the other way round.
constexpr std::array<short, 8> kCursesColour = {
    COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE,
};

// The scan code of each key that has no character.
struct ScanCode {
  int curses_key;
  std::uint8_t scan;
};
const ScanCode kScanCodes[] = {
    {KEY_LEFT, 75},
    {KEY_RIGHT, 77},
    {KEY_UP, 72},
    {KEY_DOWN, 80},
    {KEY_HOME, 71},
    {KEY_END, 79},
    {KEY_PPAGE, 73},
    {KEY_NPAGE, 81},
    {KEY_IC, 82},
    {KEY_DC, 83},
    // The corners of the keypad, for terminals that report them apart.
    {KEY_A1, 71},
    {KEY_A3, 73},
    {KEY_C1, 79},
    {KEY_C3, 81},
};
constexpr int kFirstFunctionScan = 59;  // F1; F2-F10 follow it
constexpr int kFunctionKeys = 10;

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

class NcursesTerminal final : public Terminal {
 public:
  NcursesTerminal(FILE* tty, SCREEN* screen, std::string saved_ctype)
      : tty_(tty), screen_(screen), saved_ctype_(std::move(saved_ctype)) {}
  ~NcursesTerminal() override { Restore(); }

  NcursesTerminal(const NcursesTerminal&) = delete;
  NcursesTerminal& operator=(const NcursesTerminal&) = delete;

  // Puts the terminal in the modes the console works in.
  void Start() {
    raw();  // Ctrl-C arrives as a key, not as SIGINT
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    set_escdelay(kEscapeDelayMs);
    SetUpColours();
  }

  void Draw(const Screen& screen, int cursor_x, int cursor_y, bool full) override {
    if (screen_ == nullptr) return;
    if (full) clearok(curscr, TRUE);
    if (COLS < kMinColumns || LINES < kMinRows) {
      // Half a screen would mislead: one line asks for room instead, and
      // the resize that gives it back draws the whole screen again.
      std::string ask = "Please enlarge the terminal to at least 80x24 (it is " +
                        std::to_string(COLS) + "x" + std::to_string(LINES) + ").";
      erase();
      mvaddnstr(0, 0, ask.c_str(), COLS);
      refresh();
      return;
    }
    const int rows = std::min(Screen::kHeight, LINES);
    const int columns = std::min(Screen::kWidth, COLS);
    for (int y = 1; y <= rows; ++y) {
      for (int x = 1; x <= columns; ++x) {
        const Cell& cell = screen.at(x, y);
        wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), L'\0'};
        attr_t attrs = 0;
        short pair = 0;
        Style(cell.attr, &attrs, &pair);
        cchar_t cc;
        setcchar(&cc, glyph, attrs, pair, nullptr);
        // The bottom right cell reports an error because the cursor cannot
        // move past it; the cell is written all the same.
        mvadd_wch(y - 1, x - 1, &cc);
      }
    }
    if (rows > 0 && columns > 0) {
      move(std::clamp(cursor_y - 1, 0, rows - 1), std::clamp(cursor_x - 1, 0, columns - 1));
    }
    refresh();
  }

  Key ReadKey(int timeout_ms) override {
    if (screen_ == nullptr) return Key{};
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    int wait_ms = timeout_ms;
    for (;;) {
      timeout(wait_ms);
      wint_t wc = 0;
      int rc = get_wch(&wc);
      if (rc == ERR) return Key{};
      Key key = rc == KEY_CODE_YES ? FromKeyCode(static_cast<int>(wc)) : FromCharacter(wc);
      if (key.kind != Key::kNone) return key;
      // A key this program has no use for: wait out what is left of the
      // timeout, and once it has passed only take what is already queued.
      if (timeout_ms > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        wait_ms = static_cast<int>(std::max<long long>(left.count(), 0));
      }
    }
  }

  void Beep() override {
    if (screen_ != nullptr) beep();
  }

  void Restore() override {
    if (screen_ == nullptr) return;
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    std::fclose(tty_);
    tty_ = nullptr;
    std::setlocale(LC_CTYPE, saved_ctype_.c_str());
  }

 private:
  enum class ColourMode { kNone, kEight, kSixteen };

  void SetUpColours() {
    if (!has_colors() || start_color() == ERR) return;
    mode_ = COLORS >= 16 ? ColourMode::kSixteen : ColourMode::kEight;
    pairs_.fill(-1);
  }

  // The curses rendition of a PC attribute byte.
  void Style(std::uint8_t attr, attr_t* attrs, short* pair) {
    int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x07;
    if (attr & 0x80) *attrs |= A_BLINK;
    if (mode_ == ColourMode::kNone) {
      // Without colour the best that can be told apart is light on dark,
      // dark on light and bright.
      if (bg != 0) *attrs |= A_REVERSE;
      if (fg >= 8) *attrs |= A_BOLD;
      return;
    }
    if (mode_ == ColourMode::kEight && fg >= 8) {
      *attrs |= A_BOLD;
      fg -= 8;
    }
    *pair = Pair(fg, bg);
  }

  // Pairs are made as the screen first needs them: most screens use a
  // handful, and a terminal with few pairs then still shows them all.
  short Pair(int fg, int bg) {
    short& pair = pairs_[bg * 16 + fg];
    if (pair >= 0) return pair;
    if (next_pair_ >= COLOR_PAIRS) return 0;  // out of pairs: the terminal's own colours
    const short fg_colour =
        static_cast<short>(fg < 8 ? kCursesColour[fg] : kCursesColour[fg - 8] + 8);
    if (init_pair(static_cast<short>(next_pair_), fg_colour, kCursesColour[bg]) == ERR) return 0;
    pair = static_cast<short>(next_pair_++);
    return pair;
  }

  static Key FromKeyCode(int code) {
    if (code == KEY_RESIZE) return Key{Key::kResize, 0};
    if (code == KEY_BACKSPACE) return Key{Key::kChar, 8};
    if (code == KEY_ENTER) return Key{Key::kChar, 13};
    if (code >= KEY_F(1) && code < KEY_F(1) + kFunctionKeys) {
      return Key{Key::kExtended, static_cast<std::uint8_t>(kFirstFunctionScan + code - KEY_F(1))};
    }
    for (const ScanCode& s : kScanCodes) {
      if (s.curses_key == code) return Key{Key::kExtended, s.scan};
    }
    return Key{};
  }

  static Key FromCharacter(wint_t wc) {
    if (wc == kCtrlC) return Key{Key::kBreak, 0};
    if (wc == 127) return Key{Key::kChar, 8};  // the backspace key of most terminals
    if (wc < 128) return Key{Key::kChar, static_cast<std::uint8_t>(wc)};
    int byte = UnicodeToCp437(static_cast<char32_t>(wc));
    if (byte < 0) return Key{};
    return Key{Key::kChar, static_cast<std::uint8_t>(byte)};
  }

  FILE* tty_;
  SCREEN* screen_;
  std::string saved_ctype_;
  ColourMode mode_ = ColourMode::kNone;
  std::array<short, 128> pairs_{};  // by bg * 16 + fg; -1 while not made
  int next_pair_ = 1;               // pair 0 is the terminal's own
};

}  // namespace

std::unique_ptr<Terminal> OpenNcursesTerminal(std::string* error) {
  // The glyphs go out as UTF-8, which ncursesw only writes when the
  // character type locale says so.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  std::string saved_ctype = current != nullptr ? current : "C";
  if (std::setlocale(LC_CTYPE, "") == nullptr || !LocaleIsUtf8()) {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "C.utf8");
  }

  FILE* tty = std::fopen("/dev/tty", "r+");
  SCREEN* screen = tty != nullptr ? newterm(nullptr, tty, tty) : nullptr;
  if (screen == nullptr) {
    if (tty != nullptr) std::fclose(tty);
    std::setlocale(LC_CTYPE, saved_ctype.c_str());
    *error = "console mode needs a terminal";
    return nullptr;
  }
  set_term(screen);
  // From here on the terminal object gives everything back if it is
  // dropped, on the error paths as well.
  auto terminal = std::make_unique<NcursesTerminal>(tty, screen, std::move(saved_ctype));

  // A terminal that cannot put its cursor anywhere (TERM=dumb) cannot
  // show a screen.
  const char* cup = tigetstr("cup");
  if (cup == nullptr || cup == reinterpret_cast<const char*>(-1)) {
    *error = "console mode needs a terminal";
    return nullptr;
  }
  if (COLS < kMinColumns || LINES < kMinRows) {
    *error = "the terminal must be at least 80 columns by 24 rows (it has " + std::to_string(COLS) +
             "x" + std::to_string(LINES) + ")";
    return nullptr;
  }
  terminal->Start();
  return terminal;
}

}  // namespace tw
