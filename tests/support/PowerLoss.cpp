/*
 * Carries out the power-loss model declared in the header. The file layer calls Before for each
 * change in the watched folder; it counts write points and refuses everything from the cut point
 * on. After then records the change as pending, either against a node (one per file, found by
 * device and inode) or against the folder's entry list. Flushes fold a node's pending writes into
 * its durable bytes, and folder syncs fold the pending entries into names_. Restart builds what
 * survives from durable state plus some pending changes, rewrites the folder with it and takes
 * that as durable again.
 */
#include "tests/support/PowerLoss.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace pinnix::testing {

namespace {

using platform::FileChange;

// Absolute, lexically normalised, trailing slashes dropped except for "/" itself, so "/tmp/x/" and
// "/tmp/y/../x" both give "/tmp/x" and compare equal to folder_ and to a parent_path.
std::string Normal(const std::string& path) {
  std::filesystem::path p = std::filesystem::absolute(path).lexically_normal();
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Empty when the file cannot be opened, so an unreadable file is taken as an empty one.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Throws when the stream fails, so Restart cannot leave a short file without an error.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("PowerLossDisk: cannot write " + path);
}

// stat follows symbolic links, so a link to a regular file is listed while ".", ".." and
// subfolders are not; throws when the folder cannot be opened.
std::vector<std::string> RegularFiles(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) throw std::runtime_error("PowerLossDisk: cannot read " + folder);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat st {};
    if (::stat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      names.push_back(name);
    }
  }
  ::closedir(dir);
  return names;
}

}  // namespace

const char* PowerLossName(PowerLoss loss) {
  switch (loss) {
    case PowerLoss::Nothing:
      return "nothing lost";
    case PowerLoss::Everything:
      return "every unflushed change lost";
    case PowerLoss::Random:
      return "random unflushed changes lost";
    case PowerLoss::TornLast:
      return "last write torn";
  }
  return "?";
}

// Snapshots the folder before installing itself, so every later change there is measured against
// that snapshot.
PowerLossDisk::PowerLossDisk(const std::string& folder) : folder_(Normal(folder)) {
  TakeFolderAsDurable();
  platform::SetFileHooks(this);
}

PowerLossDisk::~PowerLossDisk() {
  platform::SetFileHooks(nullptr);
}

// Forgets all nodes and pending changes and counts each regular file now in the folder as flushed
// and synced. nextNode_ and sequence_ are not reset, so node ids and sequence numbers keep rising
// across restarts.
void PowerLossDisk::TakeFolderAsDurable() {
  nodes_.clear();
  live_.clear();
  names_.clear();
  folderPending_.clear();
  for (const std::string& name : RegularFiles(folder_)) {
    const std::string path = folder_ + "/" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    names_[name] = NewNode({st.st_dev, st.st_ino}, ReadAll(path));
  }
  points_ = 0;
  flushes_ = 0;
  cutAt_ = UINT64_MAX;
  failed_ = false;
}

size_t PowerLossDisk::PendingWrites() const {
  size_t n = 0;
  for (const auto& [id, node] : nodes_) n += node.pending.size();
  return n;
}

bool PowerLossDisk::InFolder(const std::string& path, std::string* name) const {
  const std::filesystem::path p(Normal(path));
  // Only direct children count: "/f/sub/x" has parent "/f/sub" and is not in folder "/f".
  if (p.parent_path().string() != folder_ || !p.has_filename()) return false;
  if (name) *name = p.filename().string();
  return true;
}

bool PowerLossDisk::Watched(const FileChange& change) const {
  switch (change.kind) {
    case FileChange::Kind::SyncFolder:
      return Normal(change.path) == folder_;
    case FileChange::Kind::Rename:
      // A rename counts when either end is in the folder; `to` must be set for renames.
      return InFolder(change.path, nullptr) || InFolder(*change.to, nullptr);
    default:
      return InFolder(change.path, nullptr);
  }
}

PowerLossDisk::NodeId PowerLossDisk::NewNode(const Inode& inode, std::string durable) {
  const NodeId id = nextNode_++;
  nodes_[id].durable = std::move(durable);
  // Replaces any older node mapped to the same device and inode, such as a removed file whose
  // inode number was reused.
  live_[inode] = id;
  return id;
}

