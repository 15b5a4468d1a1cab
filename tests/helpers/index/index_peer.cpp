// index_peer: a second process over a table shared with its index, for the cross-process tests
// of the index semaphore. One command a line on stdin, one answer line on stdout:
//   use PATH               -> ok | err CODE TEXT     (shared, with its production index)
//   close                  -> ok                     (closes the table and its index)
//   order TAG              -> ok | err CODE TEXT
//   append NAME NUM        -> ok RECNO | err CODE TEXT   (under ALock, retried until taken)
//   appendmany COUNT PREFIX -> ok LAST | err ...     (NAME = PREFIX + i, NUM = i)
//   replace R NAME NUM     -> ok | err CODE TEXT     (under RLock, retried until taken)
//   delete R               -> ok | err CODE TEXT
//   find KEY               -> true RECNO | false | err CODE TEXT
//   walk                   -> walk R1 R2 ...         (GoTop and SKIP in the present order)
//   readbegin | readend    -> ok | err CODE TEXT     (the work areas' read bracket, held open)
//   fastclock MS           -> ok                     (every clock reading moves MS milliseconds)
//   nopause                -> ok                     (no pause between lock attempts)
//   torture SEED OPS       -> done APPENDS OPS | err CODE TEXT
//                             OPS random appends, replaces, deletes and searches
//   appendloop PREFIX      -> rec N after every append, for ever (the test kills the process)
//   quit                   -> (exits)
// The table's fields are NAME (C) and NUM (N, no decimals); NAME of an appended record is
// NAME, replaced with the text given. Failures are answered with the engine's code and text.
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "engine/expr/Expression.h"
#include "engine/index/Index.h"
#include "engine/memo/AreaMemo.h"
#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"
#include "platform/Clock.h"

using namespace pinnix::engine;

namespace {

void Reply(const std::string& line) {
  std::cout << line << '\n' << std::flush;
}

// Line breaks ("\r\n", or either alone) become one "|".
std::string OneLine(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i] == '\r' || text[i] == '\n' ? '|' : text[i];
  }
  return out;
}

std::string ErrorReply() {
  return "err " + std::to_string(DbfError()) + " " + OneLine(Engine().lastErrorMessage);
}

std::string RaisedReply(const ERezudError& e) {
  return "err " + std::to_string(DbfError()) + " " + OneLine(e.what());
}

// A clock whose milliseconds move on by a fixed step every time they are read: a writer's wait
// of 1820 ticks then passes in a few hundred readings.
class SteppingClock : public pinnix::platform::Clock {
 public:
  explicit SteppingClock(uint64_t step) : step_(step) {}
  pinnix::platform::LocalDateTime Now() const override { return system_.Now(); }
  uint64_t MonotonicMs() const override { return now_ += step_; }

 private:
  pinnix::platform::SystemClock system_;
  uint64_t step_;
  mutable uint64_t now_ = 0;
};

void TakeLock(bool (*lock)()) {
  for (int attempt = 0; !lock(); ++attempt) {
    if (attempt % 16 == 15) {
      usleep(50);
    } else {
      sched_yield();
    }
  }
}

bool LockCurrent() {
  return RLock();
}

bool AppendOne(const std::string& name, int num) {
  TakeLock(ALock);
  TypedRecord* typed = CurrentRecord();
  typed->SetDeleted(false);
  typed->SetText(FieldNo("NAME"), name);
  typed->SetInteger(FieldNo("NUM"), num);
  try {
    pinnix::engine::Append();
  } catch (const ERezudError&) {
    const uint16_t code = DbfError();
    Unlock();  // the lock must not outlive a failed append
    Engine().DbfError = code;
    throw;
  }
  const bool ok = DbfError() == 0;
  const uint16_t code = DbfError();
  const std::string message = Engine().lastErrorMessage;
  Unlock();
  if (!ok) SetDbfError(code, message);
  return ok;
}

