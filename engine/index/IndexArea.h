// IndexArea: what the index layer keeps per work area (its open file and tags), and the steps
// its operations share. Internal to engine/index.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/Expression.h"
#include "engine/index/Index.h"
#include "engine/index/MdxFile.h"
#include "engine/index/Semaphore.h"
#include "engine/index/TagTree.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"

namespace pinnix::engine::index {

struct OpenTag {
  int number = 0;  // position in the tag table (1 to 47)
  std::string name;
  uint32_t headerBlock = 0;
  std::array<uint8_t, mdx::kAnchorSize> anchor{};
  bool anchorChanged = false;
  ExprPtr keyExpr;
  ExprPtr forExpr;
  char type = 'C';
  int keyLength = 0;
  int decimals = 0;  // of the key expression's result (N keys)
  bool descending = false;
  bool unique = false;
  mdx::TagTree tree;
  // Before a replace: the record's key as stored, and whether it belonged in the tag.
  std::vector<uint8_t> oldKey;
  bool oldIn = false;

  std::string KeyText() const;
  std::string ForText() const;
};

struct IndexArea : AreaExtension {
  mdx::MdxFile file;
  std::vector<std::unique_ptr<OpenTag>> tags;  // in tag-number order
  int order = 0;                               // controlling tag number; 0: record order
  WorkArea* owner = nullptr;
  std::unique_ptr<Semaphore> sem;  // after LOGIN (the table is shared)
  int readDepth = 0;
  int writeDepth = 0;

  OpenTag* Controlling() { return order > 0 ? tags[order - 1].get() : nullptr; }
};

// Engine-wide state of the layer.
struct IndexLayerState {
  bool exact = false;
  std::function<void()> tick;
  int ticks = 0;
};
IndexLayerState& Layer();

// The current area's index, or null when it has none.
IndexArea* CurrentIndex();
IndexArea* IndexOf(WorkArea& area);

// Reports an error; with `raise` (and halt-on-error off) it is also thrown as ERezudError.
void Report(uint16_t code, const std::string& message, bool raise = false);
// The tag label used in messages: index path + " [tag: " + name + "]".
std::string TagLabel(IndexArea& ix, const OpenTag& tag);
// Reports a failed tree operation (its code, or 222 for a damaged tree).
void ReportTree(IndexArea& ix, OpenTag& tag, const char* op);

// Brackets (nestable). The outermost begin and end run the semaphore's steps for a shared
// table; their failures are raised. A begin that raised opened nothing.
void ReadBegin(IndexArea& ix);
void ReadEnd(IndexArea& ix);
void WriteBegin(IndexArea& ix);
void WriteEnd(IndexArea& ix);
// A read bracket for a scope. Its end raises only when no exception is on its way already.
struct ReadBracket {
  explicit ReadBracket(IndexArea& ix) : ix(ix), unwinding(std::uncaught_exceptions()) {
    ReadBegin(ix);
  }
  ~ReadBracket() noexcept(false);
  IndexArea& ix;
  int unwinding;
};
// When another process changed the index: re-reads the file header and the tag headers, lets
// every cursor find its place again by its key, and takes the table's record count from the
// file. False on a read failure (reported).
bool TakeUpChanges(IndexArea& ix);
bool WriteAnchor(IndexArea& ix, OpenTag& tag);

// Index file path for a table: empty = the production index.
std::string ResolveIndexPath(const WorkArea& area, const std::string& path);

// The key of the current record for a tag. False with code 266 when a C key has another length
// than the tag's (`op` ends the message).
bool MakeKey(WorkArea& area, IndexArea& ix, OpenTag& tag, std::vector<uint8_t>& key,
             const char* op);
// Whether the current record meets the tag's FOR condition (true without one).
bool MeetsFor(OpenTag& tag);

// Puts the tag's cursor on the current record's entry (end position when the record is not in
// the tag). `report` records 212 when the entry is missing.
bool SyncTag(WorkArea& area, IndexArea& ix, OpenTag& tag, bool report);

// Opens and closes the index of an area (no raising).
int OpenIndexFile(WorkArea& area, const std::string& path, std::string* message);
void CloseIndexOf(WorkArea& area);

}  // namespace pinnix::engine::index
