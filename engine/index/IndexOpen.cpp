// Opening and closing an area's index file, choosing the controlling tag, Find, and the steps
// the other index modules share (brackets, key making, synchronising a tag with the record).
#include <algorithm>
#include <cstring>

#include "engine/index/IndexArea.h"
#include "engine/index/IndexKey.h"
#include "engine/runtime/ByteCoding.h"
#include "engine/runtime/Dates.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/FileNames.h"
#include "engine/runtime/TextNumbers.h"
#include "engine/workarea/CommandSteps.h"
#include "platform/CodePage.h"

namespace pinnix::engine {

using namespace index;

namespace index {

// One state for the whole index layer, made on first use; StartIndexLayer resets it by assignment,
// SetExact and SetIndexProgress change fields in it.
IndexLayerState& Layer() {
  static IndexLayerState state;
  return state;
}

// A closed area and an area whose indexState is not an IndexArea both give null, so callers treat
// the two alike as having no index.
IndexArea* IndexOf(WorkArea& area) {
  if (!area.IsOpen()) return nullptr;
  return dynamic_cast<IndexArea*>(area.indexState.get());
}

IndexArea* CurrentIndex() {
  return IndexOf(CurrentWorkArea());
}

// The code and message are always recorded in DbfError; an ERezudError is raised only when raise
// is set and halt-on-error is off, otherwise the caller must return by itself after the call.
void Report(uint16_t code, const std::string& message, bool raise) {
  SetDbfError(code, message);
  if (raise && !Engine().haltOnError) RaiseRezudError(FullErrorText());
}

std::string TagLabel(IndexArea& ix, const OpenTag& tag) {
  return ix.file.Path() + " [tag: " + tag.name + "]";
}

void ReportTree(IndexArea& ix, OpenTag& tag, const char* op) {
  const mdx::TreeError& e = tag.tree.Error();
  const int code = e.code != 0 ? e.code : mdx::kCorrupt;
  std::string text = code == mdx::kCorrupt ? "Index file corrupted (" + e.reason + "): "
                                           : "Error reading index file: ";
  Report(static_cast<uint16_t>(code), text + TagLabel(ix, tag) + " [" + op + "]");
}

// Only the outermost begin raises the semaphore's read count; nested begins only deepen
// ix.readDepth, so brackets opened inside one another (a Find within a command, say) take the
// count once.
void ReadBegin(IndexArea& ix) {
  // A begin that raised opened nothing; one that failed without raising (halt-on-error on)
  // still counts, since its caller goes on to the matching end.
  if (ix.readDepth == 0 && ix.sem) ix.sem->IncRead();
  ++ix.readDepth;
}

// Depth and semaphore are kept in step: begin, begin, end, end calls IncRead once and DecRead
// once. A surplus end is reported and leaves readDepth untouched at zero or below.
void ReadEnd(IndexArea& ix) {
  if (ix.readDepth <= 0) {
    Report(254, "Non-symmetrical Lock-Unlock [SetReadSemaphoreProc]", true);
    return;
  }
  if (--ix.readDepth == 0 && ix.sem) ix.sem->DecRead();
}

// Same nesting rule as ReadBegin: the write lock is taken only when writeDepth goes from 0 to 1,
// and released in WriteEnd only when it returns to 0.
void WriteBegin(IndexArea& ix) {
  if (ix.writeDepth == 0 && ix.sem) ix.sem->LockForWrite();
  ++ix.writeDepth;
}

void WriteEnd(IndexArea& ix) {
  if (ix.writeDepth <= 0) {
    Report(254, "Non-symmetrical Lock-Unlock [SetLockSemaphoreProc]", true);
    return;
  }
  if (--ix.writeDepth == 0 && ix.sem) ix.sem->UnlockAfterWrite();
}

// noexcept(false) lets a report raised by ReadEnd leave a scope that ends normally. When the scope
// is left by an exception (more uncaught exceptions than the count kept in unwinding), a second
// exception from here would call std::terminate, so it is swallowed.
ReadBracket::~ReadBracket() noexcept(false) {
  if (std::uncaught_exceptions() > unwinding) {
    try {
      ReadEnd(ix);
    } catch (const ERezudError&) {
    }
    return;
  }
  ReadEnd(ix);
}

// Without a semaphore, or when no other process changed the file, nothing is read. Otherwise the
// file header and each tag header are read again, the root is taken from the new anchor and the
// cached path marked stale, so the next move descends from the file's current root. TookUpChanges
// is reached only when every read succeeded; a short read counts as corruption.
bool TakeUpChanges(IndexArea& ix) {
  if (!ix.sem || !ix.sem->ChangedByOthers()) return true;
  int rc = ix.file.ReadHeader();
  if (rc != 0) {
    Report(static_cast<uint16_t>(rc),
           "Error reading index file: " + ix.file.Path() + " [ReadAnchorNodes]");
    return false;
  }
  for (auto& tag : ix.tags) {
    size_t got = 0;
    rc = ix.file.ReadAt(tag->headerBlock, tag->anchor.data(), tag->anchor.size(), &got);
    if (rc == 0 && got != tag->anchor.size()) rc = mdx::kCorrupt;
    if (rc != 0) {
      Report(static_cast<uint16_t>(rc),
             "Error reading index file:  " + TagLabel(ix, *tag) + " [ReadAnchorNodes]");
      return false;
    }
    tag->tree.SetRoot(GetLE32(tag->anchor.data() + mdx::kRootOffset));
    tag->tree.PathStale();
    // The local anchor now equals the file's, so nothing of this tag is pending any more.
    tag->anchorChanged = false;
  }
  // Keys of records appended by others may follow: the count must cover them.
  if (ix.owner != nullptr) dbf4::RefreshSharedCount(*ix.owner);
  ix.sem->TookUpChanges();
  return true;
}

// anchorChanged is cleared only on success, so a failed write leaves the tag pending for
// WritePendingHeaders at close.
bool WriteAnchor(IndexArea& ix, OpenTag& tag) {
  const int rc = ix.file.WriteAt(tag.headerBlock, tag.anchor.data(), tag.anchor.size());
  if (rc != 0) {
    Report(static_cast<uint16_t>(rc),
           "Error writing index file:  " + TagLabel(ix, tag) + " [WriteAnchor]");
    return false;
  }
  tag.anchorChanged = false;
  return true;
}

// ext[1] is the first letter after the dot. An empty path gives the table's own name with the
// index extension; a bare name without '/' is put in the table's folder, and a name without
// extension gets the one chosen here.
std::string ResolveIndexPath(const WorkArea& area, const std::string& path) {
  const std::string table = area.table.Path();
  const PathParts parts = SplitPath(table);
  // The extension follows the letter case of the table's own ("notes.dbf" -> "notes.mdx").
  const bool lower = parts.ext.size() > 1 && parts.ext[1] >= 'a' && parts.ext[1] <= 'z';
  const std::string ext = lower ? "mdx" : "MDX";
  const std::string trimmed = Trim(path);
  if (trimmed.empty()) return ForceExtension(table, ext);
  std::string result = trimmed;
  if (result.find('/') == std::string::npos) result = parts.folder + result;
  if (SplitPath(result).ext.empty()) result = DefaultExtension(result, ext);
  return result;
}

// The key text is cut at its first NUL or after kMaxExprText bytes, whichever comes first, so a
// field without terminator still gives a bounded string.
std::string OpenTag::KeyText() const {
  const char* text = reinterpret_cast<const char*>(anchor.data() + mdx::kKeyTextOffset);
  return std::string(text, strnlen(text, mdx::kMaxExprText));
}

// A zero has-FOR byte means no FOR condition, whatever bytes lie in the text field; otherwise the
// text is bounded by the end of the anchor.
std::string OpenTag::ForText() const {
  if (anchor[mdx::kHasForOffset] == 0) return {};
  const char* text = reinterpret_cast<const char*>(anchor.data() + mdx::kForTextOffset);
  return std::string(text, strnlen(text, mdx::kAnchorSize - mdx::kForTextOffset));
}

// The key is zero-filled to the tag's length first, so the date and number encoders write into a
// buffer of that size. A character value of the wrong length sets error 266 without raising and
// returns false; the caller decides what follows.
bool MakeKey(WorkArea& area, IndexArea& ix, OpenTag& tag, std::vector<uint8_t>& key,
             const char* op) {
  key.assign(static_cast<size_t>(tag.keyLength), 0);
  const ExprValue value = EvaluateValue(tag.keyExpr.get());
  switch (tag.type) {
    case 'C': {
      if (value.text.size() != key.size()) {
        char width[8];
        // Pads the length to three places, as in " 10" for a length of 10.
        std::snprintf(width, sizeof width, "%3d", tag.keyLength);
        std::string message =
            "Incorrect key length: Must be 1 to 100.\n\rExpected Length= " + std::string(width) +
            "\n" + "\r" + "Key= " + "[" + std::string(value.text) + "] " + TagLabel(ix, tag) +
            " [" + op + "]";
        if (std::strcmp(op, "StoreKeys") == 0) {
          message += "\n\rRecCount: " + std::to_string(area.table.RecCount()) +
                     " RecNo: " + std::to_string(area.table.RecNo());
        }
        SetDbfError(266, message);
        return false;
      }
      std::memcpy(key.data(), value.text.data(), key.size());
      // The key bytes are converted to OEM in place, as Find converts its search text, so keys
      // made here and search keys compare alike.
      if (area.table.OemTranslation()) {
        platform::AnsiToOemInPlace(reinterpret_cast<char*>(key.data()), key.size());
      }
      return true;
    }
    case 'D':
      mdx::EncodeDate(value.number, key.data());
      return true;
    // OpenTagOf maps 'F' to 'N' and rejects every type but C, N and D, so for a tag it opened this
    // branch handles numeric keys.
    default:
      mdx::EncodeDecimal(value.number, tag.decimals, key.data());
      return true;
  }
}

// A tag without FOR takes every record; with one, only a logical true counts, and any other result
// type counts as false.
bool MeetsFor(OpenTag& tag) {
  if (!tag.forExpr) return true;
  const ExprValue value = EvaluateValue(tag.forExpr.get());
  return value.type == 'L' && value.logical;
}

// Places the tag's cursor on the entry of the current record. The seek uses the key and the record
// number together, so among equal keys the record's own entry is found. report only decides
// whether a missing key sets error 212; the result is false either way.
bool SyncTag(WorkArea& area, IndexArea& ix, OpenTag& tag, bool report) {
  DbfFile& table = area.table;
  const uint32_t a = table.RecNo();
  // Record 0, the end position count + 1, or a record failing FOR leave the cursor detached at
  // EOF, and that counts as success.
  if (a < 1 || a > table.RecCount() || !MeetsFor(tag)) {
    tag.tree.Forget();
    tag.tree.SetEof(true);
    return true;
  }
  std::vector<uint8_t> key;
  if (!MakeKey(area, ix, tag, key, "SyncIndex-0")) return false;
  if (!TakeUpChanges(ix)) return false;
  bool found = false;
  if (!tag.tree.SeekEntry(key.data(), a, &found)) {
    ReportTree(ix, tag, "SyncIndex-1");
    return false;
  }
  if (found) return true;
  // A unique tag holds a key once, and not every record's key: the cursor stays where the key
  // belongs.
  if (tag.unique) return true;
  if (report) {
    // Character keys are shown as their bytes without trailing blanks; date and numeric keys are
    // decoded to readable text by mdx::KeyText.
    std::string text(key.begin(), key.end());
    if (tag.type == 'C') {
      while (!text.empty() && text.back() == ' ') text.pop_back();
    } else {
      text = mdx::KeyText(tag.type, key.data(), tag.keyLength);
    }
    SetDbfError(212, "Key: \"" + text + "\" not in index: " + TagLabel(ix, tag) +
                         ". [SyncIndex-1] Record: " + std::to_string(a));
  }
  return false;
}

namespace {

// Letters outside quotes upper-cased, blanks and tabs outside quotes removed, every quote
// character made a double quote.
std::string NormaliseExpression(const std::string& text) {
  std::string out;
  char quote = 0;
  // A quote closes only on the character that opened it, so an apostrophe inside double quotes
  // stays. Example: trim(name) + 'x y' becomes TRIM(NAME)+"x y". After an unclosed quote the rest
  // is copied unchanged.
  for (char c : text) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
        out += '"';
      } else {
        out += c;
      }
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      out += '"';
    } else if (c == ' ' || c == '\t') {
      continue;
    } else if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 'a' + 'A');
    } else {
      out += c;
    }
  }
  return out;
}

