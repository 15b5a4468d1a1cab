// The row cursor of the dataset: one active row over the dataset's work area, the states browse,
// edit and insert, bookmarks (record numbers), and the conversion between rows and the engine's
// TypedRecord. List views walk a table through it; the direct operations keep it aligned through
// SyncWithArea.
#include <cstdlib>
#include <stdexcept>

#include "engine/dataset/DataSet.h"
#include "engine/runtime/Dates.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/TextNumbers.h"

namespace pinnix::engine {

namespace {

// Number text with the host's decimal separator, read back.
double ReadNumberText(std::string text) {
  // Each occurrence of the host's decimal separator becomes '.' before strtod, so with ',' as
  // separator "12,50" reads as 12.5. Text with no leading number gives 0.
  const char sep = Engine().decimalSeparator;
  for (char& c : text) {
    if (c == sep) c = '.';
  }
  return std::strtod(text.c_str(), nullptr);
}

// A stored or typed date text as a day number; 0 for a blank or invalid date.
double DateTextToDays(const std::string& stored) {
  // Only the first 10 characters after leading blanks count. Day number 0 is the row's marker for
  // "no date", so every blank, invalid or blank-Julian date collapses to it.
  std::string text = TrimLeft(stored).substr(0, 10);
  if (text.empty() || !ValidDate(text) || TrimRight(text) == TrimRight(BlankDate())) return 0;
  const double days = DateToJulian(text);
  return days == kBlankJulian ? 0 : days;
}

}  // namespace

// ---------------------------------------------------------------- rows

TTzDataSet::Row TTzDataSet::BlankRow() const {
  // One value per field, in props_ order. The variant alternative chosen here is the one ReadRow,
  // WriteRowField and FieldSet later take with std::get, so the four switches must agree on each
  // type. For example, N with 2 decimals is always a double, and N with 0 decimals is always an
  // int32_t.
  Row row;
  for (const TDbfFieldProps& p : props_) {
    switch (p.type) {
      case 'C':
        row.values.emplace_back(std::string());
        break;
      case 'D':
        row.values.emplace_back(0.0);
        break;
      case 'L':
        row.values.emplace_back(false);
        break;
      case 'N':
      case 'F':
        if (p.decimals > 0) {
          row.values.emplace_back(0.0);
        } else {
          row.values.emplace_back(int32_t{0});
        }
        break;
      default:
        row.values.emplace_back(int32_t{0});
    }
  }
  return row;
}

void TTzDataSet::ReadRow(Row& row) {
  // Starting from BlankRow means a missing record leaves a row of blank values of the right
  // alternatives rather than stale ones.
  const TypedRecord* t = CurrentRecord();
  row = BlankRow();
  if (!t) return;
  row.deleted = t->Deleted();
  for (size_t i = 0; i < props_.size(); ++i) {
    // Field numbers are 1-based, so props_[i] describes field i + 1.
    const int f = static_cast<int>(i) + 1;
    const TDbfFieldProps& p = props_[i];
    switch (p.type) {
      case 'C':
        row.values[i] = std::string(t->Text(f));
        break;
      case 'D':
        row.values[i] = DateTextToDays(std::string(t->Text(f)));
        break;
      case 'L':
        row.values[i] = t->Logical(f);
        break;
      case 'N':
      case 'F':
        if (p.decimals > 0) {
          // The row holds the value rounded to the field's decimals, as the file shows it.
          row.values[i] = ReadNumberText(FloatText(t->Number(f), p.width, p.decimals));
        } else {
          row.values[i] = t->Integer(f);
        }
        break;
      default:
        row.values[i] = t->MemoBlock(f);
    }
  }
  // The row's record number is clamped into 1..RecCount. With 10 records and the engine at 11
  // (past the end) it becomes 10; with 0 records it becomes 1, which s_ClearActive then overwrites
  // with 0.
  const uint32_t count = engine::RecCount();
  uint32_t n = engine::RecNo();
  if (n > count) n = count;
  if (n < 1) n = 1;
  row.recNo = n;
}

void TTzDataSet::WriteRowField(const Row& row, int f) {
  TypedRecord* t = CurrentRecord();
  // Unknown field numbers and a missing record buffer are ignored silently.
  if (!t || f < 1 || f > static_cast<int>(props_.size())) return;
  const TDbfFieldProps& p = props_[static_cast<size_t>(f) - 1];
  const FieldValue& v = row.values[static_cast<size_t>(f) - 1];
  switch (p.type) {
    case 'C':
      t->SetText(f, std::get<std::string>(v));
      break;
    case 'D': {
      const double days = std::get<double>(v);
      // Day 0 writes the blank date; any other day number is converted, trimmed and cut to 10
      // characters, and a result that is no valid date is replaced by the blank date after a
      // warning.
      std::string text = days != 0 ? TrimRight(JulianToDate(days)).substr(0, 10) : BlankDate();
      if (!ValidDate(text)) {
        ShowDataSetWarning("        Invalid date       ");
        text = BlankDate();
      }
      t->SetText(f, text);
      break;
    }
    case 'L':
      t->SetLogical(f, std::get<bool>(v));
      break;
    case 'N':
    case 'F':
      if (p.decimals > 0) {
        t->SetNumber(f, std::get<double>(v));
      } else {
        t->SetInteger(f, std::get<int32_t>(v));
      }
      break;
    default:
      t->SetMemoBlock(f, std::get<int32_t>(v));
  }
}

// Writes into the record buffer only; the file is written by the append or replace step that Post
// runs afterwards.
void TTzDataSet::WriteRowAll(const Row& row) {
  TypedRecord* t = CurrentRecord();
  if (!t) return;
  t->SetDeleted(row.deleted);
  for (int f = 1; f <= static_cast<int>(props_.size()); ++f) WriteRowField(row, f);
}

// ---------------------------------------------------------------- engine steps

bool TTzDataSet::s_IsEmpty() {
  // RecCount includes deleted records, so a table whose records are all hidden is not empty here;
  // Resync catches that case through s_GoBottomWhile.
  return engine::RecCount() == 0;
}

// BOF and EOF together are the engine's sign that it stands on no record at all.
bool TTzDataSet::EngineAtBothEnds() {
  return dEOF() && dBOF();
}

void TTzDataSet::s_Skip(int64_t n) {
  if (s_IsEmpty()) return;
  SKIP(n);
}

void TTzDataSet::s_GoTopWhile() {
  if (s_IsEmpty()) return;
  GoTop();
  // Top and end at once means there is no record to stand on, so the active row is dropped.
  if (dBOF() && dEOF()) s_ClearActive();
}

void TTzDataSet::s_GoBottomWhile() {
  if (s_IsEmpty()) return;
  GoBottom();
  if (dEOF()) s_ClearActive();
}

void TTzDataSet::s_ClearActive() {
  // The cleared buffer is read so row_ holds blank values; record number 0 and rowValid_ false
  // mark "no active row" for GetBookmark and MoveBy.
  engine::ClearRecord();
  ReadRow(row_);
  row_.recNo = 0;
  rowValid_ = false;
}

void TTzDataSet::s_UpdateCursorPos() {
  // Direct operations may move the engine under the cursor. This puts the engine back on the row's
  // record, and only when there is a row and the engine stands on some record.
  if (!rowValid_ || EngineAtBothEnds()) return;
  if (engine::RecNo() != row_.recNo) GO(row_.recNo);
}

void TTzDataSet::Resync() {
  modified_ = false;
  // Resync is the common step after any move or write. It settles the cursor on a visible record
  // or clears it, and leaves pending field changes unmarked.
  if (s_IsEmpty() || EngineAtBothEnds()) {
    s_ClearActive();
    bof_ = eof_ = true;
    return;
  }
  if (dEOF()) {
    // Past the end, one step back reaches the last record; otherwise a skip of 0 re-reads the
    // current record from disk.
    s_Skip(-1);
  } else {
    s_Skip(0);
  }
  if (dEOF() || dBOF() || (HideDeletedRecs && engine::Deleted())) {
    // Nothing visible where the engine stands: the last visible record, if any.
    s_GoBottomWhile();
    if (s_IsEmpty() || dEOF()) {
      s_ClearActive();
      bof_ = eof_ = true;
      return;
    }
  }
  ReadRow(row_);
  rowValid_ = true;
  bof_ = eof_ = false;
}

// ---------------------------------------------------------------- navigation

bool TTzDataSet::IsEmpty() {
  // Empty means no row plus both flags, which only the clearing paths set together. An area that
  // cannot be selected counts as empty.
  if (!SelectArea("IsEmpty")) return true;
  return !rowValid_ && bof_ && eof_;
}

void TTzDataSet::First() {
  if (!SelectArea("First")) return;
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) Cancel();
  s_GoTopWhile();
  if (s_IsEmpty() || dEOF()) {
    s_ClearActive();
    bof_ = eof_ = true;
  } else {
    ReadRow(row_);
    rowValid_ = true;
    // After First the row is valid and bof_ is still set, just as Last sets eof_ on the last row.
    bof_ = true;
    eof_ = false;
  }
}

