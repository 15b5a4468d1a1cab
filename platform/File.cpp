#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

#include "platform/FileHooks.h"

namespace pinnix::platform {

namespace detail {
FileHooks* g_fileHooks = nullptr;
}  // namespace detail

void SetFileHooks(FileHooks* hooks) {
  detail::g_fileHooks = hooks;
}

namespace {

// Runs one change of the disk, shown to the installed hooks (if any) before and after.
template <class Change>
int Hooked(const FileChange& change, Change run) {
  FileHooks* hooks = detail::g_fileHooks;
  if (hooks == nullptr) [[likely]]
    return run();
  const int before = hooks->Before(change);
  if (before != 0 && before != FileHooks::kStandIn) return before;
  const int rc = before == FileHooks::kStandIn ? 0 : run();
  if (rc == 0) hooks->After(change);
  return rc;
}

int LockCommand(int fd, int cmd, short type, uint64_t offset, uint64_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;  // required by open-file-description locks
  int rc;
  do {
    rc = fcntl(fd, cmd, &fl);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

bool SetLock(int fd, short type, uint64_t offset, uint64_t length) {
  return LockCommand(fd, F_OFD_SETLK, type, offset, length) == 0;
}

// True when another open file holds any lock on the range (our own locks never conflict).
bool OtherHolds(int fd, uint64_t offset, uint64_t length) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;
  if (fcntl(fd, F_OFD_GETLK, &fl) < 0) return true;  // cannot tell: assume the worst
  return fl.l_type != F_UNLCK;
}

bool ParentFolderExists(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return true;
  std::string dir = slash == 0 ? std::string("/") : path.substr(0, slash);
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int OpenError(int err, const std::string& path) {
  if (err == ENOENT && !ParentFolderExists(path)) return 3;
  return DosErrorFromErrno(err);
}

}  // namespace

int DosErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EEXIST:
      return 5;
    case EBADF:
      return 6;
    case ENOMEM:
      return 8;
    case EAGAIN:
    case EDEADLK:
      return 33;
    case EIO:
      return 100;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 101;
    default:
      return 31;  // general failure
  }
}

File::~File() {
  Close();
}

File::File(File&& other) noexcept
    : fd_(other.fd_),
      path_(std::move(other.path_)),
      access_(other.access_),
      share_(other.share_),
      readCalls_(other.readCalls_),
      writeCalls_(other.writeCalls_),
      sizeCalls_(other.sizeCalls_),
      flushCalls_(other.flushCalls_),
      unflushed_(other.unflushed_) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    access_ = other.access_;
    share_ = other.share_;
    readCalls_ = other.readCalls_;
    writeCalls_ = other.writeCalls_;
    sizeCalls_ = other.sizeCalls_;
    flushCalls_ = other.flushCalls_;
    unflushed_ = other.unflushed_;
    other.fd_ = -1;
  }
  return *this;
}

// Every open holds a shared lock on the open byte; an exclusive open also holds one on the
// exclusive byte. Each side first sets its own marker and then looks for the other's, so of two
// racing conflicting opens at least one sees the other (both may fail, never both succeed).
// Only shared locks and queries are used, so a read-only descriptor can take part.
bool File::TakeSharingMode(int fd, FileShare share) {
  if (!SetLock(fd, F_RDLCK, kShareOpenByte, 1)) return false;
  if (share == FileShare::Exclusive) {
    if (!SetLock(fd, F_RDLCK, kShareExclusiveByte, 1)) return false;
    if (OtherHolds(fd, kShareOpenByte, 1) || OtherHolds(fd, kShareExclusiveByte, 1)) return false;
  } else if (OtherHolds(fd, kShareExclusiveByte, 1)) {
    return false;
  }
  return true;
}

int File::ChangeShare(FileShare share) {
  if (fd_ < 0) return 6;
  if (share == share_) return 0;
  if (share == FileShare::Exclusive) {
    if (!SetLock(fd_, F_RDLCK, kShareExclusiveByte, 1)) return 32;
    if (OtherHolds(fd_, kShareOpenByte, 1) || OtherHolds(fd_, kShareExclusiveByte, 1)) {
      SetLock(fd_, F_UNLCK, kShareExclusiveByte, 1);
      return 32;
    }
  } else {
    SetLock(fd_, F_UNLCK, kShareExclusiveByte, 1);
  }
  share_ = share;
  return 0;
}

