/*
 * Tests the File handle: positioned reads and writes, size and truncation, the unflushed-changes
 * flag, mapping of open errors to DOS-style numbers, whole-file sharing modes and byte-range
 * locks. SetUp gives each test a fresh ten-byte t.dbf in a scratch folder. Conflicts are checked
 * between two handles of one process and, through fork in InChild, against another process, with
 * the same expected results either way. Sharing and locks belong to the handle: they move with it,
 * survive ChangeShare and RenameTo, and are released when that handle closes.
 */
#include "platform/File.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace pinnix::platform {
namespace {

class FileTest : public ::testing::Test {
 protected:
  // f is local to SetUp, so each test starts with no handle of its own on the ten bytes
  // 0123456789.
  void SetUp() override {
    dir_ = scratch_.Path();
    path_ = dir_ + "/t.dbf";
    File f;
    ASSERT_EQ(f.Create(path_, FileShare::Shared), 0);
    ASSERT_EQ(f.WriteAt(0, "0123456789", 10), 0);
  }

  // Runs body in a child process and returns its exit status (the child's answer).
  static int InChild(const std::function<int()>& body) {
    // The forked child sees copies of the test's objects, including open handles, and sends its
    // answer back only as its exit status. _exit skips the exit handlers the child inherited.
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    // Only the low 8 bits of the status survive, so answers must stay within 0-255. 255 marks a
    // child that did not exit normally, such as one ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
  }

  // Declared before dir_ and path_, which SetUp fills from it.
  test_support::ScratchFolder scratch_{"file"};

