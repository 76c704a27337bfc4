#include "sysop/pager.h"

#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace tw {
namespace {

int EnvNumber(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  return *end == '\0' && n > 0 && n < 100000 ? static_cast<int>(n) : fallback;
}

}  // namespace

OutputScreen ScreenOf(std::FILE* out) {
  OutputScreen screen;
  int fd = fileno(out);
  if (fd < 0 || !::isatty(fd)) return screen;
  screen.terminal = true;
  winsize ws{};
  bool known = ::ioctl(fd, TIOCGWINSZ, &ws) == 0;
  screen.columns = known && ws.ws_col ? ws.ws_col : EnvNumber("COLUMNS", 80);
  screen.lines = known && ws.ws_row ? ws.ws_row : EnvNumber("LINES", 24);
  return screen;
}

void WritePaged(long lines, const std::function<void(std::FILE*)>& write,
                const OutputScreen& screen, bool pager, std::FILE* out) {
  const char* env = std::getenv("PAGER");
  std::string command = env && *env ? env : "less -FRX";
  // The last line of the screen is the shell's prompt.
  if (!screen.terminal || !pager || lines < screen.lines) {
    write(out);
    return;
  }
  std::fflush(out);
  // A pager quit before the end closes the pipe: the rest is not wanted.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  std::FILE* pipe = ::popen(command.c_str(), "w");
  int status = -1;
  if (pipe) {
    write(pipe);
    status = ::pclose(pipe);
  }
  sigaction(SIGPIPE, &previous, nullptr);
  // The shell's 127: no such pager.
  if (!pipe || (WIFEXITED(status) && WEXITSTATUS(status) == 127)) write(out);
}

}  // namespace tw
