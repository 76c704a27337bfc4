/*
 * Counts the user records whose start date is not zero, reading the file in blocks, and turns that
 * count into one of three pieces of advice. An unset count means the file could not be examined
 * and leads to the cautious text, while zero and more than zero lead to opposite advice. Errors
 * end up in the unset count and are not reported by themselves.
 */
#include "data/lost_register.h"

#include <cstring>
#include <memory>
#include <vector>

#include "data/board_files.h"
#include "data/records.h"

namespace tw {
namespace {
constexpr std::uint64_t kLargestUserFile = std::uint64_t{1} << 30;
constexpr std::size_t kBlockRecords = 208;  // about 64 KB of users
}  // namespace

std::optional<std::uint64_t> UsersWithStartDate(FileSystem& fs) {
  std::string path;
  if (ResolveName(fs, kUserFile, &path) != 0 || fs.KindOf(path) != FileKind::kRegular) {
    return std::nullopt;
  }
  std::unique_ptr<File> file;
  if (fs.Open(path, OpenMode::kReadOnly, &file) != 0) return std::nullopt;
  std::uint64_t size = 0;
  if (file->Size(&size) != 0 || size > kLargestUserFile) {
    file->Close();
    return std::nullopt;
  }
  std::vector<std::uint8_t> block(kBlockRecords * kUserRecordSize);
  std::uint64_t dated = 0;
  // The division drops a partial record at the end, so each read asks for whole records.
  for (std::uint64_t left = size / kUserRecordSize; left > 0;) {
    const std::size_t records =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlockRecords));
    std::size_t got = 0;
    // A short read means the size taken above no longer holds. A partial count of zero would pass
    // for a new board, so no count is given.
    if (file->Read(block.data(), records * kUserRecordSize, &got) != 0 ||
        got != records * kUserRecordSize) {
      file->Close();
      return std::nullopt;
    }
    for (std::size_t i = 0; i < records; ++i) {
      std::int32_t start;
      // Copied out, since the field need not be aligned for a 32-bit read.
      std::memcpy(&start, block.data() + i * kUserRecordSize + kSubscriptionDateOffset,
                  sizeof start);
      if (start != 0) ++dated;
    }
    left -= records;
  }
  file->Close();
  return dated;
}

std::string MissingRegisterAdvice(std::optional<std::uint64_t> dated) {
  const std::string reg = kRegisterFile;
  if (!dated) {
    return "restore it from a backup; only a board without subscriptions starts with an empty "
           "one: touch " +
           reg;
  }
  if (*dated == 0) {
    return "no user has a subscription start date, so this is a new board: it starts with an "
           "empty one: touch " +
           reg;
  }
  return std::to_string(*dated) + (*dated == 1 ? " user has" : " users have") +
         " a subscription start date, so the register is lost, not new: restore " + reg +
         " from a backup (an empty one would leave their subscriptions without an end)";
}

}  // namespace tw
