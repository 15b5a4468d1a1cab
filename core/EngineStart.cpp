/*
 * Puts the table engine into the program's modes: errors set a code instead of halting, the memo,
 * expression and index layers are started, and the century and date format follow the locale's
 * short date pattern.
 */
#include "core/EngineStart.h"

#include "engine/expr/Expression.h"
#include "engine/index/Index.h"
#include "engine/memo/AreaMemo.h"
#include "engine/runtime/Dates.h"
#include "engine/runtime/EngineState.h"
#include "platform/Clock.h"

namespace pinnix::core {

void StartNoteEngine() {
  engine::SetHaltOnError(false);
  engine::StartMemo();
  engine::StartExpressionLanguage();
  engine::StartIndexLayer();
  const engine::DateFormatChoice choice = engine::ChooseDateFormat(
      platform::CurrentLocale().shortDatePattern, platform::CurrentLocale().dateSeparator);
  engine::SetCentury(choice.century);
  engine::SetDateFormat(choice.format);
}

}  // namespace pinnix::core
