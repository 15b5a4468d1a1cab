// The index hooks of the work areas: moving in key order (first, last, next, prior key), the
// cursor flags, synchronising the cursor with the record, and installing the hooks.
#include "engine/index/IndexArea.h"
#include "engine/runtime/EngineState.h"
#include "engine/workarea/CommandSteps.h"

namespace pinnix::engine {

using namespace index;

// Defined with the other hooks.
namespace index {
void KeysAppendedHook();
void KeysBeforeReplaceHook();
void KeysAfterReplaceHook();
void ReindexHook();
}  // namespace index

namespace {

struct Context {
  WorkArea* area = nullptr;
  IndexArea* ix = nullptr;
  OpenTag* tag = nullptr;  // null in record order
};

Context Current() {
  Context c;
  WorkArea& area = CurrentWorkArea();
  c.area = &area;
  c.ix = IndexOf(area);
  if (c.ix != nullptr) c.tag = c.ix->Controlling();
  return c;
}

// A navigation hook that meets an engine exception answers 0.
template <typename F>
uint32_t Guarded(F&& f) {
  try {
    return f();
  } catch (const ERezudError&) {
    return 0;
  }
}

uint32_t EdgeKey(bool last) {
  return Guarded([last]() -> uint32_t {
    WorkAreas().Found = false;
    Context c = Current();
    DbfFile& table = c.area->table;
    const uint32_t end = table.RecCount() + 1;
    if (c.ix == nullptr || c.ix->tags.empty()) {
      Report(221, "Index not open. (DBF=" + table.Path() + ") [_FindFirst/LastRec]", true);
      return 0;
    }
    if (c.tag == nullptr) return table.RecCount() == 0 ? end : (last ? table.RecCount() : 1);
    if (!TakeUpChanges(*c.ix)) return 0;
    mdx::TagTree& tree = c.tag->tree;
    if (!(last ? tree.Last() : tree.First())) {
      ReportTree(*c.ix, *c.tag, last ? "_FindLastRec" : "_FindFirstRec");
      return 0;
    }
    if (tree.Bof() && tree.Eof()) return end;
    WorkAreas().Found = true;
    return tree.RecNo();
  });
}

uint32_t NextKey() {
  return Guarded([]() -> uint32_t {
    WorkAreas().Found = false;
    Context c = Current();
    DbfFile& table = c.area->table;
    const uint32_t current = table.RecNo();
    if (c.ix == nullptr) return current;
    if (c.tag == nullptr) return current < table.RecCount() ? current + 1 : current;
    if (!TakeUpChanges(*c.ix)) return 0;
    mdx::TagTree& tree = c.tag->tree;
    if (table.RecCount() == 0) {
      tree.SetBof(true);
      tree.SetEof(true);
      return table.RecCount() + 1;
    }
    // At the end position there is no next key.
    if (tree.Eof() || current > table.RecCount()) {
      tree.SetEof(true);
      return current;
    }
    if (!tree.Next()) {
      ReportTree(*c.ix, *c.tag, "_FindNextRec");
      return 0;
    }
    if (tree.Bof() && tree.Eof()) return table.RecCount() + 1;
    if (tree.Eof()) return current;
    WorkAreas().Found = true;
    return tree.RecNo();
  });
}

uint32_t PrevKey() {
  return Guarded([]() -> uint32_t {
    WorkAreas().Found = false;
    Context c = Current();
    DbfFile& table = c.area->table;
    const uint32_t current = table.RecNo();
    if (c.ix == nullptr) return current;
    if (c.tag == nullptr) return current > 1 ? current - 1 : current;
    if (!TakeUpChanges(*c.ix)) return 0;
    mdx::TagTree& tree = c.tag->tree;
    if (table.RecCount() == 0) {
      tree.SetBof(true);
      tree.SetEof(true);
      return table.RecCount() + 1;
    }
    if (tree.Bof() && !tree.Eof()) return current;
    bool ok;
    if (tree.Eof() || current > table.RecCount()) {
      ok = tree.Last();  // from the end position: the last key
    } else {
      ok = tree.Prev();
    }
    if (!ok) {
      ReportTree(*c.ix, *c.tag, "_FindPriorRec");
      return 0;
    }
    if (tree.Bof() && tree.Eof()) return table.RecCount() + 1;
    if (tree.Bof()) return current;
    WorkAreas().Found = true;
    return tree.RecNo();
  });
}

bool AtKeyEnd() {
  Context c = Current();
  if (c.tag == nullptr) return c.area->table.Eof();
  return c.tag->tree.Eof();
}

bool AtKeyStart() {
  Context c = Current();
  if (c.tag == nullptr) return c.area->table.Bof();
  return c.tag->tree.Bof();
}

void SyncKeyToRecord() {
  Context c = Current();
  if (c.tag == nullptr) return;
  try {
    SyncTag(*c.area, *c.ix, *c.tag, true);
  } catch (const ERezudError&) {
  }
}

void NotifyFlag(bool bof) {
  Context c = Current();
  if (c.tag == nullptr) return;
  if (bof) {
    c.tag->tree.SetBof(true);
  } else {
    c.tag->tree.SetEof(true);
  }
}

}  // namespace

void StartIndexLayer() {
  Layer() = IndexLayerState{};
  IndexHooks& h = IndexHookTable();
  h.IndexInCharge = [] {
    IndexArea* ix = CurrentIndex();
    return ix != nullptr && !ix->tags.empty();
  };
  h.IndexReadBegin = [] {
    if (IndexArea* ix = CurrentIndex()) ReadBegin(*ix);
  };
  h.IndexReadEnd = [] {
    if (IndexArea* ix = CurrentIndex()) ReadEnd(*ix);
  };
  h.IndexWriteBegin = [] {
    if (IndexArea* ix = CurrentIndex()) WriteBegin(*ix);
  };
  h.IndexWriteEnd = [] {
    if (IndexArea* ix = CurrentIndex()) WriteEnd(*ix);
  };
  h.FirstKeyRecNo = [] { return EdgeKey(false); };
  h.LastKeyRecNo = [] { return EdgeKey(true); };
  h.NextKeyRecNo = NextKey;
  h.PrevKeyRecNo = PrevKey;
  h.AtKeyEnd = AtKeyEnd;
  h.AtKeyStart = AtKeyStart;
  h.SyncKeyToRecord = SyncKeyToRecord;
  // The cursor keeps the key and record of the entry it stands on, so there is nothing to store
  // here, and nothing is read from the file.
  h.NavigationDone = [] {};
  h.NotifyBof = [] { NotifyFlag(true); };
  h.NotifyEof = [] { NotifyFlag(false); };
  h.KeysAppended = KeysAppendedHook;
  h.KeysBeforeReplace = KeysBeforeReplaceHook;
  h.KeysAfterReplace = KeysAfterReplaceHook;
  h.Reindex = ReindexHook;
  // The area closes whatever happens; a failure stays in DbfError.
  h.CloseIndexes = [] {
    try {
      CloseIndexes();
    } catch (const ERezudError&) {
    }
  };
  h.IndexLinked = true;
}

}  // namespace pinnix::engine
