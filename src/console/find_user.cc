#include "console/commands.h"
#include "data/number.h"

namespace tw {
namespace {

constexpr std::uint8_t kEnter = 13, kBackspace = 8;
constexpr std::size_t kMaxTypedName = 40;
constexpr int kNameColumn = 19;  // behind "Enter User Name:  " on row 11

// The case rule: a name starts in upper case and so does every word; any
// other character from 65 to 92 is lowered by 32, which takes '[' and '\'
// along with the letters.
std::uint8_t Capitalise(std::uint8_t c, bool first_of_word) {
  if (first_of_word) return UpCase(c);
  if (c > 64 && c < 93) return static_cast<std::uint8_t>(c + 32);
  return c;
}

void ShowName(State& s) {
  s.con.GotoXY(kNameColumn, 11);
  s.con.WriteGlyphs(s.USERNAME.view());
}

// Builds USERNAME from the keys up to Enter or the 40th character.
void EditName(State& s) {
  bool FLAG = true;
  s.USERNAME.assign("");
  for (;;) {
    s.INCREMENT = static_cast<std::int32_t>(s.USERNAME.size()) + 1;  // the place of the next key
    std::uint8_t key = s.con.ReadKey();
    if (key == kEnter) return;
    if (key == kBackspace) {
      s.USERNAME.pop_back();
      ShowName(s);
      s.con.Write(" ");  // wipes the removed character
      ShowName(s);
      continue;
    }
    std::uint8_t LETTER = Capitalise(key, s.USERNAME.empty() || FLAG);
    FLAG = LETTER == ' ';
    s.USERNAME.push_back(LETTER);
    ShowName(s);
    if (s.USERNAME.size() == kMaxTypedName) return;
  }
}

}  // namespace

void FINDUSER(State& s) {
  s.con.WriteLn();
  s.con.Write("Enter User Name:  ");
  EditName(s);
  BoardLock lock(*s.fs, LockKind::kShared, WaitingTo(s, "find the user"));
  // No match leaves the last record in TWUSERS, an empty file the old one.
  s.F.Reset();
  while (!s.F.Eof()) {
    s.F.Read(s.TWUSERS);
    if (SameName(s.TWUSERS.USERNAME, s.USERNAME)) {
      s.F.Close();
      return;
    }
  }
  s.F.Close();
}

void FINDUSERNUM(State& s) {
  s.con.WriteLn();
  s.con.Write("Enter User Number:  ");
  s.USERNUM = static_cast<std::int16_t>(s.con.ReadNumber());
  BoardLock lock(*s.fs, LockKind::kShared, WaitingTo(s, "find the user"));
  // Always read from the first record; past the end only the end is tested.
  s.F.Reset();
  for (s.INCREMENT = 1; s.INCREMENT <= s.USERNUM; ++s.INCREMENT) {
    if (!s.F.Eof()) s.F.Read(s.TWUSERS);
  }
  s.F.Close();
}

}  // namespace tw
