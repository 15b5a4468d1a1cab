// memo_pack_victim: a second process that packs a table with memos and can be told to stop at a
// step of the memo pack, so that the test can kill it there (SIGKILL) and check what the next
// open makes of the files. Driven line by line on stdin, one answer line per command:
//   use PATH          open the table (shared) -> "ok" or the error
//   stop STAGE N      stop at that step of the memo pack (N: the step's number, -1: any)
//   pack              PACK -> "packed", "error ...", or, at the stop, "at STAGE N" and then
//                     nothing more (the process waits to be killed)
//   quit
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "engine/memo/AreaMemo.h"
#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreas.h"

using namespace pinnix::engine;

int main() {
  ResetEngine();
  SetHaltOnError(false);
  StartMemo();
  std::string stopStage;
  long long stopAt = -1;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.rfind("use ", 0) == 0) {
      USE(line.substr(4));
      std::cout << (DbfError() == 0 ? std::string("ok") : FullErrorText()) << std::endl;
    } else if (line.rfind("stop ", 0) == 0) {
      const size_t blank = line.find(' ', 5);
      stopStage = line.substr(5, blank - 5);
      stopAt = blank == std::string::npos ? -1 : std::stoll(line.substr(blank + 1));
      SetMemoPackProbe([&](const std::string& stage, int64_t n) {
        if (stage != stopStage || (stopAt >= 0 && n != stopAt)) return;
        std::cout << "at " << stage << " " << n << std::endl;
        for (;;) pause();  // killed here
      });
      std::cout << "ok" << std::endl;
    } else if (line == "pack") {
      const bool ok = Pack();
      std::cout << (ok ? std::string("packed") : "error " + FullErrorText()) << std::endl;
    } else if (line == "quit") {
      break;
    } else {
      std::cout << "unknown" << std::endl;
    }
  }
  CloseAll();
  return 0;
}
