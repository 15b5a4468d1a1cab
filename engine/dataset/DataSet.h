// DataSet: the table dataset, the object through which the rest of the system uses a table. One
// named dataset is bound to one table file with its memo and multi-tag index files and works in
// a work area of its own, so several datasets over one file keep their own positions.
//
// The chain of classes follows the roles of the component:
//   TTzDataSet      field definitions and descriptors, the work area, open and close, SelectArea,
//                   and the row cursor of the list views (states browse, edit and insert, rows
//                   and bookmarks; RowCursor.cpp)
//   TTzCDataSet     direct operations on the engine's current record, typed field accessors,
//                   Locate
//   TTzFileDataSet  file options, IndexList, creation of a missing table, OpenIndexes, the
//                   locking wrappers of the row cursor, memo streams
//   TTzDbf          Exclusive, locks, index order, key search, SetMField
//
// Errors follow the engine: operations leave DbfError set and return a neutral value; only a
// failed open raises ERezudError. An operation on a closed dataset reports code 1103 and returns
// (it never ends the program). Warnings (field definition corrections, "Lock failed [...]") go to
// the engine's warning hook (UiHooks().warning); the progress window of an index build is a
// TTzMsg.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/runtime/MessageWindow.h"
#include "engine/table/DbfFile.h"
#include "engine/workarea/WorkAreas.h"

namespace pinnix::engine {

enum class TCreateIndexType { ciNotFound, ciAlways, ciVerifyHeader, ciNever };
enum class TTzTableLanguage { tlOem, tlAnsi };
enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// One field of the open table as the dataset describes it.
struct TDbfFieldProps {
  std::string name;
  char type = 'C';
  int width = 0;
  int decimals = 0;
  size_t offset = 0;  // of the field's slot in the work area's TypedRecord
};

// One parsed DbfFields line.
struct FieldDefLine {
  std::string name;
  char type = 'C';
  int width = 0;
  int decimals = 0;
};

// Parses one DbfFields line ("name, type, width, decimals"); nothing when it does not hold
// exactly three commas.
std::optional<FieldDefLine> ParseFieldDefLine(const std::string& line);
// The corrected definition; `changed` tells whether a warning is due.
FieldDefLine CorrectFieldDef(const FieldDefLine& def, bool* changed);

// A value of the row cursor's field objects: empty (null), text, number (N/F with decimals and
// dates, a date as its day number), integer (N/F without decimals, memo block), or logical.
using FieldValue = std::variant<std::monostate, std::string, double, int32_t, bool>;

// The bar of 100 '|' a build shows while it runs; each tick takes one away.
class TTzProgress100 {
 public:
  explicit TTzProgress100(std::string caption = "Progress");
  void Tick();
  void Hide() { msg_.Hide(); }
  const TTzMsg& Window() const { return msg_; }

 private:
  TTzMsg msg_;
  int left_ = 100;
};

class TTzBlobStream;

class TTzDataSet {
 public:
  using NotifyEvent = std::function<void(TTzDataSet& sender)>;

  TTzDataSet() = default;
  virtual ~TTzDataSet();
  TTzDataSet(const TTzDataSet&) = delete;
  TTzDataSet& operator=(const TTzDataSet&) = delete;

  // The dataset's name; it becomes the table's alias.
  std::string Name;
  std::vector<std::string> DbfFields;
  bool HideDeletedRecs = false;
  TTzTableLanguage TableLanguage = TTzTableLanguage::tlOem;
  bool AutoFixRecCount = false;

  NotifyEvent BeforeRestore, AfterRestore;

  // ---- Open and close
  bool Active() const { return area_ != 0; }
  // Raises ERezudError when the open fails (the dataset stays closed).
  void SetActive(bool on);
  void Open() { SetActive(true); }
  void Close();
  int WorkAreaNo() const { return area_; }
  const std::vector<TDbfFieldProps>& FieldProps() const { return props_; }
  // 1-based field number by name (any letter case); 0 when not found.
  int FieldIndex(const std::string& name) const;

  // Makes the dataset's work area current with its settings; on a closed dataset reports 1103
  // naming op and answers false.
  virtual bool SelectArea(const std::string& op);

