#include "platform/AtomicFile.h"

#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <random>

namespace pinnix::platform {

namespace {

std::error_code LastError() {
  return std::error_code(errno, std::generic_category());
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the result (a failed close can mean lost data).
  int Close() {
    const int r = ::close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

// Creates a new file beside target with a name nobody else uses. The mode lets the umask decide
// the bits of a brand-new settings file, as for any other file the user creates.
int CreateTemporaryBeside(const std::filesystem::path& target, std::filesystem::path* tempPath) {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = target;
    candidate += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                 std::to_string(rd() % 1000000);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *tempPath = candidate;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::error_code ReadWholeFile(const std::filesystem::path& path, std::string* bytes,
                              size_t maxBytes) {
  bytes->clear();
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return LastError();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return LastError();
  if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    return std::make_error_code(std::errc::file_too_large);
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::error_code ec = LastError();
      bytes->clear();
      return ec;
    }
    if (n == 0) break;
    // The file may grow while it is read; the limit holds for what is actually read.
    if (bytes->size() + static_cast<size_t>(n) > maxBytes) {
      bytes->clear();
      return std::make_error_code(std::errc::file_too_large);
    }
    bytes->append(buf, static_cast<size_t>(n));
  }
  return {};
}

std::error_code WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path target = path;
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) {
    target = std::filesystem::weakly_canonical(path, ec);
    if (ec) return ec;
  }
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed && !S_ISREG(old.st_mode)) return std::make_error_code(std::errc::invalid_argument);

  std::filesystem::path temp;
  Fd fd(CreateTemporaryBeside(target, &temp));
  if (fd.get() < 0) return LastError();
  auto fail = [&temp](std::error_code e) {
    ::unlink(temp.c_str());
    return e;
  };
  if (existed && ::fchmod(fd.get(), old.st_mode & 07777) != 0) return fail(LastError());
  if (!WriteAll(fd.get(), bytes)) return fail(LastError());
  if (::fsync(fd.get()) != 0) return fail(LastError());
  if (fd.Close() != 0) return fail(LastError());
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(LastError());

  // Make the rename itself durable. A folder that cannot be opened or synced does not undo a
  // replacement that has already happened.
  static_cast<void>(SyncFolderOf(target.string()));
  return {};
}

}  // namespace pinnix::platform
