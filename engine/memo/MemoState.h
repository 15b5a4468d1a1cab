// MemoState: what the memo layer attaches to a work area while its table is open: the memo
// file, what its last pack could not keep, and the pack's test probe. For the memo layer itself,
// the command-line tool and tests; everyone else uses the operations of AreaMemo.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/memo/AreaMemo.h"
#include "engine/memo/MemoFile.h"
#include "engine/workarea/Hooks.h"

namespace pinnix::engine {

// The memo state a work area keeps while its table is open.
struct MemoState : AreaExtension {
  MemoFile memo;
  // What the last pack of this memo file could not keep.
  std::vector<MemoPackLoss> packLosses;
  // Called at the steps of PackMemofile (tests use it to stop a pack at a chosen point).
  std::function<void(const std::string& stage, int64_t n)> packProbe;
};

}  // namespace pinnix::engine
