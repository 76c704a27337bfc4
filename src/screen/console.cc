/*
 * Keeps a screen of character cells with a window, cursor and colour, and reads keys, lines and
 * numbers for the program. With a terminal, writes change the cells and Present() draws them
 * before a read or wait; without one, finished lines go to line_out as UTF-8 and input comes from
 * standard input. Writes and reads pass through CheckBreak, so any of them may end the program on
 * a signal or the break key. Keys met too early wait in typeahead_, which NextKey empties first.
 */
#include "screen/console.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "data/cp437.h"
#include "data/number.h"
#include "data/runtime_error.h"
#include "screen/signals.h"

namespace tw {
namespace {
constexpr std::uint8_t kBS = 8, kLF = 10, kCR = 13, kBEL = 7;
constexpr int kKeyPollMs = 100;  // how often a waiting read looks at signals
}  // namespace

Console::Console(Terminal* terminal, std::FILE* line_out)
    : terminal_(terminal), line_out_(line_out) {}

void Console::Window(int x1, int y1, int x2, int y2) {
  if (1 <= x1 && x1 <= x2 && x2 <= Screen::kWidth && 1 <= y1 && y1 <= y2 && y2 <= Screen::kHeight) {
    wx1_ = x1, wy1_ = y1, wx2_ = x2, wy2_ = y2;
    cx_ = x1, cy_ = y1;
    dirty_ = true;
  }
}

void Console::ClrScr() {
  for (int y = wy1_; y <= wy2_; ++y) {
    for (int x = wx1_; x <= wx2_; ++x) screen_.at(x, y) = Cell{' ', attr_};
  }
  cx_ = wx1_, cy_ = wy1_;
  dirty_ = true;
}

void Console::GotoXY(int x, int y) {
  if (x >= 1 && y >= 1 && x <= wx2_ - wx1_ + 1 && y <= wy2_ - wy1_ + 1) {
    // Positions count from the window's corner, while cx_ and cy_ are places on the screen: in a
    // window from 10,5 to 40,20, GotoXY(3, 2) sets 12 and 6. A position outside the window is
    // ignored.
    cx_ = wx1_ + x - 1, cy_ = wy1_ + y - 1;
    dirty_ = true;
  }
}

int Console::WhereX() const { return cx_ - wx1_ + 1; }
int Console::WhereY() const { return cy_ - wy1_ + 1; }

void Console::TextColor(int n) {
  // The cast makes a negative n count as blinking too. TextColor(20) on attribute 0x07 keeps 4 as
  // the colour and sets the high bit, giving 0x84.
  const bool blink = static_cast<unsigned>(n) >= 16;
  attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (n & 0x0F) | (blink ? 0x80 : 0));
}

void Console::TextBackground(int n) {
  attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((n & 7) << 4));
}

void Console::Scroll() {
  // Without a terminal nobody sees the window: its lines go out as plain
  // text (Put), and the event run, which scrolls once a user, is spared
  // moving a screenful of cells each time.
  if (!terminal_) return;
  // A row of the window is contiguous.
  const int width = wx2_ - wx1_ + 1;
  // Top to bottom, so that each row is copied up before it is overwritten.
  for (int y = wy1_; y < wy2_; ++y) {
    std::copy_n(&screen_.at(wx1_, y + 1), width, &screen_.at(wx1_, y));
  }
  std::fill_n(&screen_.at(wx1_, wy2_), width, Cell{' ', attr_});
}

void Console::LineFeed() {
  if (++cy_ > wy2_) {
    cy_ = wy2_;
    Scroll();
  }
}