int File::OpenDescriptor(const std::string& path, int flags, FileAccess access, FileShare share) {
  Close();
  // A file swapped for another by rename between the open and the sharing locks (a table PACK
  // puts its compacted copy in place that way) would leave this handle on the old, unlinked
  // file, read and written by nobody else: the name must still lead to the file the sharing
  // locks were taken on, or the open starts again.
  for (int round = 0;; ++round) {
    int fd;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
    do {
      fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return OpenError(errno, path);
    // Tables and memo files are regular files: a folder, FIFO or device is refused.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return 5;
    }
    const int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    if (!TakeSharingMode(fd, share)) {
      ::close(fd);  // drops every lock this open took
      return 32;
    }
    struct stat now {};
    if (::stat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
      fd_ = fd;
      break;
    }
    ::close(fd);
    if (round == 8) return 32;
  }
  path_ = path;
  access_ = access;
  share_ = share;
  readCalls_ = 0;
  writeCalls_ = 0;
  sizeCalls_ = 0;
  flushCalls_ = 0;
  unflushed_ = false;
  return 0;
}

int File::Open(const std::string& path, FileAccess access, FileShare share) {
  int flags = access == FileAccess::ReadWrite ? O_RDWR : O_RDONLY;
  return OpenDescriptor(path, flags, access, share);
}

int File::Create(const std::string& path, FileShare share) {
  // Hooks see the creation of a new file as a change of its folder; an existing file is emptied.
  const bool isNew = detail::g_fileHooks != nullptr && !FileExists(path);
  const auto open = [&] {
    return OpenDescriptor(path, O_RDWR | O_CREAT, FileAccess::ReadWrite, share);
  };
  int rc =
      isNew ? Hooked(FileChange{.kind = FileChange::Kind::Create, .path = path}, open) : open();
  if (rc != 0) return rc;
  // Truncate only once the sharing mode is ours, so a file in use by others is left intact.
  if (!isNew) {
    rc = Truncate(0);
    if (rc != 0) {
      Close();
      return rc;
    }
  }
  return 0;
}

int File::RenameTo(const std::string& path) {
  if (fd_ < 0) return 6;
  const int rc = RenameFile(path_, path);
  if (rc == 0) path_ = path;
  return rc;
}

void File::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

