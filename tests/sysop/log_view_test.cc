// --log: the log's own lines as they stand, every other line marked and
// escaped, the last N lines found from the end of a log of any size.
#include "sysop/log_view.h"

#include <gtest/gtest.h>

#include "sysop/sysop_fixture.h"

namespace tw {
namespace {

const std::string kGood =
    "2026-12-22T03:15:02 subscribe user 2 \"Ann \\x1b\\\"Q\\\\ \xc3\xa9\" level 10 -> 50 start "
    "2026-12-22 years 1";
// A level may be negative and the years may be a lone dash; both belong to the accepted form.
const std::string kKill =
    "2026-12-23T10:00:00 kill user 17 \"Bob\" level 50 -> -1 start "
    "2025-01-05 years -";
const std::string kExpire =
    "2026-12-24T00:00:01 expire user 3 \"\" level 50 -> 10 start none "
    "years -";

const std::string kBegin = "2026-12-22T03:15:02 begin subscribe \"Ann \\x1b\" level 50 years 1";
const std::string kUndoBegin =
    "2026-12-23T10:00:00 begin undo at 120 of 2026-12-22T03:15:02 change \"Ann\" level 50 years 2";
const std::string kFields =
    "2026-12-22T03:15:02 fields user 2 name 416e6e level 10 -> 50 date 5a610000 -> 5d960000";
// The bytes field is 72 hex digits, which is 36 bytes. Cases below cut two digits off such a field
// or fill it with G, and the line then counts as foreign.
const std::string kDropped =
    "2026-12-22T03:15:02 entry dropped at 2 around 5824fb72aff1c5d5 bytes "
    "03416e6e0000000000000000000000000000000000000000000000000000000200320000";
const std::string kAdded =
    "2026-12-22T03:15:02 entry added at 0 bytes "
    "03416e6e0000000000000000000000000000000000000000000000000000000200320000";
// The two byte fields differ in their last digit alone, 0 before and 1 after. A case below gives
// the same bytes on both sides and expects the line to be marked as foreign.
const std::string kMarked =
    "2026-12-22T03:15:02 entry marked at 3 bytes "
    "03416e6e0000000000000000000000000000000000000000000000000000000200320000 -> "
    "03416e6e0000000000000000000000000000000000000000000000000000000200320001";

// Each call builds its own in-memory disk holding just this log, so no case sees another's
// content. Without args the whole log is shown.
OptionResult Log(const std::string& content, OptionArgs args = {}) {
  MemFileSystem fs;
  fs.Put("TWRGSTR.LOG", content);
  return RunOption(RunLogView, args, fs);
}

// No byte below 32 but LF, no DEL and no C1 control (raw or as UTF-8).
void ExpectInert(const std::string& out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Where plain char is signed, a byte from 0x80 up would be negative and fail the test against
    // 0x20, so the comparison is made unsigned.
    unsigned char c = static_cast<unsigned char>(out[i]);
    EXPECT_TRUE(c >= 0x20 || c == '\n') << "byte " << int(c) << " at " << i;
    EXPECT_NE(c, 0x7F) << i;
    // In UTF-8 the C1 controls are C2 80 to C2 9F, so after C2 the next byte must be A0 or more.
    // The bound on i keeps the look-ahead inside the string.
    if (c == 0xC2 && i + 1 < out.size()) {
      EXPECT_GE(static_cast<unsigned char>(out[i + 1]), 0xA0) << "a C1 control at " << i;
    }
  }
}

TEST(LogView, OwnLinesStandForeignOnesAreMarkedAndEscaped) {
  struct Case {
    std::string line;
    std::string shown;
  } cases[] = {
      {kGood, kGood},
      {kKill, kKill},
      {kExpire, kExpire},
      {"\x1b]0;owned\x07", "? \\x1b]0;owned\\x07"},
      {"\x1b[2Jhello\r", "? \\x1b[2Jhello\\x0d"},
      // A forged line with a raw control byte in the name.
      {"2026-12-22T03:15:02 kill user 2 \"A\x1b[H\" level 1 -> 2 start none years -",
       "? 2026-12-22T03:15:02 kill user 2 \"A\\x1b[H\" level 1 -> 2 start none years -"},
      // The program's form, almost: each differs in one place.
      {"2026-12-22 03:15:02 kill user 2 \"A\" level 1 -> 2 start none years -",
       "? 2026-12-22 03:15:02 kill user 2 \"A\" level 1 -> 2 start none years -"},
      {"2026-12-22T03:15:02 erase user 2 \"A\" level 1 -> 2 start none years -",
       "? 2026-12-22T03:15:02 erase user 2 \"A\" level 1 -> 2 start none years -"},
      {"2026-12-22T03:15:02 kill user 2 \"A\" level 1 -> 2 start none years - and more",
       "? 2026-12-22T03:15:02 kill user 2 \"A\" level 1 -> 2 start none years - and more"},
      {"2026-12-22T03:15:02 kill user 2 \"A\\q\" level 1 -> 2 start none years -",
       "? 2026-12-22T03:15:02 kill user 2 \"A\\q\" level 1 -> 2 start none years -"},
      // The 8-bit CSI, raw and as UTF-8; a stray continuation byte; DEL.
      {"a\x9b"
       "2J",
       "? a\\x9b2J"},
      {"a\xc2\x9b"
       "2J",
       "? a\\xc2\\x9b2J"},
      {"\xa9\x7f", "? \\xa9\\x7f"},
      {"", "? "},
      // The lines that let a change be undone stand as they are; each
      // almost-form is marked.
      {kBegin, kBegin},
      {"2026-12-22T03:15:02 begin kill \"A\" level 5",
       "2026-12-22T03:15:02 begin kill \"A\" level 5"},
      {"2026-12-22T03:15:02 begin run level -3", "2026-12-22T03:15:02 begin run level -3"},
      {kUndoBegin, kUndoBegin},
      {kFields, kFields},
      {kDropped, kDropped},
      {kAdded, kAdded},
      {kMarked, kMarked},
      {"2026-12-23T10:00:00 undo user 2 \"Ann\" level 50 -> 10 start none years -",
       "2026-12-23T10:00:00 undo user 2 \"Ann\" level 50 -> 10 start none years -"},
      {"2026-12-22T03:15:02 begin kill \"A\x1b\" level 5",
       "? 2026-12-22T03:15:02 begin kill \"A\\x1b\" level 5"},
      {"2026-12-22T03:15:02 begin subscribe \"A\" level 5 years 1 now",
       "? 2026-12-22T03:15:02 begin subscribe \"A\" level 5 years 1 now"},
      {kFields + "0", "? " + kFields + "0"},
      // "marked" names an entry left notified; this one was not.
      {"2026-12-22T03:15:02 entry marked at 3 bytes " +
           std::string(kAdded.substr(kAdded.size() - 72)) + " -> " +
           std::string(kAdded.substr(kAdded.size() - 72)),
       "? 2026-12-22T03:15:02 entry marked at 3 bytes " +
           std::string(kAdded.substr(kAdded.size() - 72)) + " -> " +
           std::string(kAdded.substr(kAdded.size() - 72))},
      {"2026-12-22T03:15:02 fields user 02 name 41 level 1 -> 2 date 00000000 -> 00000000",
       "? 2026-12-22T03:15:02 fields user 02 name 41 level 1 -> 2 date 00000000 -> 00000000"},
      {kAdded.substr(0, kAdded.size() - 2), "? " + kAdded.substr(0, kAdded.size() - 2)},
      {"2026-12-22T03:15:02 entry added at 0 bytes " + std::string(72, 'G'),
       "? 2026-12-22T03:15:02 entry added at 0 bytes " + std::string(72, 'G')},
  };
  for (const Case& c : cases) {
    // One line per log makes the expected text exact: an empty line gives the mark, a space and a
    // line end. Foreign lines are not an error, so the exit code stays 0.
    OptionResult r = Log(c.line + "\n");
    EXPECT_EQ(r.code, 0) << c.line;
    EXPECT_EQ(r.out, c.shown + "\n") << c.line;
    ExpectInert(r.out);
  }
}

TEST(LogView, EveryByteValueLeavesInert) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // Byte 10 is the line feed, so the first content splits into two lines, bytes 0 to 9 and 11 to
  // 255, the latter without an end. The second content sets one of the log's own lines between
  // such junk.
  for (const std::string& content : {all, all + "\n" + kGood + "\n" + all, std::string("\r\r\n")}) {
    OptionResult r = Log(content);
    EXPECT_EQ(r.code, 0);
    ExpectInert(r.out);
    EXPECT_EQ(r.out.back(), '\n');
  }
}

