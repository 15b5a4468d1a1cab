// note_peer: a second process over Pinnix's notes table, for the cross-process tests of the
// note tables. One command a line on stdin, one answer line on stdout:
//   open FOLDER            -> ok | err TEXT     (the notes table, as the program opens it)
//   go N                   -> ok | err CODE
//   setc FIELD TEXT        -> ok | err CODE     (write protocol 1 with one C field)
//   setn FIELD N           -> ok | err CODE     (write protocol 1 with one N field)
//   getc FIELD | getn FIELD -> the value (C right-trimmed)
//   rlock                  -> true | false      (the current record, held until unlock)
//   unlock                 -> ok
//   find TAG KEY           -> true RECNO | false
//   quit                   -> (exits)
#include <iostream>
#include <sstream>
#include <string>

#include "core/NoteTables.h"
#include "engine/expr/Expression.h"
#include "engine/index/Index.h"
#include "engine/memo/AreaMemo.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/TextNumbers.h"

using namespace pinnix;

namespace {

void Reply(const std::string& line) {
  std::cout << line << '\n' << std::flush;
}

std::string Result(bool ok) {
  return ok ? "ok" : "err " + std::to_string(engine::DbfError());
}

}  // namespace

int main() {
  engine::ResetEngine();
  engine::SetHaltOnError(false);
  engine::StartMemo();
  engine::StartExpressionLanguage();
  engine::StartIndexLayer();
  engine::TTzDbf notes;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "open") {
      std::string folder;
      in >> folder;
      try {
        core::ConfigureNoteTable(notes, core::NoteTable::Notes, folder, "TzNotes");
        notes.Open();
        Reply("ok");
      } catch (const engine::ERezudError& e) {
        Reply(std::string("err ") + e.what());
      }
    } else if (command == "go") {
      int n = 0;
      in >> n;
      notes.Go(n);
      Reply(Result(engine::DbfError() == 0));
    } else if (command == "setc" || command == "setn") {
      std::string field, value;
      in >> field;
      std::getline(in, value);
      value = engine::Trim(value);
      core::NoteChanges changes;
      if (command == "setc") {
        changes.C(field, value);
      } else {
        changes.Long(field, std::stoi(value));
      }
      Reply(Result(core::ChangeNoteRecord(notes, changes)));
    } else if (command == "getc") {
      std::string field;
      in >> field;
      Reply(engine::TrimRight(notes.GetCField(field)));
    } else if (command == "getn") {
      std::string field;
      in >> field;
      Reply(std::to_string(notes.GetLongField(field)));
    } else if (command == "rlock") {
      Reply(notes.RLock() ? "true" : "false");
    } else if (command == "unlock") {
      notes.UnLock();
      Reply("ok");
    } else if (command == "find") {
      std::string tag, key;
      in >> tag >> key;
      notes.SetOrderToTag(tag);
      const bool found = notes.FindExact(key);
      Reply(found ? "true " + std::to_string(notes.RecNo()) : "false");
    } else if (command == "quit") {
      break;
    } else {
      Reply("unknown");
    }
  }
  notes.Close();
  return 0;
}