// Reads and checks one tag of an open file; 0 or the code to report.
int OpenTagOf(IndexArea& ix, int number, std::unique_ptr<OpenTag>& out) {
  // The tag is built under a local owner and moved to out only after every check, so a failure
  // leaves out untouched and frees the partial tag. Checks run in order: header block, anchor
  // read, node shape, root, key expression and type, FOR condition.
  auto tag = std::make_unique<OpenTag>();
  tag->number = number;
  tag->name = ix.file.TagName(number);
  tag->headerBlock = ix.file.TagHeaderBlock(number);
  if (!ix.file.BlockInFile(tag->headerBlock)) {
    // A header that is not a whole block pair may still hold its first 983 bytes.
    if (tag->headerBlock < mdx::kFirstDataBlock) return mdx::kCorrupt;
  }
  size_t got = 0;
  int rc = ix.file.ReadAt(tag->headerBlock, tag->anchor.data(), tag->anchor.size(), &got);
  if (rc != 0) return rc;
  if (got != tag->anchor.size()) return mdx::kCorrupt;
  const uint8_t* a = tag->anchor.data();
  tag->keyLength = GetLE16(a + mdx::kKeyLengthOffset);
  mdx::NodeShape shape{tag->keyLength, GetLE16(a + mdx::kItemLengthOffset),
                       GetLE16(a + mdx::kKeysPerNodeOffset)};
  // Each item needs at least 4 bytes more than the key, a node must hold at least two keys, and
  // all items must fit the node's entry space. Example: key 10, item 16, 30 keys needs 480 bytes
  // of kNodeEntrySpace.
  if (shape.keyLength < 1 || shape.keyLength > mdx::kMaxKeyLength ||
      shape.itemLength < shape.keyLength + 4 || shape.maxKeys < 2 ||
      static_cast<size_t>(shape.maxKeys) * shape.itemLength > mdx::kNodeEntrySpace) {
    return mdx::kCorrupt;
  }
  const uint32_t root = GetLE32(a + mdx::kRootOffset);
  if (!ix.file.BlockInFile(root)) return mdx::kCorrupt;
  tag->descending = (a[mdx::kFlagsOffset] & mdx::kFlagDescending) != 0;
  // Either the flag bit or the separate unique byte marks a unique tag.
  tag->unique = (a[mdx::kFlagsOffset] & mdx::kFlagUnique) != 0 || a[mdx::kUniqueOffset] != 0;

  tag->keyExpr.reset(AssignExpr(NormaliseExpression(tag->KeyText())));
  if (!tag->keyExpr) return mdx::kCorrupt;
  // An 'F' result is treated as numeric; numeric and date keys must have their fixed lengths, so a
  // file whose key length disagrees with its expression is treated as corrupt.
  char type = ExprResultType(tag->keyExpr.get());
  if (type == 'F') type = 'N';
  if (type != 'C' && type != 'N' && type != 'D') return mdx::kCorrupt;
  if ((type == 'N' && shape.keyLength != mdx::kNumericKeyLength) ||
      (type == 'D' && shape.keyLength != mdx::kDateKeyLength)) {
    return mdx::kCorrupt;
  }
  tag->type = type;
  tag->decimals = ExprDecimals(tag->keyExpr.get());
  if (a[mdx::kHasForOffset] != 0) {
    tag->forExpr.reset(AssignExpr(NormaliseExpression(tag->ForText())));
    if (!tag->forExpr || ExprResultType(tag->forExpr.get()) != 'L') return mdx::kCorrupt;
  }
  // The tree gets type, length and direction as its key order, so every comparison during moves
  // and seeks follows that order.
  tag->tree =
      mdx::TagTree(&ix.file, shape, mdx::KeyOrder{type, shape.keyLength, tag->descending}, root);
  out = std::move(tag);
  return 0;
}

}  // namespace

