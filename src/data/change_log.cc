#include "data/change_log.h"

#include <cstdio>

#include "data/datetime.h"
#include "data/record_file.h"

namespace tw {
namespace {

std::time_t SystemNow() { return std::time(nullptr); }
LogTime g_now = SystemNow;

// UTF-8 of one CP437 byte at or above 0x80 (the line's only non-ASCII).
const char32_t kHigh[128] = {
    0xC7,   0xFC,   0xE9,   0xE2,   0xE4,   0xE0,   0xE5,   0xE7,   0xEA,   0xEB,   0xE8,   0xEF,
    0xEE,   0xEC,   0xC4,   0xC5,   0xC9,   0xE6,   0xC6,   0xF4,   0xF6,   0xF2,   0xFB,   0xF9,
    0xFF,   0xD6,   0xDC,   0xA2,   0xA3,   0xA5,   0x20A7, 0x192,  0xE1,   0xED,   0xF3,   0xFA,
    0xF1,   0xD1,   0xAA,   0xBA,   0xBF,   0x2310, 0xAC,   0xBD,   0xBC,   0xA1,   0xAB,   0xBB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x3B1,  0xDF,   0x393,  0x3C0,  0x3A3,  0x3C3,  0xB5,   0x3C4,  0x3A6,  0x398,  0x3A9,  0x3B4,
    0x221E, 0x3C6,  0x3B5,  0x2229, 0x2261, 0xB1,   0x2265, 0x2264, 0x2320, 0x2321, 0xF7,   0x2248,
    0xB0,   0x2219, 0xB7,   0x221A, 0x207F, 0xB2,   0x25A0, 0xA0};

void PutUtf8(char32_t u, std::string* out) {
  if (u < 0x800) {
    *out += static_cast<char>(0xC0 | (u >> 6));
  } else {
    *out += static_cast<char>(0xE0 | (u >> 12));
    *out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  }
  *out += static_cast<char>(0x80 | (u & 0x3F));
}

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
      PutUtf8(kHigh[c - 0x80], &out);
    }
  }
  return out;
}

std::string StartText(std::int32_t stamp) {
  if (stamp == 0) return "none";
  DATETIME d = Unpack(stamp);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", d.YEAR, d.MONTH, d.DAY);
  return buf;
}

}  // namespace

void SetLogTime(LogTime now) { g_now = now ? now : SystemNow; }

std::string ChangeLine(std::time_t when, const std::string& what, std::int32_t user,
                       const USERS& before, const USERS& after, int years) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
  // The start of the subscription the line is about: a kill or an expiry
  // clears it, so theirs is the one that ended.
  std::int32_t start = after.SUBSCRIPTIONDATE ? after.SUBSCRIPTIONDATE : before.SUBSCRIPTIONDATE;
  return std::string(stamp) + " " + what + " user " + std::to_string(user) + " \"" +
         EscapedName(after.USERNAME.view()) + "\" level " + std::to_string(before.SECURITYLEVEL) +
         " -> " + std::to_string(after.SECURITYLEVEL) + " start " + StartText(start) + " years " +
         (years < 0 ? std::string("-") : std::to_string(years));
}

void ChangeLog::Saw(const USERS& before, const USERS& after, bool changed, int years) {
  ++number_;
  if (changed) {
    lines_.push_back(
        ChangeLine(g_now(), what_, number_, before, after, years == -2 ? years_ : years));
  }
}

void ChangeLog::Append(FileSystem& fs, std::source_location loc) {
  if (lines_.empty()) return;
  std::string text;
  for (const auto& l : lines_) text += l + "\n";
  std::string path = kChangeLogName;
  if (int rc = ResolveName(fs, kChangeLogName, &path)) {
    FileError(&fs, rc, PlaceOf(loc, 0), "list the directory of " + path);
  }
  // A new log is created exclusively and an old one opened as a regular
  // file of its own, never through a link.
  std::unique_ptr<File> file;
  bool fresh = fs.KindOf(path) == FileKind::kNone;
  int rc = fresh ? fs.CreateNew(path, &file) : fs.Open(path, OpenMode::kAppend, &file);
  if (rc) FileError(&fs, rc, PlaceOf(loc, 1), "open " + path);
  rc = file->SeekEnd();
  if (rc == 0) {
    rc = file->Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  if (rc == 0) rc = file->Sync();
  if (rc) FileError(&fs, rc, PlaceOf(loc, 2), "append to " + path);
  if ((rc = file->Close())) FileError(&fs, rc, PlaceOf(loc, 3), "close " + path);
  if (fresh && (rc = fs.SyncDir("")))
    FileError(&fs, rc, PlaceOf(loc, 4), "sync the board directory");
  lines_.clear();
}

}  // namespace tw
