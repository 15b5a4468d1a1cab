#include "tools/pinnix-dbf/Session.h"

#include <iostream>

#include "engine/expr/Expression.h"
#include "engine/index/Index.h"
#include "engine/memo/AreaMemo.h"
#include "engine/runtime/Dates.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/TextNumbers.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"
#include "tools/pinnix-dbf/Failure.h"
#include "tools/pinnix-dbf/Text.h"

namespace pinnix::tool {

namespace eng = pinnix::engine;

void StartEngine(const Invocation& inv) {
  eng::ResetEngine();
  eng::SetHaltOnError(false);
  eng::SetRaiseOnError(false);
  eng::SetDateFormat(0);
  eng::SetCentury(true);
  eng::StartMemo();
  eng::StartExpressionLanguage();
  eng::StartIndexLayer();
  eng::WorkAreas().AnsiMode = inv.ansi;
  eng::UiHooks().warning = [](const std::string& text) {
    std::cerr << "pinnix-dbf: warning: " << MessageToUtf8(text) << '\n';
  };
}

void OpenTable(const std::string& path, Access access, std::string* indexFailure) {
  if (path.empty()) throw UsageError("no table given");
  // The path goes to USE in quotes, so that blanks and option words in it stay part of it.
  if (path.find('"') != std::string::npos) {
    throw UsageError("a table path may not contain a double quote");
  }
  eng::WorkAreaState& w = eng::WorkAreas();
  if (access == Access::Read) w.OpenModeOverride = eng::OpenMode::ReadOnlyShared;
  eng::Select(1);
  eng::USE("\"" + path + "\"");
  if (eng::DbfError() != 0) {
    w.OpenModeOverride.reset();
    CheckEngine();
  }
  // A table whose header names a production index is used with it, so that every change keeps
  // its tags up to date. Only a reading command may go on without it.
  const bool indexed = eng::OpenProductionIndex();
  w.OpenModeOverride.reset();
  if (!indexed && access == Access::Write) CheckEngine();
  if (!indexed && indexFailure != nullptr) *indexFailure = MessageToUtf8(eng::FullErrorText());
  eng::ClearDbfError();
}

void CloseTables() {
  eng::CloseAll();
  CheckEngine();
}

void CheckRecordExists(uint32_t recno) {
  const uint32_t count = eng::RecCount();
  CheckEngine();
  if (recno < 1 || recno > count) {
    throw UsageError("record " + std::to_string(recno) + " does not exist (the table has " +
                     std::to_string(count) + " records)");
  }
}

void GoRecord(uint32_t recno) {
  eng::GO(recno);
  CheckEngine();
}

void TakeLock(const std::function<bool()>& waitInTurn, const std::string& what) {
  if (waitInTurn()) return;
  CheckEngine();
  throw EngineFailure(0, "Lock failed: " + what + " is locked by another process");
}

void SelectOrder(const std::string& tag) {
  if (!eng::IndexOpen()) throw UsageError("the table has no index open (see 'pinnix-dbf index')");
  bool known = false;
  for (const eng::TagInfo& t : eng::IndexTags()) known = known || t.name == eng::UpperAscii(tag);
  if (!known) throw UsageError("no tag named \"" + tag + "\"");
  eng::SetOrderToTag(tag);
  CheckEngine();
}

}  // namespace pinnix::tool
