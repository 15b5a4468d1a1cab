// ScratchFolder: a new, empty folder of its own for a test, a fuzz run or a benchmark, removed
// with everything in it when the object goes. Free of GoogleTest so fuzz targets and benchmarks
// use it too.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pinnix::test_support {

class ScratchFolder {
 public:
  // Made under base (the system's temporary folder by default) with a name starting with
  // "pinnix-" + prefix. Throws std::runtime_error when no folder can be made.
  explicit ScratchFolder(std::string_view prefix = "test", std::string_view base = "/tmp") {
    std::string tmpl = std::string(base) + "/pinnix-" + std::string(prefix) + "-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
      throw std::runtime_error("cannot make a scratch folder under " + std::string(base));
    }
    path_ = tmpl;
  }
  ~ScratchFolder() {
    // A test may have taken away the write permission it checks against.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
      }
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string PathOf(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

}  // namespace pinnix::test_support