namespace {

// Keeps the halt-on-error mode off for a scope, whatever leaves it.
struct HaltOff {
  // SetHaltOnError answers the previous mode, which the destructor restores. With halt-on-error
  // off, Report raises instead of only recording, so the try blocks in this file see every
  // reported failure.
  HaltOff() : old(SetHaltOnError(false)) {}
  ~HaltOff() { SetHaltOnError(old); }
  bool old;
};

// LOGOUT on a path that reports an error of its own: that error stays the one reported.
void LogoutQuietly(std::unique_ptr<Semaphore> sem, WorkArea& area) {
  // Takes ownership of the semaphore, which is destroyed on return. DbfError, the last code and
  // the last message are saved before Logout and put back after it.
  if (!sem) return;
  EngineState& e = Engine();
  const uint16_t code = e.DbfError;
  const uint16_t lastCode = e.lastErrorCode;
  const std::string message = e.lastErrorMessage;
  {
    HaltOff halt;
    try {
      sem->Logout(area);
    } catch (const ERezudError&) {
    }
  }
  e.DbfError = code;
  e.lastErrorCode = lastCode;
  e.lastErrorMessage = message;
}

// Writes the tag headers and the file header that changed and were not written yet (only a
// failed write leaves them so). For a shared table this happens in a write bracket, and only
// when no other process wrote since this one last read the headers: its copies would then be
// older than the file, and writing them would undo the others' changes (a root split, say).
void WritePendingHeaders(WorkArea& area, IndexArea& ix) {
  // When no other process changed the file, the headers are written in the shared case; when one
  // did, TakeUpChanges replaces the local copies and clears anchorChanged, so the pending changes
  // are dropped rather than written.
  bool pending = ix.file.HeaderChanged();
  for (auto& tag : ix.tags) pending = pending || tag->anchorChanged;
  if (!pending) return;
  if (!ix.sem) {
    for (auto& tag : ix.tags) {
      if (tag->anchorChanged) WriteAnchor(ix, *tag);
    }
    if (ix.file.HeaderChanged() && ix.file.WriteHeader() != 0) {
      SetDbfError(101, "Error closing index file:  " + ix.file.Path());
    }
    return;
  }
  WriteBegin(ix);
  try {
    if (ix.sem->ChangedByOthers()) {
      TakeUpChanges(ix);
    } else {
      for (auto& tag : ix.tags) {
        if (!tag->anchorChanged) continue;
        // Other processes read the tag header: it is written under the lock on byte 0.
        bool locked = false;
        // A tag whose lock is not gained after kLockAttempts tries keeps its anchorChanged; the
        // remaining tags are still written.
        for (int attempt = 0; attempt < kLockAttempts && !locked; ++attempt) {
          locked = ix.file.File().TryLock(0, 1);
          if (!locked) SemaphorePauseFor(attempt);
        }
        if (!locked) {
          SetDbfError(33, "Could not lock index for writing anchor node " + TagLabel(ix, *tag));
          continue;
        }
        WriteAnchor(ix, *tag);
        if (!ix.file.File().Unlock(0, 1)) {
          SetDbfError(33, "Could not unlock index after writing anchor node " + TagLabel(ix, *tag));
        }
      }
      if (ix.file.HeaderChanged() && ix.file.WriteHeader() != 0) {
        SetDbfError(101, "Error closing index file:  " + ix.file.Path());
      }
    }
  } catch (const ERezudError&) {
    // The write bracket is ended before the exception goes on, so the write depth returns to zero
    // on every path.
    WriteEnd(ix);
    throw;
  }
  (void)area;
  WriteEnd(ix);
}

}  // namespace

