// Tables made the way Pinnix makes its own: from DbfFields lines through the dataset (with its
// field definition corrections and their warnings), and the three note tables of a first start.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/NoteTables.h"
#include "engine/dataset/DataSet.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/FileNames.h"
#include "tools/pinnix-dbf/Commands.h"
#include "tools/pinnix-dbf/Failure.h"
#include "tools/pinnix-dbf/Session.h"
#include "tools/pinnix-dbf/Text.h"

namespace pinnix::tool {

namespace eng = pinnix::engine;

namespace {

std::string ToAnsi(const std::string& utf8, const std::string& what) {
  std::string ansi;
  std::string error;
  if (!Utf8ToAnsi(utf8, false, &ansi, &error)) throw UsageError(what + ": " + error);
  return ansi;
}

}  // namespace

int RunCreateFromFieldsFile(const Invocation& inv, std::istream&, std::ostream&) {
  std::ifstream file(*inv.fieldsFile, std::ios::binary);
  if (!file) throw UsageError("--fields-file: cannot read " + *inv.fieldsFile);
  std::vector<std::string> lines;
  std::string line;
  for (int n = 1; std::getline(file, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    // Checked here so that a bad line is named; the dataset would only stop without a word.
    if (!eng::ParseFieldDefLine(line)) {
      throw UsageError("--fields-file line " + std::to_string(n) +
                       ": expected \"name, type, width, decimals\"");
    }
    lines.push_back(ToAnsi(line, "--fields-file"));
  }
  if (lines.empty()) throw UsageError("--fields-file: no field definitions");
  const std::string path = eng::DefaultExtension(inv.args[0], "dbf");
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    if (!inv.force) throw UsageError(path + " exists already; give --force to overwrite it");
    std::filesystem::remove(path, ec);
  }
  eng::TTzDbf dataset;
  dataset.Name = eng::SplitPath(path).name;
  dataset.DbfFields = lines;
  dataset.SetDbfFileName(path);
  eng::ClearDbfError();
  if (!dataset.CreateTableFromFields()) {
    CheckEngine();
    throw EngineFailure(0, "could not create " + path);
  }
  return kExitOk;
}

int RunNotesTables(const Invocation& inv, std::istream&, std::ostream& out) {
  std::string folder = inv.args[0];
  if (folder.empty()) throw UsageError("notes-tables: no folder given");
  if (folder.back() != '/') folder += '/';
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    throw UsageError("notes-tables: " + folder + " is not a folder");
  }
  try {
    core::CreateNoteTables(folder);
  } catch (const eng::ERezudError& e) {
    throw EngineFailure(0, e.what());
  }
  for (const core::NoteTable t :
       {core::NoteTable::Notes, core::NoteTable::Trash, core::NoteTable::Defaults}) {
    out << folder << core::NoteTableFileName(t) << '\n';
  }
  return kExitOk;
}

}  // namespace pinnix::tool
