// The change log as the sysop reads it. The program writes only lines of
// one form, with every control byte of a name escaped, so the log's own
// lines are shown as they stand; any other line was put there by someone
// else and is shown after "? " with its control bytes, and bytes that are
// no UTF-8 of a printable character, escaped as \xHH. No byte of the file
// reaches the terminal as a control. The file is read in blocks, the
// last N lines found from its end, so its size does not matter.
#include "sysop/log_view.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "data/change_log.h"
#include "data/record_file.h"
#include "data/shown_text.h"

namespace tw {
namespace {

constexpr std::size_t kLongestLine = kLongestLogLine;
constexpr std::size_t kBlock = 64 * 1024;

// A reader of one line of the log's form, see ChangeLine.
class LineForm {
 public:
  explicit LineForm(std::string_view s) : s_(s) {}

  // A line of a user record changed (ChangeLine), of a notice written
  // (NoticeLine), of a whole run (RunLine), or one that lets a change be
  // undone: its first line, a record's fields, an entry (ParseUndoLine).
  bool Matches() {
    std::string_view whole = s_;
    if (!Pattern("dddd-dd-ddTdd:dd:dd")) return false;
    std::string_view rest = s_;
    if (Notice() || Run() || Change()) return true;
    s_ = rest;
    if (Word(" begin ")) return BeginText() && s_.empty();
    return ParseUndoLine(whole).has_value();
  }

 private:
  // What a BeginLine names: a command on a name, a run, or the undo of
  // the change of another BeginLine.
  bool BeginText() {
    if (Word("run level ")) return Number();
    if (Word("undo at ")) {
      return Digits() && Word(" of ") && Pattern("dddd-dd-ddTdd:dd:dd") && Word(" ") && BeginText();
    }
    for (std::string_view w : {"subscribe", "change", "kill"}) {
      if (Word(w)) {
        return Word(" \"") && Name() && Word(" level ") && Number() &&
               (s_.empty() || (Word(" years ") && Digits()));
      }
    }
    return false;
  }
  bool Notice() {
    return Word(" notice user ") && Digits() && Word(" \"") && Name() && Word(" file ") &&
           Escaped();
  }
  // The run's own words: printable ASCII only.
  bool Run() {
    if (!Word(" run level ") || !Number() || !Word(":")) return false;
    for (char c : s_) {
      if (c < 0x20 || c > 0x7E) return false;
    }
    s_ = {};
    return true;
  }
  bool Change() {
    return What() && Word(" user ") && Digits() && Word(" \"") && Name() && Word(" level ") &&
           Number() && Word(" -> ") && Number() && Word(" start ") &&
           (Word("none") || Pattern("dddd-dd-dd")) && Word(" years ") && (Word("-") || Digits()) &&
           s_.empty();
  }

  // To the end of the line, as EscapedName writes: printable characters,
  // \" \\ and \xHH.
  bool Escaped() {
    std::string rest(s_);
    rest += '"';
    std::string_view saved = s_;
    s_ = rest;
    bool ok = Name() && s_.empty();
    s_ = saved.substr(saved.size());
    return ok;
  }

  bool Word(std::string_view w) {
    if (s_.substr(0, w.size()) != w) return false;
    s_.remove_prefix(w.size());
    return true;
  }
  // 'd' is a digit, anything else itself.
  bool Pattern(std::string_view p) {
    if (s_.size() < p.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i) {
      bool ok = p[i] == 'd' ? s_[i] >= '0' && s_[i] <= '9' : s_[i] == p[i];
      if (!ok) return false;
    }
    s_.remove_prefix(p.size());
    return true;
  }
  bool Digits() {
    std::size_t n = 0;
    while (n < s_.size() && n < 10 && s_[n] >= '0' && s_[n] <= '9') ++n;
    s_.remove_prefix(n);
    return n > 0;
  }
  bool Number() {
    Word("-");
    return Digits();
  }
  bool What() {
    if (!Word(" ")) return false;
    for (std::string_view w : {"subscribe", "change", "kill", "expire", "undo"}) {
      if (Word(w)) return true;
    }
    return false;
  }
  // Up to the closing quote: printable characters, \" \\ and \xHH.
  bool Name() {
    while (!s_.empty()) {
      if (s_[0] == '"') {
        s_.remove_prefix(1);
        return true;
      }
      if (s_[0] == '\\') {
        if (Word("\\\"") || Word("\\\\")) continue;
        if (!Word("\\x") || s_.size() < 2) return false;
        for (int i = 0; i < 2; ++i) {
          if (std::string_view("0123456789abcdef").find(s_[0]) == std::string_view::npos) {
            return false;
          }
          s_.remove_prefix(1);
        }
        continue;
      }
      std::size_t n = PrintableUtf8(s_);
      if (n == 0) return false;
      s_.remove_prefix(n);
    }
    return false;
  }

