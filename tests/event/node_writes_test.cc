// A node that had the user file open before the run may write into it
// while the run copies it: the write lands in the backup, and the run
// copies the backup again rather than erase it with the write. A new file
// is kept from the nodes while it is written.
#include <gtest/gtest.h>

#include "data/nodes.h"
#include "data/replace.h"
#include "event/event_fixture.h"

namespace tw {
namespace {

// Amy ran out; Bob is a caller online, whose node writes his record back
// with one call more.
struct NodeBoard {
  NodeBoard() {
    b.h.SetUsers({MakeUser("Amy", 60, Stamp(2020, 1, 1)), Bob(42)});
    b.h.SetRegister({MakeEntry("Amy", 1, 60)});
  }
  static USERS Bob(int calls) {
    USERS bob = MakeUser("Bob", 20);
    bob.TIMESON = static_cast<std::int16_t>(calls);
    return bob;
  }
  // The node's handle, opened before the run as a node opens it at logon.
  void OpenNode() { ASSERT_EQ(b.h.fs.Open("TWUSERS.DAT", OpenMode::kReadWrite, &node), 0); }
  // The node writes Bob's record back (calls `calls`) through its handle.
  void NodeWrites(int calls) {
    writing = true;
    Bytes record = UserBytes({Bob(calls)});
    ASSERT_EQ(node->Seek(kUserRecordSize), 0);
    ASSERT_EQ(node->Write(record.data(), record.size()), 0);
    writing = false;
    last = calls;
  }
  // Once the copy has read the backup (at its next look at the size), and
  // at each later copy while `again` holds, the node writes: what it
  // writes is not in what was copied.
  void WriteAfterRead(bool again) {
    b.h.fs.before_op = [this, again](FsOp op, const std::string& path) {
      if (writing || path != "TWUSERS.JVB") return 0;
      if (op == FsOp::kRead) read_since = true;
      if (op == FsOp::kSize && read_since && (again || writes == 0)) {
        read_since = false;
        NodeWrites(43 + writes++);
      }
      return 0;
    };
  }
  std::size_t LogLines(const std::string& what) {
    const std::string log = b.h.fs.GetText("TWRGSTR.LOG");
    std::size_t n = 0;
    for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  }

  EventBoard b;
  std::unique_ptr<File> node;
  bool writing = false;
  bool read_since = false;
  int writes = 0;
  int last = 0;  // the calls the node wrote last
};

TEST(NodeWrites, AWriteIntoTheBackupDuringTheCopyIsKept) {
  NodeBoard n;
  n.OpenNode();
  n.WriteAfterRead(false);
  ASSERT_EQ(n.b.Run(), -1);
  const std::vector<USERS> users = n.b.h.Users();
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].SECURITYLEVEL, 10);  // the run's change
  EXPECT_EQ(users[1].TIMESON, 43);        // the node's
  EXPECT_FALSE(n.b.h.fs.Has("TWUSERS.JVB"));
  // The copy made twice logs its change once.
  EXPECT_EQ(n.LogLines("expire user 1 "), 1u) << n.b.h.fs.GetText("TWRGSTR.LOG");
}

// A backup that changes under every copy, or in the moment the new file
// is made durable, stops the run before the change stands: the backup,
// with every write, is kept for recovery and nothing is logged.
TEST(NodeWrites, ABackupThatKeepsChangingStopsWithBothFilesKept) {
  const struct {
    const char* name;
    std::function<void(NodeBoard&)> arrange;
  } cases[] = {
      {"at every copy", [](NodeBoard& n) { n.WriteAfterRead(true); }},
      {"as the new file is made durable",
       [](NodeBoard& n) {
         n.b.h.fs.before_op = [&n](FsOp op, const std::string& path) {
           if (!n.writing && op == FsOp::kSync && path == "TWUSERS.DAT") n.NodeWrites(44);
           return 0;
         };
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NodeBoard n;
    n.OpenNode();
    c.arrange(n);
    ProgramEnd end = RunToEnd([&] { EVENT(n.b.s()); });
    EXPECT_EQ(end.code, 5) << end.message;
    EXPECT_NE(end.diagnostic.find("TWUSERS.JVB changed while it was copied"), std::string::npos)
        << end.diagnostic;
    ASSERT_TRUE(n.b.h.fs.Has("TWUSERS.JVB"));
    const std::vector<USERS> backup = DecodeUsers(*n.b.h.fs.Get("TWUSERS.JVB"));
    EXPECT_NE(n.last, 0);
    EXPECT_EQ(backup[1].TIMESON, n.last);
    EXPECT_TRUE(n.b.h.fs.Has("TWUSERS.DAT"));
    EXPECT_EQ(n.LogLines("expire user"), 0u);
  }
}

// Each new record file is kept from the nodes while it is written; where
// that cannot be, the run goes on and says so once.
TEST(NodeWrites, NewFilesAreKeptFromTheNodesOrTheRunSaysSoOnce) {
  for (bool can : {true, false}) {
    SCOPED_TRACE(can);
    NodeBoard n;
    n.b.h.fs.can_keep_out = can;
    std::vector<std::string> told;
    SetKeepOutNotice([&](const std::string& line) { told.push_back(line); });
    ASSERT_EQ(n.b.Run(), -1);
    EXPECT_EQ(n.b.h.fs.kept_out, (std::vector<std::string>{"TWUSERS.DAT", "REGISTER.DAT"}));
    EXPECT_EQ(n.b.h.Users()[0].SECURITYLEVEL, 10);
    if (can) {
      EXPECT_TRUE(told.empty());
    } else {
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0],
                "no write lease on TWUSERS.DAT: Operation not permitted; a node that opens the "
                "file while it is written may read it short");
    }
    SetKeepOutNotice(nullptr);
  }
}

}  // namespace
}  // namespace tw
