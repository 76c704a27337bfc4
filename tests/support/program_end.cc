#include "support/program_end.h"

namespace tw {
namespace {
void Throw(int code, const std::string& message) { throw ProgramEnd{code, message}; }
}  // namespace

CatchProgramEnd::CatchProgramEnd() : previous_(SetEndHandler(Throw)) {}

CatchProgramEnd::~CatchProgramEnd() {
  SetEndHandler(previous_);
  SetExitHook(nullptr);
}

}  // namespace tw
