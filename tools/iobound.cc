// iobound: runs a command with a bound on the bytes it moves, for tests
// that bound the work done rather than the time taken. The bytes are the
// kernel's count of what the process passed through read and write calls
// of every kind (/proc/PID/io: rchar, wchar), holes of a sparse file and
// temporary files included. Once either passes BYTES the command is
// killed; its counts are looked at again once it has ended, before it is
// reaped, so a command that ends between two looks is judged too.
//   iobound BYTES COMMAND [ARG...]
// Exits with the command's exit code (128 + the signal that ended it),
// or 125 with one line on standard error when the bound was passed; it
// writes nothing else.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

struct Moved {
  std::uint64_t read = 0, written = 0;
};

// The counts of process `pid`; false when they cannot be read.
bool Counts(pid_t pid, Moved* moved) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  std::uint64_t value = 0;
  bool any = false;
  while (io >> key >> value) {
    if (key == "rchar:") moved->read = value, any = true;
    if (key == "wchar:") moved->written = value;
  }
  return any;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: iobound BYTES COMMAND [ARG...]\n");
    return 125;
  }
  const std::uint64_t bound = std::strtoull(argv[1], nullptr, 10);
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("iobound: fork");
    return 125;
  }
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    _exit(127);
  }
  Moved moved;
  bool over = false, ended = false;
  while (!ended) {
    siginfo_t info{};
    // Not reaped: a process that has ended still shows its counts.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) break;
    ended = info.si_pid == pid;
    if (Counts(pid, &moved) && (moved.read > bound || moved.written > bound) && !over) {
      over = true;
      kill(pid, SIGKILL);
    }
    if (!ended) {
      const timespec pause{0, 1000000};
      nanosleep(&pause, nullptr);
    }
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) {
    std::perror("iobound: waitpid");
    return 125;
  }
  if (over) {
    std::fprintf(stderr, "iobound: %s read %llu and wrote %llu bytes, more than %llu\n", argv[2],
                 static_cast<unsigned long long>(moved.read),
                 static_cast<unsigned long long>(moved.written),
                 static_cast<unsigned long long>(bound));
    return 125;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