// A file first seen here (made by other means after the disk was) counts as durable as it is.
PowerLossDisk::NodeId PowerLossDisk::NodeOfFd(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw std::runtime_error("PowerLossDisk: fstat " + path);
  const auto it = live_.find({st.st_dev, st.st_ino});
  if (it != live_.end()) return it->second;
  return NewNode({st.st_dev, st.st_ino}, ReadAll(path));
}

PowerLossDisk::NodeId PowerLossDisk::NodeOfPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("PowerLossDisk: stat " + path);
  const auto it = live_.find({st.st_dev, st.st_ino});
  if (it != live_.end()) return it->second;
  return NewNode({st.st_dev, st.st_ino}, ReadAll(path));
}

int PowerLossDisk::Before(const FileChange& change) {
  if (!Watched(change)) return 0;
  // Once failed, every later watched change is refused and not counted.
  if (failed_) return 101;
  // With CutAt(2) the first two watched changes pass (points_ becomes 2); the third finds points_
  // == 2, sets failed_ and is refused, so Points() stays 2.
  if (points_ == cutAt_) {
    failed_ = true;
    return 101;
  }
  ++points_;
  const bool onFile = change.kind == FileChange::Kind::Write ||
                      change.kind == FileChange::Kind::Truncate ||
                      change.kind == FileChange::Kind::Flush;
  // Must run before the change: a file first seen here takes its present bytes as durable, and
  // After would read them with this change already made.
  if (onFile) NodeOfFd(change.fd, change.path);  // its bytes before this change
  // Durability is what this disk keeps track of; the real disk need not wait for it.
  const bool sync =
      change.kind == FileChange::Kind::Flush || change.kind == FileChange::Kind::SyncFolder;
  return sync ? kStandIn : 0;
}

void PowerLossDisk::After(const FileChange& change) {
  if (!Watched(change)) return;
  std::string name, to;
  switch (change.kind) {
    case FileChange::Kind::Create: {
      struct stat st {};
      if (!InFolder(change.path, &name) || ::stat(change.path.c_str(), &st) != 0) return;
      // A new file has no durable bytes; only a flush gives it content for sure, and its name
      // lasts only once a folder sync applies the Link.
      const NodeId id = NewNode({st.st_dev, st.st_ino}, std::string());
      folderPending_.push_back({FolderChange::Kind::Link, name, {}, id});
      return;
    }
    case FileChange::Kind::Write: {
      Node& node = nodes_[NodeOfFd(change.fd, change.path)];
      // The sequence orders writes across all files, so Restart can find the last one.
      node.pending.push_back({false, change.offset,
                              std::string(static_cast<const char*>(change.data), change.size),
                              ++sequence_});
      return;
    }
    case FileChange::Kind::Truncate:
      // The offset holds the new size; truncations get a sequence too, but Restart never tears
      // them.
      nodes_[NodeOfFd(change.fd, change.path)].pending.push_back(
          {true, change.offset, {}, ++sequence_});
      return;
    case FileChange::Kind::Flush: {
      Node& node = nodes_[NodeOfFd(change.fd, change.path)];
      // Pending writes and truncations are applied in the order made, each in full.
      for (const Write& w : node.pending) ApplyWrite(node.durable, w, w.bytes.size());
      node.pending.clear();
      ++flushes_;
      return;
    }
    case FileChange::Kind::Rename: {
      // Watched ensures at least one end is in the folder, so the last branch is a move into it.
      const bool from = InFolder(change.path, &name);
      const bool into = InFolder(*change.to, &to);
      if (from && into) {
        folderPending_.push_back({FolderChange::Kind::Rename, name, to, 0});
      } else if (from) {
        folderPending_.push_back({FolderChange::Kind::Unlink, name, {}, 0});
      } else {
        folderPending_.push_back({FolderChange::Kind::Link, to, {}, NodeOfPath(*change.to)});
      }
      return;
    }
    case FileChange::Kind::Remove:
      if (InFolder(change.path, &name)) {
        folderPending_.push_back({FolderChange::Kind::Unlink, name, {}, 0});
      }
      return;
    case FileChange::Kind::SyncFolder:
      // Every pending folder change becomes durable, in order.
      names_ = Apply(std::move(names_), folderPending_, folderPending_.size());
      folderPending_.clear();
      return;
  }
}

