// Failure: how a command ends early. Each kind has its exit code; main prints the message.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace pinnix::tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitEngine = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNotFound = 3;

// Bad arguments or bad input: nothing has been written. `commandLine` marks a mistake in the
// command line itself (the help text is pointed out).
struct UsageError : std::runtime_error {
  explicit UsageError(const std::string& message, bool commandLine = false)
      : std::runtime_error(message), commandLine(commandLine) {}
  bool commandLine;
};

// An engine failure (code and message as the engine recorded them), or, with code 0, a failure
// the engine reports as an answer (a lock held by another process).
struct EngineFailure : std::runtime_error {
  EngineFailure(uint16_t code, const std::string& message)
      : std::runtime_error(message), code(code) {}
  uint16_t code;
};

// A search found nothing.
struct NotFound : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws EngineFailure when the engine holds an error code.
void CheckEngine();

// A problem the command worked around: "pinnix-dbf: warning: " + message on stderr.
void Warn(const std::string& message);

}  // namespace pinnix::tool