// Returns 0 with the new IndexArea installed, or a nonzero code with message filled and no file or
// semaphore left behind. DbfError is cleared on both ways out, so reporting is left to the caller;
// the first tag controls when there are any, otherwise order is 0.
int OpenIndexFile(WorkArea& area, const std::string& path, std::string* message) {
  auto ix = std::make_unique<IndexArea>();
  ix->owner = &area;
  WorkAreaState& w = WorkAreas();
  // A table made exclusive for a while by ReopenFile (PACK) is shared again afterwards: its
  // index is opened for sharing, as it was before.
  const bool tableShared = !area.exclusive || area.exclusiveByReopen;
  platform::FileAccess access = platform::FileAccess::ReadWrite;
  platform::FileShare share =
      tableShared ? platform::FileShare::Shared : platform::FileShare::Exclusive;
  // The override replaces both access and sharing. The semaphore is used only for a shared table
  // opened shared and read-write, so a read-only override opens without it.
  if (w.OpenModeOverride) {
    access = dbf4::AccessOf(*w.OpenModeOverride);
    share = dbf4::ShareOf(*w.OpenModeOverride);
  }
  const std::string openText = "Unable to open index: " + path + " [OpenIndex/Set_Index_To]";
  const std::string badText =
      "Invalid dBASE key expression or corrupted index file " + path + " [OpenIndex/Set_Index_To]";
  const bool shared = tableShared && share == platform::FileShare::Shared &&
                      access == platform::FileAccess::ReadWrite;
  if (shared) {
    ix->sem = Semaphore::Login(area);
    // A failed login answers the error it recorded, or 1202 when it recorded none.
    if (!ix->sem) return DbfError() != 0 ? DbfError() : 1202;
  }
  int rc = 0;
  try {
    // The header and every tag header are read as one reading of the file.
    ReadBracket bracket(*ix);
    rc = ix->file.Open(path, access, share);
    if (rc != 0) *message = openText;
    for (int number = 1; rc == 0 && number <= ix->file.TagCount(); ++number) {
      std::unique_ptr<OpenTag> tag;
      rc = OpenTagOf(*ix, number, tag);
      if (rc != 0) {
        *message = rc == mdx::kCorrupt ? badText : openText;
        break;
      }
      ix->tags.push_back(std::move(tag));
    }
    // Marks the headers just read as current, so the first TakeUpChanges does not read them again.
    if (rc == 0 && ix->sem) ix->sem->TookUpChanges();
  } catch (const ERezudError&) {
    // The bracket was ended during unwinding before this handler runs, so the read count is
    // already dropped when the semaphore is logged out.
    ix->tags.clear();
    ix->file.Close();
    LogoutQuietly(std::move(ix->sem), area);
    throw;
  }
  if (rc != 0) {
    ix->tags.clear();
    ix->file.Close();
    LogoutQuietly(std::move(ix->sem), area);
    ClearDbfError();
    return rc;
  }
  // A file without tags is never read or changed through the brackets, and the work areas do
  // not close it through the index layer: it takes no part in the semaphore.
  if (ix->tags.empty()) LogoutQuietly(std::move(ix->sem), area);
  ClearDbfError();
  ix->order = ix->tags.empty() ? 0 : 1;
  area.indexState = std::move(ix);
  return 0;
}