TEST(LogView, LastLinesAreFoundFromTheEnd) {
  // Enough lines that the search crosses several blocks.
  std::string content;
  // A line is 17 bytes plus its digits, so the log comes to 103890 bytes: 10 x 18 + 90 x 19 + 900
  // x 20 + 4000 x 21.
  for (int i = 0; i < 5000; ++i) content += "line " + std::to_string(i) + " of the log\n";
  struct Case {
    OptionArgs args;
    std::string first, last;
    std::size_t lines;
  } cases[] = {
      {{"1"}, "? line 4999 of the log", "? line 4999 of the log", 1},
      {{"3"}, "? line 4997 of the log", "? line 4999 of the log", 3},
      {{"4321"}, "? line 679 of the log", "? line 4999 of the log", 4321},
      {{"99999"}, "? line 0 of the log", "? line 4999 of the log", 5000},
      {{}, "? line 0 of the log", "? line 4999 of the log", 5000},
  };
  for (const Case& c : cases) {
    OptionResult r = Log(content, c.args);
    ASSERT_EQ(r.code, 0);
    std::vector<std::string> lines;
    // Only text closed by a line feed is collected, so a last line printed without its end would
    // leave the count one short.
    for (std::size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1) {
      lines.push_back(r.out.substr(at, nl - at));
    }
    // A wrong count has to stop the test here, since front() and back() on an empty vector are
    // undefined.
    ASSERT_EQ(lines.size(), c.lines);
    EXPECT_EQ(lines.front(), c.first);
    EXPECT_EQ(lines.back(), c.last);
  }
  // A last line without its end counts as a line and gets one.
  EXPECT_EQ(Log(content + "no end", {"2"}).out, "? line 4999 of the log\n? no end\n");
  // Zero is a valid count and prints nothing, unlike giving no count, which prints the whole log.
  EXPECT_EQ(Log(content, {"0"}).out, "");
}

