/*
 * Raises the engine's recorded error as an EngineFailure, and writes warnings to stderr after
 * flushing stdout so they appear after earlier output.
 */
#include "tools/pinnix-dbf/Failure.h"

#include <iostream>

#include "engine/runtime/EngineState.h"

namespace pinnix::tool {

void CheckEngine() {
  const uint16_t code = engine::DbfError();
  if (code != 0) throw EngineFailure(code, engine::Engine().lastErrorMessage);
}

void Warn(const std::string& message) {
  std::cout.flush();
  std::cerr << "pinnix-dbf: warning: " << message << '\n';
}

}  // namespace pinnix::tool
