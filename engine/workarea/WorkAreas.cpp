#include "engine/workarea/WorkAreas.h"
#include "engine/workarea/WorkAreaState.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/runtime/EngineState.h"
#include "engine/runtime/FileNames.h"
#include "engine/runtime/TextNumbers.h"
#include "engine/workarea/CommandSteps.h"
#include "platform/CodePage.h"
#include "platform/File.h"

namespace pinnix::engine {

using dbf4::EnterCommand;
using dbf4::IndexTakesPart;

// ---------------------------------------------------------------------------------------------
// The engine-wide state

WorkAreaState::WorkAreaState() = default;

// Dropping the state (ResetEngine) closes what is still open without running the hooks, which
// belong to layers that may be reset already; each DbfFile brings its header up to date.
WorkAreaState::~WorkAreaState() = default;

WorkAreaState& WorkAreas() {
  EngineState& engine = Engine();
  if (!engine.workAreas) engine.workAreas = std::make_shared<WorkAreaState>();
  return *engine.workAreas;
}

WorkArea* Area(int n) {
  if (n < 1 || n > kWorkAreaCount) return nullptr;
  return &WorkAreas().areas[n];
}

WorkArea& CurrentWorkArea() {
  WorkAreaState& w = WorkAreas();
  return w.areas[w.current];
}

namespace dbf4 {

namespace {

template <typename Hook>
void Call(const Hook& hook) {
  if (hook) hook();
}

}  // namespace

int AreaNumber(const WorkArea& area) {
  const WorkAreaState& w = WorkAreas();
  return static_cast<int>(&area - w.areas.data());
}

WorkArea* EnterCommand(const char* command) {
  ClearDbfError();
  WorkAreaState& w = WorkAreas();
  WorkArea& area = w.areas[w.current];
  if (area.table.IsOpen()) return &area;
  SetDbfError(215, std::string("No database in use [") + command +
                       "]  WorkArea = " + std::to_string(w.current));
  return nullptr;
}

bool IndexTakesPart() {
  const IndexHooks& h = WorkAreas().indexHooks;
  return h.IndexLinked && h.IndexInCharge && h.IndexInCharge();
}

void RefreshSharedCount(WorkArea& area) {
  if (!area.exclusive) area.table.SetRecCount(area.table.CountFromFileSize());
}

bool ReadRecord(WorkArea& area, uint32_t n, bool withinWalk) {
  const bool read =
      area.exclusive || withinWalk ? area.table.GetDbfRecordAhead(n) : area.table.GetDbfRecord(n);
  if (!read) return false;
  area.typed.Defer(area.table);
  return true;
}

void StartWalk(WorkArea& area) {
  area.table.DropReadAhead();
}

void ClearRecordOf(WorkArea& area) {
  area.table.BlankRecord();
  area.typed.Defer(area.table);
}

void SetBofFlag(WorkArea& area, bool indexTakesPart) {
  area.table.SetBof(true);
  if (indexTakesPart) Call(WorkAreas().indexHooks.NotifyBof);
}

void SetEofFlag(WorkArea& area, bool indexTakesPart) {
  area.table.SetEof(true);
  if (indexTakesPart) Call(WorkAreas().indexHooks.NotifyEof);
}

void GoEndOfFile(WorkArea& area, bool indexTakesPart) {
  ClearRecordOf(area);
  const uint32_t count = area.table.RecCount();
  area.table.SetRecNo(count == 0xFFFFFFFFu ? count : count + 1);
  SetBofFlag(area, indexTakesPart);
  SetEofFlag(area, indexTakesPart);
}

bool IsVisible(WorkArea& area) {
  WorkAreaState& w = WorkAreas();
  if (w.HideDeleted && area.table.Record()[0] == '*') return false;
  if (area.filter == nullptr || !w.parserHooks.Evaluate) return true;
  const int current = w.current;
  const void* result = w.parserHooks.Evaluate(area.filter);
  w.current = current;  // the expression may have selected another area
  if (result == nullptr) return false;
  int32_t logical = 0;
  std::memcpy(&logical, result, sizeof logical);
  return logical != 0;
}

void AfterMoveStep(WorkArea& area) {
  if (!area.afterMove) return;
  WorkAreaState& w = WorkAreas();
  EngineState& e = Engine();
  // Off the area while it runs, so that it cannot run again from inside.
  std::function<void()> callback = std::move(area.afterMove);
  area.afterMove = nullptr;
  const int areaNo = AreaNumber(area);
  const uint64_t generation = area.generation;
  const uint32_t recNo = area.table.RecNo();
  const bool busy = w.indexBusy;
  // A failure of the command itself must survive the callback's own (successful) commands.
  const uint16_t priorCode = e.DbfError;
  const std::string priorMessage = priorCode != 0 ? e.lastErrorMessage : std::string();
  struct Restore {
    WorkAreaState& w;
    WorkArea& area;
    std::function<void()>& callback;
    int areaNo;
    uint64_t generation;
    bool busy;
    ~Restore() {
      w.current = areaNo;
      w.indexBusy = busy;
      if (area.generation == generation && !area.afterMove) area.afterMove = std::move(callback);
    }
  } restore{w, area, callback, areaNo, generation, busy};
  callback();
  if (e.DbfError == 0 && priorCode != 0) {
    RecordDbfError(priorCode, priorMessage);
  } else if (e.DbfError == 0 && area.generation == generation && area.table.RecNo() != recNo) {
    SetDbfError(224, area.table.Path());
  }
}

platform::FileAccess AccessOf(OpenMode mode) {
  return mode == OpenMode::ReadWriteShared || mode == OpenMode::ReadWriteExclusive
             ? platform::FileAccess::ReadWrite
             : platform::FileAccess::ReadOnly;
}

platform::FileShare ShareOf(OpenMode mode) {
  return mode == OpenMode::ReadWriteShared || mode == OpenMode::ReadOnlyShared
             ? platform::FileShare::Shared
             : platform::FileShare::Exclusive;
}

}  // namespace dbf4

using namespace dbf4;

// ---------------------------------------------------------------------------------------------
// Closing and opening

namespace {

// Bounded wait for the append lock while a shared table's header is brought up to date at
// close, so that the end marker never lands on a record another process is appending.
bool TakeAppendLockBriefly(platform::File& file) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (file.TryLock(kAppendLockOffset, 1)) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return false;
}

// The one sync point of a bulk write: the memo file, then the table with its header. A shared
// area that does not hold the append lock takes it briefly for the header, as a close does;
// without it the header waits for the close (a shared open counts the records anyway).
bool FinishBulkWrite(WorkArea& area) {
  if (!area.bulk) return true;
  area.bulk = false;
  const MemoHooks& hooks = WorkAreas().memoHooks;
  if (area.table.HasMemo() && hooks.SyncMemofile && !hooks.SyncMemofile()) return false;
  DbfFile& table = area.table;
  if (table.State() != DbfState::Appended)
    return !table.FileHandle().Unflushed() || table.FlushFile();
  if (area.exclusive || area.lockState == LockState::Append) return table.FlushDbf();
  if (!TakeAppendLockBriefly(table.FileHandle())) return table.FlushFile();
  RefreshSharedCount(area);
  const bool ok = table.FlushDbf();
  // Closing the file releases a lock that cannot be released now.
  static_cast<void>(table.FileHandle().Unlock(kAppendLockOffset, 1));
  return ok;
}

void CloseArea(WorkArea& area) {
  if (!area.table.IsOpen()) return;
  WorkAreaState& w = WorkAreas();
  const bool halt = SetHaltOnError(false);  // a close always completes
  if (IndexTakesPart()) {
    if (w.indexHooks.CloseIndexes) w.indexHooks.CloseIndexes();
  }
  FinishBulkWrite(area);
  RefreshSharedCount(area);
  ReleaseAllLocks(area);
  area.swap.clear();
  area.swap.shrink_to_fit();
  if (area.table.HasMemo() && w.memoHooks.CloseMemofile) w.memoHooks.CloseMemofile();
  if (area.filter != nullptr && w.parserHooks.FreeExpr) w.parserHooks.FreeExpr(area.filter);
  area.filter = nullptr;
  uint16_t firstError = Engine().DbfError;
  std::string firstMessage = firstError != 0 ? Engine().lastErrorMessage : std::string();

  DbfFile& table = area.table;
  if (!area.exclusive && table.State() != DbfState::Unchanged) {
    // Another process may be appending: hold the append lock while the count is taken and the
    // header and end marker are written. Without it, write the header only.
    if (TakeAppendLockBriefly(table.FileHandle())) {
      RefreshSharedCount(area);
    } else if (table.State() == DbfState::Appended) {
      table.SetState(DbfState::Rewritten);
    }
  }
  ClearDbfError();
  table.CloseDbf();  // closing the file releases every lock it held
  if (firstError == 0 && Engine().DbfError != 0) {
    firstError = Engine().DbfError;
    firstMessage = Engine().lastErrorMessage;
  }

  area.memoState.reset();
  area.indexState.reset();
  area.typed = TypedRecord();
  area.alias.clear();
  area.exclusive = false;
  area.exclusiveByReopen = false;
  area.bulk = false;
  area.countMatchesFile = false;
  area.afterMove = nullptr;
  area.lockState = LockState::None;
  area.lockedRecords.clear();
  ++area.generation;
  SetHaltOnError(halt);
  if (firstError != 0) SetDbfError(firstError, firstMessage);
}

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

// The option words are ASCII: compared without the C library's locale-dependent case map.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
}

