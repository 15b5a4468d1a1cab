// IndexCheck: the index part of the integrity check. Verifies every tag of the current work
// area's open index against its table, reading only:
//   - each node is well formed: it lies inside the file at a node's place, outside the header
//     unit and the tag headers, is reached once, holds no more keys than fit, and an interior
//     entry carries the highest key of the subtree it leads to;
//   - the leaves hold their keys in the tag's order, equal keys by ascending record number;
//   - every record that meets the FOR condition is present exactly once with the key it gives
//     now, and there are no other entries; a unique tag holds each key that any such record
//     gives exactly once, under one of those records.
// The area stands on the record it stood on before.
#pragma once

#include "engine/runtime/CheckReport.h"

namespace pinnix::engine {

void CheckIndex(CheckReport& report);

}  // namespace pinnix::engine