void TTzDataSet::Last() {
  if (!SelectArea("Last")) return;
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) Cancel();
  s_GoBottomWhile();
  if (s_IsEmpty() || dEOF()) {
    s_ClearActive();
    bof_ = eof_ = true;
  } else {
    ReadRow(row_);
    rowValid_ = true;
    eof_ = true;
    bof_ = false;
  }
}

void TTzDataSet::Next() {
  MoveBy(1);
}

void TTzDataSet::Prior() {
  MoveBy(-1);
}

// Returns the signed count of rows actually moved. From the second-to-last visible record,
// MoveBy(3) reads the last record (moved 1), then hits EOF, sets eof_, returns to that record and
// yields 1. MoveBy(0) changes nothing and returns 0.
int32_t TTzDataSet::MoveBy(int32_t n) {
  if (!SelectArea("MoveBy")) return 0;
  // A move leaves edit and insert state without writing: only Post writes.
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) Cancel();
  if (!rowValid_) return 0;
  s_UpdateCursorPos();
  int32_t moved = 0;
  const int step = n > 0 ? 1 : -1;
  if (n != 0) {
    if (step > 0) {
      bof_ = false;
    } else {
      eof_ = false;
    }
  }
  while (moved != n) {
    s_Skip(step);
    while ((step > 0 ? !dEOF() : !dBOF()) && HideDeletedRecs && engine::Deleted()) s_Skip(step);
    if (step > 0 ? dEOF() : dBOF()) {
      (step > 0 ? eof_ : bof_) = true;
      GO(row_.recNo);  // the active row stays the last one reached
      break;
    }
    ReadRow(row_);
    moved += step;
  }
  return moved;
}