// Writes pending headers, drops the tags, closes the file, removes the index state and logs out,
// in that order. Errors from writing and logout are held and the first rethrown at the end; with
// halt-on-error off, every reported failure arrives here as an exception.
void CloseIndexOf(WorkArea& area) {
  IndexArea* ix = IndexOf(area);
  if (ix == nullptr) return;
  HaltOff halt;
  std::exception_ptr raised;
  try {
    WritePendingHeaders(area, *ix);
  } catch (const ERezudError&) {
    raised = std::current_exception();
  }
  ix->tags.clear();
  ix->file.Close();
  // The semaphore is moved out first, since resetting indexState destroys the IndexArea that holds
  // it while Logout still needs it.
  std::unique_ptr<Semaphore> sem = std::move(ix->sem);
  area.indexState.reset();
  if (sem) {
    try {
      sem->Logout(area);
    } catch (const ERezudError&) {
      if (!raised) raised = std::current_exception();
    }
  }
  // Raised once everything is closed, so that a failure leaves no half-closed index behind.
  if (raised) std::rethrow_exception(raised);
}

}  // namespace index

// ---------------------------------------------------------------------------------------------

std::string SemaphoreFileName(const std::string& tablePath) {
  return SemaphorePathFor(tablePath);
}

// False when the current area is not open; otherwise the answer of EraseSemaphoreFileOf.
bool EraseIndexSemaphore() {
  WorkArea& area = CurrentWorkArea();
  if (!area.IsOpen()) return false;
  return EraseSemaphoreFileOf(area);
}