TEST(LogView, AnOverlongLineIsOneErrorNotAnAllocation) {
  // This is 204800 zero bytes without a line feed, well past the 65536 that the error message
  // names.
  const std::string junk(200 * 1024, '\0');
  struct Case {
    std::string content;
    OptionArgs args;
    std::string out;
    bool error;
  } cases[] = {
      {junk, {"5"}, "", true},
      {junk, {}, "", true},
      {kKill + "\n" + junk + "\n" + kGood + "\n", {"5"}, kGood + "\n", true},
      {kKill + "\n" + junk + "\n" + kGood + "\n", {}, kKill + "\n", true},
      // The lines wanted are all after the long one: no error.
      {junk + "\n" + kGood + "\n" + kKill + "\n", {"2"}, kGood + "\n" + kKill + "\n", false},
  };
  // Which good line is printed beside the error depends on the direction. With a count, the search
  // from the end has kGood before it meets the long line; without one, reading from the start
  // prints kKill and stops there.
  for (const Case& c : cases) {
    OptionResult r = Log(c.content, c.args);
    bool error = c.error;
    EXPECT_EQ(r.code, error ? 2 : 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    if (error) {
      EXPECT_NE(r.err.find("more than 65536 bytes"), std::string::npos) << r.err;
    }
  }
}

}  // namespace
}  // namespace tw
