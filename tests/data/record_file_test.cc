/*
 * Drives RecordHandle, TextHandle and the BeginReplace/EndReplace pair against an in-memory file
 * system, checking both the error numbers and the bytes left behind. A handle is bound to a name,
 * then opened with Reset or Rewrite, and only then read or written. A replace cycle takes two
 * handles: Q reads the old records from the backup while P writes the new file, and the stamp from
 * BeginReplace goes back into EndReplace. Faults are injected through the file system's before_op
 * hook, where a nonzero result becomes the error of that operation.
 */
#include "data/record_file.h"

#include <gtest/gtest.h>

#include "data/replace.h"
#include "support/mem_file_system.h"
#include "support/program_end.h"

namespace tw {
namespace {

// Gives -1 when f returns normally, so an operation that wrongly succeeds cannot match an expected
// error number.
int ErrorOf(const std::function<void()>& f) {
  ProgramEnd end = RunToEnd(f);
  return end.code;
}

// Byte i holds i mod 256, which makes misplaced records visible: with size 315 the second record
// starts with 59 (315 - 256). The extra bytes form an incomplete record at the end.
Bytes Records(int n, std::size_t size, int extra = 0) {
  Bytes b(n * size + extra);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i);
  return b;
}

TEST(RecordHandle, ErrorsOfEachOperation) {
  MemFileSystem fs;
  fs.MakeDir("dir");
  fs.Put("ro.dat", Records(1, 36));
  fs.SetReadOnly("ro.dat", true);
  fs.Put("a.dat", Records(1, 36));
  fs.Put("b.dat", Records(1, 36));
  // One handle serves all the cases. Each binds its own name first, and as every operation is
  // expected to fail, none leaves the handle open for the "closed" cases.
  RecordHandle h(&fs, 36);
  struct Case {
    const char* what;
    std::function<void()> op;
    int code;
  } cases[] = {
      {"open missing", [&] { h.Bind("none.dat"), h.Reset(); }, 2},
      {"open in missing dir", [&] { h.Bind("nodir\\x.dat"), h.Reset(); }, 3},
      {"create in missing dir", [&] { h.Bind("nodir\\x.dat"), h.Rewrite(); }, 3},
      {"open read-only", [&] { h.Bind("ro.dat"), h.Reset(); }, 5},
      {"create over read-only", [&] { h.Bind("ro.dat"), h.Rewrite(); }, 5},
      {"erase read-only", [&] { h.Bind("ro.dat"), h.Erase(); }, 5},
      {"erase missing", [&] { h.Bind("none.dat"), h.Erase(); }, 2},
      {"rename missing", [&] { h.Bind("none.dat"), h.Rename("x.dat"); }, 2},
      {"rename onto existing", [&] { h.Bind("a.dat"), h.Rename("b.dat"); }, 5},
      {"rename onto existing, other case", [&] { h.Bind("a.dat"), h.Rename("B.DAT"); }, 5},
      {"read closed",
       [&] {
         std::uint8_t r[36];
         h.Bind("a.dat"), h.Read(r);
       },
       103},
      {"eof closed", [&] { h.Bind("a.dat"), h.Eof(); }, 103},
      {"close closed", [&] { h.Bind("a.dat"), h.Close(); }, 103},
  };
  for (auto& c : cases) EXPECT_EQ(ErrorOf(c.op), c.code) << c.what;
  // A refused rename must leave both the source and the target in place.
  EXPECT_TRUE(fs.Has("a.dat"));
  EXPECT_TRUE(fs.Has("b.dat"));
}

TEST(RecordHandle, PartialRecordAndEmptyFile) {
  MemFileSystem fs;
  // 3 * 36 + 10 = 118 bytes, so Size counts three whole records and leaves the tail out.
  fs.Put("REG.DAT", Records(3, 36, 10));
  fs.Put("EMPTY.DAT", Bytes{});
  RecordHandle h(&fs, 36);
  h.Bind("REG.DAT");
  h.Reset();
  EXPECT_EQ(h.Size(), 3u);
  std::uint8_t r[36];
  for (int i = 0; i < 3; ++i) h.Read(r);
  // The third record starts at byte 2 * 36 = 72.
  EXPECT_EQ(r[0], 72);
  // The 10 tail bytes are still unread, so this is not yet the end, but they cannot fill a record
  // and the next Read stops with 100.
  EXPECT_FALSE(h.Eof());
  EXPECT_EQ(ErrorOf([&] { h.Read(r); }), 100);

  h.Bind("EMPTY.DAT");
  h.Reset();
  EXPECT_TRUE(h.Eof());
  EXPECT_EQ(ErrorOf([&] { h.Read(r); }), 100);
}

TEST(RecordHandle, LooksUpNamesIgnoringCaseAndNeverCutsThem) {
  MemFileSystem fs;
  fs.Put("twusers.dat", Records(2, 315));
  RecordHandle h(&fs, 315);
  h.Bind("TWUSERS.DAT");
  h.Reset();
  EXPECT_EQ(h.Size(), 2u);
  h.Close();
  // A cut name could be another file's.
  h.Bind(std::string(100, 'N'));
  EXPECT_EQ(h.name().size(), 100u);
  h.Rewrite();
  h.Close();
  EXPECT_TRUE(fs.Has(std::string(100, 'N')));
  // Two names mean that Rewrite added one file and that the upper-case lookup had created none.
  EXPECT_EQ(fs.Names().size(), 2u);
}

TEST(ReplaceCycle, KeepsTheHostSpellingAndLeavesNoBackup) {
  MemFileSystem fs;
  fs.Put("twusers.dat", Records(2, 315));
  RecordHandle P(&fs, 315), Q(&fs, 315);
  P.Bind("TWUSERS.DAT");
  File::Stamp begun = BeginReplace(P, Q, "TWUSERS.JVB");
  std::uint8_t r[315];
  while (!Q.Eof()) {
    Q.Read(r);
    // Changing one byte per record tells the rewritten file from the old one, which a plain copy
    // would not.
    r[0] ^= 0xFF;
    P.Write(r);
  }
  EndReplace(P, Q, begun);
  EXPECT_EQ(fs.Names(), std::vector<std::string>{"twusers.dat"});
  Bytes expect = Records(2, 315);
  // The first bytes of the two records, at offsets 0 and 315, go from 0 to 0xFF and from 0x3B to
  // 0xC4.
  expect[0] ^= 0xFF, expect[315] ^= 0xFF;
  EXPECT_EQ(*fs.Get("twusers.dat"), expect);
}

TEST(ReplaceCycle, LeftoverBackupStopsBeforeAnyChange) {
  MemFileSystem fs;
  fs.Put("TWUSERS.DAT", Records(2, 315));
  // The leftover differs in case from the name asked for, so the check for an existing backup has
  // to ignore case too.
  fs.Put("twusers.jvb", Records(1, 315));
  RecordHandle P(&fs, 315), Q(&fs, 315);
  P.Bind("TWUSERS.DAT");
  EXPECT_EQ(ErrorOf([&] { BeginReplace(P, Q, "TWUSERS.JVB"); }), 5);
  EXPECT_EQ(*fs.Get("TWUSERS.DAT"), Records(2, 315));
  EXPECT_EQ(*fs.Get("twusers.jvb"), Records(1, 315));
}

TEST(ReplaceCycle, FailureWhileCopyingKeepsTheCompleteBackup) {
  MemFileSystem fs;
  fs.Put("REGISTER.DAT", Records(4, 36));
  fs.before_op = [&](FsOp op, const std::string&) { return op == FsOp::kWrite ? 101 : 0; };
  RecordHandle P(&fs, 36), Q(&fs, 36);
  P.Bind("REGISTER.DAT");
  // The whole cycle runs inside the lambda because writes are gathered: the failure may surface in
  // EndReplace and not at P.Write.
  int code = ErrorOf([&] {
    File::Stamp begun = BeginReplace(P, Q, "TWRUNOUT.JVB");
    std::uint8_t r[36];
    while (!Q.Eof()) Q.Read(r), P.Write(r);
    EndReplace(P, Q, begun);
  });
  EXPECT_EQ(code, 101);
  EXPECT_EQ(*fs.Get("TWRUNOUT.JVB"), Records(4, 36));
  // The live name already belongs to the new file, still empty, so the backup holds the only copy
  // of the records.
  EXPECT_EQ(fs.Get("REGISTER.DAT")->size(), 0u);
}

// Records go out in large writes, and a stop in the middle of a copy still
// leaves every record written before it on the file.
TEST(ReplaceCycle, WritesAreGatheredAndAStopWritesThemOut) {
  MemFileSystem fs;
  const int n = 5000;  // 1.5 MB of user records
  fs.Put("TWUSERS.DAT", Records(n, 315));
  int writes = 0;
  // Adds 1 for a write and 0 for other operations; the comma then yields 0, so nothing fails.
  fs.before_op = [&](FsOp op, const std::string&) { return writes += op == FsOp::kWrite, 0; };
  RecordHandle P(&fs, 315), Q(&fs, 315);
  P.Bind("TWUSERS.DAT");
  File::Stamp begun = BeginReplace(P, Q, "TWUSERS.JVB");
  std::uint8_t r[315];
  while (!Q.Eof()) Q.Read(r), P.Write(r);
  EndReplace(P, Q, begun);
  EXPECT_EQ(*fs.Get("TWUSERS.DAT"), Records(n, 315));
  // 5000 * 315 = 1,575,000 bytes, just over 24 blocks of 65,536, so about 25 writes are needed and
  // 30 leaves a little room.
  EXPECT_LE(writes, 30) << "one write per 64 KB, not one per record";

  RecordHandle other(&fs, 36);
  begun = BeginReplace(P, Q, "TWUSERS.JVB");
  // These 945 bytes are far below one block, so they reach the file only if the stop itself writes
  // them out.
  for (int i = 0; i < 3; ++i) Q.Read(r), P.Write(r);
  other.Bind("MISSING.DAT");
  // The error comes from an unrelated handle, yet the records P has gathered must still be
  // written.
  EXPECT_EQ(ErrorOf([&] { other.Reset(); }), 2);
  EXPECT_EQ(*fs.Get("TWUSERS.DAT"), Records(3, 315));
  EXPECT_EQ(*fs.Get("TWUSERS.JVB"), Records(n, 315));
}

TEST(ReplaceCycle, NewFileIsDurableBeforeTheBackupGoes) {
  MemFileSystem fs;
  fs.Put("REGISTER.DAT", Records(2, 36));
  RecordHandle P(&fs, 36), Q(&fs, 36);
  P.Bind("REGISTER.DAT");
  File::Stamp begun = BeginReplace(P, Q, "TWRUNOUT.JVB");
  std::uint8_t r[36];
  while (!Q.Eof()) Q.Read(r), P.Write(r);
  // Crash at the moment the backup is erased: the new file must be whole.
  fs.before_op = [&](FsOp op, const std::string&) {
    // Throwing an int leaves EndReplace at once without going through the program's own error
    // stop, as a crash would.
    if (op == FsOp::kErase) throw 0;
    return 0;
  };
  EXPECT_THROW(EndReplace(P, Q, begun), int);
  fs.Crash();
  EXPECT_EQ(*fs.Get("REGISTER.DAT"), Records(2, 36));
}

struct TextCase {
  const char* name;
  std::string input;
  std::vector<std::string> lines;
};

TEST(TextHandle, ReadLineRules) {
  // A CR and the LF right after it count as one line end, so "a\n\rb" has two ends and an empty
  // line between them. Characters past the 255th are dropped, not carried into the next line.
  TextCase cases[] = {
      {"empty", "", {}},
      {"crlf lines", "one\r\ntwo\r\n", {"one", "two"}},
      {"last line without end", "one\r\ntwo", {"one", "two"}},
      {"lone CR", "a\rb\r", {"a", "b"}},
      {"lone LF ends a line too", "a\nb\nc\rd", {"a", "b", "c", "d"}},
      {"mixed line ends", "a\r\nb\nc\r\n\nd", {"a", "b", "c", "", "d"}},
      {"Ctrl-Z ends the text", "one\r\ntw\x1Ao\r\nthree", {"one", "tw"}},
      {"300 characters", std::string(300, 'x') + "\r\nnext", {std::string(255, 'x'), "next"}},
      {"LF after CR only once", "a\r\n\nb", {"a", "", "b"}},
      {"LF before CR", "a\n\rb", {"a", "", "b"}},
  };
  for (const auto& c : cases) {
    MemFileSystem fs;
    fs.Put("WARNING.JVB", c.input);
    TextHandle t(&fs);
    t.Bind("WARNING.JVB");
    t.Reset();
    std::vector<std::string> got;
    while (!t.Eof()) got.push_back(t.ReadLn());
    t.Close();
    EXPECT_EQ(got, c.lines) << c.name;
  }
}

TEST(TextHandle, WriteLineAddsCrLfAndSurvivesLongText) {
  MemFileSystem fs;
  TextHandle t(&fs);
  t.Bind("OUT.BBS");
  t.Rewrite();
  // The 255-character limit applies to reading only; WriteLn must put out all 300.
  std::string long_line(300, 'y');
  t.WriteLn("hi");
  t.WriteLn(long_line);
  t.Close();
  EXPECT_EQ(fs.GetText("OUT.BBS"), "hi\r\n" + long_line + "\r\n");
}

TEST(TextHandle, FullDiskOnWriteIs101) {
  MemFileSystem fs;
  // Each line takes 12 bytes with its CR LF, so eight lines (96 bytes) fit and the ninth does not.
  // Close is inside the checked code because the error may appear only there.
  fs.SetCapacity(100);
  TextHandle t(&fs);
  t.Bind("OUT.BBS");
  t.Rewrite();
  EXPECT_EQ(ErrorOf([&] {
              for (int i = 0; i < 20; ++i) t.WriteLn("0123456789");
              t.Close();
            }),
            101);
}

// The error number is padded to three decimal digits, and both halves of the place to four
// upper-case hex digits.
TEST(Place, LineFormat) {
  EXPECT_EQ(RuntimeErrorLine(2, Place{0x1A2B, 0x40}), "Runtime error 002 at 1A2B:0040.");
  EXPECT_EQ(RuntimeErrorLine(106, Place{0, 0xFFFF}), "Runtime error 106 at 0000:FFFF.");
}

}  // namespace
}  // namespace tw