void SetIndexSemaphorePause(std::function<void(int attempt)> pause) {
  SetSemaphorePause(std::move(pause));
}

bool IndexOpen() {
  IndexArea* ix = CurrentIndex();
  return ix != nullptr;
}

void CloseIndexes() {
  WorkArea& area = CurrentWorkArea();
  if (area.IsOpen()) CloseIndexOf(area);
}

// Any open index is closed first, so a missing new file leaves the area without index; that case
// records error 2 without raising. After opening, each tag's key is made from the first visible
// record only to check its length; a bad length closes the index again and raises 266.
void SetIndexTo(const std::string& path) {
  WorkArea* area = dbf4::EnterCommand("SetIndexTo");
  if (area == nullptr) return;
  const std::string resolved = ResolveIndexPath(*area, path);
  CloseIndexOf(*area);
  ClearDbfError();
  if (!platform::FileExists(resolved)) {
    SetDbfError(2, "SetIndexTo(" + resolved + ")");
    return;
  }
  std::string message;
  const int rc = OpenIndexFile(*area, resolved, &message);
  if (rc != 0) {
    Report(static_cast<uint16_t>(rc), message, true);
    return;
  }
  IndexArea* ix = IndexOf(*area);
  // With no tags or an empty table there is nothing to go to: the controlling cursor, if any, is
  // put at BOF and EOF.
  if (ix->tags.empty() || area->table.RecCount() == 0) {
    if (OpenTag* tag = ix->Controlling()) {
      tag->tree.SetBof(true);
      tag->tree.SetEof(true);
    }
    return;
  }
  dbf4::GoTopCore(*area, false);
  if (DbfError() != 0) return;
  if (area->table.RecNo() > area->table.RecCount()) return;
  std::vector<uint8_t> key;
  for (auto& tag : ix->tags) {
    if (!MakeKey(*area, *ix, *tag, key, "StoreKeys")) {
      CloseIndexOf(*area);
      Report(266,
             "Incorrect key length: Must be 1 to 100. " + resolved + " [OpenIndex/Set_Index_To]",
             true);
      return;
    }
  }
}

bool OpenProductionIndex() {
  WorkArea* area = dbf4::EnterCommand("SetIndexTo");
  if (area == nullptr) return false;
  // A table without the production-index flag succeeds with nothing opened. Errors raised by
  // SetIndexTo are caught, and the outcome is read from DbfError.
  if (!area->table.ProductionIndexFlag()) return true;
  try {
    SetIndexTo("");
  } catch (const ERezudError&) {
  }
  return DbfError() == 0;
}

namespace {

// The end position after a search that found nothing: count + 1, a blank record, EOF.
void GoEndPosition(WorkArea& area, mdx::TagTree& tree) {
  DbfFile& table = area.table;
  dbf4::ClearRecordOf(area);
  const uint32_t count = table.RecCount();
  // Keeps count + 1 from wrapping to 0 at the largest count.
  table.SetRecNo(count == 0xFFFFFFFFu ? count : count + 1);
  table.SetEof(true);
  table.SetBof(count == 0);
  tree.SetEof(true);
  if (count == 0) tree.SetBof(true);
}

// A file without tags counts as no index here.
IndexArea* IndexForOperation(WorkArea& area, const std::string& op) {
  IndexArea* ix = IndexOf(area);
  if (ix == nullptr || ix->tags.empty()) {
    Report(221, "Index not open. (DBF=" + area.table.Path() + ") [" + op + "]", true);
    return nullptr;
  }
  return ix;
}

}  // namespace

// Order 0 means record order; valid orders run from 0 to the number of tags. After choosing a tag,
// the current record is read again and the new controlling tag synchronised, so its cursor stands
// on that record's entry. Found is saved and put back, so an earlier search's result survives the
// change.
void Set_Order_To(int n) {
  const std::string op = "Set_Order_To(" + std::to_string(n) + ")";
  WorkArea* area = dbf4::EnterCommand(op.c_str());
  if (area == nullptr) return;
  IndexArea* ix = IndexForOperation(*area, op);
  if (ix == nullptr) return;
  if (n < 0 || n > static_cast<int>(ix->tags.size())) {
    Report(220,
           "Invalid Index Order Specified: SET_ORDER_TO. [" + op + "] (DBF=" + area->table.Path() +
               ")",
           true);
    return;
  }
  ix->order = n;
  if (n == 0) return;
  WorkAreaState& w = WorkAreas();
  const bool found = w.Found;
  // The failures stay in DbfError; none is raised from here.
  try {
    ReadBracket bracket(*ix);
    DbfFile& table = area->table;
    if (table.RecCount() > 0 && table.RecNo() >= 1 && table.RecNo() <= table.RecCount()) {
      dbf4::ReadRecord(*area, table.RecNo());
    }
    OpenTag* tag = ix->Controlling();
    if (table.RecNo() < 1 || table.RecNo() > table.RecCount()) {
      tag->tree.Forget();
      tag->tree.SetEof(true);
    } else {
      SyncTag(*area, *ix, *tag, true);
    }
  } catch (const ERezudError&) {
  }
  w.Found = found;
}

