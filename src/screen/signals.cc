/*
 * The signal handler only sets one flag, which the program polls and clears.
 */
#include "screen/signals.h"

#include <csignal>
#include <initializer_list>

namespace tw {
namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void RecordSignal(int sig) {
  // The first signal stays until cleared; later ones are dropped.
  if (g_signal == 0) g_signal = sig;
}

}  // namespace

void InstallSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = RecordSignal;
  sigemptyset(&sa.sa_mask);
  // Interrupted reads resume instead of failing with EINTR.
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

int PendingSignal() { return g_signal; }

void ClearPendingSignal() { g_signal = 0; }

}  // namespace tw
