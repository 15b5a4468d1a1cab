// The index semaphore within one process: the file and its bytes, the brackets and their nesting,
// the messages of its failures, and two work areas on one table, which take turns through the
// file as two processes do (their locks conflict like two processes' locks).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/index/Index.h"
#include "engine/index/IndexArea.h"
#include "engine/index/Semaphore.h"
#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreaState.h"
#include "platform/File.h"
#include "platform/FileHooks.h"
#include "tests/engine/index/IndexAreaTestSupport.h"
#include "tests/engine/index/IndexConsistency.h"

namespace pinnix::engine::testing {
namespace {

using test_support::Bytes;
using test_support::ReadFileBytes;

IndexRow Rec(const std::string& name, int num, bool flag = false) {
  return IndexRow{name, num, 0, "", flag, false};
}

// The text of the ERezudError a step raises; "<nothing raised>" when it raises none.
std::string RaisedBy(const std::function<void()>& step) {
  try {
    step();
  } catch (const ERezudError& e) {
    return e.what();
  }
  return "<nothing raised>";
}

// The text raised for a code and message.
std::string Raised(uint16_t code, const std::string& message) {
  return ErrorText(code) + "\r\n" + message;
}

class IndexSemaphoreTest : public IndexAreaFixture {
 protected:
  void SetUp() override {
    IndexAreaFixture::SetUp();
    // Lock attempts that fail fail at once, and a writer's wait passes in a few readings.
    SetIndexSemaphorePause([](int) {});
    platform::SetClock(std::make_shared<SteppingClock>(1000));
  }
  void TearDown() override {
    index::SetSemaphoreReadFault(nullptr);
    SetIndexSemaphorePause(nullptr);
    IndexAreaFixture::TearDown();
  }

  // A table of `rows` records named R000, R001, ... with its production index (tags NAME and
  // NUM), closed again.
  std::string MakeIndexedTable(int rows) {
    const std::string path = PathOf("t.dbf");
    DbfFile file;
    EXPECT_TRUE(file.CreateDbf(path, StandardFields()));
    Select(kWorkAreaCount);
    USE(path + " EXCLUSIVE");
    for (int i = 0; i < rows; ++i) AppendRow(Rec(Label(i), i));
    EXPECT_TRUE(MakeIndex({{"NAME", "NAME", "", false, false}, {"NUM", "NUM", "", false, false}}))
        << FullErrorText();
    USE("");
    Select(1);
    semaphore_ = PathOf("t.@S@");
    return path;
  }

  static std::string Label(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "R%03d", i);
    return text;
  }

  // Opens the table shared, with its index, in area n.
  void OpenShared(int n, const std::string& path) {
    Select(n);
    USE(path + " ALIAS A" + std::to_string(n));
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    SetIndexTo("");
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
  }

  static void AppendShared(const IndexRow& row) {
    ASSERT_TRUE(ALock());
    FillIndexRow(row);
    Append();
    const uint16_t code = DbfError();
    Unlock();
    ASSERT_EQ(code, 0) << FullErrorText();
  }

  Bytes Record() const { return ReadFileBytes(semaphore_); }