void Console::Put(std::uint8_t c) {
  dirty_ = true;
  if (!terminal_) {
    // Line mode: plain lines for a log or a mail from cron. The stream
    // keeps them in a block; FlushLines writes them out before a wait.
    if (c == kLF) {
      utf8_line_.clear();
      AppendCp437AsUtf8(plain_line_, &utf8_line_);
      utf8_line_ += '\n';
      plain_line_.clear();
      if (line_out_) std::fwrite(utf8_line_.data(), 1, utf8_line_.size(), line_out_);
    } else if (c != kCR && c != kBS && c != kBEL) {
      plain_line_.push_back(static_cast<char>(c));
    }
  }
  // Line mode comes through here as well, so the cursor and WhereX() stay right without a
  // terminal.
  switch (c) {
    case kCR:
      cx_ = wx1_;
      return;
    case kLF:
      LineFeed();
      return;
    case kBS:
      if (cx_ > wx1_) --cx_;
      return;
    case kBEL:
      if (terminal_) terminal_->Beep();
      return;
    default:
      PutGlyph(c);
  }
}

void Console::PutGlyph(std::uint8_t c) {
  dirty_ = true;
  screen_.at(cx_, cy_) = Cell{c, attr_};
  // The wrap comes at once, not at the next character: a glyph in the window's bottom right corner
  // already scrolls it.
  if (++cx_ > wx2_) {
    cx_ = wx1_;
    LineFeed();
  }
}

void Console::Write(std::string_view s) {
  CheckBreak(true);
  for (char c : s) Put(static_cast<std::uint8_t>(c));
}

void Console::WriteGlyphs(std::string_view s) {
  CheckBreak(true);
  for (char c : s) {
    // Put() is bypassed so that control codes are drawn as glyphs, which means the plain line has
    // to be fed here.
    if (!terminal_) plain_line_.push_back(c);
    PutGlyph(static_cast<std::uint8_t>(c));
  }
}

void Console::WriteInt(long v) { Write(std::to_string(v)); }

void Console::WriteBool(bool b) { Write(b ? "TRUE" : "FALSE"); }

void Console::WriteLn(std::string_view s) {
  Write(s);
  Put(kCR);
  Put(kLF);
}

void Console::Present() {
  if (terminal_ && !closed_ && (dirty_ || full_draw_)) {
    terminal_->Draw(screen_, cx_, cy_, full_draw_);
    dirty_ = full_draw_ = false;
  }
}

void Console::Break() {
  typeahead_.clear();
  pending_scan_.reset();
  // Put() and not Write(), which would call CheckBreak again in the middle of the break.
  for (char c : std::string_view("^C\r\n")) Put(static_cast<std::uint8_t>(c));
  EndProgram(255);
}

void Console::CheckBreak(bool poll_keys) {
  if (int sig = PendingSignal()) {
    // Cleared first, so that a write on the way out does not meet the same signal. SIGINT acts as
    // the break key; another signal gives 128 plus its number, 143 for SIGTERM.
    ClearPendingSignal();
    if (sig == SIGINT) Break();
    EndProgram(128 + sig);
  }
  if (!poll_keys || !terminal_ || closed_) return;
  // The break key counts at the next write even while nobody reads keys;
  // the other keys typed meanwhile are kept for the next read.
  for (Key k = terminal_->ReadKey(0); k.kind != Key::kNone; k = terminal_->ReadKey(0)) {
    if (k.kind == Key::kBreak) Break();
    typeahead_.push_back(k);
  }
}

Key Console::NextKey() {
  for (;;) {
    CheckBreak(false);
    Key k;
    if (!typeahead_.empty()) {
      k = typeahead_.front();
      typeahead_.pop_front();
    } else if (terminal_) {
      Present();
      k = terminal_->ReadKey(kKeyPollMs);
    } else {
      FlushLines();
      unsigned char c;
      // End of input counts as the break key; otherwise a caller that waits for an answer would
      // loop for ever.
      if (::read(STDIN_FILENO, &c, 1) != 1) Break();
      k = Key{Key::kChar, c};
    }
    switch (k.kind) {
      case Key::kNone:
        continue;
      case Key::kBreak:
        // Break() does not come back, so control never falls into the resize case.
        Break();
      case Key::kResize:
        full_draw_ = true;
        continue;
      default:
        return k;
    }
  }
}

