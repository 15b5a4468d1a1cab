// CommaLocale: puts the C library's locale on one that writes numbers with a decimal comma (as
// a Qt program under a German locale runs) for the life of the object, and back to "C" after.
// When the system has no such locale, one is made with localedef in a scratch folder.
#pragma once

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "tests/support/ScratchFolder.h"

namespace pinnix::engine::testing {

class CommaLocale {
 public:
  CommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE.ISO-8859-1", "de_DE",
                             "fr_FR.UTF-8", "nl_NL.UTF-8", "it_IT.UTF-8"}) {
      if (Use(LC_ALL, name)) return;
    }
    try {
      scratch_ = std::make_unique<test_support::ScratchFolder>("locale");
    } catch (const std::runtime_error&) {
      why_ = "no scratch folder for a generated locale";
      return;
    }
    folder_ = scratch_->Path();
    const char* previous = std::getenv("LOCPATH");
    if (previous != nullptr) savedLocPath_ = previous;
    hadLocPath_ = previous != nullptr;
    setenv("LOCPATH", folder_.c_str(), 1);
    // The whole German locale when its sources are installed; else just the numbers.
    if (Run("localedef -i de_DE -f ISO-8859-1 '" + folder_ + "/de_DE.ISO-8859-1'") &&
        Use(LC_ALL, "de_DE.ISO-8859-1")) {
      return;
    }
    std::ofstream(folder_ + "/comma.src")
        << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\n"
           "grouping 3;3\nEND LC_NUMERIC\n";
    Run("localedef -c -i '" + folder_ + "/comma.src' -f UTF-8 '" + folder_ + "/xx_XX.UTF-8'");
    if (Use(LC_NUMERIC, "xx_XX.UTF-8")) return;
    why_ = "no locale with a decimal comma is installed, and localedef could not make one";
  }
  ~CommaLocale() {
    std::setlocale(LC_ALL, "C");
    if (!folder_.empty()) {
      if (hadLocPath_) {
        setenv("LOCPATH", savedLocPath_.c_str(), 1);
      } else {
        unsetenv("LOCPATH");
      }
    }
  }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  bool active() const { return why_.empty(); }
  // Why no comma locale could be put in force.
  const std::string& why() const { return why_; }

 private:
  static bool Use(int category, const char* name) {
    if (std::setlocale(category, name) == nullptr) return false;
    if (std::localeconv()->decimal_point[0] == ',') return true;
    std::setlocale(LC_ALL, "C");
    return false;
  }
  static bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }

  std::string why_;
  std::unique_ptr<test_support::ScratchFolder> scratch_;
  std::string folder_;
  std::string savedLocPath_;
  bool hadLocPath_ = false;
};

}  // namespace pinnix::engine::testing
