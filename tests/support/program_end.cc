/*
 * Swaps in an end handler that throws ProgramEnd, and puts the earlier handler back when the guard
 * dies.
 */
#include "support/program_end.h"

namespace tw {
namespace {
void Throw(int code, const std::string& message) {
  throw ProgramEnd{code, message, LastDiagnostic()};
}
}  // namespace

CatchProgramEnd::CatchProgramEnd() : previous_(SetEndHandler(Throw)) { SetDiagnostic(""); }

CatchProgramEnd::~CatchProgramEnd() {
  SetEndHandler(previous_);
  SetExitHook(nullptr);
}

}  // namespace tw