  std::string semaphore_;
};

TEST_F(IndexSemaphoreTest, FileLivesWhileTheSharedIndexIsOpenAndCountsItsUsersAndWrites) {
  const std::string path = MakeIndexedTable(3);
  EXPECT_FALSE(std::filesystem::exists(semaphore_));
  OpenShared(1, path);
  EXPECT_EQ(Record(), (Bytes{1, 0, 0, 0}));
  OpenShared(2, path);
  EXPECT_EQ(Record(), (Bytes{2, 0, 0, 0}));

  // Every write moves the counter on; readers leave byte 1 as they found it.
  AppendShared(Rec("NEW", 7));
  EXPECT_EQ(Record(), (Bytes{2, 0, 1, 0}));
  ASSERT_TRUE(RLock());
  CurrentRecord()->SetText(1, "CHANGED");
  Replace();
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  Unlock();
  EXPECT_EQ(Record(), (Bytes{2, 0, 2, 0}));
  Walk();
  EXPECT_EQ(Record(), (Bytes{2, 0, 2, 0}));

  USE("");
  EXPECT_EQ(Record(), (Bytes{1, 0, 2, 0}));
  Select(1);
  USE("");
  EXPECT_FALSE(std::filesystem::exists(semaphore_));
}

TEST_F(IndexSemaphoreTest, ExclusiveTableHasNoSemaphoreFile) {
  const std::string path = MakeIndexedTable(3);
  USE(path + " EXCLUSIVE");
  SetIndexTo("");
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  AppendRow(Rec("NEW", 7));
  Walk();
  EXPECT_FALSE(std::filesystem::exists(semaphore_));
}

TEST_F(IndexSemaphoreTest, CounterWrapsAroundAfter65535Writes) {
  const std::string path = MakeIndexedTable(1);
  // A file another user keeps open holds a counter at its top.
  platform::File other;
  test_support::WriteFileBytes(semaphore_, {1, 0, 0xFF, 0xFF});
  ASSERT_EQ(other.Open(semaphore_, platform::FileAccess::ReadWrite, platform::FileShare::Shared),
            0);
  OpenShared(1, path);
  EXPECT_EQ(Record(), (Bytes{2, 0, 0xFF, 0xFF}));
  AppendShared(Rec("NEW", 1));
  EXPECT_EQ(Record(), (Bytes{2, 0, 0, 0}));
}

// PACK makes a shared table exclusive for a while and rebuilds its index: afterwards the index is
// shared again, in the semaphore, and others open it and see this process's changes.
TEST_F(IndexSemaphoreTest, IndexRebuiltByPackIsSharedAgain) {
  const std::string path = MakeIndexedTable(5);
  OpenShared(1, path);
  GO(2);
  ASSERT_TRUE(RLock());
  DeleteRec();
  Unlock();
  ASSERT_TRUE(Pack()) << FullErrorText();
  EXPECT_EQ(Record(), (Bytes{1, 0, 0, 0}));
  OpenShared(2, path);
  EXPECT_EQ(Record(), (Bytes{2, 0, 0, 0}));
  Select(1);
  AppendShared(Rec("NEW", 1));
  Select(2);
  Find("NEW");
  EXPECT_TRUE(Found());
  EXPECT_EQ(RecNo(), 5u);
  EXPECT_EQ(IndexDisagreement(), "");
}

TEST_F(IndexSemaphoreTest, NestedReadBracketCountsTheReaderOnce) {
  const std::string path = MakeIndexedTable(3);
  OpenShared(1, path);
  const IndexHooks& hooks = WorkAreas().indexHooks;
  hooks.IndexReadBegin();
  EXPECT_EQ(Record()[1], 1);
  hooks.IndexReadBegin();
  Walk();  // navigation inside opens and closes brackets of its own
  EXPECT_EQ(Record()[1], 1);
  hooks.IndexReadEnd();
  EXPECT_EQ(Record()[1], 1);
  hooks.IndexReadEnd();
  EXPECT_EQ(Record()[1], 0);
  EXPECT_EQ(DbfError(), 0) << FullErrorText();
}

TEST_F(IndexSemaphoreTest, UnbalancedBracketEndsAreReportedAndRaised) {
  const std::string path = MakeIndexedTable(3);
  OpenShared(1, path);
  const IndexHooks& hooks = WorkAreas().indexHooks;
  struct Case {
    std::function<void()> end;
    const char* message;
  } cases[] = {{hooks.IndexReadEnd, "Non-symmetrical Lock-Unlock [SetReadSemaphoreProc]"},
               {hooks.IndexWriteEnd, "Non-symmetrical Lock-Unlock [SetLockSemaphoreProc]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ClearDbfError();
    EXPECT_EQ(RaisedBy(c.end), Raised(254, c.message));
    EXPECT_EQ(DbfError(), 254);
  }
  // Nothing was left counted.
  EXPECT_EQ(Record(), (Bytes{1, 0, 0, 0}));
}

TEST_F(IndexSemaphoreTest, AnotherAreaTakesUpAppendsThatSplitTheRootAtItsNextNavigation) {
  const std::string path = MakeIndexedTable(10);
  OpenShared(1, path);
  OpenShared(2, path);
  SetOrderToTag("NAME");
  GO(5);
  const uint32_t rootBefore = index::CurrentIndex()->tags[0]->tree.Root();
  // Area 1 appends enough keys to split the root leaf of both tags, and changes a key.
  Select(1);
  for (int i = 10; i < 200; ++i) AppendShared(Rec(Label(i), i));
  GO(3);
  ASSERT_TRUE(RLock());
  CurrentRecord()->SetText(1, "A-FIRST");
  Replace();
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  Unlock();
  EXPECT_NE(index::CurrentIndex()->tags[0]->tree.Root(), rootBefore);

  // Area 2 still holds the old root; its next moves find the new keys from where it stood.
  Select(2);
  EXPECT_EQ(index::CurrentIndex()->tags[0]->tree.Root(), rootBefore);
  SKIP(1);
  EXPECT_EQ(CurrentName(), "R005");
  EXPECT_NE(index::CurrentIndex()->tags[0]->tree.Root(), rootBefore);
  Find("R150");
  EXPECT_TRUE(Found());
  EXPECT_EQ(RecNo(), 151u);
  GoTop();
  EXPECT_EQ(CurrentName(), "A-FIRST");
  GoBottom();
  EXPECT_EQ(CurrentName(), "R199");
  EXPECT_EQ(Walk().size(), 200u);
  EXPECT_EQ(IndexDisagreement(), "");
}

// Another user moved the key of the record this area stands on: the entry the cursor stood on is
// gone, and the next move goes on from where it was, with no error.
TEST_F(IndexSemaphoreTest, CursorWhoseRecordAnotherUserChangedMovesOnFromItsOldPlace) {
  const std::string path = MakeIndexedTable(10);
  OpenShared(1, path);
  OpenShared(2, path);
  GO(5);  // R004
  Select(1);
  GO(5);
  ASSERT_TRUE(RLock());
  CurrentRecord()->SetText(1, "ZZZ");
  Replace();
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  Unlock();
  Select(2);
  SKIP(1);
  EXPECT_EQ(DbfError(), 0) << FullErrorText();
  EXPECT_EQ(CurrentName(), "R005");
  SKIP(-2);
  EXPECT_EQ(DbfError(), 0) << FullErrorText();
  EXPECT_EQ(CurrentName(), "R002");
}

TEST_F(IndexSemaphoreTest, WriterGivesUpWith1202WhenAReaderStaysRegistered) {
  const std::string path = MakeIndexedTable(3);
  OpenShared(1, path);
  OpenShared(2, path);
  WorkAreas().indexHooks.IndexReadBegin();  // area 2 reads, and stays
  Select(1);
  ASSERT_TRUE(ALock());
  FillIndexRow(Rec("NEW", 9));
  const std::string text = std::string("101 second timeout, cannot read: ") + semaphore_ +
                           "\r\nPossible cause: Other user's program has terminated " +
                           "abnormally.\r\nCure: Log all users of this application off the " +
                           "network,\r\nthen delete " + semaphore_;
  EXPECT_EQ(RaisedBy(Append), Raised(1202, text));
  EXPECT_EQ(DbfError(), 1202);
  Unlock();
  EXPECT_EQ(RecCount(), 3u);
  EXPECT_EQ(Record(), (Bytes{2, 1, 0, 0}));  // the reader's registration, nothing of the writer

  // Once the reader leaves, the writer writes.
  Select(2);
  WorkAreas().indexHooks.IndexReadEnd();
  Select(1);
  AppendShared(Rec("NEW", 9));
  EXPECT_EQ(Record(), (Bytes{2, 0, 1, 0}));
  EXPECT_EQ(IndexDisagreement(), "");
}

TEST_F(IndexSemaphoreTest, AReaderThatWritesDoesNotWaitForItself) {
  const std::string path = MakeIndexedTable(3);
  OpenShared(1, path);
  const IndexHooks& hooks = WorkAreas().indexHooks;
  hooks.IndexReadBegin();
  AppendShared(Rec("NEW", 9));
  EXPECT_EQ(Record(), (Bytes{1, 1, 1, 0}));
  hooks.IndexReadEnd();
  EXPECT_EQ(Record(), (Bytes{1, 0, 1, 0}));
}

// The mutex (bytes 1 to 4) held elsewhere for good: every step that needs it gives up after its
// attempts with its own message, and leaves nothing open behind it.
TEST_F(IndexSemaphoreTest, MutexThatCannotBeTakenFailsEachStepWithItsAction) {
  const std::string path = MakeIndexedTable(3);
  OpenShared(1, path);
  platform::File holder;
  ASSERT_EQ(holder.Open(semaphore_, platform::FileAccess::ReadWrite, platform::FileShare::Shared),
            0);
  ASSERT_TRUE(holder.TryLock(1, 4));
  const auto message = [&](const char* action) {
    return "10 second timeout: Cannot lock index semaphore file: " + semaphore_ + " " + action +
           "\r\nPossible cause: Network lock limit exceeded\r\n Lock result code: 33";
  };
  EXPECT_EQ(RaisedBy(GoTop), Raised(1202, message("INCREAD")));
  EXPECT_EQ(DbfError(), 1202);

  ASSERT_TRUE(ALock());
  FillIndexRow(Rec("NEW", 9));
  EXPECT_EQ(RaisedBy(Append), Raised(1202, message("LOCKSEMAPHORE")));
  Unlock();
  EXPECT_EQ(RecCount(), 3u);

  Select(2);
  USE(path + " ALIAS A2");
  EXPECT_EQ(RaisedBy([] { SetIndexTo(""); }), Raised(1202, message("LOGIN")));
  EXPECT_FALSE(IndexOpen());

  // Released, everything works again: no bracket was left open by the failures.
  ASSERT_TRUE(holder.Unlock(1, 4));
  Select(1);
  EXPECT_EQ(Walk().size(), 3u);
  AppendShared(Rec("NEW", 9));
  EXPECT_EQ(Record(), (Bytes{1, 0, 1, 0}));
}

// With the halt-on-error handler in charge nothing is thrown, and a command goes on to the end
// of the bracket whose begin failed: that end must balance it, not report an unbalanced one.
TEST_F(IndexSemaphoreTest, FailedBeginThatIsNotThrownIsBalancedByItsEnd) {
  const std::string path = MakeIndexedTable(3);
  OpenShared(1, path);
  platform::File holder;
  ASSERT_EQ(holder.Open(semaphore_, platform::FileAccess::ReadWrite, platform::FileShare::Shared),
            0);
  ASSERT_TRUE(holder.TryLock(1, 4));
  std::vector<std::string> halts;
  UiHooks().haltBox = [&](const std::string& text, const std::string&) { halts.push_back(text); };
  UiHooks().terminate = [](int) {};  // the handler comes back instead of ending the program
  SetHaltOnError(true);
  GoTop();
  EXPECT_EQ(DbfError(), 1202);  // the failure of the begin, and no complaint about the end
  ASSERT_TRUE(ALock());
  FillIndexRow(Rec("NEW", 9));
  Append();
  Unlock();
  SetHaltOnError(false);
  ASSERT_EQ(halts.size(), 1u);  // the handler halts once
  EXPECT_NE(halts[0].find("INCREAD"), std::string::npos);
  ASSERT_TRUE(holder.Unlock(1, 4));
  EXPECT_EQ(Walk().size(), 4u);
  EXPECT_EQ(DbfError(), 0) << FullErrorText();
  AppendShared(Rec("NEW", 9));
  EXPECT_EQ(Record(), (Bytes{1, 0, 1, 0}));
}

TEST_F(IndexSemaphoreTest, TableSemaphoreByteHeldElsewhereFailsTheLogin) {
  const std::string path = MakeIndexedTable(3);
  platform::File holder;
  ASSERT_EQ(holder.Open(path, platform::FileAccess::ReadWrite, platform::FileShare::Shared), 0);
  ASSERT_TRUE(holder.TryLock(kSemaphoreLockOffset, 1));
  USE(path);
  EXPECT_EQ(RaisedBy([] { SetIndexTo(""); }),
            Raised(1202, "Cannot lock database for: " + semaphore_ +
                             " Action=LOGIN [Database Semaphore]"));
  EXPECT_EQ(DbfError(), 1202);
  EXPECT_FALSE(std::filesystem::exists(semaphore_));
  ASSERT_TRUE(holder.Unlock(kSemaphoreLockOffset, 1));
  SetIndexTo("");
  EXPECT_EQ(Record(), (Bytes{1, 0, 0, 0}));
}

// A semaphore file that cannot be made or opened fails the LOGIN with its step's message, and
// leaves the table's semaphore byte free: once the obstacle is gone the LOGIN succeeds.
TEST_F(IndexSemaphoreTest, SemaphoreFileThatCannotBeOpenedFailsTheLoginWithItsStep) {
  const std::string path = MakeIndexedTable(3);
  struct Case {
    const char* what;
    std::function<void(const std::string&)> block;
    uint16_t code;
    std::string message;
  } cases[] = {
      {"a folder in its place", [](const std::string& p) { std::filesystem::create_directory(p); },
       5, "Cannot open: " + semaphore_ + " LOGIN"},
      {"a link to a folder that does not exist",
       [](const std::string& p) { std::filesystem::create_symlink("/nonexistent-pinnix/x", p); }, 2,
       "Cannot open/create: " + semaphore_ + " LOGIN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.block(semaphore_);
    USE(path);
    EXPECT_EQ(RaisedBy([] { SetIndexTo(""); }), Raised(c.code, c.message));
    EXPECT_EQ(DbfError(), c.code);
    EXPECT_FALSE(IndexOpen());
    std::filesystem::remove(semaphore_);
    SetIndexTo("");
    EXPECT_EQ(Record(), (Bytes{1, 0, 0, 0}));
    USE("");
  }
}

TEST_F(IndexSemaphoreTest, CountsOfProcessesThatAreGoneAreDroppedByTheNextLogin) {
  const std::string path = MakeIndexedTable(3);
  // Two users and a reader that ended without logging out; nobody has the file open.
  test_support::WriteFileBytes(semaphore_, {2, 1, 9, 0});
  OpenShared(1, path);
  EXPECT_EQ(Record(), (Bytes{1, 0, 0, 0}));
  AppendShared(Rec("NEW", 1));  // and no wait for the reader that is gone
  EXPECT_EQ(Record(), (Bytes{1, 0, 1, 0}));
}

TEST_F(IndexSemaphoreTest, SemaphoreFileInUseIsNotErasedAndAStaleOneIs) {
  const std::string path = MakeIndexedTable(3);
  OpenShared(1, path);
  Select(2);
  USE(path + " ALIAS OTHER");
  EXPECT_FALSE(EraseIndexSemaphore());
  EXPECT_EQ(Record(), (Bytes{1, 0, 0, 0}));
  Select(1);
  USE("");
  test_support::WriteFileBytes(semaphore_, {5, 5, 5, 5});
  Select(2);
  EXPECT_TRUE(EraseIndexSemaphore());
  EXPECT_FALSE(std::filesystem::exists(semaphore_));
  EXPECT_EQ(SemaphoreFileName(path), semaphore_);
}

// A read of the semaphore record that keeps failing ends the writer's wait with an error instead
// of being tried for ever.
TEST_F(IndexSemaphoreTest, RecordThatCannotBeReadEndsTheWriterWithAnError) {
  const std::string path = MakeIndexedTable(3);
  OpenShared(1, path);
  int reads = 0;
  index::SetSemaphoreReadFault([&] {
    ++reads;
    return 100;
  });
  ASSERT_TRUE(ALock());
  FillIndexRow(Rec("NEW", 9));
  EXPECT_EQ(RaisedBy(Append), Raised(100, "Cannot read: " + semaphore_ + " LOCKSEMAPHORE"));
  index::SetSemaphoreReadFault(nullptr);
  Unlock();
  EXPECT_GT(reads, 1);
  EXPECT_LE(reads, index::kLockAttempts);
  EXPECT_EQ(RecCount(), 3u);
  AppendShared(Rec("NEW", 9));
  EXPECT_EQ(Record(), (Bytes{1, 0, 1, 0}));
}

// Refuses the writes of one file whose size is given (a tag header is 983 bytes), once armed.
class RefuseWrites : public platform::FileHooks {
 public:
  RefuseWrites(std::string path, size_t size) : path_(std::move(path)), size_(size) {}
  int Before(const platform::FileChange& change) override {
    if (armed && change.kind == platform::FileChange::Kind::Write && change.path == path_ &&
        change.size == size_) {
      ++refused;
      return 101;
    }
    return 0;
  }
  void After(const platform::FileChange&) override {}
  bool armed = false;
  int refused = 0;

 private:
  std::string path_;
  size_t size_;
};

// A tag header whose write failed stays marked changed. When another user has changed the index
// since, the close must not write that stale header over theirs: here it would point the tag
// back at a root that holds only part of the keys.
TEST_F(IndexSemaphoreTest, CloseDoesNotWriteAStaleTagHeaderOverAnotherUsersRootSplit) {
  const std::string path = PathOf("t.dbf");
  {
    DbfFile file;
    ASSERT_TRUE(file.CreateDbf(path, StandardFields()));
  }
  Select(kWorkAreaCount);
  USE(path + " EXCLUSIVE");
  // The FLAGGED tag holds no key yet: its first key sets the byte that says so in its header.
  ASSERT_TRUE(
      MakeIndex({{"NAME", "NAME", "", false, false}, {"FLAGGED", "NAME", "FLAG", false, false}}))
      << FullErrorText();
  USE("");
  semaphore_ = PathOf("t.@S@");
  OpenShared(1, path);
  OpenShared(2, path);

  RefuseWrites hooks(PathOf("t.mdx"), mdx::kAnchorSize);
  platform::SetFileHooks(&hooks);
  Select(1);
  hooks.armed = true;
  ASSERT_TRUE(ALock());
  FillIndexRow(Rec("FIRST", 1, true));
  Append();
  EXPECT_NE(DbfError(), 0);
  Unlock();
  hooks.armed = false;
  ASSERT_GT(hooks.refused, 0);
  ASSERT_TRUE(index::CurrentIndex()->tags[1]->anchorChanged);

  Select(2);
  for (int i = 0; i < 300; ++i) AppendShared(Rec(Label(i), i, true));
  Select(1);
  USE("");
  platform::SetFileHooks(nullptr);

  // (The failed append itself left its record out of NAME, which is not what is tested here.)
  Select(2);
  SetOrderToTag("FLAGGED");
  EXPECT_EQ(Walk().size(), 301u);
  Find("R299");
  EXPECT_TRUE(Found());
}

}  // namespace
}  // namespace pinnix::engine::testing
