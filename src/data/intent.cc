#include "data/intent.h"

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

#include "data/board_files.h"
#include "data/record_file.h"

namespace tw {
namespace {

constexpr const char kHeader[] = "twrgstr-intent 1";

struct KindName {
  IntentKind kind;
  const char* name;
};
constexpr KindName kKinds[] = {{IntentKind::kSubscribe, "subscribe"},
                               {IntentKind::kChange, "change"},
                               {IntentKind::kKill, "kill"},
                               {IntentKind::kEvent, "event"},
                               {IntentKind::kUndo, "undo"}};

// Two lowercase digits a byte, so "Jo" becomes "4a6f"; the unsigned loop variable keeps bytes from
// 0x80 up from indexing below the digit table. An empty string becomes "-", which no hex text can
// equal.
std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out.empty() ? "-" : out;
}

std::optional<std::string> Unhex(const std::string& text) {
  if (text == "-") return std::string();
  if (text.size() % 2) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned v = 0;
    if (std::sscanf(text.c_str() + i, "%2x", &v) != 1) return std::nullopt;
    out += static_cast<char>(v);
  }
  return out;
}

std::string Checksum(const std::string& body) {
  Fingerprint f = FingerprintOf(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
  char buf[24];
  // Zero padding keeps the checksum at 16 digits, which fit the buffer with the closing NUL.
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(f.hash));
  return buf;
}

// Reads "key value" lines into a map; false on a line without a value.
bool Fields(const std::string& body, std::map<std::string, std::string>* out) {
  std::istringstream in(body);
  std::string line;
  std::getline(in, line);
  if (line != kHeader) return false;
  while (std::getline(in, line)) {
    // The first blank splits the line, so "years 3" gives the key "years" and the value "3". An
    // empty line fails, and a repeated key keeps its last value.
    std::size_t blank = line.find(' ');
    if (blank == std::string::npos) return false;
    (*out)[line.substr(0, blank)] = line.substr(blank + 1);
  }
  return true;
}

template <typename T>
bool Number(const std::map<std::string, std::string>& f, const char* key, T* out) {
  auto it = f.find(key);
  if (it == f.end()) return false;
  long long v = 0;
  char extra = 0;
  // The %c catches trailing characters: "12" converts one item and passes, "12x" converts two and
  // fails.
  if (std::sscanf(it->second.c_str(), "%lld%c", &v, &extra) != 1) return false;
  *out = static_cast<T>(v);
  return true;
}

bool Text(const std::map<std::string, std::string>& f, const char* key, std::string* out) {
  auto it = f.find(key);
  if (it == f.end()) return false;
  auto v = Unhex(it->second);
  if (!v) return false;
  *out = *v;
  return true;
}

}  // namespace

const char* IntentKindName(IntentKind kind) {
  for (const KindName& k : kKinds) {
    if (k.kind == kind) return k.name;
  }
  return "?";
}

Fingerprint FingerprintOf(const std::uint8_t* data, std::size_t size) {
  // The FNV-1a offset basis with length 0; empty data returns just this.
  return FingerprintMore({0, 14695981039346656037ull}, data, size);
}

Fingerprint FingerprintMore(Fingerprint so_far, const std::uint8_t* data, std::size_t size) {
  std::uint64_t h = so_far.hash;
  for (std::size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 1099511628211ull;
  }
  return {so_far.size + size, h};
}

std::string IntentText(const Intent& i) {
  std::ostringstream body;
  body << kHeader << "\n";
  body << "command " << IntentKindName(i.kind) << "\n";
  body << "name " << Hex(i.name) << "\n";
  body << "level " << i.level << "\n";
  body << "years " << i.years << "\n";
  body << "date " << i.today.YEAR << "-" << i.today.MONTH << "-" << i.today.DAY << "\n";
  body << "level-argument " << Hex(i.level_argument) << "\n";
  body << "notice-dir " << Hex(i.notice_dir) << "\n";
  body << "log-size " << i.log_size << "\n";
  body << "users-file " << Hex(i.users_file) << "\n";
  body << "register-file " << Hex(i.register_file) << "\n";
  body << "register-size " << i.register_before.size << "\n";
  body << "register-hash " << i.register_before.hash << "\n";
  if (!i.run_summary.empty()) body << "summary " << Hex(i.run_summary) << "\n";
  if (i.kind == IntentKind::kUndo) {
    body << "undo-from " << i.undo_from << "\n";
    body << "undo-to " << i.undo_to << "\n";
    body << "undo-of " << Hex(i.undo_of) << "\n";
  }
  std::string text = body.str();
  return text + "end " + Checksum(text) + "\n";
}

