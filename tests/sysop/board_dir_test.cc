// The options as the program runs them: their errors about a board file
// name it in the board directory, a directory that is no board is told as
// such, and the board directory is listed once per option.
#include <gtest/gtest.h>

#include <cctype>

#include "sysop/check.h"
#include "frame/option.h"
#include "sysop/preview.h"
#include "sysop/report.h"
#include "sysop/sysop_fixture.h"
#include "sysop/user_view.h"

namespace tw {
namespace {

const char kDir[] = "/home/bbs/board";

// `run` through RunOnBoard, in the board directory `dir`.
OptionResult OnBoard(OptionRun run, const OptionArgs& args, FileSystem& fs,
                     const std::string& dir = kDir) {
  FixedClock clock(Date{2026, 12, 22, 2});
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  OptionContext cx{&fs, &clock, out, err, dir};
  int code = RunOnBoard(run, args, cx);
  return {code, ReadBack(out), ReadBack(err)};
}

void Board(MemFileSystem& fs) {
  fs.Put("TWUSERS.DAT", UserBytes({MakeUser("Ann", 50, Stamp(2026, 1, 10)), MakeUser("Bob")}));
  fs.Put("REGISTER.DAT", RegisterBytes({MakeEntry("Ann", 1)}));
  fs.Put("WARNING.JVB", std::string("Renew.\r\n"));
}

const std::string kNotABoard =
    "twrgstr: /home/bbs/board is not a board directory: it holds no TWUSERS.DAT and no "
    "REGISTER.DAT (run twrgstr in the board's directory)\n";

TEST(BoardDirectory, ErrorsNameTheDirectoryAndTellANonBoard) {
  struct Option {
    const char* name;
    OptionRun run;
    OptionArgs args;
  };
  const Option options[] = {
      {"--report", RunReport, {}},
      {"--user", RunUserView, {"Ann"}},
      {"--check", RunCheck, {}},
  };
  struct Case {
    const char* what;
    void (*setup)(MemFileSystem&);
    std::string dir;
    // The error line of each option in `options`; "" where it runs.
    std::string want[3];
  };
  const std::vector<Case> cases = {
      {"an empty directory", [](MemFileSystem&) {}, kDir, {kNotABoard, kNotABoard, kNotABoard}},
      {"a directory with other files",
       [](MemFileSystem& fs) {
         fs.Put("WARNING.JVB", std::string("Renew.\r\n"));
         fs.Put("USERBACK.JVB", Bytes{});
       },
       kDir,
       {kNotABoard, kNotABoard, kNotABoard}},
      {"no user file",
       [](MemFileSystem& fs) {
         Board(fs);
         fs.Erase("TWUSERS.DAT");
       },
       kDir,
       {"twrgstr: /home/bbs/board/TWUSERS.DAT: no such file\n",
        "twrgstr: /home/bbs/board/TWUSERS.DAT: no such file\n", ""}},
      {"no register, the user file in lower case",
       [](MemFileSystem& fs) {
         Board(fs);
         fs.Erase("REGISTER.DAT");
         fs.Erase("TWUSERS.DAT");
         fs.Put("twusers.dat", UserBytes({MakeUser("Ann")}));
       },
       kDir,
       {"twrgstr: /home/bbs/board/REGISTER.DAT: no such file; a new board starts "
        "with an empty one: touch REGISTER.DAT\n",
        "twrgstr: /home/bbs/board/REGISTER.DAT: no such file; a new board starts "
        "with an empty one: touch REGISTER.DAT\n",
        ""}},
      {"only the register, in lower case",
       [](MemFileSystem& fs) { fs.Put("register.dat", Bytes{}); },
       kDir,
       {"twrgstr: /home/bbs/board/TWUSERS.DAT: no such file\n",
        "twrgstr: /home/bbs/board/TWUSERS.DAT: no such file\n", ""}},
      {"the root directory",
       [](MemFileSystem& fs) { fs.Put("REGISTER.DAT", Bytes{}); },
       "/",
       {"twrgstr: /TWUSERS.DAT: no such file\n", "twrgstr: /TWUSERS.DAT: no such file\n", ""}},
      // A context that names no directory keeps the bare names.
      {"no directory given",
       [](MemFileSystem&) {},
       "",
       {"twrgstr: TWUSERS.DAT: no such file\n", "twrgstr: TWUSERS.DAT: no such file\n", ""}},
  };
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < std::size(options); ++i) {
      SCOPED_TRACE(std::string(c.what) + ", " + options[i].name);
      MemFileSystem fs;
      c.setup(fs);
      const auto names = fs.Names();
      OptionResult r = OnBoard(options[i].run, options[i].args, fs, c.dir);
      if (c.want[i].empty()) {
        EXPECT_NE(r.code, kOptionError) << r.err;
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_EQ(r.code, kOptionError);
        EXPECT_EQ(r.err, c.want[i]);
        EXPECT_EQ(r.out, "");
      }
      EXPECT_EQ(fs.Names(), names);
    }
  }
}

// A failure that is no missing file is told as it is, in the directory,
// also where the directory is no board: it may well be one the listing
// could not see.
TEST(BoardDirectory, AFailedListingIsNoVerdictOnTheBoard) {
  MemFileSystem fs;
  fs.before_op = [](FsOp op, const std::string&) { return op == FsOp::kList ? 5 : 0; };
  OptionResult r = OnBoard(RunReport, {}, fs);
  EXPECT_EQ(r.code, kOptionError);
  EXPECT_EQ(r.err.rfind("twrgstr: /home/bbs/board/TWUSERS.DAT: cannot list its directory: ", 0), 0u)
      << r.err;
}

// The option's own reads list the board directory once, and the run
// each of these foresees on its view of the board reads that listing
// instead of making its own.
TEST(BoardDirectory, EachOptionListsTheBoardDirectoryOnce) {
  struct Option {
    const char* name;
    OptionRun run;
    OptionArgs args;
    int listings;
  };
  const Option options[] = {
      {"--user", RunUserView, {"Ann"}, 1},
      {"--report", RunReport, {}, 1},
      {"--check", RunCheck, {}, 1},
      {"--preview", RunPreview, {}, 1},
  };
  for (const Option& o : options) {
    SCOPED_TRACE(o.name);
    // Every work file is missing, and the host spells the board's own
    // files in lower case: each of those names needs the listing.
    MemFileSystem fs;
    Board(fs);
    for (const char* name : {"TWUSERS.DAT", "REGISTER.DAT", "WARNING.JVB"}) {
      const Bytes bytes = *fs.Get(name);
      fs.Erase(name);
      std::string lower = name;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      fs.Put(lower, bytes);
    }
    int listings = 0;
    fs.before_op = [&](FsOp op, const std::string& path) {
      if (op == FsOp::kList && path.empty()) ++listings;
      return 0;
    };
    OptionResult alone = RunOption(o.run, o.args, fs);
    ASSERT_GT(listings, 1) << "the board must miss several names";
    listings = 0;
    OptionResult r = OnBoard(o.run, o.args, fs);
    EXPECT_EQ(listings, o.listings);
    // The same result, but for the directory the errors would name.
    EXPECT_EQ(r.code, alone.code);
    EXPECT_EQ(r.out, alone.out);
  }
}

}  // namespace
}  // namespace tw
