#include "data/change_log.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "data/cp437.h"
#include "data/datetime.h"
#include "data/record_file.h"
#include "data/runtime_error.h"
#include "data/temp_file.h"

namespace tw {
namespace {

std::string EscapedName(std::string_view name) {
  std::string out;
  for (unsigned char c : name) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += Cp437ToUtf8(std::string_view(reinterpret_cast<const char*>(&c), 1));
    }
  }
  return out;
}

std::string StampText(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
  return stamp;
}

}  // namespace

std::string ChangeLine(std::time_t when, const std::string& what, std::int32_t user,
                       const USERS& before, const USERS& after, int years) {
  const std::string stamp = StampText(when);
  // The start of the subscription the line is about: a kill or an expiry
  // clears it, so theirs is the one that ended.
  std::int32_t start = after.SUBSCRIPTIONDATE ? after.SUBSCRIPTIONDATE : before.SUBSCRIPTIONDATE;
  return stamp + " " + what + " user " + std::to_string(user) + " \"" +
         EscapedName(after.USERNAME.view()) + "\" level " + std::to_string(before.SECURITYLEVEL) +
         " -> " + std::to_string(after.SECURITYLEVEL) + " start " + StartDateText(start) +
         " years " + (years < 0 ? std::string("-") : std::to_string(years));
}

std::string NoticeLine(std::time_t when, std::int32_t user, std::string_view name,
                       const std::string& path) {
  return StampText(when) + " notice user " + std::to_string(user) + " \"" + EscapedName(name) +
         "\" file " + EscapedName(path);
}

std::string RunLine(std::time_t when, const std::string& summary) {
  return StampText(when) + " " + summary;
}

bool IsRunLine(std::string_view line) {
  const std::size_t blank = line.find(' ');
  return blank != std::string_view::npos && line.substr(blank + 1).starts_with(kRunLineStart);
}

ChangeLog::~ChangeLog() { Reset(); }

void ChangeLog::Reset() {
  if (spill_fd_ >= 0) ::close(spill_fd_);
  spill_fd_ = -1;
  spilled_ = 0;
  spill_error_ = 0;
  text_ = {};
}

void ChangeLog::Restart() {
  Reset();
  number_ = 0;
}

void ChangeLog::Saw(const USERS& before, const USERS& after, bool changed, int years) {
  ++number_;
  if (changed)
    Add(ChangeLine(clock_.Now(), what_, number_, before, after, years == -2 ? years_ : years));
}

void ChangeLog::Add(std::string_view line) {
  // After a failed spill the lines are lost already; Append says so.
  if (spill_error_) return;
  text_.append(line);
  text_ += '\n';
  if (text_.size() >= kSpillSize) Spill();
}

void ChangeLog::Spill() {
  if (spill_fd_ < 0 && (spill_fd_ = UnnamedTempFile()) < 0) {
    spill_error_ = errno;
  } else {
    spill_error_ = WriteAllAt(spill_fd_, text_.data(), text_.size(), spilled_);
    spilled_ += text_.size();
  }
  text_.clear();
}

std::vector<std::string> ChangeLog::lines() const {
  std::string all(static_cast<std::size_t>(spilled_), '\0');
  if (spilled_ && ReadAllAt(spill_fd_, all.data(), all.size(), 0) != 0) all.clear();
  all += text_;
  std::vector<std::string> out;
  for (std::size_t start = 0, nl; (nl = all.find('\n', start)) != std::string::npos;
       start = nl + 1) {
    out.push_back(all.substr(start, nl - start));
  }
  return out;
}

void ChangeLog::Append(FileSystem& fs, std::source_location loc) {
  if (text_.empty() && spilled_ == 0 && spill_error_ == 0) return;
  const std::string path = DiskNameOf(fs, kChangeLogName, PlaceOf(loc, 0));
  // A new log is created exclusively and an old one opened as a regular
  // file of its own, never through a link.
  std::unique_ptr<File> file;
  bool fresh = fs.KindOf(path) == FileKind::kNone;
  int rc = fresh ? fs.CreateNew(path, &file) : fs.Open(path, OpenMode::kAppend, &file);
  if (rc) FileError(&fs, rc, PlaceOf(loc, 1), "open " + path);
  rc = file->SeekEnd();
  if (rc == 0 && spill_error_) {
    RuntimeError(101, PlaceOf(loc, 2),
                 "cannot append to " + path +
                     ": its lines were lost from a temporary file: " + std::strerror(spill_error_));
  }
  // The spilled lines in blocks, then the rest: a small log is one write.
  std::vector<std::uint8_t> block(spilled_ ? 64 * 1024 : 0);
  for (std::uint64_t done = 0; rc == 0 && done < spilled_; done += block.size()) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), spilled_ - done));
    if (int e = ReadAllAt(spill_fd_, block.data(), n, done)) {
      RuntimeError(101, PlaceOf(loc, 2),
                   "cannot append to " + path +
                       ": cannot read its lines back from a temporary file: " + std::strerror(e));
    }
    rc = file->Write(block.data(), n);
  }
  if (rc == 0 && !text_.empty()) {
    rc = file->Write(reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size());
  }
  if (rc == 0) rc = file->Sync();
  if (rc) FileError(&fs, rc, PlaceOf(loc, 2), "append to " + path);
  if ((rc = file->Close())) FileError(&fs, rc, PlaceOf(loc, 3), "close " + path);
  if (fresh && (rc = fs.SyncDir("")))
    FileError(&fs, rc, PlaceOf(loc, 4), "sync the board directory");
  Reset();
}

}  // namespace tw
