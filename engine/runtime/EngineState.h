// EngineState: the engine-wide state (error state, halt and raise modes, date settings) and the
// rule by which a failure becomes a message and, in the end, an ERezudError.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace pinnix::engine {

// The engine's exception; carries only its message text.
class ERezudError : public std::runtime_error {
 public:
  explicit ERezudError(const std::string& text) : std::runtime_error(text) {}
};

struct WorkAreaState;  // owned by the work-area layer

// Default pool size of an expression whose result is a memo.
inline constexpr int kMemoPoolSize = 256;

// Everything the engine keeps per process. There is exactly one, reached through Engine();
// the engine is single-threaded by contract.
struct EngineState {
  // Error state.
  uint16_t DbfError = 0;
  uint16_t lastErrorCode = 0;
  std::string lastErrorMessage;
  bool haltOnError = true;
  bool raiseOnError = false;
  std::function<void()> errorCallback;  // replaces the handler's own reaction when set
  bool halted = false;

  // Date settings.
  int dateFormat = 0;      // 0, 1, 2, 3 or 5
  bool century = false;    // 4-digit years in date texts
  int centuryBase = 1956;  // first year of the 2-digit window
  char decimalSeparator = '.';
  char thousandsSeparator = ',';

  // Expression language: the pool size of an expression whose result is a memo.
  int memoPoolSize = kMemoPoolSize;

  // Work areas, aliases, hook tables, the active expression and the index found flag live in
  // the work-area layer's own structure, created on first use; the engine state owns it and a
  // reset drops it (closing whatever it still holds).
  std::shared_ptr<WorkAreaState> workAreas;
};

EngineState& Engine();

// Puts the engine back into its start state (used at start-up and by tests): clears the error
// state, the hook tables and the user-interface hooks (UiHooks, MsgHooks), restores the default
// flags, date settings and memo pool size, sets the century window from today's year, and
// closes nothing (callers close their tables first).
void ResetEngine();

// Hooks the user interface installs; by default nothing is shown and the text goes to stderr.
struct EngineUiHooks {
  // The "Program halted." box: full error text and caption, shown modally.
  std::function<void(const std::string& text, const std::string& caption)> haltBox;
  // Ends the process with the error code (replaceable only so tests can observe the halt path).
  std::function<void(int code)> terminate;
  // A modal warning box of the dataset layer (field definition corrections, lock failures);
  // nothing is shown while it is empty.
  std::function<void(const std::string& text)> warning;
};
EngineUiHooks& UiHooks();

// Error operations.
void SetDbfError(uint16_t code, const std::string& text);
// Sets a code and message without running the error handler (for answers that are reported
// but must never stop the program).
void RecordDbfError(uint16_t code, const std::string& text);
inline uint16_t DbfError() {
  return Engine().DbfError;
}
inline void ClearDbfError() {
  Engine().DbfError = 0;
}
std::string ErrorText(uint16_t code);
const char* ErrorTableText(uint16_t code);
std::string TakeErrorMessage();
std::string FullErrorText();
[[noreturn]] void RaiseRezudError(const std::string& text);
bool SetHaltOnError(bool on);
bool SetRaiseOnError(bool on);

}  // namespace pinnix::engine