int File::ReadAt(uint64_t offset, void* buf, size_t size, size_t* got) {
  size_t done = 0;
  if (got) *got = 0;
  if (fd_ < 0) return 6;
  auto* p = static_cast<char*>(buf);
  while (done < size) {
    ++readCalls_;
    ssize_t n = ::pread(fd_, p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (got) *got = done;
      return errno == EBADF ? 6
                            : (errno == EINVAL || errno == EIO ? 100 : DosErrorFromErrno(errno));
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  if (got) *got = done;
  return 0;
}

int File::ReadAtMost(uint64_t offset, void* buf, size_t size, size_t* got) {
  *got = 0;
  if (fd_ < 0) return 6;
  for (;;) {
    ++readCalls_;
    const ssize_t n = ::pread(fd_, buf, size, static_cast<off_t>(offset));
    if (n >= 0) {
      *got = static_cast<size_t>(n);
      return 0;
    }
    if (errno == EINTR) continue;
    return errno == EBADF ? 6 : (errno == EINVAL || errno == EIO ? 100 : DosErrorFromErrno(errno));
  }
}

int File::WriteAt(uint64_t offset, const void* buf, size_t size) {
  if (fd_ < 0) return 6;
  if (access_ != FileAccess::ReadWrite) return 5;
  return Hooked(FileChange{.kind = FileChange::Kind::Write,
                           .path = path_,
                           .fd = fd_,
                           .offset = offset,
                           .data = buf,
                           .size = size},
                [&] {
                  unflushed_ = true;
                  return WriteAll(offset, buf, size);
                });
}

int File::WriteAll(uint64_t offset, const void* buf, size_t size) {
  size_t done = 0;
  const auto* p = static_cast<const char*>(buf);
  while (done < size) {
    ++writeCalls_;
    ssize_t n = ::pwrite(fd_, p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EIO || errno == EINVAL ? 101 : DosErrorFromErrno(errno);
    }
    if (n == 0) return 101;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int File::Size(uint64_t* size) const {
  *size = 0;
  if (fd_ < 0) return 6;
  struct stat st {};
  ++sizeCalls_;
  if (fstat(fd_, &st) != 0) return DosErrorFromErrno(errno);
  *size = static_cast<uint64_t>(st.st_size);
  return 0;
}

int File::Truncate(uint64_t size) {
  if (fd_ < 0) return 6;
  if (access_ != FileAccess::ReadWrite) return 5;
  return Hooked(
      FileChange{.kind = FileChange::Kind::Truncate, .path = path_, .fd = fd_, .offset = size},
      [&] {
        unflushed_ = true;
        int rc;
        do {
          rc = ftruncate(fd_, static_cast<off_t>(size));
        } while (rc < 0 && errno == EINTR);
        return rc == 0 ? 0 : DosErrorFromErrno(errno);
      });
}

int File::Flush() {
  if (fd_ < 0) return 6;
  ++flushCalls_;
  const int rc = Hooked(FileChange{.kind = FileChange::Kind::Flush, .path = path_, .fd = fd_}, [&] {
    if (fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) return DosErrorFromErrno(errno);
    return 0;
  });
  if (rc == 0) unflushed_ = false;
  return rc;
}

bool File::TryLock(uint64_t offset, uint64_t length, bool exclusive) {
  if (fd_ < 0 || length == 0) return false;
  constexpr uint64_t kMaxOffset = uint64_t{1} << 62;  // the sharing bytes and beyond are ours
  if (offset >= kMaxOffset || length > kMaxOffset - offset) return false;
  if (!exclusive) return SetLock(fd_, F_RDLCK, offset, length);
  if (access_ == FileAccess::ReadWrite) return SetLock(fd_, F_WRLCK, offset, length);
  // A read-only descriptor cannot hold a write lock: hold a shared one and keep it only when
  // nobody else holds the range (the same set-then-look order as the sharing bytes).
  if (OtherHolds(fd_, offset, length)) return false;
  if (!SetLock(fd_, F_RDLCK, offset, length)) return false;
  if (OtherHolds(fd_, offset, length)) {
    SetLock(fd_, F_UNLCK, offset, length);
    return false;
  }
  return true;
}

bool File::Unlock(uint64_t offset, uint64_t length) {
  if (fd_ < 0 || length == 0) return false;
  return SetLock(fd_, F_UNLCK, offset, length);
}

bool File::HeldByOther(uint64_t offset, uint64_t length) const {
  if (fd_ < 0 || length == 0) return false;
  return OtherHolds(fd_, offset, length);
}

int RemoveFile(const std::string& path) {
  return Hooked(FileChange{.kind = FileChange::Kind::Remove, .path = path}, [&] {
    if (::unlink(path.c_str()) == 0) return 0;
    return OpenError(errno, path);
  });
}

int RenameFile(const std::string& from, const std::string& to) {
  return Hooked(FileChange{.kind = FileChange::Kind::Rename, .path = from, .to = &to}, [&] {
    if (::rename(from.c_str(), to.c_str()) == 0) return 0;
    return OpenError(errno, from);
  });
}

int SyncFolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : path.substr(0, slash);
  return Hooked(FileChange{.kind = FileChange::Kind::SyncFolder, .path = folder}, [&] {
    int fd;
    do {
      fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return OpenError(errno, folder + "/");
    // Some file systems cannot sync a folder (EINVAL); their entries are as durable as they get.
    const int rc = ::fsync(fd) != 0 && errno != EINVAL ? DosErrorFromErrno(errno) : 0;
    ::close(fd);
    return rc;
  });
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int FileSizeOf(const std::string& path, uint64_t* size) {
  *size = 0;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return OpenError(errno, path);
  *size = static_cast<uint64_t>(st.st_size);
  return 0;
}

bool File::IsSameFileAs(const std::string& path) const {
  struct stat a {
  }, b{};
  return fd_ >= 0 && ::fstat(fd_, &a) == 0 && ::stat(path.c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace pinnix::platform