// This is the engine's current record, which can differ from the active row's until the cursor is
// synchronised.
uint32_t TTzDataSet::RecNo() {
  if (!SelectArea("RecNo")) return 0;
  return engine::RecNo();
}

void TTzDataSet::SetRecNo(uint32_t n) {
  GotoBookmark(n);
}

uint32_t TTzDataSet::RecordCount() {
  if (!SelectArea("RecordCount")) return 0;
  return engine::RecCount();
}

// Bookmarks are record numbers; 0 stands for "no active row".
uint32_t TTzDataSet::GetBookmark() const {
  return rowValid_ ? row_.recNo : 0;
}

void TTzDataSet::GotoBookmark(uint32_t bookmark) {
  if (!SelectArea("GotoBookmark")) return;
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) Cancel();
  // On an empty table the call does nothing, and the active row stays as it was.
  if (s_IsEmpty()) return;
  GO(bookmark);
  // A bookmark naming a hidden deleted record leaves the cursor on the last visible record
  // instead.
  Resync();
}

bool TTzDataSet::BookmarkValid(uint32_t bookmark) {
  if (!SelectArea("BookmarkValid")) return false;
  // Range check first, then a trial move that must raise no error and land on a visible record.
  // The engine is then put back and the row re-read, because the trial move replaced the record
  // buffer. Any error pending before the call is cleared as well.
  if (bookmark < 1 || bookmark > engine::RecCount()) return false;
  const uint32_t here = engine::RecNo();
  GO(bookmark);
  const bool valid = DbfError() == 0 && !dEOF() && !(HideDeletedRecs && engine::Deleted());
  ClearDbfError();
  GO(here);
  if (rowValid_) ReadRow(row_);
  return valid;
}

