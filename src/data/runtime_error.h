// The runtime error stop: the program's only reaction to a failed file or
// console operation, and the single way the process ends.
#pragma once

#include <cstdint>
#include <functional>
#include <source_location>
#include <string>

namespace tw {

// The place in the program where a result was tested, printed as
// XXXX:XXXX. Derived from the source file's name and line, never from a
// code address, so it is the same on every run and every build of the
// same source, and two places differ.
struct Place {
  std::uint16_t segment;
  std::uint16_t offset;
  // `step` (0-15) tells apart the tests of one compound operation.
  static Place Here(std::source_location loc = std::source_location::current(), int step = 0);
};

// The segment half of a place: a checksum of the source file's base name.
std::uint16_t PlaceSegment(const char* file_name);

// "Runtime error 002 at 1A2B:0040." without the line end.
std::string RuntimeErrorLine(int code, Place place);

// Ends the process: runs the exit hook (which gives the terminal back),
// then the end handler. The default handler writes `message` (if any) to
// standard output and exits with `code`; tests install one that throws.
[[noreturn]] void EndProgram(int code, const std::string& message = "");

// The runtime error stop: console closed, the error line on standard
// output, exit code `code`.
[[noreturn]] void RuntimeError(int code, Place place);
// The same, followed by one line on standard error that says in a sysop's
// words what failed: "twrgstr: " and `diagnostic`.
[[noreturn]] void RuntimeError(int code, Place place, const std::string& diagnostic);

// A line for standard error, written after the terminal is given back and
// the message is out (the diagnostic of a runtime error stop). Also handed
// to a test's end handler through LastDiagnostic.
void SetDiagnostic(const std::string& line);
const std::string& LastDiagnostic();

// The I/O test after an operation: 0 goes on, anything else stops.
inline void Check(int result, Place place) {
  if (result != 0) RuntimeError(result, place);
}

// Seams. The exit hook runs before the process ends (console shutdown);
// the end handler performs the end and must not return.
using ExitHook = void (*)();
using EndHandler = void (*)(int code, const std::string& message);
void SetExitHook(ExitHook hook);
// Runs at every end, before the exit hook: the record handles write out
// what they gathered, so a stop keeps every record written before it.
using FlushHook = void (*)();
void SetFlushHook(FlushHook hook);

// While it lives, `action` runs if the program ends, before the flush and
// exit hooks: a phase that stops before its first change removes the work
// files it made itself. The action must not stop the program.
// A stop request (a SIGTERM from systemd, timeout or the sysop) is acted
// on between two file operations: the handles call PollStop before each,
// and the poll installed, none by default, may end the program there.
// Every such point is one the fault sweeps stop at too, so recovery
// finishes a change stopped there exactly.
using StopPoll = void (*)();
void SetStopPoll(StopPoll poll);
inline StopPoll g_stop_poll = nullptr;
inline void PollStop() {
  if (StopPoll poll = g_stop_poll) poll();
}

class AtStop {
 public:
  explicit AtStop(std::function<void()> action);
  ~AtStop();
  AtStop(const AtStop&) = delete;
  AtStop& operator=(const AtStop&) = delete;

 private:
  std::function<void()> action_;
};
EndHandler SetEndHandler(EndHandler handler);  // returns the previous one

}  // namespace tw
