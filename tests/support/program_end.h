// Lets a test watch the process end instead of ending with it.
#pragma once

#include <string>

#include "data/runtime_error.h"

namespace tw {

// What the program would have done: exit with `code` after printing
// `message` ("" for none) on standard output.
struct ProgramEnd {
  int code;
  std::string message;
  std::string diagnostic = "";  // the line for standard error, if any
};

// While alive, ending the program throws ProgramEnd.
class CatchProgramEnd {
 public:
  CatchProgramEnd();
  ~CatchProgramEnd();
  CatchProgramEnd(const CatchProgramEnd&) = delete;
  CatchProgramEnd& operator=(const CatchProgramEnd&) = delete;

 private:
  EndHandler previous_;
};

// Runs f and returns how the program ended; a normal return gives
// code -1.
template <typename F>
ProgramEnd RunToEnd(F&& f) {
  CatchProgramEnd guard;
  try {
    f();
  } catch (const ProgramEnd& end) {
    return end;
  }
  return ProgramEnd{-1, "", ""};
}

}  // namespace tw