int TTzDataSet::CompareBookmarks(uint32_t a, uint32_t b) {
  // Answers equality only, never order: (5,5) gives 0, while (3,5), (5,3) and any pair with 0 give
  // 1.
  if (a == 0 || b == 0) return 1;
  return a == b ? 0 : 1;
}

// ---------------------------------------------------------------- field values

FieldValue TTzDataSet::FieldGet(const std::string& name) const {
  const int f = FieldIndex(name);
  // An unknown name or a row never read gives the null value; a date of day 0 is null too, and
  // character values lose trailing blanks.
  if (f == 0 || row_.values.empty()) return std::monostate{};
  const TDbfFieldProps& p = props_[static_cast<size_t>(f) - 1];
  const FieldValue& v = row_.values[static_cast<size_t>(f) - 1];
  if (p.type == 'C') return TrimRight(std::get<std::string>(v));
  if (p.type == 'D' && std::get<double>(v) == 0) return std::monostate{};
  return v;
}

std::string TTzDataSet::FieldText(const std::string& name) const {
  const int f = FieldIndex(name);
  const FieldValue v = FieldGet(name);
  // Null values give an empty text. Dates show their first 10 characters when those form a valid
  // date, else the full converted text.
  if (f == 0 || std::holds_alternative<std::monostate>(v)) return {};
  const TDbfFieldProps& p = props_[static_cast<size_t>(f) - 1];
  switch (p.type) {
    case 'C':
      return std::get<std::string>(v);
    case 'D': {
      std::string text = JulianToDate(std::get<double>(v));
      std::string first = text.substr(0, 10);
      return ValidDate(first) ? first : text;
    }
    case 'L':
      return std::get<bool>(v) ? "True" : "False";
    case 'N':
    case 'F':
      if (p.decimals > 0) return Trim(FloatText(std::get<double>(v), p.width, p.decimals));
      return std::to_string(std::get<int32_t>(v));
    default:
      return "(Memo)";
  }
}

void TTzDataSet::FieldSet(const std::string& name, const FieldValue& value) {
  // The state and the field name are checked before the area is selected, so these throw even when
  // the area is unavailable.
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) {
    throw std::logic_error("Dataset not in edit or insert mode");
  }
  const int f = FieldIndex(name);
  if (f == 0) throw std::invalid_argument("Field '" + name + "' not found");
  if (!SelectArea("SetFieldData")) return;
  const TDbfFieldProps& p = props_[static_cast<size_t>(f) - 1];
  FieldValue& slot = row_.values[static_cast<size_t>(f) - 1];
  const bool null = std::holds_alternative<std::monostate>(value);
  switch (p.type) {
    case 'C':
      // Character values are cut to 255 characters.
      slot = null ? std::string() : std::get<std::string>(value).substr(0, 255);
      break;
    case 'D':
      if (null) {
        slot = 0.0;
      } else if (const auto* s = std::get_if<std::string>(&value)) {
        // Date text is parsed by SetFieldText, which comes back here with a day number or null.
        SetFieldText(name, *s);
        return;
      } else {
        slot = std::get<double>(value);
      }
      break;
    case 'L':
      slot = null ? false : std::get<bool>(value);
      break;
    case 'N':
    case 'F':
      if (p.decimals > 0) {
        slot = null ? 0.0
                    : (std::holds_alternative<int32_t>(value)
                           ? static_cast<double>(std::get<int32_t>(value))
                           : std::get<double>(value));
      } else {
        // A double stored into a field without decimals is truncated toward zero: 2.9 gives 2 and
        // -2.9 gives -2.
        slot = null ? int32_t{0}
                    : (std::holds_alternative<double>(value)
                           ? static_cast<int32_t>(std::get<double>(value))
                           : std::get<int32_t>(value));
      }
      break;
    default:
      slot = null ? int32_t{0} : std::get<int32_t>(value);
  }
  // The value goes into the record buffer at once, so the buffer and row_ stay equal while
  // editing.
  WriteRowField(row_, f);
  modified_ = true;
  if (!ControlsDisabled() && OnDataChange) OnDataChange(*this);
}