// The name is trimmed, cut to kMaxTagName and upper-cased; an empty name selects record order.
// Example: with tags CUSTNO and CUST, "CUST" selects CUST exactly, while "CU" selects the first
// tag in file order that starts with it, CUSTNO.
bool SetOrderToTag(const std::string& name) {
  std::string wanted = Trim(name).substr(0, mdx::kMaxTagName);
  wanted = UpperAscii(wanted);
  const std::string op = "SetOrderToTag(" + wanted + ")";
  WorkArea* area = dbf4::EnterCommand(op.c_str());
  if (area == nullptr) return false;
  IndexArea* ix = IndexForOperation(*area, op);
  if (ix == nullptr) return false;
  if (wanted.empty()) {
    Set_Order_To(0);
    return DbfError() == 0;
  }
  // An exact name wins; a prefix selects a tag only when no name matches exactly.
  int number = ix->file.FindTag(wanted);
  for (int i = 1; number == 0 && i <= static_cast<int>(ix->tags.size()); ++i) {
    if (ix->tags[i - 1]->name.compare(0, wanted.size(), wanted) == 0) number = i;
  }
  if (number == 0) {
    Report(220,
           "Invalid Index Order Specified: SET_ORDER_TO. [" + op + "] (DBF=" + area->table.Path() +
               ")",
           true);
    return false;
  }
  Set_Order_To(number);
  return DbfError() == 0;
}

// Empty when there is no index or the order is 0.
std::string CurrentTag() {
  IndexArea* ix = CurrentIndex();
  if (ix == nullptr || ix->order == 0) return {};
  return ix->Controlling()->name;
}

bool Found() {
  return WorkAreas().Found;
}

// Answers the previous setting, so a caller can restore it.
bool SetExact(bool on) {
  const bool old = Layer().exact;
  Layer().exact = on;
  return old;
}

// Builds a search key for the controlling tag, seeks it, steps over records dbf4::IsVisible
// rejects, then checks that the key reached matches. Without exact, a character search compares
// only the given text: with key length 6, "SM" becomes S, M and four zero bytes, match is 2, and a
// tree key "SMITH " counts as found.
void Find(const std::string& keyText) {
  // The text is cut to the largest key length here, and to the tag's own length where it is
  // copied.
  const std::string text = keyText.substr(0, mdx::kMaxKeyLength);
  WorkArea* area = dbf4::EnterCommand("Find");
  if (area == nullptr) return;
  WorkAreaState& w = WorkAreas();
  w.Found = false;
  IndexArea* ix = IndexForOperation(*area, "Find");
  if (ix == nullptr) return;
  if (ix->order == 0) {
    SetDbfError(254, "Cannot use Find() with index order 0 (natural order) [Find]");
    return;
  }
  // Empty search text leaves the position unchanged with Found false.
  if (text.empty()) return;
  OpenTag& tag = *ix->Controlling();
  DbfFile& table = area->table;

  std::vector<uint8_t> key(static_cast<size_t>(tag.keyLength), 0);
  size_t match = key.size();
  switch (tag.type) {
    case 'C': {
      const bool exact = Layer().exact;
      // A prefix sorts before every key that starts with it: padded with the lowest byte, or
      // with the highest in a descending tag.
      std::fill(key.begin(), key.end(), exact ? ' ' : (tag.descending ? 0xFF : 0x00));
      std::string stored = text.substr(0, key.size());
      if (table.OemTranslation()) stored = platform::AnsiToOemString(stored);
      std::memcpy(key.data(), stored.data(), stored.size());
      if (!exact) match = stored.size();
      break;
    }
    case 'D':
      mdx::EncodeDate(DateToJulian(Trim(text)), key.data());
      break;
    default:
      mdx::EncodeDecimalText(text, 0, key.data());
      break;
  }

  ReadBracket bracket(*ix);
  if (!TakeUpChanges(*ix)) return;
  mdx::TagTree& tree = tag.tree;
  if (table.RecCount() == 0 || !tree.Seek(key.data())) {
    // An empty table goes to the end position without a report; a failed seek in a non-empty table
    // is reported first.
    if (table.RecCount() > 0) ReportTree(*ix, tag, "Find");
    GoEndPosition(*area, tree);
    return;
  }
  bool ok = !tree.Eof() && !tree.Bof();
  // A tag holds each record once: more steps than records means a damaged tree.
  for (uint64_t steps = 0; ok; ++steps) {
    const uint32_t r = tree.RecNo();
    // A record number outside the table, or too many steps, ends the walk as not found.
    if (r < 1 || r > table.RecCount() || steps > uint64_t{table.RecCount()} + 1) {
      ok = false;
      break;
    }
    if (!dbf4::ReadRecord(*area, r)) return;
    if (dbf4::IsVisible(*area)) break;
    if (!tree.Next()) {
      ReportTree(*ix, tag, "Find");
      return;
    }
    ok = !tree.Eof();
  }
  bool found = ok;
  if (found) {
    // Character keys compare raw bytes, over the given text's length or the whole key when exact;
    // other types compare through the tag's order, so encoded dates and numbers compare by value.
    // When the walk skipped past every record with the sought key, this test fails and Find ends
    // at the end position.
    if (tag.type == 'C') {
      found = std::memcmp(tree.Key().data(), key.data(), match) == 0;
    } else {
      found = tree.Order().Compare(tree.Key().data(), key.data()) == 0;
    }
  }
  if (!found) {
    GoEndPosition(*area, tree);
    return;
  }
  table.SetBof(false);
  table.SetEof(false);
  w.Found = true;
}