std::optional<Intent> ParseIntent(const std::string& text) {
  std::size_t end = text.rfind("end ");
  if (end == std::string::npos || (end > 0 && text[end - 1] != '\n')) return std::nullopt;
  const std::string body = text.substr(0, end);
  if (text.substr(end) != "end " + Checksum(body) + "\n") return std::nullopt;
  std::map<std::string, std::string> f;
  if (!Fields(body, &f)) return std::nullopt;
  Intent i;
  bool kind_known = false;
  for (const KindName& k : kKinds) {
    if (f["command"] == k.name) i.kind = k.kind, kind_known = true;
  }
  unsigned y = 0, m = 0, d = 0;
  char extra = 0;
  bool ok = kind_known && Text(f, "name", &i.name) && Number(f, "level", &i.level) &&
            Number(f, "years", &i.years) &&
            std::sscanf(f["date"].c_str(), "%u-%u-%u%c", &y, &m, &d, &extra) == 3 &&
            Text(f, "level-argument", &i.level_argument) && Text(f, "notice-dir", &i.notice_dir) &&
            Number(f, "log-size", &i.log_size) && Text(f, "users-file", &i.users_file) &&
            Text(f, "register-file", &i.register_file) &&
            Number(f, "register-size", &i.register_before.size);
  if (!ok) return std::nullopt;
  unsigned long long hash = 0;
  if (std::sscanf(f["register-hash"].c_str(), "%llu%c", &hash, &extra) != 1) return std::nullopt;
  i.register_before.hash = hash;
  // Optional: an intent of an earlier version has none.
  if (f.count("summary") && !Text(f, "summary", &i.run_summary)) return std::nullopt;
  if (i.kind == IntentKind::kUndo &&
      !(Number(f, "undo-from", &i.undo_from) && Number(f, "undo-to", &i.undo_to) &&
        Text(f, "undo-of", &i.undo_of) && i.undo_from < i.undo_to && !i.undo_of.empty())) {
    return std::nullopt;
  }
  i.today.YEAR = static_cast<std::uint16_t>(y);
  i.today.MONTH = static_cast<std::uint16_t>(m);
  i.today.DAY = static_cast<std::uint16_t>(d);
  return i;
}

// Takes a copy, so the spellings are filled in without touching the caller's intent. The file is
// synced first, then the directory; a change begun before this returns could be interrupted with
// no intent to recover from.
void RecordIntent(FileSystem& fs, Intent intent, std::source_location loc) {
  intent.users_file = DiskNameOf(fs, kUserFile, PlaceOf(loc, 10));
  intent.register_file = DiskNameOf(fs, kRegisterFile, PlaceOf(loc, 11));
  const std::string text = IntentText(intent);
  std::unique_ptr<File> file;
  if (int rc = fs.CreateNew(kIntentFile, &file)) {
    FileError(&fs, rc, PlaceOf(loc, 0), std::string("create ") + kIntentFile);
  }
  int rc = file->Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (rc == 0) rc = file->Sync();
  if (rc) FileError(&fs, rc, PlaceOf(loc, 1), std::string("write ") + kIntentFile);
  if ((rc = file->Close()))
    FileError(&fs, rc, PlaceOf(loc, 2), std::string("close ") + kIntentFile);
  if ((rc = fs.SyncDir(""))) FileError(&fs, rc, PlaceOf(loc, 3), "sync the board directory");
}

std::optional<Intent> ReadIntent(FileSystem& fs, std::source_location loc) {
  const std::string path = DiskNameOf(fs, kIntentFile, PlaceOf(loc, 13));
  if (fs.KindOf(path) != FileKind::kRegular) return std::nullopt;
  std::unique_ptr<File> file;
  int rc = fs.Open(path, OpenMode::kReadOnly, &file);
  std::string text;
  std::uint8_t block[4096];
  std::size_t got = 0;
  // An intent is a few hundred bytes; a larger file is none.
  while (rc == 0 && (rc = file->Read(block, sizeof block, &got)) == 0 && got > 0 &&
         text.size() < 65536) {
    text.append(reinterpret_cast<const char*>(block), got);
  }
  if (rc) FileError(&fs, rc, PlaceOf(loc, 14), "read " + path);
  if ((rc = file->Close())) FileError(&fs, rc, PlaceOf(loc, 15), "close " + path);
  return ParseIntent(text);
}

void ClearIntent(FileSystem& fs, std::source_location loc) {
  const std::string path = DiskNameOf(fs, kIntentFile, PlaceOf(loc, 4));
  if (int rc = fs.Erase(path)) FileError(&fs, rc, PlaceOf(loc, 5), "erase " + path);
  // Without this sync a crash could bring the erased name back, and recovery would take a finished
  // change for a half-done one.
  if (int rc = fs.SyncDir("")) FileError(&fs, rc, PlaceOf(loc, 6), "sync the board directory");
}

std::uint64_t ChangeLogSize(FileSystem& fs, std::source_location loc) {
  const std::string path = DiskNameOf(fs, kChangeLogName, PlaceOf(loc, 7));
  if (fs.KindOf(path) == FileKind::kNone) return 0;
  std::unique_ptr<File> file;
  std::uint64_t size = 0;
  if (int rc = fs.Open(path, OpenMode::kReadOnly, &file)) {
    FileError(&fs, rc, PlaceOf(loc, 8), "open " + path);
  }
  int rc = file->Size(&size);
  if (rc) FileError(&fs, rc, PlaceOf(loc, 8), "read the size of " + path);
  if ((rc = file->Close())) FileError(&fs, rc, PlaceOf(loc, 9), "close " + path);
  return size;
}

}  // namespace tw