// The parts of a USE text. The options are read from the end of the text, so the path in front
// of them is kept exactly as written, whatever words or blanks it holds.
struct UseText {
  std::string path;
  std::string alias;
  bool exclusive = false;
  bool aliasGiven = false;
  bool valid = true;
};

UseText ParseUseText(const std::string& text) {
  UseText use;
  std::string rest = text;
  std::string options;
  if (!rest.empty() && rest[0] == '"') {
    const size_t close = rest.find('"', 1);
    if (close == std::string::npos) {
      use.valid = false;
      return use;
    }
    use.path = rest.substr(1, close - 1);
    options = rest.substr(close + 1);
    // Every word after a quoted path must be an option.
    std::vector<std::string> words;
    size_t i = 0;
    while (i < options.size()) {
      while (i < options.size() && IsBlank(options[i])) ++i;
      size_t j = i;
      while (j < options.size() && !IsBlank(options[j])) ++j;
      if (j > i) words.push_back(options.substr(i, j - i));
      i = j;
    }
    for (size_t k = 0; k < words.size(); ++k) {
      if (EqualsNoCase(words[k], "EXCLUSIVE")) {
        use.exclusive = true;
      } else if (EqualsNoCase(words[k], "ALIAS") && k + 1 < words.size() && !use.aliasGiven) {
        use.alias = words[++k];
        use.aliasGiven = true;
      } else {
        use.valid = false;
      }
    }
    return use;
  }
  // Unquoted: take options off the end while the last words are options.
  for (;;) {
    size_t end = rest.size();
    while (end > 0 && IsBlank(rest[end - 1])) --end;
    size_t start = end;
    while (start > 0 && !IsBlank(rest[start - 1])) --start;
    if (start == 0) break;  // the only word left is the path
    const std::string last = rest.substr(start, end - start);
    if (EqualsNoCase(last, "EXCLUSIVE")) {
      use.exclusive = true;
      rest.resize(start);
      continue;
    }
    size_t keywordEnd = start;
    while (keywordEnd > 0 && IsBlank(rest[keywordEnd - 1])) --keywordEnd;
    size_t keywordStart = keywordEnd;
    while (keywordStart > 0 && !IsBlank(rest[keywordStart - 1])) --keywordStart;
    if (keywordStart > 0 && !use.aliasGiven &&
        EqualsNoCase(std::string_view(rest).substr(keywordStart, keywordEnd - keywordStart),
                     "ALIAS")) {
      use.alias = last;
      use.aliasGiven = true;
      rest.resize(keywordStart);
      continue;
    }
    break;
  }
  use.path = Trim(rest);
  return use;
}

