#include "frame/startup.h"

namespace tw {

void LOCAL(State&) {}

}  // namespace tw
