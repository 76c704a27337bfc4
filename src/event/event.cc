#include "event/event.h"

#include "frame/startup.h"

namespace tw {

void EVENT(State& s) {
  SCANEXPIRY(s);
  PREFLIGHT(s);
  REWRITEUSERS(s);
  PURGEREGISTER(s);
  WRITENOTICES(s);
  MARKNOTIFIED(s);
}

}  // namespace tw