bool ContainsWords(const std::string& upper, const char* words) {
  return upper.find(words) != std::string::npos;
}

}  // namespace

void USE(const std::string& textIn, uint8_t* buffer, size_t size) {
  ClearDbfError();
  WorkAreaState& w = WorkAreas();
  WorkArea& area = w.areas[w.current];
  CloseArea(area);
  if (DbfError() != 0) return;
  const std::string text = Trim(textIn);
  if (text.empty()) return;

  UseText use = ParseUseText(text);
  const std::string bufferText = ",<@Buffer>,";
  if (!use.valid || use.path.empty()) {
    SetDbfError(220, "Invalid USE command: " + text + " [USE]");
    return;
  }
  // An in-memory table is asked for with these words; a file that exists by the name wins.
  const std::string upper = UpperText(text);
  if ((ContainsWords(upper, "LINKED LIST") || ContainsWords(upper, "VIRTUAL FILE")) &&
      !platform::FileExists(DefaultExtension(use.path, "dbf")) &&
      !platform::FileExists(DefaultExtension(use.path, "DBF"))) {
    SetDbfError(1101, "[USE(" + text + bufferText + "<size>)]");
    return;
  }
  if ((buffer == nullptr) != (size == 0)) {
    SetDbfError(220, "Buffer is NIL or size is zero, attempting to open " + text + " [USE]");
    return;
  }

  const std::string path = ExpandPath(use.path);
  std::string alias;
  if (use.aliasGiven) {
    alias = UpperText(use.alias);
  } else {
    alias = UpperText(SplitPath(path).name);
  }
  if (alias.size() > kMaxAliasLength) alias.resize(kMaxAliasLength);

  bool exclusive = use.exclusive;
  OpenMode mode = exclusive ? OpenMode::ReadWriteExclusive : w.DefaultOpenMode;
  if (w.DefaultOpenMode == OpenMode::ReadWriteExclusive) exclusive = true;
  if (w.OpenModeOverride) mode = *w.OpenModeOverride;

  DbfOpenOptions options;
  options.access = AccessOf(mode);
  options.share = ShareOf(mode);
  options.oemTranslation = !w.AnsiMode;
  options.autoFixRecCount = w.AutoFixRecCount;
  if (!area.table.OpenDBF(path, options)) return;

  ++area.generation;
  area.alias = alias;
  area.exclusive = exclusive;
  area.exclusiveByReopen = false;
  area.bulk = false;
  area.countMatchesFile = false;
  area.lockState = LockState::None;
  area.lockedRecords.clear();
  area.typed.Layout(area.table.Fields());
  const size_t typedSize = area.typed.Size();
  if (buffer != nullptr && !area.typed.Bind(buffer, size)) {
    CloseArea(area);
    SetDbfError(266, "Database record/buffer size mismatch: " + text + " [USE()]" + "\n\r" +
                         "Record Size=" + std::to_string(typedSize) +
                         ", Buffer Size=" + std::to_string(size));
    return;
  }
  for (int n = 1; n <= kWorkAreaCount; ++n) {
    if (n == w.current || !w.areas[n].table.IsOpen()) continue;
    if (w.areas[n].alias == alias) {
      CloseArea(area);
      SetDbfError(220, "Alias name \"" + alias + "\" already in use." + " [USE]");
      return;
    }
  }

  // The header's count may be behind the file (a process appended and ended without closing).
  RefreshSharedCount(area);
  // A header that counts more records than the file holds was written by a save that a power
  // cut stopped before its record reached the disk (the save was never reported done): only
  // the records in the file count. (A shared area has just taken its count from the file.)
  if (area.exclusive) {
    const uint32_t inFile = area.table.CountFromFileSize();
    if (area.table.RecCount() > inFile) area.table.SetRecCount(inFile);
  }
  if (area.table.RecCount() == 0) {
    std::memset(area.typed.Data(), 0, typedSize);
    ClearRecordOf(area);
    area.table.SetRecNo(0);
    area.table.SetBof(true);
    area.table.SetEof(true);
  } else {
    GoTopCore(area, true);
    if (DbfError() != 0) {
      const uint16_t code = DbfError();
      const std::string message = Engine().lastErrorMessage;
      CloseArea(area);
      SetDbfError(code, message);
      return;
    }
  }
  area.swap.assign(typedSize, 0);

  if (area.table.HasMemo() && w.memoHooks.OpenMemofile) {
    w.memoHooks.OpenMemofile(StripExtension(area.table.Path()));
    if (DbfError() != 0) {
      const uint16_t code = DbfError();
      CloseArea(area);
      SetDbfError(code,
                  "Problem with memo [USE(" + text + bufferText + std::to_string(typedSize) + ")]");
    }
  }
}

