// PowerLossDisk: a disk cache that can lose power, for tests. A process that is killed loses
// nothing the kernel was given, so killing cannot show a missing flush; a power cut can. This
// layer watches every change the file layer makes in one folder (platform/FileHooks.h) and keeps
// what a disk would hold for sure: each file's bytes as of its last flush, and the folder's
// entries as of its last sync. Changes since then are kept in order, as pending.
//
// A test first counts the changes a piece of work makes (its write points), then runs it again
// with the power failing at each point in turn: that change and every later one are refused
// (the process is as good as dead; what it reports afterwards is not believed). Once the
// engine has let go of its files, Restart puts the folder into a state the disk could be in
// when the power comes back, and the test opens the files and checks what survived.
//
// The model is that of a journalling file system without data journalling (ext4, XFS):
// - a file's data and size are durable after a flush (fdatasync); unflushed writes to different
//   places may reach the disk in any order, or not at all, and a write may be torn at a sector
//   boundary (sectors of 512 bytes are written whole);
// - creating, renaming and removing a file is durable once its folder has been synced; these
//   folder changes reach the disk in the order they were made (a prefix of them survives);
// - a new file whose folder entry survives but whose data were never flushed is empty, or holds
//   whatever subset of its unflushed writes survives.
// Only files directly in the folder are watched; everything in it when the disk is made counts
// as durable. One disk at a time; it installs itself and removes itself when destroyed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileHooks.h"

namespace pinnix::testing {

// What reaches the disk of the changes made since the last flush or folder sync.
enum class PowerLoss {
  Nothing,     // all of them (as when only the process dies)
  Everything,  // none: only flushed data and synced folder entries survive
  Random,      // any subset of the writes, in any order; a prefix of the folder changes
  TornLast,    // all of them except the last write, which is torn at a sector boundary in its
               // middle (a write within one sector is lost whole)
};

const char* PowerLossName(PowerLoss loss);

// The unit a disk writes whole.
inline constexpr uint64_t kSectorSize = 512;

class PowerLossDisk final : public platform::FileHooks {
 public:
  explicit PowerLossDisk(const std::string& folder);
  ~PowerLossDisk() override;
  PowerLossDisk(const PowerLossDisk&) = delete;
  PowerLossDisk& operator=(const PowerLossDisk&) = delete;

  // The power fails as change number `point` (counted from 0 since the last restart) is about
  // to be made: it and every later change in the folder are refused with a write error.
  void CutAt(uint64_t point) { cutAt_ = point; }
  // Changes made so far (since the last restart), refused ones not counted.
  uint64_t Points() const { return points_; }
  bool PowerFailed() const { return failed_; }
  // Flushes of files in the folder so far (since the last restart).
  uint64_t Flushes() const { return flushes_; }
  // Pending changes: unflushed writes and unsynced folder changes.
  size_t PendingWrites() const;
  size_t PendingFolderChanges() const { return folderPending_.size(); }

  // Brings the power back: the folder is rewritten to hold what the disk kept (as `loss` says;
  // `seed` drives PowerLoss::Random), everything in it is durable again and the count of points
  // starts afresh. No file of the folder may be open.
  void Restart(PowerLoss loss, uint32_t seed = 0);

  int Before(const platform::FileChange& change) override;
  void After(const platform::FileChange& change) override;

 private:
  using NodeId = uint64_t;
  struct Write {
    bool truncate = false;
    uint64_t offset = 0;  // a truncation: the new size
    std::string bytes;
    uint64_t sequence = 0;
  };
  struct Node {
    std::string durable;
    std::vector<Write> pending;
  };
  struct FolderChange {
    enum class Kind { Link, Unlink, Rename } kind;
    std::string name;
    std::string to;
    NodeId node = 0;
  };
  using Inode = std::pair<dev_t, ino_t>;

  std::string folder_;
  std::map<NodeId, Node> nodes_;
  std::map<Inode, NodeId> live_;         // the node each file on disk stands for now
  std::map<std::string, NodeId> names_;  // durable folder entries
  std::vector<FolderChange> folderPending_;
  NodeId nextNode_ = 1;
  uint64_t sequence_ = 0;
  uint64_t points_ = 0;
  uint64_t flushes_ = 0;
  uint64_t cutAt_ = UINT64_MAX;
  bool failed_ = false;

  void TakeFolderAsDurable();
  bool InFolder(const std::string& path, std::string* name) const;
  bool Watched(const platform::FileChange& change) const;
  NodeId NodeOfFd(int fd, const std::string& path);
  NodeId NodeOfPath(const std::string& path);
  NodeId NewNode(const Inode& inode, std::string durable);
  static std::map<std::string, NodeId> Apply(std::map<std::string, NodeId> names,
                                             const std::vector<FolderChange>& changes,
                                             size_t count);
  static void ApplyWrite(std::string& bytes, const Write& write, size_t keep);
  static size_t TornLength(const Write& write);
};

}  // namespace pinnix::testing