  std::string_view s_;
};

bool IsChangeLine(std::string_view line) { return LineForm(line).Matches(); }

void PrintLine(std::FILE* out, std::string_view line) {
  std::fprintf(out, "%s\n", ShownLogLine(line).c_str());
}

}  // namespace

std::string ShownLogLine(std::string_view line) {
  return IsChangeLine(line) ? std::string(line) : "? " + ShownText(line);
}

int RunLogView(const OptionArgs& args, const OptionContext& cx) {
  if (args.size() > 1) return OptionFail(cx, "--log: unexpected '" + args[1] + "'");
  std::size_t want = SIZE_MAX;
  if (!args.empty()) {
    const std::string& n = args[0];
    if (n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos) {
      return OptionFail(cx, "--log: '" + n + "' is not a number of lines");
    }
    want = std::stoul(n);
  }
  FileSystem& fs = *cx.fs;
  std::string path = kChangeLogName;
  if (int rc = ResolveName(fs, kChangeLogName, &path)) {
    return OptionFail(
        cx, std::string(kChangeLogName) + ": cannot list its directory: " + Reason(fs, rc));
  }
  std::unique_ptr<File> file;
  int rc = fs.Open(path, OpenMode::kReadOnly, &file);
  if (rc == 2) {
    // No change was made yet. Said on the error stream, so that a script
    // reading the lines reads none.
    std::fprintf(cx.err,
                 "twrgstr: no change log %s yet: the console and the expiry run write one line "
                 "for each user record they change\n",
                 kChangeLogName);
    return 0;
  }
  std::uint64_t size = 0;
  if (rc == 0) rc = file->Size(&size);
  if (rc != 0) return OptionFail(cx, path + ": " + Reason(fs, rc));
  if (want == 0) return 0;

  std::vector<std::uint8_t> block(kBlock);
  auto read_at = [&](std::uint64_t at, std::size_t n, std::size_t* got) {
    int rc = file->Seek(at);
    return rc ? rc : file->Read(block.data(), n, got);
  };
  // The start of the last `want` lines, found from the end; a last line
  // without its end counts as a line. A line too long to be the log's
  // own ends the search: what follows it is shown, then the error.
  std::uint64_t start = 0;
  bool cut = false;
  if (want != SIZE_MAX && size > 0) {
    std::size_t got = 0;
    if ((rc = read_at(size - 1, 1, &got))) return OptionFail(cx, path + ": " + Reason(fs, rc));
    std::uint64_t pos = got == 1 && block[0] == '\n' ? size - 1 : size, line_end = pos;
    std::size_t lines = 0;
    bool found = false;
    while (pos > 0 && !found) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(pos, kBlock));
      if ((rc = read_at(pos - n, n, &got))) return OptionFail(cx, path + ": " + Reason(fs, rc));
      for (std::size_t i = got; i > 0 && !found; --i, --pos) {
        if (block[i - 1] == '\n') {
          line_end = pos - 1;
          if (++lines == want) start = pos, found = true;
        } else if (line_end - (pos - 1) > kLongestLine) {
          start = line_end + 1 >= size ? size : line_end + 1;
          cut = found = true;
        }
      }
      if (got < n) break;  // the file shrank under us
    }
  }
  // The lines from `start`, each judged and printed whole.
  std::string line;
  std::uint64_t at = start;
  bool too_long = false;
  if ((rc = file->Seek(start))) return OptionFail(cx, path + ": " + Reason(fs, rc));
  while (at < size && !too_long) {
    std::size_t got = 0;
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size - at, kBlock));
    if ((rc = file->Read(block.data(), n, &got))) {
      return OptionFail(cx, path + ": " + Reason(fs, rc));
    }
    if (got == 0) break;
    for (std::size_t i = 0; i < got && !too_long; ++i) {
      if (block[i] == '\n') {
        PrintLine(cx.out, line);
        line.clear();
      } else if (line.size() == kLongestLine) {
        too_long = true;
      } else {
        line.push_back(static_cast<char>(block[i]));
      }
    }
    at += got;
  }
  file->Close();
  if (too_long || cut) {
    return OptionFail(
        cx, path + ": a line of more than " + std::to_string(kLongestLine) +
                " bytes, which is no line of the change log; " +
                (cut ? "the lines before it are not shown" : "the lines after it are not shown"));
  }
  if (!line.empty()) PrintLine(cx.out, line);
  return 0;
}

}  // namespace tw
