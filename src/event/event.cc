#include "frame/startup.h"

namespace tw {

void EVENT(State&) {}

}  // namespace tw
