#include "data/runtime_error.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/standard_output.h"

namespace tw {
namespace {

ExitHook g_exit_hook = nullptr;
FlushHook g_flush_hook = nullptr;
std::vector<std::function<void()>*> g_at_stop;
std::string g_diagnostic;

void WriteAll(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) break;  // a closed output must not keep us from ending
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void DefaultEnd(int code, const std::string& message) {
  FlushStandardOutput();
  // Every line on standard output ends in LF alone, like the run's others.
  if (!message.empty()) WriteAll(STDOUT_FILENO, message + "\n");
  std::fflush(nullptr);
  if (!g_diagnostic.empty()) WriteAll(STDERR_FILENO, "twrgstr: " + g_diagnostic + "\n");
  std::_Exit(code);
}

EndHandler g_end_handler = DefaultEnd;

// CRC-16/CCITT: stable across builds and build directories.
std::uint16_t Crc16(const char* s) {
  std::uint16_t crc = 0xFFFF;
  for (; *s; ++s) {
    crc ^= static_cast<std::uint16_t>(static_cast<unsigned char>(*s) << 8);
    for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
  }
  return crc;
}

}  // namespace

std::uint16_t PlaceSegment(const char* file_name) {
  const char* slash = std::strrchr(file_name, '/');
  return Crc16(slash ? slash + 1 : file_name);
}

Place Place::Here(std::source_location loc, int step) {
  // Four bits of step: a replace cycle tests up to nine results on one line.
  auto offset = static_cast<std::uint16_t>((loc.line() << 4) | (step & 15));
  return Place{PlaceSegment(loc.file_name()), offset};
}

std::string RuntimeErrorLine(int code, Place place) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "Runtime error %03d at %04X:%04X.", code, place.segment,
                place.offset);
  return buf;
}

void SetExitHook(ExitHook hook) { g_exit_hook = hook; }

void SetFlushHook(FlushHook hook) { g_flush_hook = hook; }

AtStop::AtStop(std::function<void()> action) : action_(std::move(action)) {
  g_at_stop.push_back(&action_);
}

AtStop::~AtStop() { std::erase(g_at_stop, &action_); }

EndHandler SetEndHandler(EndHandler handler) {
  EndHandler old = g_end_handler;
  g_end_handler = handler;
  return old;
}

void SetStopPoll(StopPoll poll) { g_stop_poll = poll; }

void EndProgram(int code, const std::string& message) {
  // The end itself writes and erases: no stop request may cut it.
  g_stop_poll = nullptr;
  // Taken first, so a stop inside an action cannot run it again.
  std::vector<std::function<void()>*> actions;
  actions.swap(g_at_stop);
  for (auto it = actions.rbegin(); it != actions.rend(); ++it) (**it)();
  if (FlushHook flush = g_flush_hook) flush();
  if (ExitHook hook = g_exit_hook) {
    g_exit_hook = nullptr;  // a failure inside the hook must not loop
    hook();
  }
  g_end_handler(code, message);
  std::abort();  // an end handler that returns is a bug
}

void RuntimeError(int code, Place place) { EndProgram(code, RuntimeErrorLine(code, place)); }

void RuntimeError(int code, Place place, const std::string& diagnostic) {
  SetDiagnostic(diagnostic);
  RuntimeError(code, place);
}

void SetDiagnostic(const std::string& line) { g_diagnostic = line; }

const std::string& LastDiagnostic() { return g_diagnostic; }

}  // namespace tw
