#include "sysop/log_view.h"

#include <cstdio>

#include "data/change_log.h"

namespace tw {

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
  std::vector<std::uint8_t> bytes;
  std::string error;
  bool missing = false;
  if (!ReadBoardFile(*cx.fs, kChangeLogName, &bytes, &error, &missing)) {
    return OptionFail(cx, error);
  }
  if (missing) return 0;  // no change was made yet
  // The start of the last `want` lines; a last line without its end
  // counts as a line.
  std::size_t start = bytes.size(), lines = 0;
  if (start > 0 && bytes[start - 1] == '\n') --start;
  while (start > 0 && lines < want) {
    if (bytes[start - 1] == '\n' && ++lines == want) break;
    --start;
  }
  if (want == 0) start = bytes.size();
  std::fwrite(bytes.data() + start, 1, bytes.size() - start, cx.out);
  if (!bytes.empty() && bytes.back() != '\n' && want > 0) std::fputc('\n', cx.out);
  return 0;
}

}  // namespace tw
