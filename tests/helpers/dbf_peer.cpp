// dbf_peer: a second process over a table, for the cross-process tests. It reads one command a
// line on stdin and answers each with one line on stdout:
//   use TEXT          -> ok | err CODE          (USE; "use" alone closes)
//   go N              -> ok | err CODE
//   rlock | alock     -> true | false
//   unlock            -> ok
//   reccount          -> N                      (the shared-mode count)
//   name N            -> the NAME field of record N, right-trimmed | err CODE
//   append COUNT TAG  -> ok LAST GAPS | err CODE
//                        COUNT records named TAG0, TAG1, ... each under ALock (retried until
//                        taken); GAPS counts appends that did not follow this process's
//                        previous one (another process appended in between)
//   appendloop TAG    -> rec N after every append, for ever (the test kills the process)
//   pack              -> true | false CODE
//   quit              -> (exits)
// The table's fields are NAME (C) and NUM (N, no decimals).
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreas.h"

using namespace pinnix::engine;

namespace {

void Reply(const std::string& line) {
  std::cout << line << '\n' << std::flush;
}

std::string ErrorReply() {
  return "err " + std::to_string(DbfError());
}

void TakeAppendLock() {
  for (int attempt = 0; !ALock(); ++attempt) {
    if (attempt % 16 == 15) {
      usleep(50);
    } else {
      sched_yield();
    }
  }
}

bool AppendOne(const std::string& name, int number) {
  TakeAppendLock();
  TypedRecord* typed = CurrentRecord();
  typed->SetDeleted(false);
  typed->SetText(FieldNo("NAME"), name);
  typed->SetInteger(FieldNo("NUM"), number);
  Append();
  const bool ok = DbfError() == 0;
  Unlock();
  return ok;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

int main() {
  ResetEngine();
  SetHaltOnError(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "use") {
      std::string rest;
      std::getline(in, rest);
      USE(rest);
      Reply(DbfError() == 0 ? "ok" : ErrorReply());
    } else if (command == "go") {
      int64_t n = 0;
      in >> n;
      GO(n);
      Reply(DbfError() == 0 ? "ok" : ErrorReply());
    } else if (command == "rlock") {
      Reply(RLock() ? "true" : "false");
    } else if (command == "alock") {
      Reply(ALock() ? "true" : "false");
    } else if (command == "unlock") {
      Unlock();
      Reply("ok");
    } else if (command == "reccount") {
      Reply(std::to_string(RecCount()));
    } else if (command == "name") {
      int64_t n = 0;
      in >> n;
      GO(n);
      if (DbfError() != 0) {
        Reply(ErrorReply());
      } else {
        Reply(TrimRight(std::string(CurrentRecord()->Text(FieldNo("NAME")))));
      }
    } else if (command == "append") {
      int count = 0;
      std::string tag;
      in >> count >> tag;
      uint32_t last = 0;
      int gaps = 0;
      bool ok = true;
      for (int i = 0; i < count && ok; ++i) {
        ok = AppendOne(tag + std::to_string(i), i);
        if (ok && last != 0 && RecNo() != last + 1) ++gaps;
        last = RecNo();
      }
      Reply(ok ? "ok " + std::to_string(last) + " " + std::to_string(gaps) : ErrorReply());
    } else if (command == "appendloop") {
      std::string tag;
      in >> tag;
      for (int i = 0;; ++i) {
        if (!AppendOne(tag + std::to_string(i), i)) {
          Reply(ErrorReply());
          break;
        }
        Reply("rec " + std::to_string(RecNo()));
      }
    } else if (command == "setname") {
      // setname N TEXT: record N's NAME changed under its lock, as a note is saved.
      int64_t n = 0;
      std::string text;
      in >> n >> text;
      GO(n);
      bool ok = DbfError() == 0 && RLock();
      if (ok) {
        CurrentRecord()->SetText(FieldNo("NAME"), text);
        Replace();
        ok = DbfError() == 0;
        Unlock();
      }
      Reply(ok ? "ok" : ErrorReply());
    } else if (command == "pack") {
      const bool packed = Pack();
      Reply(packed ? "true" : "false " + std::to_string(DbfError()));
    } else if (command == "quit") {
      break;
    } else {
      Reply("unknown " + command);
    }
  }
  CloseAll();
  return 0;
}