  // ---- Row cursor (RowCursor.cpp)
  TDataSetState State() const { return state_; }
  void First();
  void Last();
  void Next();
  void Prior();
  // Moves n visible records on (back for n < 0); the number of records actually moved.
  int32_t MoveBy(int32_t n);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty();
  uint32_t RecNo();
  void SetRecNo(uint32_t n);
  uint32_t RecordCount();
  // Bookmarks are record numbers; an absent bookmark is 0.
  uint32_t GetBookmark() const;
  void GotoBookmark(uint32_t bookmark);
  bool BookmarkValid(uint32_t bookmark);
  static int CompareBookmarks(uint32_t a, uint32_t b);
  // Field values of the active row.
  FieldValue FieldGet(const std::string& name) const;
  // The value as text the way a view shows it (dates as date text, empty for null).
  std::string FieldText(const std::string& name) const;
  // Sets a field of the active row (edit or insert state only; otherwise throws
  // std::logic_error "Dataset not in edit or insert mode"); a date accepts text or a day number.
  void FieldSet(const std::string& name, const FieldValue& value);
  void SetFieldText(const std::string& name, const std::string& text);
  void Edit();
  void Insert();
  void Append() { Insert(); }
  void Post();
  void Cancel();
  // The row cursor's delete: s_DeleteWithLock with its event or warning.
  void Delete();
  void Refresh() {}
  // The active row's deleted flag, and the toggle list views use for delete and restore.
  bool RowDeleted() const;
  void SetRowDeleted(bool on);
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ > 0; }
  // Views attached to the dataset: called whenever the rows changed as a whole.
  NotifyEvent OnDataChange;
  // Aligns the row cursor with the engine after a direct operation.
  void SyncWithArea();
  // Carries the active row (for example a memo block a write stream left there) into the
  // TypedRecord, as a field writer does.
  void RowToRecord() {
    BeginDirectEdit();
    EndDirectEdit();
  }

 protected:
  friend class TTzBlobStream;
  // Slots of the subclasses.
  virtual void DoBeforeRestore();
  virtual void DoAfterRestore();
  virtual bool OpenTableFile(const std::string& path) = 0;
  virtual void s_AppendWithLock() = 0;
  virtual void s_DeleteWithLock() = 0;
  virtual void s_RestoreWithLock() = 0;
  virtual void s_ReplaceWithLock() = 0;
  virtual bool UsesWorkArea() const { return true; }
  virtual std::string TablePath() const = 0;

  // The row: deleted flag, one value per field (text for C, day number for D, double for
  // numbers with decimals, integer for the others, logical for L, block for M), record number.
  struct Row {
    bool deleted = false;
    std::vector<FieldValue> values;
    uint32_t recNo = 0;
  };

  // Direct edits of the TypedRecord (field writers).
  void BeginDirectEdit();
  void EndDirectEdit();
  // TypedRecord <-> row.
  void ReadRow(Row& row);
  void WriteRowField(const Row& row, int field);
  void WriteRowAll(const Row& row);
  Row BlankRow() const;
  // Engine steps of the cursor.
  bool s_IsEmpty();
  void s_Skip(int64_t n);
  void s_GoTopWhile();
  void s_GoBottomWhile();
  void s_ClearActive();
  void s_UpdateCursorPos();
  bool EngineAtBothEnds();
  // Rereads the active row from the engine's current record.
  void Resync();

  int area_ = 0;
  std::vector<TDbfFieldProps> props_;
  Row row_;
  bool rowValid_ = false;  // the active row holds a visible record
  bool bof_ = true;
  bool eof_ = true;
  TDataSetState state_ = TDataSetState::dsInactive;
  int disableCount_ = 0;
  bool resyncPending_ = false;
  bool modified_ = false;
};

class TTzCDataSet : public TTzDataSet {
 public:
  // The table's path (trimmed; extension DBF when it has none). Setting it closes an open
  // dataset and reopens it.
  const std::string& DbfFileName() const { return dbfFileName_; }
  void SetDbfFileName(const std::string& path);
  bool ReadOnly = false;
  bool CanModify() const { return !ReadOnly; }

  // ---- Direct operations on the engine's current record
  void Go(int64_t recno);
  void AppendRec();
  void ReplaceRec();
  void DeleteRec();
  void ClearRecord();
  // Bulk mode of the dataset's work area (see BeginBulkWrite of the work areas): the changes
  // are flushed together by EndBulkWrite (or Close), not one by one.
  void BeginBulkWrite();
  bool EndBulkWrite();
  bool Deleted();
  bool Pack();
  void SetFilterTo(const std::string& expression);

  // Finds a record by field values (see WorkAreas' Locate); with an active index order the
  // first value is searched in the controlling tag instead.
  struct LocateOptions {
    bool caseInsensitive = false;
    bool partialKey = false;
  };
  bool Locate(const std::string& fields, const std::vector<LocateValue>& values,
              LocateOptions options);
  bool Locate(const std::string& fields, const std::vector<LocateValue>& values) {
    return Locate(fields, values, LocateOptions{false, false});
  }