bool ChangeRecord(uint32_t r, const std::string* name, int num, bool erase) {
  GO(r);
  if (DbfError() != 0) return false;
  TakeLock(LockCurrent);
  GO(r);  // read it again under the lock
  bool ok = DbfError() == 0;
  try {
    if (ok && erase) {
      DeleteRec();
    } else if (ok) {
      CurrentRecord()->SetText(FieldNo("NAME"), *name);
      CurrentRecord()->SetInteger(FieldNo("NUM"), num);
      Replace();
    }
  } catch (const ERezudError&) {
    const uint16_t code = DbfError();
    Unlock();
    Engine().DbfError = code;
    throw;
  }
  ok = DbfError() == 0;
  const uint16_t code = DbfError();
  const std::string message = Engine().lastErrorMessage;
  Unlock();
  if (!ok) SetDbfError(code, message);
  return ok;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Random appends, replaces, deletes and searches; names from a small pool, so that keys repeat
// and nodes split in the middle of the trees as well as at their ends.
std::string Torture(uint32_t seed, int ops) {
  std::mt19937 random(seed);
  const auto name = [&] {
    return "K" + std::to_string(1000 + random() % 400) + std::string(random() % 3, 'x');
  };
  int appends = 0;
  for (int i = 0; i < ops; ++i) {
    const uint32_t kind = random() % 100;
    if (kind < 45) {
      if (!AppendOne(name(), static_cast<int>(random() % 1000))) return ErrorReply();
      ++appends;
      continue;
    }
    const uint32_t count = RecCount();
    if (count == 0) continue;
    const uint32_t r = 1 + random() % count;
    if (kind < 75) {
      const std::string text = name();
      if (!ChangeRecord(r, &text, static_cast<int>(random() % 1000), false)) return ErrorReply();
    } else if (kind < 85) {
      if (!ChangeRecord(r, nullptr, 0, true)) return ErrorReply();
    } else {
      // A search must stand on a record whose key begins with what was sought.
      const std::string key = name().substr(0, 4);
      Find(key);
      if (DbfError() != 0) return ErrorReply();
      if (Found()) {
        const std::string got = TrimRight(std::string(CurrentRecord()->Text(FieldNo("NAME"))));
        if (got.compare(0, key.size(), key) != 0) {
          return "err 0 find " + key + " stood on " + std::to_string(RecNo()) + " " + got;
        }
      }
    }
  }
  return "done " + std::to_string(appends) + " " + std::to_string(ops);
}

}  // namespace

int main() {
  ResetEngine();
  SetHaltOnError(false);
  StartMemo();
  StartExpressionLanguage();
  StartIndexLayer();
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    try {
      if (command == "use") {
        std::string path;
        in >> path;
        USE(path);
        if (DbfError() == 0) SetIndexTo("");
        Reply(DbfError() == 0 ? "ok" : ErrorReply());
      } else if (command == "close") {
        USE("");
        Reply("ok");
      } else if (command == "order") {
        std::string tag;
        in >> tag;
        SetOrderToTag(tag);
        Reply(DbfError() == 0 ? "ok" : ErrorReply());
      } else if (command == "append") {
        std::string name;
        int num = 0;
        in >> name >> num;
        Reply(AppendOne(name, num) ? "ok " + std::to_string(RecNo()) : ErrorReply());
      } else if (command == "appendmany") {
        int count = 0;
        std::string prefix;
        in >> count >> prefix;
        bool ok = true;
        for (int i = 0; i < count && ok; ++i) ok = AppendOne(prefix + std::to_string(i), i);
        Reply(ok ? "ok " + std::to_string(RecNo()) : ErrorReply());
      } else if (command == "replace") {
        uint32_t r = 0;
        std::string name;
        int num = 0;
        in >> r >> name >> num;
        Reply(ChangeRecord(r, &name, num, false) ? "ok" : ErrorReply());
      } else if (command == "delete") {
        uint32_t r = 0;
        in >> r;
        Reply(ChangeRecord(r, nullptr, 0, true) ? "ok" : ErrorReply());
      } else if (command == "find") {
        std::string key;
        in >> key;
        Find(key);
        if (DbfError() != 0) {
          Reply(ErrorReply());
        } else {
          Reply(Found() ? "true " + std::to_string(RecNo()) : "false");
        }
      } else if (command == "walk") {
        std::string out = "walk";
        GoTop();
        for (int guard = 0; !dEOF() && DbfError() == 0 && guard < 1000000; ++guard) {
          out += " " + std::to_string(RecNo());
          SKIP(1);
        }
        Reply(DbfError() == 0 ? out : ErrorReply());
      } else if (command == "readbegin" || command == "readend") {
        ClearDbfError();
        const IndexHooks& hooks = WorkAreas().indexHooks;
        if (command == "readbegin") {
          hooks.IndexReadBegin();
        } else {
          hooks.IndexReadEnd();
        }
        Reply(DbfError() == 0 ? "ok" : ErrorReply());
      } else if (command == "fastclock") {
        uint64_t step = 0;
        in >> step;
        pinnix::platform::SetClock(std::make_shared<SteppingClock>(step));
        Reply("ok");
      } else if (command == "nopause") {
        SetIndexSemaphorePause([](int) {});
        Reply("ok");
      } else if (command == "torture") {
        uint32_t seed = 0;
        int ops = 0;
        in >> seed >> ops;
        Reply(Torture(seed, ops));
      } else if (command == "appendloop") {
        std::string prefix;
        in >> prefix;
        for (int i = 0;; ++i) {
          if (!AppendOne(prefix + std::to_string(i), i)) {
            Reply(ErrorReply());
            break;
          }
          Reply("rec " + std::to_string(RecNo()));
        }
      } else if (command == "quit") {
        break;
      } else {
        Reply("unknown " + command);
      }
    } catch (const ERezudError& e) {
      Reply(RaisedReply(e));
    }
  }
  CloseAll();
  return 0;
}
