// Files the expiry run did not write: a register of junk bytes and a
// warning text of one endless line.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "event/event_fixture.h"

namespace tw {
namespace {

// Resident set sizes of this process in kB, from /proc/self/status.
long StatusKb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Sets the peak resident size back to the current one; false where the
// kernel does not allow it.
bool ResetPeakRss() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return out.good() && StatusKb("VmHWM") >= 0;
}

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

// The notice keeps the first 255 characters; the rest of the line is read
// through a small buffer and dropped, never gathered.
TEST(EventBadFiles, TenMegabyteLineWithoutLineEnd) {
  constexpr std::size_t kTen = 10 * 1000 * 1000;
  std::string text(kTen, ' ');
  for (std::size_t i = 0; i < kTen; ++i) text[i] = static_cast<char>('a' + i % 26);
  EventBoard b;
  b.h.fs.Put("WARNING.JVB", text);
  text.resize(255);
  b.h.SetUsers({MakeUser("Bo", 50, Stamp(2026, 1, 10))});  // due, not run out
  b.h.SetRegister({MakeEntry("Bo", 1)});

  const bool measured = ResetPeakRss();
  const long rss_before = StatusKb("VmRSS");
  const std::uint64_t read_before = b.h.fs.bytes_read();
  ASSERT_EQ(b.Run(), -1);
  EXPECT_EQ(b.h.fs.GetText("notices/1.BBS"), text + "\r\n");
  // The line is read once, not again for each part of it.
  EXPECT_LT(b.h.fs.bytes_read() - read_before, 2 * kTen);
  if (!measured) GTEST_SKIP() << "peak memory not measured: /proc/self/clear_refs not writable";
  EXPECT_LT(StatusKb("VmHWM") - rss_before, 2048) << "kB more at the peak than before the run";
}

}  // namespace
}  // namespace tw
