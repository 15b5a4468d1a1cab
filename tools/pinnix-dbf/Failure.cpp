#include "tools/pinnix-dbf/Failure.h"

#include "engine/runtime/EngineState.h"

namespace pinnix::tool {

void CheckEngine() {
  const uint16_t code = engine::DbfError();
  if (code != 0) throw EngineFailure(code, engine::Engine().lastErrorMessage);
}

}  // namespace pinnix::tool
