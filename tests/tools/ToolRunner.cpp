/*
 * Starts a program as a forked child whose standard input is read from a file and whose output and
 * error streams go to files in a scratch folder, then waits for it and reads those files back. The
 * constructor writes the input file and forks, Wait reaps the child and collects the exit code and
 * both output files, and RunProgram chains the two. A process-wide counter gives each run its own
 * file stem, so runs that share a folder do not overwrite each other's files.
 */
#include "ToolRunner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace pinnix::tool::test {

namespace {

// Atomic, so runs started from several threads still get distinct numbers and file stems.
std::atomic<int> g_runCounter{0};

}  // namespace

Child::Child(const std::string& program, const std::vector<std::string>& args,
             const std::string& input, const std::string& scratchDir) {
  // The pre-increment makes the first run's stem "<scratchDir>/.run1", the third
  // "<scratchDir>/.run3", and so on.
  const std::string stem = scratchDir + "/.run" + std::to_string(++g_runCounter);
  const std::string inPath = stem + ".in";
  outPath_ = stem + ".out";
  errPath_ = stem + ".err";
  WriteFileBytes(inPath, input);
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  // The argument pointers are taken before forking because they point into argv, which stays alive
  // in the child until execv replaces it; execv also needs the trailing null pointer.
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int in = ::open(inPath.c_str(), O_RDONLY);
    const int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Exit code 126 means a redirection file could not be opened, and 127 below means execv itself
    // failed. _exit skips the stdio buffers and exit handlers that the child copied from the
    // parent.
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(program.c_str(), cargv.data());
    ::_exit(127);
  }
}

RunResult Child::Wait() {
  RunResult result;
  int status = 0;
  // Retries when a signal interrupts the wait; any other failure throws.
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  // If the child was ended by a signal, exitCode keeps its default of -1.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = ReadFileBytes(outPath_);
  result.err = ReadFileBytes(errPath_);
  return result;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input, const std::string& scratchDir) {
  // Wait reaps the child, so it is called once for each Child.
  return Child(program, args, input, scratchDir).Wait();
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace pinnix::tool::test