void Console::Wait(int ms) {
  CheckBreak(false);
  if (!terminal_ || closed_) {
    FlushLines();
    ::usleep(static_cast<useconds_t>(ms) * 1000);
    CheckBreak(false);
    return;
  }
  Present();
  Key k = terminal_->ReadKey(ms);
  if (k.kind == Key::kBreak) Break();
  if (k.kind == Key::kResize) full_draw_ = true;
  if (k.kind == Key::kChar || k.kind == Key::kExtended) typeahead_.push_back(k);
  CheckBreak(false);
}

std::uint8_t Console::ReadKey() {
  CheckBreak(false);
  if (pending_scan_) {
    std::uint8_t scan = *pending_scan_;
    pending_scan_.reset();
    return scan;
  }
  Key k = NextKey();
  // An extended key takes two calls: the first returns 0, the second the scan code kept here.
  if (k.kind == Key::kExtended) {
    pending_scan_ = k.code;
    return 0;
  }
  return k.code;
}

void Console::ReadLine() {
  constexpr std::size_t kMaxLine = 126;
  std::string cur;
  auto echo_erase = [&] {
    cur.pop_back();
    Write("\b \b");
  };
  for (;;) {
    pending_scan_.reset();
    Key k = NextKey();
    if (k.kind != Key::kChar) continue;  // neither the 0 nor the scan code
    std::uint8_t c = k.code;
    if (c == kCR) {
      WriteLn();
      previous_line_ = cur;
      line_ = cur + "\r\n";
      line_pos_ = 0;
      return;
    }
    if (c >= 32) {
      if (cur.size() < kMaxLine) {
        cur.push_back(static_cast<char>(c));
        Write(std::string_view(&cur.back(), 1));
      }
    } else if (c == kBS || c == 19) {  // Ctrl-S
      if (!cur.empty()) echo_erase();
    } else if (c == 27 || c == 1) {  // Esc, Ctrl-A
      while (!cur.empty()) echo_erase();
    } else if (c == 4 || c == 6) {  // Ctrl-D one character, Ctrl-F the rest
      // The previous line is copied from the column reached so far. With "1234" before and "9"
      // typed, Ctrl-D gives "92" and Ctrl-F "9234".
      do {
        if (cur.size() >= previous_line_.size() || cur.size() >= kMaxLine) break;
        cur.push_back(previous_line_[cur.size()]);
        Write(std::string_view(&cur.back(), 1));
      } while (c == 6);
    }
  }
}

std::uint16_t Console::ReadNumber(std::source_location loc) {
  constexpr std::size_t kTokenChars = 32;
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  for (;;) {
    while (line_pos_ < line_.size() && blank(line_[line_pos_])) ++line_pos_;
    // What is left of the last line is used before a new one is read: after "12 34" the next call
    // returns 34 without waiting. Blank lines are passed over.
    if (line_pos_ < line_.size()) break;
    ReadLine();
  }
  std::size_t start = line_pos_;
  while (line_pos_ < line_.size() && !blank(line_[line_pos_])) ++line_pos_;
  std::string_view token(line_.data() + start, std::min(line_pos_ - start, kTokenChars));
  std::optional<std::int32_t> v = ParseNumber(token);
  if (!v) RuntimeError(106, Place::Here(loc), "\"" + std::string(token) + "\" is not a number");
  // Only the low 16 bits are kept: 65537 comes back as 1, and -1 as 65535.
  return static_cast<std::uint16_t>(*v);
}

void Console::Close() {
  if (closed_) return;
  if (terminal_) {
    Present();
    terminal_->Restore();
  } else {
    if (!plain_line_.empty()) Put(kLF);
    FlushLines();
  }
  // Set last, since Present() draws nothing once it is true.
  closed_ = true;
}

void Console::FlushLines() {
  if (!terminal_ && line_out_) std::fflush(line_out_);
}

}  // namespace tw
