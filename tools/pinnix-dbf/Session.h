// Session: the engine as the tool uses it. One table in work area 1, opened shared (read-only
// for the commands that only look), the engine's stop-on-error mode off, dates in a 4-digit-year
// format so that no date passes through the century window, and every layer started.
#pragma once

#include <functional>
#include <string>

#include "tools/pinnix-dbf/Args.h"

namespace pinnix::tool {

enum class Access { Read, Write };

// Resets and starts the engine for one command.
void StartEngine(const Invocation& inv);

// USE of the table at `path` in the current work area, with its production index when its
// header has the flag (a writing command fails when that index cannot be opened; a reading one
// goes on without it, and `indexFailure`, when given, receives the reason). Throws
// EngineFailure.
void OpenTable(const std::string& path, Access access, std::string* indexFailure = nullptr);

// Closes every work area (rewriting changed headers). Throws EngineFailure when a close fails.
void CloseTables();

// Record numbers must name an existing record. Throws UsageError.
void CheckRecordExists(uint32_t recno);

// GO to a record and reread it. Throws EngineFailure.
void GoRecord(uint32_t recno);

// A wait for a lock in turn with other processes (ALockInTurn, RLockInTurn: a few seconds at
// most); throws EngineFailure (code 0) naming `what` when it is still held.
void TakeLock(const std::function<bool()>& waitInTurn, const std::string& what);

// Makes the tag named `tag` the controlling one. Throws UsageError when the table has no index
// or no such tag.
void SelectOrder(const std::string& tag);

}  // namespace pinnix::tool