// One entry for each open tag, in tag order; empty without an index.
std::vector<TagInfo> IndexTags() {
  std::vector<TagInfo> out;
  IndexArea* ix = CurrentIndex();
  if (ix == nullptr) return out;
  for (auto& tag : ix->tags) {
    out.push_back(TagInfo{tag->name, tag->KeyText(), tag->ForText(), tag->type, tag->keyLength,
                          tag->descending, tag->unique});
  }
  return out;
}

// Two lines per tag: "NAME,D,U,KEY" with T or F for descending and unique, then the FOR text,
// possibly empty. Example: CUST, descending, key CUSTNO gives "CUST,T,F,CUSTNO" and "". Unreadable
// tags and tags with a blank name or key are left out; a file that does not open gives no lines.
std::vector<std::string> IndexTagList(const std::string& path) {
  std::vector<std::string> lines;
  mdx::MdxFile file;
  if (file.Open(path, platform::FileAccess::ReadOnly, platform::FileShare::Shared) != 0) {
    return lines;
  }
  for (int number = 1; number <= file.TagCount(); ++number) {
    OpenTag tag;
    tag.name = file.TagName(number);
    size_t got = 0;
    if (file.ReadAt(file.TagHeaderBlock(number), tag.anchor.data(), tag.anchor.size(), &got) != 0 ||
        got != tag.anchor.size()) {
      continue;
    }
    const std::string name = Trim(tag.name);
    const std::string key = Trim(tag.KeyText());
    if (name.empty() || key.empty()) continue;
    const uint8_t flags = tag.anchor[mdx::kFlagsOffset];
    lines.push_back(name + ((flags & mdx::kFlagDescending) ? ",T," : ",F,") +
                    ((flags & mdx::kFlagUnique) ? "T," : "F,") + key);
    lines.push_back(Trim(tag.ForText()));
  }
  return lines;
}

std::vector<TagDef> ParseIndexList(const std::vector<std::string>& lines) {
  std::vector<TagDef> tags;
  // Reads the pairs IndexTagList writes; an odd last line is ignored. In "CUST,T,F,CUSTNO" the
  // comma is at 4, the flags at 5 and 7, and the key starts at 9.
  for (size_t i = 0; i + 1 < lines.size(); i += 2) {
    const std::string& line = lines[i];
    const size_t comma = line.find(',');
    TagDef def;
    // A line without comma gives its first kMaxTagName characters as the name, both flags false
    // and an empty key.
    def.name = line.substr(0, std::min<size_t>(comma, mdx::kMaxTagName));
    if (comma != std::string::npos) {
      def.descending = comma + 1 < line.size() && line[comma + 1] == 'T';
      def.unique = comma + 3 < line.size() && line[comma + 3] == 'T';
      if (comma + 5 <= line.size()) def.key = line.substr(comma + 5, mdx::kMaxExprText);
    }
    def.forExpr = lines[i + 1].substr(0, mdx::kMaxExprText);
    tags.push_back(std::move(def));
  }
  return tags;
}

void SetIndexProgress(std::function<void()> tick, int ticks) {
  Layer().tick = std::move(tick);
  // The tick count is kept only with a callback; without one it is 0.
  Layer().ticks = Layer().tick ? ticks : 0;
}

// The node counters of the current area's index file; 0 without an index.
uint64_t IndexNodeReads() {
  IndexArea* ix = CurrentIndex();
  return ix != nullptr ? ix->file.NodeReads() : 0;
}

uint64_t IndexNodeWrites() {
  IndexArea* ix = CurrentIndex();
  return ix != nullptr ? ix->file.NodeWrites() : 0;
}

}  // namespace pinnix::engine