  // ---- Field accessors on the current record (the TypedRecord of the work area)
  std::string GetField(const std::string& name);
  std::string GetCField(const std::string& name);
  std::string GetDField(const std::string& name);
  int32_t GetLongField(const std::string& name);
  double GetRealField(const std::string& name);
  void SetCField(const std::string& name, const std::string& text);
  void SetDField(const std::string& name, const std::string& date);
  void SetLongField(const std::string& name, int32_t value);
  void SetRealField(const std::string& name, double value);

 protected:
  enum class Expect { Any, Character, Date, Logical, Memo, Integer, Real };
  // The field number after the checks (0 with error 220 set, or on a closed dataset).
  int CheckField(const std::string& op, const std::string& name, Expect expected);
  std::string TablePath() const override { return dbfFileName_; }
  virtual bool IndexOrderActive() { return false; }
  virtual bool SeekKey(const std::string& key, bool exact, const std::string& op) = 0;

  std::string dbfFileName_;
};

class TTzFileDataSet : public TTzCDataSet {
 public:
  using LockFailedEvent = std::function<void(TTzDataSet& sender, bool& retry)>;
  using BeforeMakeIndexEvent = std::function<void(const std::string& name, bool& canMake)>;
  using AfterMakeIndexEvent = std::function<void(const std::string& name)>;

  std::vector<std::string> IndexList;
  TCreateIndexType CreateIndex = TCreateIndexType::ciNotFound;
  bool CreateIfNotFound = true;
  bool ShowProgress = true;

  BeforeMakeIndexEvent OnBeforeMakeIndex;
  AfterMakeIndexEvent OnAfterMakeIndex;
  LockFailedEvent OnALockFailedOnInsert, OnRLockFailedOnDelete, OnRLockFailedOnPost,
      OnRLockFailedOnRestore;

  // Creates the table from DbfFields (warnings for a missing list and corrected definitions).
  bool CreateTableFromFields();

  // A memo stream over field `name` of the active row: mode 0 reads, any other writes. Null on
  // error (DbfError tells).
  std::unique_ptr<TTzBlobStream> CreateBlobStreamByName(const std::string& name, int mode);

 protected:
  bool OpenTableFile(const std::string& path) override;
  void OpenIndexes();
  void s_AppendWithLock() override;
  void s_DeleteWithLock() override;
  void s_RestoreWithLock() override;
  void s_ReplaceWithLock() override;
  virtual bool Exclusive() const = 0;

 private:
  // Lock, engine step, unlock, with the event or warning on a failed lock; true when written.
  bool WithLock(bool append, const LockFailedEvent& event, const char* what,
                const std::function<void()>& step);
};

class TTzDbf : public TTzFileDataSet {
 public:
  ~TTzDbf() override;

  bool Exclusive() const override { return exclusive_; }
  // Changing it on an open dataset closes and reopens it.
  void SetExclusive(bool on);

  bool ALock();
  bool RLock();
  void UnLock();

  void SetIndexTo(const std::string& path);
  void SetOrderTo(int n);
  bool SetOrderToTag(const std::string& tag);
  std::string CurrentTag();
  bool Find(const std::string& key);
  bool FindExact(const std::string& key);

  // Writes the lines as the memo text of field `name` (CR LF between lines).
  void SetMField(const std::string& name, const std::vector<std::string>& lines);

 protected:
  bool IndexOrderActive() override;
  bool SeekKey(const std::string& key, bool exact, const std::string& op) override;

 private:
  bool exclusive_ = false;
};

// A stream over one memo field of the active row (reads for mode 0, writes otherwise).
class TTzBlobStream {
 public:
  ~TTzBlobStream();
  TTzBlobStream(const TTzBlobStream&) = delete;
  TTzBlobStream& operator=(const TTzBlobStream&) = delete;

  int64_t Read(void* buffer, int64_t count);
  int64_t Write(const void* buffer, int64_t count);
  int64_t Seek(int64_t offset, int origin);
  // The whole memo (read streams) as one text.
  std::string ReadAll();

 private:
  friend class TTzFileDataSet;
  TTzBlobStream(TTzFileDataSet& owner, int field, int mode)
      : owner_(owner), field_(field), mode_(mode) {}
  TTzFileDataSet& owner_;
  int field_;
  int mode_;
  bool wrote_ = false;
  bool open_ = false;
};

// Shows a dataset warning through the engine's user-interface hook.
void ShowDataSetWarning(const std::string& text);

}  // namespace pinnix::engine
