// lock_contender: one of several processes that compete for a table's locks, for the lock
// contention tests. It prints one line with what it could not do, and exits.
//   lock_contender memo TABLE RECNO COUNT
//       writes a new memo into field 2 of record RECNO and replaces the record, COUNT times
//       (its own record: only the memo file's lock is contended) -> "refused N"
//   lock_contender append TABLE TAG COUNT HOLD_US
//       appends COUNT records named TAG0, TAG1, ... each under the append lock waited for in
//       turn, holding it HOLD_US microseconds more per record, as a slow write would
//       -> "refused N"
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/memo/AreaMemo.h"
#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreas.h"

using namespace pinnix::engine;

namespace {

int MemoReplaces(uint32_t recno, int count) {
  int refused = 0;
  for (int i = 0; i < count; ++i) {
    GO(recno);
    while (!RLock()) usleep(100);  // nobody else locks this record
    const std::string text(200 + static_cast<size_t>(i * 37 % 3000),
                           static_cast<char>('a' + i % 26));
    bool ok = WriteMemoField(2, text, true);
    if (ok) {
      Replace();
      ok = DbfError() == 0;
    }
    if (!ok) ++refused;
    Unlock();
  }
  return refused;
}

int Appends(const std::string& tag, int count, useconds_t hold) {
  int refused = 0;
  for (int i = 0; i < count; ++i) {
    if (!ALockInTurn()) {
      ++refused;
      continue;
    }
    ClearRecord();
    CurrentRecord()->SetText(1, tag + std::to_string(i));
    Append();
    if (DbfError() != 0) ++refused;
    usleep(hold);
    Unlock();
  }
  return refused;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!((mode == "memo" && argc == 5) || (mode == "append" && argc == 6))) {
    std::fprintf(stderr,
                 "usage: lock_contender memo TABLE RECNO COUNT | append TABLE TAG COUNT HOLD_US\n");
    return 2;
  }
  ResetEngine();
  SetHaltOnError(false);
  StartMemo();
  USE(std::string("\"") + argv[2] + "\"");
  if (DbfError() != 0) {
    std::printf("error %s\n", FullErrorText().c_str());
    return 1;
  }
  const int refused =
      mode == "memo"
          ? MemoReplaces(static_cast<uint32_t>(std::atol(argv[3])), std::atoi(argv[4]))
          : Appends(argv[3], std::atoi(argv[4]), static_cast<useconds_t>(std::atol(argv[5])));
  CloseAll();
  std::printf("refused %d\n", refused);
  return 0;
}
