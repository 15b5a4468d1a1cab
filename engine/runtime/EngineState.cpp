/*
 * Keeps the single engine state and the user-interface hooks as shared statics, resets them, and
 * turns a recorded error code into text and a reaction. SetDbfError stores the code and message
 * through RecordDbfError and, while haltOnError is set, runs HandleError. HandleError then calls
 * the installed error callback, throws ERezudError, or shows the halt box (or writes to stderr)
 * and ends the process. TakeErrorMessage hands out the stored message once and clears it together
 * with lastErrorCode, so FullErrorText after a take returns an empty string. The two flag setters
 * return the previous flag.
 */
#include "engine/runtime/EngineState.h"

#include <cstdio>
#include <cstdlib>

#include "engine/runtime/MessageWindow.h"
#include "platform/Clock.h"

namespace pinnix::engine {

// Function-local static: built on the first call and shared by every caller for the life of the
// process.
EngineState& Engine() {
  static EngineState state;
  return state;
}

EngineUiHooks& UiHooks() {
  static EngineUiHooks hooks;
  return hooks;
}

void ResetEngine() {
  EngineState& e = Engine();
  // Replaces every field with its default, which also drops this state's hold on the work-area
  // structure; centuryBase is overwritten from the clock afterwards.
  e = EngineState{};
  UiHooks() = EngineUiHooks{};
  MsgHooks() = TzMsgHooks{};
  // Two-digit years belong to the 100 years starting 70 years before today.
  e.centuryBase = platform::CurrentClock().Now().year - 70;
}

namespace {

// Reacts to the current DbfError. Once halted it does nothing, so a failure raised while the halt
// path runs is not reported a second time. lastErrorCode is refreshed first so that the callback
// or FullErrorText sees the code.
void HandleError() {
  EngineState& e = Engine();
  if (e.halted) return;
  e.lastErrorCode = e.DbfError;
  // An installed callback takes over completely, even when DbfError is 0: no throw, halt box or
  // exit follows.
  if (e.errorCallback) {
    e.errorCallback();
    return;
  }
  // With no callback and code 0 there is nothing to report.
  if (e.DbfError == 0) return;
  // Building the text consumes the message: TakeErrorMessage clears lastErrorMessage and
  // lastErrorCode, so a later FullErrorText gives an empty string.
  std::string full = ErrorText(e.DbfError) + "\r\n" + TakeErrorMessage();
  // Raise mode throws before halted is set, so the engine keeps reacting to later errors once the
  // caller catches the exception.
  if (e.raiseOnError) throw ERezudError(full);
  // The code is copied before any hook runs, so the exit status uses the code as it stood at this
  // point.
  const int code = e.DbfError;
  EngineUiHooks& hooks = UiHooks();
  if (hooks.haltBox) {
    hooks.haltBox(full, "Program halted.");
  } else {
    std::fprintf(stderr, "Program halted.\n%s\n", full.c_str());
  }
  // Set before terminate, so if a test's terminate hook returns, later errors are ignored by the
  // early return at the top. For example, code 220 exits with 220, while 512 (low byte 0) exits
  // with 255.
  e.halted = true;
  if (hooks.terminate) {
    hooks.terminate(code);
  } else {
    // Only the low eight bits of an exit status reach the parent: a code such as 512 would
    // read there as success, so such a code ends the process with 255 instead.
    std::exit((code & 0xFF) != 0 ? code : 255);
  }
}

}  // namespace

// Stores without reacting; lastErrorCode follows DbfError so that FullErrorText can report the
// error later.
void RecordDbfError(uint16_t code, const std::string& text) {
  EngineState& e = Engine();
  e.DbfError = code;
  e.lastErrorCode = code;
  e.lastErrorMessage = text;
}

// The handler runs only while haltOnError is true; otherwise the code simply stays in DbfError for
// the caller to inspect.
void SetDbfError(uint16_t code, const std::string& text) {
  RecordDbfError(code, text);
  if (Engine().haltOnError) HandleError();
}

// Maps a code to its fixed message; several codes share a text (for example 4 and 18, or 14 and
// 20). Unlisted codes from 1203 to 1299 give "Network Error", and any other unlisted code gives
// "Undefined error".
const char* ErrorTableText(uint16_t code) {
  switch (code) {
    case 1:
      return "Invalid DOS function code";
    case 2:
      return "File not found";
    case 3:
      return "Path not found";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 6:
      return "Invalid file handle";
    case 8:
      return "Not enough memory";
    case 9:
      return "Memory block address invalid";
    case 10:
      return "Environment invalid";
    case 11:
      return "Format invalid";
    case 12:
      return "Invalid file access code";
    case 13:
      return "Data invalid";
    case 14:
    case 20:
      return "Unknown unit";
    case 15:
      return "Invalid drive number";
    case 16:
      return "Cannot remove current directory";
    case 17:
      return "Cannot rename across drives";
    case 18:
      return "Too many open files";
    case 19:
      return "Disk write-protected";
    case 21:
      return "Drive not ready";
    case 22:
      return "Unknown command";
    case 23:
      return "CRC error in data";
    case 24:
      return "Bad drive request structure length";
    case 25:
      return "Disk seek error";
    case 26:
      return "Unknown media type";
    case 27:
      return "Disk sector not found";
    case 28:
      return "Printer out of paper";
    case 29:
      return "Device write fault";
    case 30:
      return "Device read fault";
    case 31:
      return "General failure";
    case 32:
      return "File sharing violation";
    case 33:
      return "File lock violation";
    case 34:
      return "Disk change invalid";
    case 35:
      return "File Control Block unavailable";
    case 36:
      return "File sharing buffer overflow";
    case 50:
      return "Unsupported network request";
    case 51:
      return "Remote machine not listening";
    case 52:
      return "Duplicate name on network";
    case 53:
      return "Network name not found";
    case 54:
      return "Network busy";
    case 55:
      return "Device no longer exists on network";
    case 56:
      return "Net-Bios command limit exceeded";
    case 57:
      return "Error in network adapter hardware";
    case 58:
      return "Incorrect response from network";
    case 59:
      return "Unexpected network error";
    case 60:
      return "Remote adapter incompatible";
    case 100:
      return "Disk read error";
    case 101:
      return "Disk write error (probable cause: Disk Full).";
    case 102:
      return "File not assigned";
    case 103:
      return "File not open";
    case 104:
      return "File not open for input";
    case 105:
      return "File not open for output";
    case 106:
      return "Invalid numeric format";
    case 150:
      return "Disk write-protected";
    case 151:
      return "Unknown unit";
    case 152:
      return "Drive not ready";
    case 153:
      return "Unknown command";
    case 154:
      return "CRC error in data";
    case 155:
      return "Bad drive request structure length";
    case 156:
      return "Disk seek error";
    case 157:
      return "Unknown media type";
    case 158:
      return "Disk sector not found";
    case 159:
      return "Printer out of paper";
    case 160:
      return "Device write fault";
    case 161:
      return "Device read fault";
    case 162:
      return "File sharing violation";
    case 200:
      return "Division by zero error";
    case 201:
      return "Range check error";
    case 202:
      return "Stack overflow error";
    case 203:
      return "Heap overflow error";
    case 204:
      return "Invalid pointer operation";
    case 205:
      return "Floating point overflow";
    case 206:
      return "Floating point underflow";
    case 207:
      return "Invalid floating point operation";
    case 208:
      return "Overlay-manager not installed";
    case 209:
      return "Overlay file read error";
    case 210:
      return "Not a dBASE data file";
    case 211:
      return "Invalid database field type encountered";
    case 212:
      return "Request beyond range";
    case 213:
      return "End of file found unexpectedly";
    case 214:
      return "File already in use";
    case 215:
      return "No database in use";
    case 216:
      return "GP Fault";
    case 217:
      return "Insufficient memory";
    case 218:
      return "Invalid pointer specified";
    case 219:
      return "Cannot duplicate file handle";
    case 220:
      return "Invalid parameter";
    case 221:
      return "Index file not open";
    case 222:
      return "Corrupted index file";
    case 223:
      return "Index version mismatch";
    case 224:
      return "Cyclical relationship detected";
    case 225:
      return "Exclusive Use() required";
    case 226:
      return "BROWSE not active";
    case 227:
      return "Insufficient disk space ";
    case 228:
      return "Unbalanced Push/Pop operation ";
    case 229:
      return "dBASE IV memo files not supported";
    case 230:
      return "No dBASE memory variables loaded";
    case 231:
      return "Screen library not open";
    case 239:
      return "Missing colon in time";
    case 240:
      return "Non-numeric character in time";
    case 241:
      return "Invalid time specified";
    case 242:
      return "Negative time specified";
    case 243:
      return "TimeDiff result negative";
    case 254:
      return "Rezud internal error";
    case 266:
      return "Invalid size";
    case 1003:
      return "Invalid memo address";
    case 1004:
      return "Disk full";
    case 1005:
      return "Memo file write error";
    case 1007:
      return "Memo file is already open";
    case 1012:
      return "Insufficient disk space to pack memo file";
    case 1017:
      return "Cannot lock memo file";
    case 1018:
      return "Cannot unlock memo file";
    case 1019:
      return "Invalid memo operation: database not open or no memo field in database";
    case 1100:
      return "Not a valid operation on Linked List";
    case 1101:
      return "Virtual File Manager Unit not Linked in";
    case 1102:
      return "Virtual File Memory Management Error";
    case 1103:
      return "Invalid Operation ";
    case 1200:
      return "Record not locked";
    case 1201:
      return "File not locked";
    case 1202:
      return "Semaphore file error. Possible solutions: log into network or load SHARE.EXE "
             "before running Windows";
    case 1300:
      return "File format not supported";
    default:
      // The range test sits in default, so 1200, 1201 and 1202, which have their own cases, keep
      // their own texts.
      if (code >= 1203 && code <= 1299) return "Network Error";
      return "Undefined error";
  }
}

// For example, code 2 gives "Error # 2 (File not found)"; code 0 gives an empty string without a
// table lookup.
std::string ErrorText(uint16_t code) {
  if (code == 0) return {};
  return "Error # " + std::to_string(code) + " (" + ErrorTableText(code) + ")";
}

// Moves the message out and then clears it explicitly, because the content of a moved-from string
// is unspecified. Resetting lastErrorCode marks the error as consumed; DbfError itself is left
// unchanged.
std::string TakeErrorMessage() {
  EngineState& e = Engine();
  std::string msg = std::move(e.lastErrorMessage);
  e.lastErrorMessage.clear();
  e.lastErrorCode = 0;
  return msg;
}

// Empty when no error is pending or it has already been taken; otherwise gives the header and the
// message on two lines and consumes the message.
std::string FullErrorText() {
  EngineState& e = Engine();
  if (e.lastErrorCode == 0) return {};
  std::string head = ErrorText(e.lastErrorCode);
  return head + "\r\n" + TakeErrorMessage();
}

void RaiseRezudError(const std::string& text) {
  throw ERezudError(text);
}

// Returns the previous flag, so a caller can change the mode around a block of code and restore it
// afterwards; SetRaiseOnError works the same way.
bool SetHaltOnError(bool on) {
  bool old = Engine().haltOnError;
  Engine().haltOnError = on;
  return old;
}

bool SetRaiseOnError(bool on) {
  bool old = Engine().raiseOnError;
  Engine().raiseOnError = on;
  return old;
}

}  // namespace pinnix::engine
