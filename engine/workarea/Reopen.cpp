// ReopenFile: the table file of the current area opened again, exclusively or in the default
// mode, keeping the locks the area held while shared.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/EngineState.h"
#include "engine/workarea/CommandSteps.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"

namespace pinnix::engine {

using namespace dbf4;

namespace dbf4 {

int ReopenArea(WorkArea& area, bool exclusive) {
  const WorkAreaState& w = WorkAreas();
  const OpenMode mode = exclusive ? OpenMode::ReadWriteExclusive : w.DefaultOpenMode;
  const int rc = area.table.ReopenFile(AccessOf(mode), ShareOf(mode));
  if (rc != 0) return rc;
  area.exclusive = exclusive || mode == OpenMode::ReadWriteExclusive;
  area.countMatchesFile = false;
  area.exclusiveByReopen = area.exclusive;
  if (!area.exclusive) RetakeLocks(area);
  return 0;
}

}  // namespace dbf4

int ReopenFile(bool exclusive) {
  WorkArea* area = EnterCommand("ReopenFile");
  if (!area) return 215;
  if (area->exclusive && !area->exclusiveByReopen) return 5;
  return ReopenArea(*area, exclusive);
}

}  // namespace pinnix::engine
