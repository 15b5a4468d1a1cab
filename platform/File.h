// File: an open file with Windows-style access and sharing modes and byte-range locks.
// Sharing is emulated with open-file-description locks on reserved bytes far beyond any data or
// lock region, so an exclusive open fails while any other open of the file exists (in another
// process or through another handle of this one) and a shared open fails while an exclusive one
// exists. Byte-range locks are OFD locks: they belong to the open file, never wait, and two handles
// of one process conflict like two processes do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pinnix::platform {

enum class FileAccess { ReadOnly, ReadWrite };
enum class FileShare {
  Shared,     // others may read and write
  Exclusive,  // others may not open the file at all
};

// Removes a file; returns 0 or a DOS error number.
[[nodiscard]] int RemoveFile(const std::string& path);
// Renames (moves) a file, replacing an existing target; returns 0 or a DOS error number.
[[nodiscard]] int RenameFile(const std::string& from, const std::string& to);
bool FileExists(const std::string& path);
// Makes the folder entries of the folder holding path durable: a file created, renamed or
// removed there is only sure to survive a power cut once its folder is synced. Returns 0 or a
// DOS error number.
[[nodiscard]] int SyncFolderOf(const std::string& path);
// The size of the file at path; returns 0 or a DOS error number.
[[nodiscard]] int FileSizeOf(const std::string& path, uint64_t* size);

// Errors are the host's errno values mapped onto the classic DOS numbers the engine reports
// (2 file not found, 3 path not found, 4 too many open files, 5 access denied, 32 sharing
// violation, 33 lock violation, 100 read error, 101 write error / disk full).
int DosErrorFromErrno(int err);

class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file. Returns 0 or a DOS error number (32 when the sharing mode conflicts).
  [[nodiscard]] int Open(const std::string& path, FileAccess access, FileShare share);
  // Creates (or truncates) a file, opened read-write with the given sharing.
  [[nodiscard]] int Create(const std::string& path, FileShare share);
  void Close();
  // Gives the open file another name (replacing an existing file of that name) and keeps it
  // open under the new name. Returns 0 or a DOS error number (the old name then stays).
  [[nodiscard]] int RenameTo(const std::string& path);
  // Switches the sharing mode of the open file in place (locks it holds stay held). Returns 0,
  // or 32 when another open conflicts with the new mode (the old mode then stays).
  [[nodiscard]] int ChangeShare(FileShare share);
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  FileAccess Access() const { return access_; }
  FileShare Share() const { return share_; }

  // Positional reads and writes. Return 0 on success, or a DOS error number; a short read
  // returns 0 with *got smaller than size (end of file).
  [[nodiscard]] int ReadAt(uint64_t offset, void* buf, size_t size, size_t* got);
  [[nodiscard]] int WriteAt(uint64_t offset, const void* buf, size_t size);
  // One read call: up to `size` bytes, fewer near the end of the file (or when the system gives
  // fewer), for a caller that reads more than it may need and looks at what it got.
  [[nodiscard]] int ReadAtMost(uint64_t offset, void* buf, size_t size, size_t* got);
  [[nodiscard]] int Size(uint64_t* size) const;
  [[nodiscard]] int Truncate(uint64_t size);
  [[nodiscard]] int Flush();  // fdatasync
  // True when data were written (or the size changed) through this handle since its last
  // flush, so that a flush that would find nothing to do can be left out.
  bool Unflushed() const { return unflushed_; }

  // Non-blocking byte-range locks. TryLock returns true when the range was locked; a zero
  // length locks nothing and fails. An exclusive lock through a read-only handle is taken as a
  // shared lock that is kept only when no other open file holds any lock on the range, so it
  // still excludes every other exclusive locker (though not a later shared one).
  [[nodiscard]] bool TryLock(uint64_t offset, uint64_t length, bool exclusive = true);
  // Returns false when the range could not be unlocked (an unlocked range unlocks fine).
  [[nodiscard]] bool Unlock(uint64_t offset, uint64_t length);
  // True when another open file holds a lock on any byte of the range (this handle's own locks
  // never count); true as well when it cannot be told.
  [[nodiscard]] bool HeldByOther(uint64_t offset, uint64_t length) const;

  int fd() const { return fd_; }
  // True when the path names the file this handle has open (it may have been renamed or
  // replaced since).
  bool IsSameFileAs(const std::string& path) const;

  // System calls made through this handle for reads and writes (pread and pwrite), so that
  // tests and benchmarks can check the cost of the hot paths.
  uint64_t ReadCalls() const { return readCalls_; }
  uint64_t WriteCalls() const { return writeCalls_; }
  // Size queries (fstat) and flushes (fdatasync) made through this handle.
  uint64_t SizeCalls() const { return sizeCalls_; }
  uint64_t FlushCalls() const { return flushCalls_; }

  // Offsets of the reserved bytes that carry the sharing mode; far beyond any data or lock
  // region the engine uses.
  static constexpr uint64_t kShareOpenByte = uint64_t{1} << 62;
  static constexpr uint64_t kShareExclusiveByte = kShareOpenByte + 1;

 private:
  int fd_ = -1;
  std::string path_;
  FileAccess access_ = FileAccess::ReadOnly;
  FileShare share_ = FileShare::Shared;
  uint64_t readCalls_ = 0;
  uint64_t writeCalls_ = 0;
  mutable uint64_t sizeCalls_ = 0;
  uint64_t flushCalls_ = 0;
  bool unflushed_ = false;

  int OpenDescriptor(const std::string& path, int flags, FileAccess access, FileShare share);
  int WriteAll(uint64_t offset, const void* buf, size_t size);
  static bool TakeSharingMode(int fd, FileShare share);
};

}  // namespace pinnix::platform
