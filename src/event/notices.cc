#include <string>

#include "event/event.h"

namespace tw {
namespace {

// DIR\NUMBER.BBS, the directory argument used as given.
std::string NoticePath(const State& s) {
  return s.ParamStr(3) + "\\" + std::to_string(s.INCREMENT) + ".BBS";
}

// The warning text, line by line, each line ended with CR LF.
void CopyWarning(State& s) {
  s.L.Rewrite();
  while (!s.K.Eof()) s.L.WriteLn(s.K.ReadLn());
  // On disk before the marking pass records that the notice went out.
  s.L.Commit();
}

// Every user of the element's name, counted by user number.
void NoticeForElement(State& s) {
  s.F.Reset();
  s.INCREMENT = 0;
  while (!s.F.Eof()) {
    s.F.Read(s.TWUSERS);
    ++s.INCREMENT;
    if (!SameName(s.TWREGISTER.USERNAME, s.TWUSERS.USERNAME)) continue;
    // Opened also for a notified element: a missing text stops the run.
    s.K.Reset();
    s.L.Bind(NoticePath(s));
    if (s.TWREGISTER.NOTIFIED == 0) CopyWarning(s);
    s.K.Close();
  }
  s.F.Close();
}

}  // namespace

void WRITENOTICES(State& s) {
  s.J.Bind("TWNOTIFY.JVB");
  s.K.Bind("WARNING.JVB");
  s.J.Reset();
  while (!s.J.Eof()) {
    s.J.Read(s.TWREGISTER);
    NoticeForElement(s);
  }
}

void MARKNOTIFIED(State& s) {
  s.J.Reset();
  while (!s.J.Eof()) {
    BeginReplace(s.G, s.I, "REGISTER.JVB");
    s.J.Read(s.TWREGISTER);
    while (!s.I.Eof()) {
      s.I.Read(s.TWREG);
      if (SameName(s.TWREG.USERNAME, s.TWREGISTER.USERNAME)) s.TWREG.NOTIFIED = 1;
      s.G.Write(s.TWREG);
    }
    EndReplace(s.G, s.I);
  }
  s.J.Close();
  s.J.Erase();
}

}  // namespace tw
