// The dataset's open and close, field definitions, direct operations, field accessors and
// locking wrappers.
#include "engine/dataset/DataSet.h"

#include <cstdio>
#include <stdexcept>

#include "engine/memo/AreaMemo.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/FileNames.h"
#include "engine/runtime/TextNumbers.h"
#include "engine/workarea/WorkAreaState.h"

namespace pinnix::engine {

namespace {

// The "%s" formatting of the component's messages, for texts of any length.
std::string Format(const char* pattern, const std::vector<std::string>& args) {
  // Each "%s" takes the next argument in order. A "%s" past the last argument is dropped, extra
  // arguments are ignored, and any other '%' is copied as it is. Example: Format("Field '%s' not
  // in '%s'", {"AGE", "T.DBF"}) gives "Field 'AGE' not in 'T.DBF'".
  std::string out;
  size_t next = 0;
  for (const char* p = pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      if (next < args.size()) out += args[next++];
      // Steps over the 's', so the loop's own ++p moves past the whole pair. A '%' at the very end
      // sees '\0' in p[1] and is copied.
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// Runs a step with the engine's halt-on-error mode off, restoring it afterwards.
template <typename F>
auto WithoutHalt(F&& step) {
  // The destructor also runs when the step throws. Halt mode then goes back to the value
  // SetHaltOnError(false) returned, on every way out.
  struct Restore {
    bool old;
    ~Restore() { SetHaltOnError(old); }
  } restore{SetHaltOnError(false)};
  return step();
}

}  // namespace

void ShowDataSetWarning(const std::string& text) {
  // With no warning hook set, the warning is simply dropped.
  if (UiHooks().warning) UiHooks().warning(text);
}

// ---------------------------------------------------------------- field definitions

std::optional<FieldDefLine> ParseFieldDefLine(const std::string& line) {
  // Splits at every comma and keeps empty parts. "A,C,10" gives three parts and so no definition,
  // while "A,,10,0" gives four parts with an empty type.
  std::vector<std::string> parts;
  std::string current;
  for (char c : line) {
    if (c == ',') {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  parts.push_back(current);
  if (parts.size() != 4) return std::nullopt;
  FieldDefLine def;
  // The name is trimmed and cut to 10 characters. That cut is not counted as a change by
  // CorrectFieldDef.
  def.name = Trim(parts[0]).substr(0, 10);
  const std::string type = Trim(parts[1]);
  // An empty type becomes ' ', which CorrectFieldDef then turns into 'C'.
  def.type = type.empty() ? ' ' : type[0];
  def.width = static_cast<uint8_t>(TextToSmallInt(Trim(parts[2])));
  def.decimals = static_cast<uint8_t>(TextToSmallInt(Trim(parts[3])));
  return def;
}

FieldDefLine CorrectFieldDef(const FieldDefLine& def, bool* changed) {
  FieldDefLine out = def;
  // Any type outside C, D, F, L, M and N becomes 'C', and it keeps its width and decimals unless
  // the C rule below applies.
  switch (out.type) {
    case 'C':
    case 'D':
    case 'F':
    case 'L':
    case 'M':
    case 'N':
      break;
    default:
      out.type = 'C';
  }
  // Worked cases for N. "N,25,3" becomes 20,3. "N,10,9" has 10-9=1<2, so decimals become 8.
  // "N,1,1" becomes 1,0, because max keeps the result from going negative. "N,20,18" is kept as it
  // is, since 20-18=2.
  if (out.type == 'N') {
    if (out.width > 20) out.width = 20;
    if (out.decimals > 18) out.decimals = 18;
    // The decimal rule is applied to the corrected width, so that the decimals never exceed it
    // (the declared width may have been cut to 20 above).
    if (out.decimals != 0 && out.width - out.decimals < 2)
      out.decimals = std::max(0, out.width - 2);
  }
  // Only a C width of exactly 255 is changed; its decimals are cleared at the same time. Other C
  // widths keep whatever decimals were declared.
  if (out.type == 'C' && out.width == 255) {
    out.width = 254;
    out.decimals = 0;
  }
  *changed = out.type != def.type || out.width != def.width || out.decimals != def.decimals;
  return out;
}

// ---------------------------------------------------------------- TTzProgress100

TTzProgress100::TTzProgress100(std::string caption) : msg_(std::move(caption)) {}

void TTzProgress100::Tick() {
  // left_ counts down from 100. The first tick shows 99 bars, the hundredth shows a single space,
  // and the next tick starts again at 100 bars.
  left_ = left_ == 0 ? 100 : left_ - 1;
  msg_.ShowText(left_ == 0 ? std::string(" ") : std::string(static_cast<size_t>(left_), '|'));
}

// ---------------------------------------------------------------- TTzDataSet

TTzDataSet::~TTzDataSet() = default;

int TTzDataSet::FieldIndex(const std::string& name) const {
  // The asked name is cut to 10 characters and trimmed on the right, then compared in upper case.
  // The stored names are upper-cased but not trimmed. The answer is 1-based, so 0 means not found.
  const std::string key = UpperAscii(TrimRight(name.substr(0, 10)));
  for (size_t i = 0; i < props_.size(); ++i) {
    if (UpperAscii(props_[i].name) == key) return static_cast<int>(i) + 1;
  }
  return 0;
}

bool TTzDataSet::SelectArea(const std::string& op) {
  if (area_ == 0) {
    // The component this follows ended the program here; a library reports and returns.
    SetDbfError(1103, "Database is not open [" + Name + "." + op + "]");
    return false;
  }
  // HideDeleted and AnsiMode are set on WorkAreas() at every select. Each dataset's own options
  // are therefore in force for the operation that follows.
  Select(area_);
  WorkAreas().HideDeleted = HideDeletedRecs;
  WorkAreas().AnsiMode = TableLanguage == TTzTableLanguage::tlAnsi;
  return true;
}

void TTzDataSet::SetActive(bool on) {
  if (on == Active()) return;
  if (!on) {
    Close();
    return;
  }
  // Cleared first, so the DbfError checks below see only this open's errors.
  ClearDbfError();
  const std::string path = TablePath();
  if (path.empty()) {
    SetDbfError(1103, "DBF file name has not been specified for " + Name);
    RaiseRezudError(FullErrorText());
  }
  props_.clear();
  // Every failure path below selects this area again, so the caller's current area is the same
  // after a failed open.
  const int previous = CurrentArea();
  // A free area of its own: the area the table ends up in is remembered below.
  WithoutHalt([&] { Select(0); });
  if (DbfError() != 0) {
    Select(previous);
    RaiseRezudError(FullErrorText());
  }
  WorkAreas().AnsiMode = TableLanguage == TTzTableLanguage::tlAnsi;
  WorkAreas().HideDeleted = HideDeletedRecs;
  bool opened = false;
  try {
    opened = OpenTableFile(path);
  } catch (const ERezudError& e) {
    // The index layer raised: the dataset stays closed and its area empty.
    if (CurrentWorkArea().IsOpen() && CurrentArea() != previous) {
      WithoutHalt([] { USE(""); });
    }
    Select(previous);
    throw;
  }
  if (opened && DbfError() == 0 && CurrentWorkArea().IsOpen()) {
    area_ = CurrentArea();
    // Built from the area USE just filled. offset is the field's slot in the current TypedRecord.
    for (int i = 1; i <= FieldCount(); ++i) {
      TDbfFieldProps p;
      p.name = Field(i);
      p.type = FieldType(i);
      p.width = FieldLen(i);
      p.decimals = FieldDec(i);
      p.offset = CurrentRecord()->SlotOffset(i);
      props_.push_back(p);
    }
  }
  // Also covers OpenTableFile answering false with no error set, where area_ is still 0. The
  // raised text then falls back to "Could not open <path>".
  if (DbfError() != 0 || area_ == 0) {
    const std::string text = FullErrorText();
    if (CurrentWorkArea().IsOpen() && CurrentArea() != previous) {
      WithoutHalt([] { USE(""); });
    }
    area_ = 0;
    props_.clear();
    Select(previous);
    RaiseRezudError(text.empty() ? "Could not open " + path : text);
  }
  state_ = TDataSetState::dsBrowse;
  // Opens in browse state on the first visible record.
  First();
}

void TTzDataSet::Close() {
  if (area_ == 0) return;
  // A pending edit or insert is cancelled, not posted, before the area is closed.
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) Cancel();
  Select(area_);
  USE("");
  area_ = 0;
  props_.clear();
  row_ = Row{};
  rowValid_ = false;
  // Both ends set, as for an empty dataset, until a new open moves the cursor.
  bof_ = eof_ = true;
  state_ = TDataSetState::dsInactive;
}

void TTzDataSet::DoBeforeRestore() {
  if (BeforeRestore) BeforeRestore(*this);
}

void TTzDataSet::DoAfterRestore() {
  if (AfterRestore) AfterRestore(*this);
}

// ---------------------------------------------------------------- TTzCDataSet

void TTzCDataSet::SetDbfFileName(const std::string& path) {
  const bool was = Active();
  // Close returns at once on a closed dataset, so this is harmless when inactive. An open dataset
  // is reopened under the new name.
  Close();
  std::string text = Trim(path);
  // A name ending in '.' is kept without an extension. Any other non-empty name goes through
  // DefaultExtension with "DBF".
  if (!text.empty() && text.back() != '.') text = DefaultExtension(text, "DBF");
  dbfFileName_ = text;
  if (was) SetActive(true);
}

void TTzCDataSet::Go(int64_t recno) {
  if (!SelectArea("Go")) return;
  GO(recno);
  // The direct operations below all follow this order: select the area, run the engine step, then
  // SyncWithArea, so the row cursor matches the engine's current record.
  SyncWithArea();
}

void TTzCDataSet::AppendRec() {
  if (!SelectArea("AppendRec")) return;
  engine::Append();
  SyncWithArea();
}

void TTzCDataSet::ReplaceRec() {
  if (!SelectArea("ReplaceRec")) return;
  engine::Replace();
  SyncWithArea();
}

void TTzCDataSet::DeleteRec() {
  if (!SelectArea("DeleteRec")) return;
  engine::DeleteRec();
  // A hidden record is gone for this process's views: its locks are released at once.
  if (HideDeletedRecs && !ControlsDisabled() && DbfError() == 0) Unlock();
  SyncWithArea();
}

void TTzCDataSet::ClearRecord() {
  if (!SelectArea("ClearRecord")) return;
  // Bracketed like the field writers, so the cleared record goes through the same direct-edit
  // steps as SetCField and the others.
  BeginDirectEdit();
  engine::ClearRecord();
  EndDirectEdit();
}

void TTzCDataSet::BeginBulkWrite() {
  if (!SelectArea("BeginBulkWrite")) return;
  engine::BeginBulkWrite();
}

bool TTzCDataSet::EndBulkWrite() {
  if (!SelectArea("EndBulkWrite")) return false;
  return engine::EndBulkWrite();
}

bool TTzCDataSet::Deleted() {
  if (!SelectArea("Deleted")) return false;
  return engine::Deleted();
}

bool TTzCDataSet::Pack() {
  if (!SelectArea("Pack")) return false;
  const bool packed = engine::Pack();
  SyncWithArea();
  return packed;
}

void TTzCDataSet::SetFilterTo(const std::string& expression) {
  if (!SelectArea("SetFilterTo")) return;
  Set_Filter_To(expression);
  SyncWithArea();
}

bool TTzCDataSet::Locate(const std::string& fields, const std::vector<LocateValue>& values,
                         LocateOptions options) {
  if (!SelectArea("Locate")) return false;
  if (!IndexOrderActive()) {
    // The last argument is the opposite of partialKey, an exact-match flag.
    const bool found = engine::Locate(fields, values, options.caseInsensitive, !options.partialKey);
    SyncWithArea();
    return found;
  }
  // In index order the field names are ignored: the value is a key of the controlling tag.
  std::string key;
  // Only the first value is used. With no values the key is empty.
  if (!values.empty()) {
    if (const auto* s = std::get_if<std::string>(&values[0])) {
      key = *s;
    } else if (const auto* d = std::get_if<double>(&values[0])) {
      char buf[64];
      // "%.15g" drops trailing zeros: 12.5 gives "12.5" and 3.0 gives "3".
      std::snprintf(buf, sizeof buf, "%.15g", *d);
      key = buf;
    } else {
      key = std::get<bool>(values[0]) ? "T" : "F";
    }
  }
  // The key is cut to 255 characters. Unlike the scan above, no SyncWithArea is done here.
  return SeekKey(key.substr(0, 255), !options.partialKey, "Locate");
}

int TTzCDataSet::CheckField(const std::string& op, const std::string& name, Expect expected) {
  if (!SelectArea(op)) return 0;
  // Cut to 10 characters, the same limit ParseFieldDefLine puts on stored names.
  const std::string cut = name.substr(0, 10);
  const int n = FieldNo(cut);
  // Cleared after SelectArea, so a successful check answers with DbfError 0.
  ClearDbfError();
  if (n == 0) {
    SetDbfError(220, Format("Field '%s' not in '%s'", {cut, dbfFileName_}) + " [" + op + "]");
    return 0;
  }
  const char t = FieldType(n);
  const int dec = FieldDec(n);
  bool ok = true;
  std::string expectText;
  switch (expected) {
    case Expect::Any:
      break;
    case Expect::Character:
      ok = t == 'C';
      expectText = "character";
      break;
    case Expect::Date:
      ok = t == 'D';
      expectText = "date";
      break;
    case Expect::Logical:
      ok = t == 'L';
      expectText = "logical";
      break;
    case Expect::Memo:
      ok = t == 'M';
      expectText = "memo";
      break;
    case Expect::Integer:
      // N and F count as integer only with 0 decimals, and as real only with decimals.
      // GetRealField on a "N,10,0" field therefore fails with error 220.
      ok = (t == 'N' || t == 'F') && dec == 0;
      expectText = "numeric, without decimals";
      break;
    case Expect::Real:
      ok = (t == 'N' || t == 'F') && dec > 0;
      expectText = "numeric, with decimals";
      break;
  }
  if (ok) return n;
  std::string actual;
  switch (t) {
    case 'C':
      actual = "Character";
      break;
    case 'D':
      actual = "Date";
      break;
    case 'L':
      actual = "Logical";
      break;
    case 'M':
      actual = "Memo";
      break;
    // Reached for N, F and any other type letter.
    default:
      actual =
          "Numeric, width: " + std::to_string(FieldLen(n)) + " decimals: " + std::to_string(dec);
  }
  // Example: GetCField("AGE") on "N,3,0" reports that 'GetCField()' expects 'AGE' to be
  // 'character' while it actually is "Numeric, width: 3 decimals: 0".
  SetDbfError(220, Format("'%s()' expects field '%s' to be of type:\r\n'%s'.'%s' actually is: '%s'",
                          {op, cut, expectText, cut, actual}));
  return 0;
}

std::string TTzCDataSet::GetField(const std::string& name) {
  const int n = CheckField("GetField", name, Expect::Any);
  // Any field type, as the engine's field text.
  return n ? engine::FieldText(n) : std::string();
}

std::string TTzCDataSet::GetCField(const std::string& name) {
  const int n = CheckField("GetCField", name, Expect::Character);
  return n ? std::string(CurrentRecord()->Text(n)) : std::string();
}

std::string TTzCDataSet::GetDField(const std::string& name) {
  const int n = CheckField("GetDField", name, Expect::Date);
  // Only the first 10 characters of the slot's text are returned.
  return n ? std::string(CurrentRecord()->Text(n)).substr(0, 10) : std::string();
}

int32_t TTzCDataSet::GetLongField(const std::string& name) {
  const int n = CheckField("GetLongField", name, Expect::Integer);
  return n ? CurrentRecord()->Integer(n) : 0;
}

double TTzCDataSet::GetRealField(const std::string& name) {
  const int n = CheckField("GetRealField", name, Expect::Real);
  return n ? CurrentRecord()->Number(n) : 0.0;
}

void TTzCDataSet::SetCField(const std::string& name, const std::string& text) {
  const int n = CheckField("SetCField", name, Expect::Character);
  if (!n) return;
  BeginDirectEdit();
  // Text longer than the field is cut to its width before it is stored.
  CurrentRecord()->SetText(n, std::string_view(text).substr(0, static_cast<size_t>(FieldLen(n))));
  EndDirectEdit();
}

void TTzCDataSet::SetDField(const std::string& name, const std::string& date) {
  const int n = CheckField("SetDField", name, Expect::Date);
  if (!n) return;
  BeginDirectEdit();
  CurrentRecord()->SetText(n, std::string_view(date).substr(0, 10));
  EndDirectEdit();
}

void TTzCDataSet::SetLongField(const std::string& name, int32_t value) {
  const int n = CheckField("SetLongField", name, Expect::Integer);
  if (!n) return;
  BeginDirectEdit();
  CurrentRecord()->SetInteger(n, value);
  EndDirectEdit();
}

void TTzCDataSet::SetRealField(const std::string& name, double value) {
  const int n = CheckField("SetRealField", name, Expect::Real);
  if (!n) return;
  BeginDirectEdit();
  CurrentRecord()->SetNumber(n, value);
  EndDirectEdit();
}

// ---------------------------------------------------------------- TTzFileDataSet

bool TTzFileDataSet::CreateTableFromFields() {
  if (DbfFields.empty()) {
    // No table is created from an empty list.
    ShowDataSetWarning("FieldList.Count is <= 0 trying to create a database");
    return false;
  }
  std::vector<DbfFieldDef> defs;
  for (const std::string& line : DbfFields) {
    const std::optional<FieldDefLine> parsed = ParseFieldDefLine(line);
    // One malformed line stops the whole creation before any file is written. There is no warning
    // here; OpenTableFile shows "Could not create".
    if (!parsed) return false;
    // Lines of type 'X' are left out of the table.
    if (parsed->type == 'X') continue;
    bool changed = false;
    const FieldDefLine def = CorrectFieldDef(*parsed, &changed);
    if (changed) {
      // Format takes only strings, so the four numbers are printed first.
      char numbers[4][16];
      std::snprintf(numbers[0], 16, "%d", parsed->width);
      std::snprintf(numbers[1], 16, "%d", parsed->decimals);
      std::snprintf(numbers[2], 16, "%d", def.width);
      std::snprintf(numbers[3], 16, "%d", def.decimals);
      ShowDataSetWarning(
          Format("Invalid field definition for %s: %s,%s,%s,%s. Will use corrected definition: "
                 "%s,%s,%s,%s",
                 {Name, parsed->name, std::string(1, parsed->type), numbers[0], numbers[1],
                  def.name, std::string(1, def.type), numbers[2], numbers[3]}));
    }
    defs.push_back({def.name, def.type, def.width, def.decimals});
  }
  // Success means DbfError is still 0 after CreateDbf, with halt turned off.
  return WithoutHalt([&] {
    ClearDbfError();
    DbfFile table;
    table.CreateDbf(dbfFileName_, defs);
    return DbfError() == 0;
  });
}

bool TTzFileDataSet::OpenTableFile(const std::string& path) {
  if (CreateIfNotFound && !FileExists(path)) {
    if (!CreateTableFromFields()) {
      ShowDataSetWarning(Format("Could not create '%s'", {dbfFileName_}));
    }
    // A failed creation only warns. The error is cleared so USE below runs and reports its own
    // error.
    ClearDbfError();
  }
  // The path is quoted so spaces in it survive the command.
  std::string command = "\"" + path + "\"";
  if (Exclusive()) command += " EXCLUSIVE";
  const std::string alias = Trim(Name);
  if (!alias.empty()) command += " ALIAS " + alias;
  WorkAreaState& w = WorkAreas();
  // These WorkAreaState settings are changed only around this USE and then put back. Other opens
  // keep their own settings.
  const bool oldFix = w.AutoFixRecCount;
  const std::optional<OpenMode> oldOverride = w.OpenModeOverride;
  w.AutoFixRecCount = AutoFixRecCount;
  // ReadOnly picks a read-only mode, exclusive or shared to match Exclusive().
  if (ReadOnly) w.OpenModeOverride = Exclusive() ? OpenMode::ReadOnly : OpenMode::ReadOnlyShared;
  USE(command);
  w.AutoFixRecCount = oldFix;
  w.OpenModeOverride = oldOverride;
  if (DbfError() != 0) return false;
  // Indexes are opened only after USE succeeds.
  OpenIndexes();
  return true;
}

bool TTzFileDataSet::WithLock(bool append, const LockFailedEvent& event, const char* what,
                              const std::function<void()>& step) {
  // A read-only dataset writes nothing and gives no warning.
  if (ReadOnly) return false;
  bool retry = false;
  do {
    retry = false;
    // Appends take ALock; delete, restore and post lock the record with RLock.
    const bool locked = append ? engine::ALock() : engine::RLock();
    if (locked) {
      step();
      // Code and message are read before Unlock, which may overwrite the engine's error state.
      const uint16_t code = DbfError();
      const std::string message = Engine().lastErrorMessage;
      Unlock();
      // The step's failure is the one the caller must see, not the unlock's success.
      if (code != 0) {
        Engine().DbfError = code;
        Engine().lastErrorCode = code;
        Engine().lastErrorMessage = message;
      }
      return code == 0;
    }
    // The event may set retry to true to try the lock again. Without an event there is one warning
    // and the answer is false.
    if (event) {
      event(*this, retry);
    } else {
      ShowDataSetWarning(Format("Lock failed [%s]", {what}));
    }
  } while (retry);
  return false;
}

void TTzFileDataSet::s_AppendWithLock() {
  if (!SelectArea("s_AppendWithLock")) return;
  // The four wrappers differ only in lock kind, event, label and engine step.
  WithLock(true, OnALockFailedOnInsert, "Insert", [] { engine::Append(); });
}

void TTzFileDataSet::s_DeleteWithLock() {
  if (!SelectArea("s_DeleteWithLock")) return;
  WithLock(false, OnRLockFailedOnDelete, "Delete", [] { engine::DeleteRec(); });
}

void TTzFileDataSet::s_RestoreWithLock() {
  if (!SelectArea("s_RestoreWithLock")) return;
  WithLock(false, OnRLockFailedOnRestore, "Restore", [] { engine::RecallRec(); });
}

void TTzFileDataSet::s_ReplaceWithLock() {
  if (!SelectArea("s_ReplaceWithLock")) return;
  WithLock(false, OnRLockFailedOnPost, "Post", [] { engine::Replace(); });
}

// ---------------------------------------------------------------- TTzDbf

TTzDbf::~TTzDbf() {
  // An open dataset is closed on destruction, with any pending edit cancelled.
  if (Active()) Close();
}

void TTzDbf::SetExclusive(bool on) {
  // Exclusive() is read by OpenTableFile, so a change takes effect only through the close and
  // reopen below.
  if (on == exclusive_) return;
  const bool was = Active();
  Close();
  exclusive_ = on;
  if (was) SetActive(true);
}

bool TTzDbf::ALock() {
  if (!SelectArea("ALock")) return false;
  return engine::ALock();
}

bool TTzDbf::RLock() {
  if (!SelectArea("RLock")) return false;
  return engine::RLock();
}

void TTzDbf::UnLock() {
  if (!SelectArea("UnLock")) return;
  Unlock();
}

void TTzDbf::SetMField(const std::string& name, const std::vector<std::string>& lines) {
  const int n = CheckField("SetMField", name, Expect::Memo);
  if (!n) return;
  BeginDirectEdit();
  // The channel writes into the field's slot of the current TypedRecord. If Rewrite fails nothing
  // is written, but the direct edit is still ended.
  MemoTextChannel channel = AssignMemo(CurrentRecord()->Slot(n));
  if (channel.Rewrite()) {
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string line =
          TableLanguage == TTzTableLanguage::tlOem ? AnsiToOem(lines[i]) : lines[i];
      // Every line but the last gets a line end, so the memo ends without one. An empty list
      // leaves an empty memo.
      if (i + 1 < lines.size()) {
        channel.WriteLine(line);
      } else {
        channel.Write(line);
      }
    }
    channel.Close();
  }
  EndDirectEdit();
}

}  // namespace pinnix::engine
