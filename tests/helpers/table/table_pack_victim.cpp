// table_pack_victim: a second process that packs a table and kills itself (SIGKILL) right
// before its N-th change to a file, so that a test can check what a crash at exactly that
// point leaves behind.
//   table_pack_victim TABLE N
// opens TABLE shared (as the application does), then runs PACK and closes the table. Every
// change the file layer is about to make on the way (platform/FileHooks.h: a file created,
// written, cut, flushed, renamed or removed, a folder synced) is counted, and the N-th is never
// made: the process ends there with SIGKILL. With N = 0 nothing is stopped, and the program
// prints "packed CHANGES" (the number of changes the PACK and the close made) or "error TEXT".
// Flushes are counted but not made: a kill, unlike a power cut, loses nothing they would keep.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/memo/AreaMemo.h"
#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreas.h"
#include "platform/FileHooks.h"

namespace {

class KillBeforeChange final : public pinnix::platform::FileHooks {
 public:
  explicit KillBeforeChange(long long killAt) : killAt_(killAt) {}
  int Before(const pinnix::platform::FileChange& change) override {
    using Kind = pinnix::platform::FileChange::Kind;
    if (++changes_ == killAt_) ::kill(::getpid(), SIGKILL);
    // A killed process loses nothing the kernel was given: flushing to the disk changes nothing
    // here, and only slows the test down.
    return change.kind == Kind::Flush || change.kind == Kind::SyncFolder ? kStandIn : 0;
  }
  void After(const pinnix::platform::FileChange&) override {}
  long long changes() const { return changes_; }

 private:
  long long killAt_;
  long long changes_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace pinnix::engine;
  if (argc != 3) {
    std::fprintf(stderr, "usage: table_pack_victim TABLE N\n");
    return 2;
  }
  KillBeforeChange hooks(std::atoll(argv[2]));
  ResetEngine();
  SetHaltOnError(false);
  StartMemo();
  USE(std::string("\"") + argv[1] + "\"");
  if (DbfError() != 0) {
    std::printf("error %s\n", FullErrorText().c_str());
    return 1;
  }
  pinnix::platform::SetFileHooks(&hooks);
  const bool packed = Pack();
  const std::string error = packed ? std::string() : FullErrorText();
  CloseAll();
  pinnix::platform::SetFileHooks(nullptr);
  if (!packed) {
    std::printf("error %s\n", error.c_str());
    return 1;
  }
  std::printf("packed %lld\n", hooks.changes());
  return 0;
}
