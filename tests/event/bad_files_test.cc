// Files the expiry run did not write: a register of junk bytes and a
// warning text of one line as long as a text may be, and one longer.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "data/board_files.h"
#include "event/event_fixture.h"

namespace tw {
namespace {

TEST(EventBadFiles, JunkRegisterMatchesNothingAndNothingChanges) {
  std::mt19937 random(20261222);
  Bytes junk(50 * kRegisterRecordSize);
  for (std::uint8_t& b : junk) b = static_cast<std::uint8_t>(random());
  EventBoard b;
  b.h.SetUsers({MakeUser("Amy", 50, Stamp(2020, 1, 1)), MakeUser("Bo", 50, Stamp(2026, 1, 10))});
  const Bytes users = b.File("TWUSERS.DAT");
  b.h.fs.Put("REGISTER.DAT", junk);
  ASSERT_EQ(b.Run(), -1);
  EXPECT_EQ(b.File("TWUSERS.DAT"), users);
  EXPECT_EQ(b.File("REGISTER.DAT"), junk);
  EXPECT_EQ(b.h.Output(), "Checking expiration dates for:\n");
  EXPECT_EQ(b.h.fs.Names(),
            (std::vector<std::string>{"REGISTER.DAT", "TWUSERS.DAT", "WARNING.JVB"}));
}

// A warning text of one line as long as a text may be: the notice keeps
// its first 255 characters; the rest of the line is read once through a
// small buffer and dropped. (Past the bound a text is never read, so no
// line can hold more memory than that.)
TEST(EventBadFiles, AWarningLineAsLongAsTheBound) {
  std::string text(kWarningLimit, ' ');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  EventBoard b;
  b.h.fs.Put("WARNING.JVB", text);
  text.resize(255);
  b.h.SetUsers({MakeUser("Bo", 50, Stamp(2026, 1, 10))});  // due, not run out
  b.h.SetRegister({MakeEntry("Bo", 1)});

  const std::uint64_t read_before = b.h.fs.bytes_read();
  ASSERT_EQ(b.Run(), -1);
  EXPECT_EQ(b.h.fs.GetText("notices/1.BBS"), text + "\r\n");
  EXPECT_LT(b.h.fs.bytes_read() - read_before, 2 * kWarningLimit);
}

// A text past the bound stops the run in its pre-flight, before its
// first change and before a byte of the text is read: every file as it
// was, the run's lists gone.
TEST(EventBadFiles, AWarningTextPastTheBoundStopsBeforeAnyChange) {
  for (const std::size_t size : {std::size_t{kWarningLimit + 1}, std::size_t{10'000'000}}) {
    EventBoard b;
    b.h.fs.Put("WARNING.JVB", std::string(size, 'w'));
    b.h.SetUsers({MakeUser("Bo", 50, Stamp(2026, 1, 10)), MakeUser("Cy", 50, Stamp(2020, 1, 1))});
    b.h.SetRegister({MakeEntry("Bo", 1), MakeEntry("Cy", 1)});
    const auto before = b.h.fs.Names();
    const Bytes users = b.File("TWUSERS.DAT"), reg = b.File("REGISTER.DAT");
    const std::uint64_t read_before = b.h.fs.bytes_read();
    const ProgramEnd end = RunToEnd([&] { EVENT(b.s()); });
    EXPECT_EQ(end.code, 203) << size;
    EXPECT_EQ(end.diagnostic, "cannot read WARNING.JVB: it holds " + std::to_string(size) +
                                  " bytes, more than the 65536 a warning text may hold");
    EXPECT_EQ(b.h.fs.Names(), before) << size;
    EXPECT_EQ(b.File("TWUSERS.DAT"), users) << size;
    EXPECT_EQ(b.File("REGISTER.DAT"), reg) << size;
    EXPECT_LT(b.h.fs.bytes_read() - read_before, size) << "the text was read";
  }
}

}  // namespace
}  // namespace tw
