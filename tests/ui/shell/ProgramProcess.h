// ProgramProcess: the real Pinnix program started as a process of its own from a copy in a
// scratch folder (its notes and settings then live in that folder), with a private runtime
// folder for its single-instance lock and the offscreen platform unless the caller chose one.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pinnix::ui::testing {

// Copies the built program into folder (the program folder it then uses).
inline std::string InstallProgramCopy(const std::string& folder) {
  std::filesystem::create_directories(folder);
  const std::string target = folder + "/pinnix";
  std::filesystem::copy_file(PINNIX_PROGRAM, target,
                             std::filesystem::copy_options::overwrite_existing);
  return target;
}

class ProgramProcess {
 public:
  // env: extra NAME=value entries that replace the test's own.
  ProgramProcess(const std::string& program, const std::vector<std::string>& env) {
    std::vector<std::string> all;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      bool replaced = false;
      for (const std::string& x : env) replaced |= x.substr(0, x.find('=')) == name;
      if (!replaced) all.push_back(entry);
    }
    all.insert(all.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& s : all) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ProgramProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait(5000);
    }
  }
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  pid_t Pid() const { return pid_; }
  bool Running() const { return pid_ > 0; }
  int ExitCode() const { return exitCode_; }
  void Signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
  }
  // Waits at most ms for the end; true when it has ended (its exit code then in ExitCode(), -1
  // for an end by a signal).
  bool Wait(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (pid_ > 0) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
        return true;
      }
      if (r < 0 && errno != EINTR) {
        pid_ = -1;
        return true;
      }
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

 private:
  pid_t pid_ = -1;
  int exitCode_ = -2;
};

}  // namespace pinnix::ui::testing
