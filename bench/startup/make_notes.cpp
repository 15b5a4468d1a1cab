// make_notes FOLDER COUNT [WIDTH HEIGHT]: fills a program folder with COUNT showing notes laid out
// in a grid over a 1280 x 1024 screen, each with a few lines of text, for the start-up benchmark.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/EngineStart.h"
#include "core/NoteMn.h"
#include "core/NoteTables.h"
#include "core/NoteTemplates.h"
#include "engine/dataset/DataSet.h"
#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreas.h"

int main(int argc, char** argv) {
  using namespace pinnix;
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_notes FOLDER COUNT [WIDTH HEIGHT]\n");
    return 2;
  }
  std::string folder = argv[1];
  if (folder.back() != '/') folder += '/';
  const int count = std::atoi(argv[2]);
  const int width = argc > 4 ? std::atoi(argv[3]) : 200;
  const int height = argc > 4 ? std::atoi(argv[4]) : 150;
  core::StartNoteEngine();
  core::CreateNoteTables(folder);
  engine::TTzDbf notes;
  core::ConfigureNoteTable(notes, core::NoteTable::Notes, folder, "Notes");
  notes.Open();
  notes.SetIndexTo("");
  const int perRow = 1280 / width;
  for (int i = 0; i < count; ++i) {
    core::FillResetTemplate(notes, 1);
    core::NoteChanges c;
    c.C("DESC", "Note " + std::to_string(i + 1))
        .C("SHOWING", "Y")
        .C("NOTEBOARD", "1")
        .Long("LEFT", (i % perRow) * width)
        .Long("TOP", ((i / perRow) * 37) % (1024 - height))
        .Long("WIDTH", width)
        .Long("HEIGHT", height)
        .Memo("MEMO", "{\\rtf1\\ansi Note " + std::to_string(i + 1) +
                          "\\par Milk, bread, eggs\\par Call the plumber at 3\\par}");
    c.ApplyTo(notes);
    if (!core::AddNoteRecord(notes)) {
      std::fprintf(stderr, "append failed at %d\n", i);
      return 1;
    }
  }
  notes.Close();
  engine::CloseAll();
  return 0;
}