// Works on a copy and applies only the first count changes (clamped to the list), which is how
// Restart keeps a prefix. Link and Rename replace any node already under the target name; a Rename
// of an absent name is skipped.
std::map<std::string, PowerLossDisk::NodeId> PowerLossDisk::Apply(
    std::map<std::string, NodeId> names, const std::vector<FolderChange>& changes, size_t count) {
  for (size_t i = 0; i < count && i < changes.size(); ++i) {
    const FolderChange& c = changes[i];
    switch (c.kind) {
      case FolderChange::Kind::Link:
        names[c.name] = c.node;
        break;
      case FolderChange::Kind::Unlink:
        names.erase(c.name);
        break;
      case FolderChange::Kind::Rename: {
        const auto it = names.find(c.name);
        if (it == names.end()) break;
        const NodeId id = it->second;
        names.erase(it);
        names[c.to] = id;
        break;
      }
    }
  }
  return names;
}

// A truncation sets the size to offset, zero-filling when it grows, and ignores keep. Otherwise
// the first keep bytes go to offset, zero-filling any gap: "abc" with "XY" at offset 5 and keep 2
// gives "abc\0\0XY".
void PowerLossDisk::ApplyWrite(std::string& bytes, const Write& write, size_t keep) {
  if (write.truncate) {
    bytes.resize(static_cast<size_t>(write.offset), '\0');
    return;
  }
  if (keep == 0) return;
  const size_t at = static_cast<size_t>(write.offset);
  if (bytes.size() < at + keep) bytes.resize(at + keep, '\0');
  std::copy(write.bytes.begin(), write.bytes.begin() + static_cast<long>(keep),
            bytes.begin() + static_cast<long>(at));
}

// A disk writes whole sectors: a torn write keeps the sectors before a boundary in its middle,
// and a write inside one sector is all there or not at all.
size_t PowerLossDisk::TornLength(const Write& write) {
  const uint64_t start = write.offset;
  const uint64_t end = start + write.bytes.size();
  // first is the first sector boundary after start.
  const uint64_t first = start / kSectorSize * kSectorSize + kSectorSize;
  if (first >= end) return 0;
  // Example: offset 100, 1000 bytes gives first 512, end 1100, 2 boundaries, keep 924 (up to
  // 1024). One boundary keeps up to 512; a 512-byte write at 0 has first == end and keeps 0.
  const uint64_t boundaries = (end - 1 - first) / kSectorSize + 1;
  return static_cast<size_t>(first + boundaries / 2 * kSectorSize - start);
}

void PowerLossDisk::Restart(PowerLoss loss, uint32_t seed) {
  // The same seed replays the same choices: draws come in a fixed order, the folder prefix first,
  // then each write in node order.
  std::mt19937 random(seed);
  size_t keepFolder = folderPending_.size();
  if (loss == PowerLoss::Everything) keepFolder = 0;
  // Random keeps a prefix of 0 to all pending folder changes; Nothing and TornLast keep all.
  if (loss == PowerLoss::Random) keepFolder = random() % (folderPending_.size() + 1);
  const std::map<std::string, NodeId> names = Apply(names_, folderPending_, keepFolder);

  // Highest sequence among pending non-truncating writes; stays 0 when there are none, and since
  // sequences start at 1 nothing is torn then.
  uint64_t last = 0;
  for (const auto& [id, node] : nodes_) {
    for (const Write& w : node.pending) {
      if (!w.truncate) last = std::max(last, w.sequence);
    }
  }
  std::map<NodeId, std::string> contents;
  // Only nodes reached by a surviving name are built, each once; files never durably named are
  // lost.
  for (const auto& [name, id] : names) {
    if (contents.count(id)) continue;
    const Node& node = nodes_[id];
    std::string bytes = node.durable;
    for (const Write& w : node.pending) {
      size_t keep = w.bytes.size();
      // Random keeps each pending write or truncation on its own coin toss, in the original order.
      if (loss == PowerLoss::Everything || (loss == PowerLoss::Random && random() % 2 == 0)) {
        continue;
      }
      if (loss == PowerLoss::TornLast && w.sequence == last) keep = TornLength(w);
      ApplyWrite(bytes, w, keep);
    }
    contents[id] = std::move(bytes);
  }

  // Subfolders are left alone. Each surviving name is then written as a new file, so two names of
  // one node become two files with the same bytes.
  for (const std::string& name : RegularFiles(folder_)) {
    std::filesystem::remove(folder_ + "/" + name);
  }
  for (const auto& [name, id] : names) WriteAll(folder_ + "/" + name, contents[id]);
  // The rewritten files, with new inodes, become the durable baseline and points restart at 0.
  TakeFolderAsDurable();
}

}  // namespace pinnix::testing
