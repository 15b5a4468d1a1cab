// FileHooks: a seam through which a test sees every change the file layer makes to the disk,
// and can refuse it. Storage tests use it to stand in for the disk's cache: they note what has
// been written since each flush and, at a chosen "power cut", keep only what a disk could still
// hold (tests/support/PowerLoss.h). The program never installs hooks; with none installed a
// change costs one test of a null pointer and no call.
//
// A change is one call of File::Create (of a file that did not exist), File::WriteAt,
// File::Truncate, File::Flush, RenameFile, RemoveFile or SyncFolderOf. Reads, opens of existing
// files and locks are not changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pinnix::platform {

struct FileChange {
  enum class Kind { Create, Write, Truncate, Flush, Rename, Remove, SyncFolder };
  Kind kind;
  // The file (the source of a rename; the folder of a folder sync).
  const std::string& path;
  int fd = -1;                      // Write, Truncate, Flush
  const std::string* to = nullptr;  // Rename: the target
  uint64_t offset = 0;              // Write: where; Truncate: the new size
  const void* data = nullptr;       // Write: the bytes
  size_t size = 0;
};

class FileHooks {
 public:
  virtual ~FileHooks() = default;
  // Before the change is made. A result other than 0 is a DOS error number: the change is not
  // made and the caller gets that error; kStandIn makes it succeed without being made (a
  // simulated disk has no use for a real flush, which only slows its tests down).
  virtual int Before(const FileChange& change) = 0;
  static constexpr int kStandIn = -1;
  // After the change was made (only when it succeeded).
  virtual void After(const FileChange& change) = 0;
};

// Installs hooks for every file of the process (nullptr removes them). Not thread-safe: install
// before the files are used, as the engine is single-threaded.
void SetFileHooks(FileHooks* hooks);

namespace detail {
extern FileHooks* g_fileHooks;
}  // namespace detail

}  // namespace pinnix::platform