void TTzDataSet::SetFieldText(const std::string& name, const std::string& text) {
  const int f = FieldIndex(name);
  if (f == 0) throw std::invalid_argument("Field '" + name + "' not found");
  const TDbfFieldProps& p = props_[static_cast<size_t>(f) - 1];
  switch (p.type) {
    case 'D': {
      // Dates are read from at most 10 characters after trailing blanks are removed; the blank
      // date text means null, and any other invalid text throws.
      const std::string cut = TrimRight(text).substr(0, 10);
      if (cut == TrimRight(BlankDate())) {
        FieldSet(name, std::monostate{});
        return;
      }
      std::string date = cut;
      if (!ValidDate(date)) throw std::invalid_argument("'" + text + "' is not a valid date");
      const double days = DateToJulian(date);
      FieldSet(name, days == kBlankJulian ? 0.0 : days);
      return;
    }
    case 'L':
      // Only a first character of T, t, Y or y means true; empty text is false.
      FieldSet(name, !text.empty() &&
                         (text[0] == 'T' || text[0] == 't' || text[0] == 'Y' || text[0] == 'y'));
      return;
    case 'N':
    case 'F':
      if (p.decimals > 0) {
        FieldSet(name, ReadNumberText(text));
      } else {
        // strtol stops at the first non-digit, so "42abc" stores 42 and "abc" stores 0.
        FieldSet(name, static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)));
      }
      return;
    case 'M':
      throw std::invalid_argument("A memo field is written through a memo stream");
    default:
      FieldSet(name, text);
  }
}

// ---------------------------------------------------------------- states and writes

void TTzDataSet::Edit() {
  // Already editing is a no-op; with no active row, editing turns into inserting.
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) return;
  if (!SelectArea("Edit")) return;
  if (!rowValid_) {
    Insert();
    return;
  }
  s_UpdateCursorPos();
  s_Skip(0);  // edits start from the record as it is on disk now
  ReadRow(row_);
  state_ = TDataSetState::dsEdit;
  modified_ = false;
}

void TTzDataSet::Insert() {
  if (!SelectArea("Insert")) return;
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) Cancel();
  row_ = BlankRow();
  // Nothing reaches the file until Post appends the record.
  engine::ClearRecord();
  state_ = TDataSetState::dsInsert;
  modified_ = false;
}

void TTzDataSet::Post() {
  if (!SelectArea("Post")) return;
  if (state_ == TDataSetState::dsInsert) {
    row_.deleted = false;
    WriteRowAll(row_);
    s_AppendWithLock();
  } else if (state_ == TDataSetState::dsEdit) {
    s_UpdateCursorPos();
    WriteRowAll(row_);
    s_ReplaceWithLock();
  } else {
    return;
  }
  // Browse state whether or not the write happened: a refused lock leaves no pending edit.
  state_ = TDataSetState::dsBrowse;
  // The write's error is kept across Resync and restored only if Resync raised none of its own, so
  // the caller still sees why a write failed.
  const uint16_t code = DbfError();
  const std::string message = Engine().lastErrorMessage;
  Resync();
  if (code != 0 && DbfError() == 0) {
    Engine().DbfError = code;
    Engine().lastErrorCode = code;
    Engine().lastErrorMessage = message;
  }
  if (!ControlsDisabled() && OnDataChange) OnDataChange(*this);
}

void TTzDataSet::Cancel() {
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
  // The state is reset before the area check, so the dataset leaves edit or insert even when the
  // area cannot be selected.
  state_ = TDataSetState::dsBrowse;
  if (!SelectArea("Cancel")) return;
  if (rowValid_) s_UpdateCursorPos();
  Resync();  // the TypedRecord and the row are the record on disk again
}

void TTzDataSet::Delete() {
  if (!SelectArea("Delete")) return;
  if (state_ == TDataSetState::dsInsert) {
    // An inserted row is not on disk yet, so deleting it only discards it.
    Cancel();
    return;
  }
  if (state_ == TDataSetState::dsEdit) Cancel();
  if (!rowValid_) return;
  s_UpdateCursorPos();
  s_DeleteWithLock();
  if (s_IsEmpty()) s_GoBottomWhile();
  // Saved so that the following Resync cannot hide the delete's error.
  const uint16_t code = DbfError();
  Resync();
  if (HideDeletedRecs && rowValid_ && row_.deleted) {
    // The deleted record is hidden now: the next visible one, else the one before.
    s_Skip(1);
    Resync();
  }
  if (code != 0 && DbfError() == 0) Engine().DbfError = code;
  if (!ControlsDisabled() && OnDataChange) OnDataChange(*this);
}

