/*
 * Defines the three note tables' field layouts, index tags and dataset options, and the write
 * protocols that change, add and delete note records. NoteChanges gathers typed field writes that
 * ChangeNoteRecord applies to the record it re-reads under its lock. AddNoteRecord appends a
 * buffer that CopyNoteRecord usually fills. Each protocol locks, runs its steps while the engine's
 * DbfError stays zero, unlocks, and on failure cancels while keeping the error code the failed
 * step set. CreateNoteTables relies on ConfigureNoteTable's create-if-missing options to make the
 * files on a first start.
 */
#include "core/NoteTables.h"

#include "engine/runtime/EngineState.h"

namespace pinnix::core {

using engine::TTzDbf;

namespace {

// One field definition: lower-case name, type letter, width and decimals, which NoteDbfFields
// turns into a DbfFields line.
struct FieldLine {
  const char* name;
  char type;
  int width;
  int decimals;
};

// The 37 fields in file order (date widths as the notes and trash tables declare them).
constexpr FieldLine kFields[] = {
    {"desc", 'C', 50, 0},       {"memo", 'M', 10, 0},       {"color", 'N', 10, 0},
    {"left", 'N', 10, 0},       {"top", 'N', 10, 0},        {"width", 'N', 10, 0},
    {"height", 'N', 10, 0},     {"minimized", 'C', 1, 0},   {"showing", 'C', 1, 0},
    {"datecreate", 'D', 10, 0}, {"noteboard", 'C', 50, 0},  {"alarmact", 'C', 1, 0},
    {"alarmtype", 'N', 1, 0},   {"alarmdate", 'D', 10, 0},  {"alarmtime", 'C', 12, 0},
    {"stayontop", 'C', 1, 0},   {"handle", 'N', 10, 0},     {"read", 'C', 1, 0},
    {"char1", 'C', 40, 0},      {"char2", 'C', 40, 0},      {"char3", 'C', 20, 0},
    {"char4", 'C', 10, 0},      {"num1", 'N', 10, 0},       {"num2", 'N', 10, 0},
    {"num3", 'N', 15, 2},       {"num4", 'N', 15, 2},       {"expires", 'C', 1, 0},
    {"expiredate", 'D', 10, 0}, {"expiretime", 'C', 12, 0}, {"expiretype", 'N', 1, 0},
    {"expiretrsh", 'C', 1, 0},  {"capfontnam", 'C', 50, 0}, {"capfontsiz", 'N', 5, 2},
    {"capfontcol", 'N', 10, 0}, {"datealmact", 'D', 10, 0}, {"date1", 'D', 10, 0},
    {"timealmact", 'C', 12, 0},
};

}  // namespace

std::string NoteTableFileName(NoteTable table) {
  switch (table) {
    case NoteTable::Notes:
      return "notes.dbf";
    case NoteTable::Trash:
      return "Trash.dbf";
    default:
      return "defaults.dbf";
  }
}

// For notes the line is "desc, C, 50, 0"; for defaults it is "desc,C,50,0". In defaults,
// datealmact and date1 narrow to width 8, e.g. "date1,D,8,0", while its other date fields keep 10.
std::vector<std::string> NoteDbfFields(NoteTable table) {
  std::vector<std::string> lines;
  const bool compact = table == NoteTable::Defaults;
  const std::string sep = compact ? "," : ", ";
  for (const FieldLine& f : kFields) {
    int width = f.width;
    const std::string name = f.name;
    if (compact && (name == "datealmact" || name == "date1")) width = 8;
    lines.push_back(name + sep + std::string(1, f.type) + sep + std::to_string(width) + sep +
                    std::to_string(f.decimals));
  }
  return lines;
}

// BOARD, ALARMACT and EXPIREACT index upper-cased fields, so a stored "y" is found under the key
// "Y"; HANDLE and SHOWING index the raw field.
std::vector<std::string> NoteIndexList() {
  return {"BOARD,F,F,upper(Noteboard)",
          "",
          "HANDLE,F,F,handle",
          "",
          "SHOWING,F,F,showing",
          "",
          "ALARMACT,F,F,upper(alarmact)",
          "",
          "EXPIREACT,F,F,upper(expires)",
          ""};
}

void ConfigureNoteTable(TTzDbf& dataset, NoteTable table, const std::string& folder,
                        const std::string& name) {
  dataset.Close();
  dataset.Name = name;
  dataset.DbfFields = NoteDbfFields(table);
  dataset.IndexList = NoteIndexList();
  // Records that DeleteNoteRecord marks disappear from walks over the dataset.
  dataset.HideDeletedRecs = true;
  dataset.ShowProgress = false;
  dataset.TableLanguage = engine::TTzTableLanguage::tlOem;
  dataset.CreateIndex = engine::TCreateIndexType::ciNotFound;
  // With these two options, Open makes a missing table file and a missing index, which
  // CreateNoteTables depends on.
  dataset.CreateIfNotFound = true;
  dataset.ReadOnly = false;
  // Shared opening lets several datasets and processes use one file, so the write protocols take a
  // record or append lock before each write.
  dataset.SetExclusive(false);
  dataset.SetDbfFileName(folder + NoteTableFileName(table));
}

// ---------------------------------------------------------------- changes

NoteChanges& NoteChanges::C(const std::string& field, const std::string& text) {
  // Each builder appends one item and returns *this, so calls chain as in
  // NoteChanges().Long("HANDLE", id).
  items_.push_back({Kind::C, field, text});
  return *this;
}
NoteChanges& NoteChanges::D(const std::string& field, const std::string& dateText) {
  items_.push_back({Kind::D, field, dateText});
  return *this;
}
NoteChanges& NoteChanges::Long(const std::string& field, int32_t value) {
  items_.push_back({Kind::Long, field, {}, value});
  return *this;
}
NoteChanges& NoteChanges::Real(const std::string& field, double value) {
  items_.push_back({Kind::Real, field, {}, 0, value});
  return *this;
}
NoteChanges& NoteChanges::Memo(const std::string& field, const std::string& text) {
  items_.push_back({Kind::Memo, field, text});
  return *this;
}

namespace {

void WriteMemo(TTzDbf& dataset, const std::string& field, const std::string& text) {
  {
    // The inner scope destroys the stream before RowToRecord runs. With no stream nothing changes,
    // and empty text leaves the new memo empty.
    std::unique_ptr<engine::TTzBlobStream> stream = dataset.CreateBlobStreamByName(field, 2);
    if (!stream) return;
    if (!text.empty()) stream->Write(text.data(), static_cast<int64_t>(text.size()));
  }
  // The stream leaves the new block in the row; the record buffer takes it from there.
  dataset.RowToRecord();
}

}  // namespace

// Items run in the order added, so a field named twice ends with the later value.
void NoteChanges::ApplyTo(TTzDbf& dataset) const {
  for (const Item& item : items_) {
    switch (item.kind) {
      case Kind::C:
        dataset.SetCField(item.field, item.text);
        break;
      case Kind::D:
        dataset.SetDField(item.field, item.text);
        break;
      case Kind::Long:
        dataset.SetLongField(item.field, item.integer);
        break;
      case Kind::Real:
        dataset.SetRealField(item.field, item.real);
        break;
      case Kind::Memo:
        WriteMemo(dataset, item.field, item.text);
        break;
    }
  }
}

// ---------------------------------------------------------------- write protocols

namespace {

// Releases the dataset's locks after a step raised, keeping the error it raised.
void UnlockAfterRaise(TTzDbf& dataset) {
  engine::EngineState& e = engine::Engine();
  const uint16_t code = e.DbfError;
  dataset.UnLock();
  dataset.Cancel();
  e.DbfError = code;
}

}  // namespace

bool ChangeNoteRecord(TTzDbf& dataset, const NoteChanges& changes) {
  if (!dataset.Active()) {
    dataset.SelectArea("ChangeNoteRecord");  // reports the closed dataset
    return false;
  }
  // The position is taken before locking so that Go re-reads this same record after RLock; a
  // refused lock cancels and writes nothing.
  const uint32_t recno = dataset.RecNo();
  if (!dataset.RLock()) {
    dataset.Cancel();
    return false;
  }
  bool ok = false;
  try {
    // Read the record again under the lock, so that only this write's fields change.
    dataset.Go(recno);
    // Each step runs only while DbfError is still zero, so the first failure skips the rest and
    // ReplaceRec never writes a partly applied change.
    ok = engine::DbfError() == 0;
    if (ok) {
      changes.ApplyTo(dataset);
      ok = engine::DbfError() == 0;
    }
    if (ok) {
      dataset.ReplaceRec();
      ok = engine::DbfError() == 0;
    }
  } catch (const engine::ERezudError&) {
    // A failure the index layer raised (its semaphore): the lock must not outlive it.
    UnlockAfterRaise(dataset);
    throw;
  }
  // The write's error is taken before UnLock and Cancel, and put back only when those leave
  // DbfError zero, so the caller sees the failing step's code.
  const uint16_t code = engine::DbfError();
  dataset.UnLock();
  if (!ok) {
    dataset.Cancel();
    if (engine::DbfError() == 0) engine::Engine().DbfError = code;
  }
  return ok;
}

// Unlike ChangeNoteRecord, this takes the append lock and does no re-read; the buffer as filled is
// what gets appended.
bool AddNoteRecord(TTzDbf& dataset) {
  if (!dataset.ALock()) {
    dataset.Cancel();
    return false;
  }
  try {
    dataset.AppendRec();
  } catch (const engine::ERezudError&) {
    UnlockAfterRaise(dataset);
    throw;
  }
  const bool ok = engine::DbfError() == 0;
  const uint16_t code = engine::DbfError();
  dataset.UnLock();
  if (!ok) {
    dataset.Cancel();
    if (engine::DbfError() == 0) engine::Engine().DbfError = code;
  }
  return ok;
}

bool DeleteNoteRecord(TTzDbf& dataset) {
  if (!dataset.RLock()) {
    dataset.Cancel();
    return false;
  }
  // The record is only marked; HideDeletedRecs keeps it out of later walks.
  dataset.DeleteRec();
  const bool ok = engine::DbfError() == 0;
  const uint16_t code = engine::DbfError();
  dataset.UnLock();
  if (!ok && engine::DbfError() == 0) engine::Engine().DbfError = code;
  return ok;
}

void CopyNoteRecord(TTzDbf& source, TTzDbf& target) {
  // Clearing first leaves every field not copied below, such as TIMEALMACT, blank; HANDLE is
  // copied as it stands.
  target.ClearRecord();
  auto c = [&](const char* f) { target.SetCField(f, source.GetCField(f)); };
  auto d = [&](const char* f) { target.SetDField(f, source.GetDField(f)); };
  auto n = [&](const char* f) { target.SetLongField(f, source.GetLongField(f)); };
  auto r = [&](const char* f) { target.SetRealField(f, source.GetRealField(f)); };
  c("SHOWING");
  n("LEFT");
  n("TOP");
  n("WIDTH");
  n("HEIGHT");
  c("STAYONTOP");
  c("MINIMIZED");
  c("READ");
  c("ALARMACT");
  d("DATECREATE");
  c("NOTEBOARD");
  n("HANDLE");
  n("COLOR");
  c("DESC");
  c("CAPFONTNAM");
  r("CAPFONTSIZ");
  n("CAPFONTCOL");
  c("CHAR1");
  c("CHAR2");
  c("CHAR3");
  c("CHAR4");
  n("NUM1");
  n("NUM2");
  r("NUM3");
  r("NUM4");
  c("EXPIRES");
  d("EXPIREDATE");
  n("EXPIRETYPE");
  c("EXPIRETRSH");
  c("EXPIRETIME");
  n("ALARMTYPE");
  d("ALARMDATE");
  d("DATEALMACT");
  d("DATE1");
  {
    std::string text;
    if (auto in = source.CreateBlobStreamByName("MEMO", 0)) text = in->ReadAll();
    if (auto out = target.CreateBlobStreamByName("MEMO", 2)) {
      if (!text.empty()) out->Write(text.data(), static_cast<int64_t>(text.size()));
    }
  }
  // The next field write carries the memo's block from the row into the record buffer.
  c("ALARMTIME");
}

void CreateNoteTables(const std::string& folder) {
  const NoteTable tables[] = {NoteTable::Notes, NoteTable::Trash, NoteTable::Defaults};
  const char* names[] = {"TzNotes", "TzTrash", "TzDefaults"};
  // Each table gets a scratch dataset opened only to create its file and indexes; an exception
  // from one leaves the later tables uncreated.
  for (int i = 0; i < 3; ++i) {
    TTzDbf dataset;
    ConfigureNoteTable(dataset, tables[i], folder, names[i]);
    dataset.Open();
    dataset.Close();
  }
}

}  // namespace pinnix::core
