// Runs the pinnix-dbf binary (or another program) as a child process with a given standard
// input, and collects its exit code and output; plus a temporary folder per test.
#pragma once

#include <string>
#include <vector>

#include "tests/support/ScratchFolder.h"

namespace pinnix::tool::test {

struct RunResult {
  int exitCode = -1;  // -1 when the process did not end normally
  std::string out;
  std::string err;
};

// A started child; Wait() collects it.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args, const std::string& input,
        const std::string& scratchDir);
  RunResult Wait();

 private:
  int pid_ = -1;
  std::string outPath_;
  std::string errPath_;
};

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input, const std::string& scratchDir);

// A folder under /tmp removed again by the destructor.
class TempDir {
 public:
  const std::string& path() const { return scratch_.Path(); }
  std::string File(const std::string& name) const { return scratch_.PathOf(name); }

 private:
  test_support::ScratchFolder scratch_{"tool"};
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace pinnix::tool::test
