// twrgstr: the subscription manager of the board. Console mode for the
// sysop, "/E LEVEL DIR" for the unattended expiry run, or one of the
// read-only sysop options, which all start with "--".
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/clock.h"
#include "data/file_system.h"
#include "data/runtime_error.h"
#include "data/standard_output.h"
#include "entry/twrgstr.h"
#include "frame/option.h"
#include "frame/output_guard.h"
#include "frame/startup.h"
#include "frame/state.h"
#include "repair/recover.h"
#include "repair/undo.h"
#include "screen/console.h"
#include "screen/signals.h"
#include "sysop/check.h"
#include "sysop/help.h"
#include "sysop/log_view.h"
#include "sysop/preview.h"
#include "sysop/report.h"
#include "sysop/user_view.h"

namespace {
tw::Console* g_console = nullptr;

// A standard stream the caller closed (`>&-` from cron or a script) is
// opened on /dev/null. Left closed, its number would go to the next file
// opened, a record file, and the console's lines and the runtime error
// line would be written into it.
void KeepStandardStreamsOpen() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    int null_fd = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    // open() gives the lowest free number, which is this one.
    if (null_fd != fd && null_fd >= 0) ::close(null_fd);
  }
}

struct SysopOption {
  const char* name;
  int (*run)(const tw::OptionArgs& args, const tw::OptionContext& cx);
  // Run in a directory that is no board (no live file, no backup of one,
  // no intent: see LooksLikeBoard), it says so and does nothing, not even
  // make the lock file.
  bool needs_board = true;
};
// --undo changes the board from the platform an option is given.
int RunUndoOption(const tw::OptionArgs& args, const tw::OptionContext& cx) {
  // Its plan goes to standard output: never into a file of the board.
  if (!tw::OutputStaysOutOfBoard(*cx.fs)) return 1;
  return tw::RunUndo(args, cx.fs, cx.clock, cx.out, cx.err);
}

constexpr SysopOption kSysopOptions[] = {
    {"--help", tw::RunHelp, false}, {"--version", tw::RunVersion, false},
    {"--report", tw::RunReport},    {"--preview", tw::RunPreview},
    {"--check", tw::RunCheck},      {"--log", tw::RunLogView},
    {"--recover", tw::RunRecover},  {"--user", tw::RunUserView},
    {"--undo", RunUndoOption},
};

// A first argument starting with "--", which no board's scheduler passes,
// is a sysop option: it runs on its own and never reaches the modes. The
// options only read the board, so their output may go anywhere; one that
// writes a board file must first pass OutputStaysOutOfBoard, as the modes
// do.
// The current directory, which is the board's, as the options' errors
// name it; "" when the system cannot tell (the errors then give bare
// names).
std::string BoardDirectory() {
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE || buf.size() > (1u << 20)) return "";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

int RunSysopOption(int argc, char** argv) {
  tw::OptionContext cx{tw::PosixFileSystem(), tw::SystemClock(), stdout, stderr, BoardDirectory()};
  tw::OptionArgs args(argv + 2, argv + argc);
  for (const SysopOption& option : kSysopOptions) {
    if (std::strcmp(argv[1], option.name) != 0) continue;
    // The options bound what they read; a board file that still does not
    // fit in memory ends the option with one line, not an abort.
    try {
      if (option.needs_board && !cx.board_dir.empty() && !tw::LooksLikeBoard(*cx.fs)) {
        return tw::OptionFail(cx, tw::NotABoardMessage(cx.board_dir));
      }
      return tw::RunOnBoard(option.run, args, cx);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return tw::OptionFail(
        cx, std::string(option.name) + ": out of memory: a board file is too large to handle");
  }
  return tw::OptionFail(cx, std::string("unknown option '") + argv[1] + "' (see twrgstr --help)");
}
}  // namespace

int main(int argc, char** argv) {
  KeepStandardStreamsOpen();
  if (argc > 1 && std::strncmp(argv[1], "--", 2) == 0) {
    int rc = RunSysopOption(argc, argv);
    // Output to a closed pipe or a full disk is an error of the option.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) rc = rc ? rc : tw::kOptionError;
    return rc;
  }
  std::vector<std::string> rest(argv + 1, argv + argc);
  std::vector<std::string> args = tw::SplitCommandTail(tw::CommandTail(rest));
  tw::InstallSignalHandlers();

  // Output sent into a board file (`>>twrgstr.log` is the change log) is
  // refused in both modes before the start-up copy or any other change.
  if (!tw::OutputStaysOutOfBoard(*tw::PosixFileSystem())) return 1;

  // Console mode needs the sysop's terminal; without one nothing is
  // touched. Event mode runs from cron and never draws the screen.
  std::unique_ptr<tw::Terminal> terminal;
  if (tw::IsEventMode(args)) {
    // A line per user: written in blocks, not a system call each.
    tw::UseBlockOutput();
  } else {
    std::string error;
    terminal = tw::OpenNcursesTerminal(&error);
    if (!terminal) {
      std::fprintf(stderr, "twrgstr: %s\n", error.c_str());
      return 1;
    }
  }
  tw::Console console(terminal.get(), stdout);
  g_console = &console;
  tw::SetExitHook([] { g_console->Close(); });

  tw::State state(tw::PosixFileSystem(), tw::SystemClock(), &console, args);
  tw::TWRGSTR(state);
  tw::EndProgram(0);
}