void Select(int n) {
  ClearDbfError();
  WorkAreaState& w = WorkAreas();
  if (n >= 1 && n <= kWorkAreaCount) {
    w.current = n;
    return;
  }
  if (n == 0) {
    for (int i = 1; i <= kWorkAreaCount; ++i) {
      if (!w.areas[i].table.IsOpen()) {
        w.current = i;
        return;
      }
    }
    SetDbfError(220, "No free workarea available [Select(0)]");
    return;
  }
  SetDbfError(220, "Invalid workarea selected = [Select(" + std::to_string(n) + ")]");
}

int CurrentArea() {
  return WorkAreas().current;
}

void CloseAll() {
  ClearDbfError();
  WorkAreaState& w = WorkAreas();
  uint16_t firstError = 0;
  std::string firstMessage;
  for (int n = 1; n <= kWorkAreaCount; ++n) {
    w.current = n;
    CloseArea(w.areas[n]);
    if (DbfError() != 0 && firstError == 0) {
      firstError = DbfError();
      firstMessage = Engine().lastErrorMessage;
    }
  }
  w.current = 1;
  if (firstError != 0) RecordDbfError(firstError, firstMessage);
}

std::string Alias() {
  return CurrentWorkArea().alias;
}

// ---------------------------------------------------------------------------------------------
// Field information