bool TTzDataSet::RowDeleted() const {
  return state_ != TDataSetState::dsInactive && rowValid_ && row_.deleted;
}

void TTzDataSet::SetRowDeleted(bool on) {
  // Setting the flag to what the row already shows does nothing. Clearing it while editing or
  // inserting only cancels; otherwise the record is restored between the before and after hooks.
  if (on == RowDeleted()) return;
  if (on) {
    if (!IsEmpty()) Delete();
    return;
  }
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) {
    Cancel();
    return;
  }
  if (!SelectArea("Restore")) return;
  DoBeforeRestore();
  s_UpdateCursorPos();
  s_RestoreWithLock();
  state_ = TDataSetState::dsBrowse;
  const uint16_t code = DbfError();
  Resync();
  if (code != 0 && DbfError() == 0) Engine().DbfError = code;
  DoAfterRestore();
}

void TTzDataSet::DisableControls() {
  // Calls nest; controls count as disabled while the counter is above zero.
  ++disableCount_;
}

void TTzDataSet::EnableControls() {
  // Unbalanced calls at zero are ignored; only the outermost call syncs and fires OnDataChange.
  if (disableCount_ == 0) return;
  if (--disableCount_ > 0) return;
  if (resyncPending_ && Active()) {
    resyncPending_ = false;
    const uint16_t code = DbfError();
    // SyncWithArea defers while an error is pending, so the error is cleared for the sync and put
    // back afterwards.
    ClearDbfError();
    SyncWithArea();
    if (code != 0 && DbfError() == 0) Engine().DbfError = code;
  }
  if (OnDataChange) OnDataChange(*this);
}

void TTzDataSet::SyncWithArea() {
  if (!Active()) return;
  // While deferred, only the row's values are refreshed from the buffer, keeping the old record
  // number if there is no active row, and the full sync waits for EnableControls.
  if (ControlsDisabled() || DbfError() != 0) {
    if (CurrentRecord()) {
      const uint32_t recNo = row_.recNo;
      ReadRow(row_);
      if (!rowValid_) row_.recNo = recNo;
    }
    resyncPending_ = true;
    return;
  }
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) {
    // Any edit or insert in progress is abandoned here; its values are not written.
    state_ = TDataSetState::dsBrowse;  // left without writing
  }
  if (s_IsEmpty() || EngineAtBothEnds()) {
    s_ClearActive();
    bof_ = eof_ = true;
    return;
  }
  if (dEOF()) {
    // Past the last visible record: the cursor stands on the last one, at its end.
    Last();
    return;
  }
  ReadRow(row_);
  rowValid_ = true;
  // bof_ follows the engine here, unlike First, which always sets it.
  bof_ = dBOF();
  eof_ = false;
  modified_ = false;
}

void TTzDataSet::BeginDirectEdit() {
  // From browse state, a valid row enters edit with a fresh read of its disk record, and no row
  // enters insert. In every state the row is copied into the buffer so the direct operation starts
  // from the row's values.
  if (state_ == TDataSetState::dsBrowse) {
    if (rowValid_) {
      s_UpdateCursorPos();
      s_Skip(0);
      ReadRow(row_);
      state_ = TDataSetState::dsEdit;
    } else {
      ReadRow(row_);
      state_ = TDataSetState::dsInsert;
    }
  }
  WriteRowAll(row_);
}

void TTzDataSet::EndDirectEdit() {
  // After the direct operation the row is re-read from the buffer; an insert keeps its earlier
  // record number, since the new record's number comes from ReadRow's clamp.
  const uint32_t recNo = row_.recNo;
  ReadRow(row_);
  if (state_ == TDataSetState::dsInsert) row_.recNo = recNo;
  if (!ControlsDisabled()) {
    modified_ = true;
    if (OnDataChange) OnDataChange(*this);
  }
}

}  // namespace pinnix::engine