  std::string dir_;
  std::string path_;
};

// A write or truncate sets the flag, a flush clears it, and moving the handle carries the flag
// over.
TEST_F(FileTest, KnowsWhetherItHoldsUnflushedChanges) {
  File f;
  ASSERT_EQ(f.Open(path_, FileAccess::ReadWrite, FileShare::Shared), 0);
  EXPECT_FALSE(f.Unflushed());
  ASSERT_EQ(f.WriteAt(0, "x", 1), 0);
  EXPECT_TRUE(f.Unflushed());
  ASSERT_EQ(f.Flush(), 0);
  EXPECT_FALSE(f.Unflushed());
  ASSERT_EQ(f.Truncate(3), 0);
  EXPECT_TRUE(f.Unflushed());
  File g = std::move(f);
  EXPECT_TRUE(g.Unflushed());
  ASSERT_EQ(g.Flush(), 0);
  EXPECT_FALSE(g.Unflushed());
}

TEST_F(FileTest, ReadsWritesAndSizes) {
  File f;
  ASSERT_EQ(f.Open(path_, FileAccess::ReadWrite, FileShare::Shared), 0);
  ASSERT_EQ(f.WriteAt(12, "ab", 2), 0);  // beyond the end: the gap reads as zeros
  uint64_t size = 0;
  ASSERT_EQ(f.Size(&size), 0);
  EXPECT_EQ(size, 14u);
  char buf[20] = {};
  size_t got = 0;
  // Reading 20 bytes from offset 8 of the 14-byte file yields 6: '8' and '9', the two zero bytes
  // at 10-11, and "ab" at 12-13.
  ASSERT_EQ(f.ReadAt(8, buf, sizeof buf, &got), 0);
  EXPECT_EQ(got, 6u);  // short read at end of file is not an error
  EXPECT_EQ(std::string(buf, got), std::string("89\0\0ab", 6));
  ASSERT_EQ(f.Truncate(4), 0);
  ASSERT_EQ(f.Size(&size), 0);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(f.Flush(), 0);
}

TEST_F(FileTest, ReadOnlyHandleRefusesWrites) {
  File f;
  ASSERT_EQ(f.Open(path_, FileAccess::ReadOnly, FileShare::Shared), 0);
  // Both a write and a truncate through a read-only handle give 5, the same number as opening a
  // folder below.
  EXPECT_EQ(f.WriteAt(0, "x", 1), 5);
  EXPECT_EQ(f.Truncate(0), 5);
}

TEST_F(FileTest, OpenErrorsMapToDosNumbers) {
  File f;
  // A missing file gives 2, a missing folder in the path gives 3, and a folder opened as a file
  // gives 5; none of these leaves f open.
  EXPECT_EQ(f.Open(dir_ + "/missing.dbf", FileAccess::ReadOnly, FileShare::Shared), 2);
  EXPECT_EQ(f.Open(dir_ + "/nodir/missing.dbf", FileAccess::ReadOnly, FileShare::Shared), 3);
  EXPECT_EQ(f.Open(dir_, FileAccess::ReadOnly, FileShare::Shared), 5);
  EXPECT_FALSE(f.IsOpen());
  // Not a regular file: refused at once (a FIFO opened for reading would wait for a writer).
  const std::string fifo = dir_ + "/pipe.dbf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Run in a child so an open that blocked on the FIFO could not hang the test process.
  const int answer = InChild([&] {
    alarm(5);  // a blocked open ends the child by the signal, not with an answer
    File g;
    const int ro = g.Open(fifo, FileAccess::ReadOnly, FileShare::Shared);
    const int rw = g.Open(fifo, FileAccess::ReadWrite, FileShare::Shared);
    const int cr = g.Create(fifo, FileShare::Exclusive);
    // All three calls must give 5 and leave g closed for the child to answer 0.
    return ro == 5 && rw == 5 && cr == 5 && !g.IsOpen() ? 0 : 1;
  });
  EXPECT_EQ(answer, 0);
  // /dev/null is a character device, so it is refused like the FIFO.
  EXPECT_EQ(f.Open("/dev/null", FileAccess::ReadOnly, FileShare::Shared), 5);
  // Called directly for errors that are hard to provoke here: a full disk and too many open files.
  EXPECT_EQ(DosErrorFromErrno(ENOSPC), 101);
  EXPECT_EQ(DosErrorFromErrno(EMFILE), 4);
}

// The counters must match the number of calls exactly, so each ReadAt and WriteAt of these small
// ranges is neither split nor repeated.
TEST_F(FileTest, EachReadAndWriteIsOneSystemCall) {
  File f;
  ASSERT_EQ(f.Open(path_, FileAccess::ReadWrite, FileShare::Shared), 0);
  char buf[4];
  size_t got = 0;
  for (int i = 0; i < 5; ++i) ASSERT_EQ(f.ReadAt(2, buf, 4, &got), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(f.WriteAt(2, buf, 4), 0);
  EXPECT_EQ(f.ReadCalls(), 5u);
  EXPECT_EQ(f.WriteCalls(), 3u);
}

struct Mode {
  FileAccess access;
  FileShare share;
};
// The four combinations of access and sharing used by the table below.
constexpr Mode kRwShared{FileAccess::ReadWrite, FileShare::Shared};
constexpr Mode kRwExcl{FileAccess::ReadWrite, FileShare::Exclusive};
constexpr Mode kRoShared{FileAccess::ReadOnly, FileShare::Shared};
constexpr Mode kRoExcl{FileAccess::ReadOnly, FileShare::Exclusive};

struct SharingCase {
  Mode first, second;
  int expected;  // result of the second open while the first is open
};
// In this table, two shared opens never conflict, whatever their access. Every pair with an
// exclusive side gives 32, even two read-only opens.
const SharingCase kSharingCases[] = {
    {kRwShared, kRwShared, 0}, {kRwShared, kRoShared, 0}, {kRoShared, kRwShared, 0},
    {kRwShared, kRwExcl, 32},  {kRwShared, kRoExcl, 32},  {kRoShared, kRwExcl, 32},
    {kRwExcl, kRwShared, 32},  {kRwExcl, kRoShared, 32},  {kRwExcl, kRwExcl, 32},
    {kRoExcl, kRoShared, 32},  {kRoExcl, kRwExcl, 32},    {kRoExcl, kRoExcl, 32},
};

// A refused second open must leave that handle closed, and closing both must clear the conflict
// before the final open.
TEST_F(FileTest, SharingModesConflictBetweenHandlesOfOneProcess) {
  for (const auto& c : kSharingCases) {
    File first, second;
    ASSERT_EQ(first.Open(path_, c.first.access, c.first.share), 0);
    EXPECT_EQ(second.Open(path_, c.second.access, c.second.share), c.expected)
        << static_cast<int>(c.first.access) << static_cast<int>(c.first.share) << " then "
        << static_cast<int>(c.second.access) << static_cast<int>(c.second.share);
    EXPECT_EQ(second.IsOpen(), c.expected == 0);
    first.Close();
    second.Close();
    // Once the first is closed, the second mode is always available.
    ASSERT_EQ(second.Open(path_, c.second.access, c.second.share), 0);
  }
}

// The same table against a child process; the child's Open result fits its exit status because the
// expected values are 0 and 32.
TEST_F(FileTest, SharingModesConflictWithAnotherProcess) {
  for (const auto& c : kSharingCases) {
    File first;
    ASSERT_EQ(first.Open(path_, c.first.access, c.first.share), 0);
    int got = InChild([&] {
      File second;
      return second.Open(path_, c.second.access, c.second.share);
    });
    EXPECT_EQ(got, c.expected);
  }
}

// Create through an exclusive handle must not truncate a file another handle holds. The size stays
// 10 until user closes; then Create succeeds and empties the file.
TEST_F(FileTest, CreateOverAFileInUseFailsAndKeepsItsContent) {
  File user;
  ASSERT_EQ(user.Open(path_, FileAccess::ReadOnly, FileShare::Shared), 0);
  File creator;
  EXPECT_EQ(creator.Create(path_, FileShare::Exclusive), 32);
  uint64_t size = 0;
  ASSERT_EQ(user.Size(&size), 0);
  EXPECT_EQ(size, 10u);
  user.Close();
  ASSERT_EQ(creator.Create(path_, FileShare::Exclusive), 0);
  ASSERT_EQ(creator.Size(&size), 0);
  EXPECT_EQ(size, 0u);
}

TEST_F(FileTest, ByteRangeLocksConflictBetweenHandlesOfOneProcess) {
  File a, b;
  ASSERT_EQ(a.Open(path_, FileAccess::ReadWrite, FileShare::Shared), 0);
  ASSERT_EQ(b.Open(path_, FileAccess::ReadWrite, FileShare::Shared), 0);
  // Ranges start beyond 1 GiB, far past the file's 10 bytes, so locks are not limited to existing
  // data.
  const uint64_t base = uint64_t{1} << 30;
  ASSERT_TRUE(a.TryLock(base + 100, 10));
  EXPECT_TRUE(a.TryLock(base + 100, 10));  // a handle never conflicts with itself
  // The ranges [base+100, base+110) and [base+109, base+114) share byte base+109; base+110 starts
  // just after the first range.
  EXPECT_FALSE(b.TryLock(base + 109, 5));  // overlaps one byte
  EXPECT_TRUE(b.TryLock(base + 110, 5));   // adjacent range is free
  EXPECT_TRUE(a.Unlock(base + 100, 10));
  EXPECT_TRUE(b.TryLock(base + 100, 10));
  EXPECT_FALSE(a.TryLock(base, 0));  // zero length locks nothing
}

TEST_F(FileTest, LockLivesWithItsHandleNotWithTheProcess) {
  // Classic POSIX locks would vanish when any descriptor of the file is closed.
  File a, b, c;
  ASSERT_EQ(a.Open(path_, FileAccess::ReadWrite, FileShare::Shared), 0);
  ASSERT_EQ(b.Open(path_, FileAccess::ReadWrite, FileShare::Shared), 0);
  // Closing b, another descriptor of the same file in this process, must not drop a's lock; c,
  // opened afterwards, still sees it until a closes.
  ASSERT_TRUE(a.TryLock(500, 1));
  b.Close();
  ASSERT_EQ(c.Open(path_, FileAccess::ReadWrite, FileShare::Shared), 0);
  EXPECT_FALSE(c.TryLock(500, 1));
  a.Close();
  EXPECT_TRUE(c.TryLock(500, 1));
}

TEST_F(FileTest, SharedLocksAreCompatibleButExcludeExclusiveOnes) {
  File a, b, ro;
  ASSERT_EQ(a.Open(path_, FileAccess::ReadWrite, FileShare::Shared), 0);
  ASSERT_EQ(b.Open(path_, FileAccess::ReadWrite, FileShare::Shared), 0);
  ASSERT_EQ(ro.Open(path_, FileAccess::ReadOnly, FileShare::Shared), 0);
  // The third argument chooses shared (false) or exclusive (true). Two shared holders coexist, but
  // an exclusive request on the same byte fails, even through a read-only handle.
  ASSERT_TRUE(a.TryLock(0, 1, false));
  EXPECT_TRUE(b.TryLock(0, 1, false));
  EXPECT_FALSE(ro.TryLock(0, 1, true));
  // Only requires that the two upgrades do not both succeed.
  EXPECT_FALSE(b.TryLock(0, 1, true) && a.TryLock(0, 1, true));
  // An exclusive lock through a read-only handle excludes every other exclusive locker.
  ASSERT_TRUE(ro.TryLock(50, 2, true));
  EXPECT_FALSE(a.TryLock(51, 1, true));
  File ro2;
  ASSERT_EQ(ro2.Open(path_, FileAccess::ReadOnly, FileShare::Shared), 0);
  // A second read-only handle is refused as well, so an exclusive lock held through a read-only
  // handle is not weakened.
  EXPECT_FALSE(ro2.TryLock(50, 1, true));
  ASSERT_TRUE(ro.Unlock(50, 2));
  EXPECT_TRUE(a.TryLock(51, 1, true));
}

TEST_F(FileTest, ByteRangeLocksConflictWithAnotherProcess) {
  File a;
  ASSERT_EQ(a.Open(path_, FileAccess::ReadWrite, FileShare::Shared), 0);
  // A 31-byte range just past 1 GiB; a child answers 2 if it cannot even open the file.
  const uint64_t rec = (uint64_t{1} << 30) + 97;
  ASSERT_TRUE(a.TryLock(rec, 31));
  auto childLocks = [&] {
    File b;
    if (b.Open(path_, FileAccess::ReadWrite, FileShare::Shared) != 0) return 2;
    return b.TryLock(rec, 31) ? 1 : 0;
  };
  EXPECT_EQ(InChild(childLocks), 0);
  ASSERT_TRUE(a.Unlock(rec, 31));
  EXPECT_EQ(InChild(childLocks), 1);

  // The reverse: a child holds the lock until told to go.
  int toChild[2], toParent[2];
  // Two pipes order the processes. The child sends 'L' after locking, then blocks on read until
  // the parent writes, so the parent can test the lock while the child still holds it.
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  pid_t pid = fork();
  if (pid == 0) {
    File b;
    char c = (b.Open(path_, FileAccess::ReadWrite, FileShare::Shared) == 0 && b.TryLock(rec, 31))
                 ? 'L'
                 : 'x';
    // On any pipe failure the child exits with 3 instead of waiting.
    if (write(toParent[1], &c, 1) != 1) _exit(3);
    if (read(toChild[0], &c, 1) != 1) _exit(3);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  ASSERT_EQ(c, 'L');
  // rec + 30 is the last byte of the child's 31-byte range, so this request overlaps it by one
  // byte.
  EXPECT_FALSE(a.TryLock(rec + 30, 1));
  EXPECT_EQ(write(toChild[1], "g", 1), 1);
  int status = 0;
  // Waiting makes sure the child has exited before the lock is tried again.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(a.TryLock(rec + 30, 1));  // released when the child's file closed
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

// ChangeShare to exclusive fails with 32 while another handle is open and keeps the old mode. Once
// a is alone the switch succeeds, and a child's shared open is then refused with 32.
TEST_F(FileTest, SharingChangesInPlaceAndKeepsLocks) {
  File a, b;
  ASSERT_EQ(a.Open(path_, FileAccess::ReadWrite, FileShare::Shared), 0);
  ASSERT_TRUE(a.TryLock(300, 4));
  ASSERT_EQ(b.Open(path_, FileAccess::ReadOnly, FileShare::Shared), 0);
  EXPECT_EQ(a.ChangeShare(FileShare::Exclusive), 32);  // b is still open
  EXPECT_EQ(a.Share(), FileShare::Shared);
  b.Close();
  EXPECT_EQ(InChild([&] {
              File c;
              return c.Open(path_, FileAccess::ReadOnly, FileShare::Shared);
            }),
            0);
  ASSERT_EQ(a.ChangeShare(FileShare::Exclusive), 0);
  EXPECT_EQ(InChild([&] {
              File c;
              return c.Open(path_, FileAccess::ReadOnly, FileShare::Shared);
            }),
            32);
  ASSERT_EQ(a.ChangeShare(FileShare::Shared), 0);
  // Reopening b shows the shared mode is in force again.
  ASSERT_EQ(b.Open(path_, FileAccess::ReadWrite, FileShare::Shared), 0);
  EXPECT_FALSE(b.TryLock(302, 1));  // the lock survived both switches
}

TEST_F(FileTest, MovedHandleKeepsItsLocksAndSharing) {
  File a;
  ASSERT_EQ(a.Open(path_, FileAccess::ReadWrite, FileShare::Exclusive), 0);
  ASSERT_TRUE(a.TryLock(7, 1));
  // Moving hands over both the exclusive sharing and the lock, and leaves the source closed.
  File moved(std::move(a));
  EXPECT_FALSE(a.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
  File other;
  EXPECT_EQ(other.Open(path_, FileAccess::ReadOnly, FileShare::Shared), 32);
  moved.Close();
  EXPECT_EQ(other.Open(path_, FileAccess::ReadOnly, FileShare::Shared), 0);
}

// A file created exclusively under a temporary name takes t.dbf's name through RenameTo and keeps
// its exclusive hold under the new name.
TEST_F(FileTest, RenamedHandleHoldsTheNameWithItsSharing) {
  const std::string copyPath = dir_ + "/t.$$T";
  File old, copy;
  ASSERT_EQ(old.Open(path_, FileAccess::ReadOnly, FileShare::Shared), 0);
  ASSERT_EQ(copy.Create(copyPath, FileShare::Exclusive), 0);
  ASSERT_EQ(copy.WriteAt(0, "new", 3), 0);
  ASSERT_EQ(copy.RenameTo(path_), 0);
  EXPECT_EQ(copy.Path(), path_);
  EXPECT_FALSE(FileExists(copyPath));
  // The name leads to the renamed file, which is held exclusively: no one else gets in.
  EXPECT_EQ(InChild([&] {
              File c;
              return c.Open(path_, FileAccess::ReadOnly, FileShare::Shared);
            }),
            32);
  // The handle opened before keeps the old content.
  char buf[10] = {};
  size_t got = 0;
  ASSERT_EQ(old.ReadAt(0, buf, sizeof buf, &got), 0);
  EXPECT_EQ(std::string(buf, got), "0123456789");
  copy.Close();
  File after;
  // Once copy has closed, a new open by name reaches the 3-byte renamed file.
  ASSERT_EQ(after.Open(path_, FileAccess::ReadOnly, FileShare::Shared), 0);
  ASSERT_EQ(after.ReadAt(0, buf, sizeof buf, &got), 0);
  EXPECT_EQ(std::string(buf, got), "new");
  EXPECT_NE(copy.RenameTo(dir_ + "/x"), 0);  // closed
}

// HeldByOther reports whether a range overlaps a lock held by another handle, in this process or
// another, and never counts the caller's own lock.
TEST_F(FileTest, HeldByOtherSeesOnlyOtherHandlesLocks) {
  File a, b;
  ASSERT_EQ(a.Open(path_, FileAccess::ReadWrite, FileShare::Shared), 0);
  ASSERT_EQ(b.Open(path_, FileAccess::ReadWrite, FileShare::Shared), 0);
  EXPECT_FALSE(b.HeldByOther(1000, 1));
  ASSERT_TRUE(a.TryLock(1000, 1));
  EXPECT_FALSE(a.HeldByOther(1000, 1));
  EXPECT_TRUE(b.HeldByOther(1000, 1));
  // 990-1009 covers byte 1000, while 1001-1005 starts just after it.
  EXPECT_TRUE(b.HeldByOther(990, 20));
  EXPECT_FALSE(b.HeldByOther(1001, 5));
  EXPECT_EQ(InChild([&] {
              File c;
              if (c.Open(path_, FileAccess::ReadOnly, FileShare::Shared) != 0) return 2;
              return c.HeldByOther(1000, 1) ? 1 : 0;
            }),
            1);
  ASSERT_TRUE(a.Unlock(1000, 1));
  EXPECT_FALSE(b.HeldByOther(1000, 1));
}

}  // namespace
}  // namespace pinnix::platform