namespace {

const DbfField* CheckedField(WorkArea& area, int n, const char* what) {
  const DbfField* field = area.table.Field(n);
  if (field == nullptr) {
    SetDbfError(220,
                std::string("Invalid field number. [") + what + "(" + std::to_string(n) + ")]");
  }
  return field;
}

}  // namespace

int FieldCount() {
  WorkArea* area = EnterCommand("FieldCount()");
  return area ? area->table.FieldCount() : 0;
}

std::string Field(int n) {
  WorkArea* area = EnterCommand("Field()");
  if (!area) return {};
  const DbfField* field = CheckedField(*area, n, "Field");
  return field ? field->name : std::string();
}

int FieldNo(const std::string& nameIn) {
  WorkArea* area = EnterCommand("FieldNo()");
  if (!area) return 0;
  std::string name = TrimRight(nameIn);
  if (name.size() > 10) name.resize(10);
  name = UpperText(name);
  const auto& fields = area->table.Fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name == name) return static_cast<int>(i) + 1;
  }
  return 0;
}

char FieldType(int n) {
  WorkArea* area = EnterCommand("FieldType()");
  if (!area) return ' ';
  const DbfField* field = CheckedField(*area, n, "FieldType");
  return field ? field->type : ' ';
}

int FieldLen(int n) {
  WorkArea* area = EnterCommand("FieldLen()");
  if (!area) return 0;
  const DbfField* field = CheckedField(*area, n, "FieldLen");
  if (!field) return 0;
  if (field->type == 'D') return Engine().century ? 10 : 8;
  return field->length;
}

int FieldDec(int n) {
  WorkArea* area = EnterCommand("FieldDec()");
  if (!area) return 0;
  const DbfField* field = CheckedField(*area, n, "FieldDec");
  return field ? field->decimals : 0;
}

uint8_t* FieldAddress(int n) {
  WorkArea* area = EnterCommand("FieldAddress()");
  if (!area) return nullptr;
  if (n == 0) return area->typed.Slot(0);
  if (!CheckedField(*area, n, "FieldAddress")) return nullptr;
  return area->typed.Slot(n);
}

std::string FieldText(int n) {
  WorkArea* area = EnterCommand("FieldText()");
  if (!area) return {};
  const DbfField* field = CheckedField(*area, n, "FieldText");
  if (!field) return {};
  const TypedRecord& typed = area->typed;
  switch (field->type) {
    case 'C':
    case 'D':
      return std::string(typed.Text(n));
    case 'N':
    case 'F': {
      std::string out(field->length, ' ');
      const double value = field->decimals > 0 ? typed.Number(n) : typed.Integer(n);
      FormatDbfNumber(value, field->length, field->decimals, out.data());
      const char separator = Engine().decimalSeparator;
      if (field->decimals > 0 && separator != '.')
        std::replace(out.begin(), out.end(), '.', separator);
      return out;
    }
    case 'L':
      return typed.Logical(n) ? "Y" : "N";
    case 'M': {
      const int32_t block = typed.MemoBlock(n);
      return block == 0 ? "none" : (block > 0 ? "MEMO" : "BLOB");
    }
    default:
      return {};
  }
}

TypedRecord* CurrentRecord() {
  WorkArea& area = CurrentWorkArea();
  return area.table.IsOpen() ? &area.typed : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Record state

bool Deleted() {
  WorkArea* area = EnterCommand("Deleted");
  return area ? area->typed.Deleted() : false;
}

void ClearRecord() {
  WorkArea* area = EnterCommand("ClearRecord");
  if (area) ClearRecordOf(*area);
}

uint32_t RecCount() {
  WorkArea* area = EnterCommand("RecCount");
  if (!area) return 0;
  RefreshSharedCount(*area);
  return area->table.RecCount();
}

uint32_t RecNo() {
  WorkArea* area = EnterCommand("RecNo");
  return area ? area->table.RecNo() : 0;
}

int RecSize() {
  WorkArea* area = EnterCommand("RecSize");
  return area ? area->table.RecordLength() : 0;
}

bool dEOF() {
  WorkArea* area = EnterCommand("dEOF");
  if (!area) return false;
  // Other processes only ever add records, so the file size can change the answer only for a
  // position past the count known here: it is asked there, not at every step of a walk.
  if (area->table.RecNo() > area->table.RecCount()) RefreshSharedCount(*area);
  if (area->table.RecNo() > area->table.RecCount()) area->table.SetEof(true);
  if (IndexTakesPart() && WorkAreas().indexHooks.AtKeyEnd) return WorkAreas().indexHooks.AtKeyEnd();
  return area->table.Eof();
}

bool dBOF() {
  WorkArea* area = EnterCommand("dBOF");
  if (!area) return false;
  if (IndexTakesPart() && WorkAreas().indexHooks.AtKeyStart) {
    return WorkAreas().indexHooks.AtKeyStart();
  }
  return area->table.Bof();
}

bool IsWhileOn() {
  EnterCommand("IsWhileOn");
  return false;
}

// ---------------------------------------------------------------------------------------------
// Record changes

namespace {

// The first half of a record change's sync point: the memos the record is about to refer to
// go to disk before it does.
bool SyncMemoBeforeRecord(WorkArea& area) {
  if (area.bulk || !area.table.HasMemo()) return true;
  const MemoHooks& hooks = WorkAreas().memoHooks;
  return !hooks.SyncMemofile || hooks.SyncMemofile();
}

// The second half: the record itself, after an append with the header's count and the end
// marker (whoever appends holds the append lock or the whole table).
bool SyncTableAfterRecord(WorkArea& area, bool appended) {
  if (area.bulk) return true;
  DbfFile& table = area.table;
  if (appended) return table.FlushDbf();
  return !table.FileHandle().Unflushed() || table.FlushFile();
}

}  // namespace

void Append() {
  WorkArea* area = EnterCommand("Append");
  if (!area) return;
  DbfFile& table = area->table;
  if (!area->exclusive && area->lockState != LockState::Append) {
    SetDbfError(5, "File must be locked to append: " + table.Path() + " [APPEND]");
    return;
  }
  // Records beyond a stale header count (a process that ended without closing) are never
  // overwritten: an exclusive area appends after them too.
  if (!area->exclusive || !area->countMatchesFile) {
    const uint32_t fromFile = table.CountFromFileSize();
    if (!area->exclusive || fromFile > table.RecCount()) table.SetRecCount(fromFile);
    area->countMatchesFile = area->exclusive;
  }
  if (!SyncMemoBeforeRecord(*area)) return;
  table.TypedToRecord(area->typed);
  const bool index = IndexTakesPart();
  const IndexHooks& hooks = WorkAreas().indexHooks;
  if (index) Call(hooks.IndexWriteBegin);
  const bool written = table.PutDbfRecord(table.RecCount() + 1);
  if (written) area->typed.Defer(table);
  if (index) {
    if (written) Call(hooks.KeysAppended);
    Call(hooks.IndexWriteEnd);
  }
  if (!written) return;
  table.SetBof(false);
  table.SetEof(false);
  if (!SyncTableAfterRecord(*area, true)) return;
  AfterMoveStep(*area);
}

void Replace() {
  WorkArea* area = EnterCommand("Replace");
  if (!area) return;
  DbfFile& table = area->table;
  const std::string& path = table.Path();
  if (table.RecCount() == 0) {
    SetDbfError(212, "Database \"" + path + "\" is empty." + " [REPLACE]");
    return;
  }
  const uint32_t n = table.RecNo();
  if (n < 1 || n > table.RecCount()) {
    SetDbfError(212, "Database \"" + path + "\" is at EOF." + " [REPLACE]");
    return;
  }
  if (!area->exclusive && !HoldsRecordLock(*area, n)) {
    SetDbfError(1200, "Record #" + std::to_string(n) + " in " + path + " [REPLACE]");
    return;
  }
  if (!SyncMemoBeforeRecord(*area)) return;
  const bool index = IndexTakesPart();
  const IndexHooks& hooks = WorkAreas().indexHooks;
  if (index) {
    Call(hooks.IndexWriteBegin);
    if (area->swap.size() != area->typed.Size()) {
      SetDbfError(254, path + " " + "Swap-buffer NIL." + " [REPLACE]");
      Call(hooks.IndexWriteEnd);
      return;
    }
    // The index layer needs the stored (old) values before the new ones are written.
    std::memcpy(area->swap.data(), area->typed.Data(), area->swap.size());
    const bool read = ReadRecord(*area, n);
    if (read) Call(hooks.KeysBeforeReplace);
    std::memcpy(area->typed.Data(), area->swap.data(), area->swap.size());
    if (!read) {
      Call(hooks.IndexWriteEnd);
      return;
    }
  }
  table.TypedToRecord(area->typed);
  const bool written = table.PutDbfRecord(n);
  if (written) area->typed.Defer(table);
  if (index) {
    if (written) Call(hooks.KeysAfterReplace);
    Call(hooks.IndexWriteEnd);
  }
  if (!written || !SyncTableAfterRecord(*area, false)) return;
  AfterMoveStep(*area);
}

namespace {

void WriteDeleteMark(bool deleted) {
  const char* name = deleted ? "DeleteRec" : "RecallRec";
  WorkArea* area = EnterCommand(name);
  if (!area) return;
  DbfFile& table = area->table;
  const uint32_t n = table.RecNo();
  if (!area->exclusive && !HoldsRecordLock(*area, n)) {
    SetDbfError(1200, deleted ? table.Path() + " " + "Record not locked " + "[DeleteRec]"
                              : std::string("Record not locked [RecallRec]"));
    return;
  }
  if (!deleted) RefreshSharedCount(*area);
  if (n < 1 || n > table.RecCount()) {
    SetDbfError(1103, table.Path() + " at EOF [" + name + "]");
    return;
  }
  area->typed.SetDeleted(deleted);
  table.Record()[0] = deleted ? '*' : ' ';
  if (table.PutDeleteMark(n)) SyncTableAfterRecord(*area, false);
}

}  // namespace

void BeginBulkWrite() {
  WorkArea* area = EnterCommand("BeginBulkWrite");
  if (area) area->bulk = true;
}

bool EndBulkWrite() {
  WorkArea* area = EnterCommand("EndBulkWrite");
  return area && FinishBulkWrite(*area);
}

void DeleteRec() {
  WriteDeleteMark(true);
}

void RecallRec() {
  WriteDeleteMark(false);
}

// ---------------------------------------------------------------------------------------------
// Filter, callback, production index flag

void Set_Filter_To(const std::string& text) {
  WorkArea* area = EnterCommand("Set_Filter_To");
  if (!area) return;
  const ParserHooks& parser = WorkAreas().parserHooks;
  if (!parser.ParserLinked || !parser.AssignExpr || !parser.Evaluate) {
    SetDbfError(220, "VIDavave unit not linked in. [Set_Filter_To]");
    return;
  }
  if (area->filter != nullptr && parser.FreeExpr) parser.FreeExpr(area->filter);
  area->filter = nullptr;
  if (TrimRight(text).empty()) return;
  CompiledExpr* expr = parser.AssignExpr(text);
  if (expr == nullptr) return;
  // A filter decides visibility: only a logical result can be read as an answer.
  if (parser.ResultType && parser.ResultType(expr) != 'L') {
    if (parser.FreeExpr) parser.FreeExpr(expr);
    SetDbfError(220, "Filter expression must be logical: " + text + " [Set_Filter_To]");
    return;
  }
  area->filter = expr;
}

void SetAfterMove(std::function<void()> callback) {
  CurrentWorkArea().afterMove = std::move(callback);
}

bool ProductionIndexFlag() {
  WorkArea* area = EnterCommand("ProductionIndexFlag");
  return area ? area->table.ProductionIndexFlag() : false;
}

void SetProductionIndexFlag(bool on) {
  WorkArea* area = EnterCommand("SetProductionIndexFlag");
  if (area) area->table.SetProductionIndexFlag(on);
}

}  // namespace pinnix::engine
