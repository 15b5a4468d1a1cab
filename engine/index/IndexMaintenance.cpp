// Keeping every tag in step with the table: the keys of an appended record, and the keys that a
// replace changed (including a record entering or leaving a tag through its FOR condition).
#include <algorithm>
#include <cstring>

#include "engine/index/IndexArea.h"
#include "engine/runtime/ByteCoding.h"
#include "engine/runtime/EngineState.h"
#include "engine/table/TableCheck.h"
#include "engine/workarea/CommandSteps.h"
#include "platform/CodePage.h"

namespace pinnix::engine::index {

namespace {

void SetRootInAnchor(OpenTag& tag) {
  if (!tag.tree.RootChanged()) return;
  PutLE32(tag.anchor.data() + mdx::kRootOffset, tag.tree.Root());
  tag.tree.ClearRootChanged();
  tag.anchorChanged = true;
}

// Adds (key, r) to a tag; the FOR condition was checked by the caller.
bool InsertKey(IndexArea& ix, OpenTag& tag, const std::vector<uint8_t>& key, uint32_t r) {
  if (tag.forExpr && tag.anchor[mdx::kForMetOffset] == 0) {
    tag.anchor[mdx::kForMetOffset] = 1;
    tag.anchorChanged = true;
  }
  bool added = false;
  if (!tag.tree.Insert(key.data(), r, tag.unique, &added)) {
    SetRootInAnchor(tag);
    ReportTree(ix, tag, "AppendIndex");
    return false;
  }
  SetRootInAnchor(tag);
  return !tag.anchorChanged || WriteAnchor(ix, tag);
}

// Removes (key, r) from a tag. `mustExist`: a missing entry is an error. `removed` (when
// given) tells whether the entry was there.
bool RemoveKey(IndexArea& ix, OpenTag& tag, const std::vector<uint8_t>& key, uint32_t r,
               bool mustExist, const char* op, bool* removed = nullptr) {
  bool found = false;
  if (removed != nullptr) *removed = false;
  if (!tag.tree.Remove(key.data(), r, &found)) {
    SetRootInAnchor(tag);
    ReportTree(ix, tag, op);
    return false;
  }
  if (removed != nullptr) *removed = found;
  if (!found) {
    if (!mustExist) return true;
    SetDbfError(254, "Record number " + std::to_string(r) + " not found in index." + " " +
                         TagLabel(ix, tag) + " [" + op + "]");
    return false;
  }
  SetRootInAnchor(tag);
  if (tag.tree.BecameEmpty() && tag.anchor[mdx::kForMetOffset] != 0) {
    tag.anchor[mdx::kForMetOffset] = 0;
    tag.anchorChanged = true;
  }
  return !tag.anchorChanged || WriteAnchor(ix, tag);
}

// A unique tag holds a key under one record only. When that record leaves the key, the key
// would vanish from the tag while other records still give it, and a search for it would find
// nothing; the lowest-numbered other record that gives the key and meets the FOR condition takes
// its place, as a rebuild would choose it. Nothing else tells which records give a key, so the
// table is read through (only unique tags pay for this). `r` is the current record; its buffer
// and number are restored afterwards.
bool RefileUniqueKey(WorkArea& area, IndexArea& ix, OpenTag& tag, const std::vector<uint8_t>& key,
                     uint32_t r) {
  DbfFile& table = area.table;
  const size_t length = table.RecordLength();
  const std::vector<uint8_t> saved(table.Record(), table.Record() + length);
  uint32_t heir = 0;
  std::vector<uint8_t> other;
  const uint32_t count = std::min(table.RecCount(), WholeRecordsInFile(table));
  const bool read = ForEachStoredRecord(table, count, [&](uint32_t n, const uint8_t* stored) {
    if (heir != 0 || n == r) return;
    uint8_t* record = table.Record();
    std::memcpy(record, stored, length);
    if (table.OemTranslation() && length > 1) {
      platform::OemToAnsiInPlace(reinterpret_cast<char*>(record) + 1, length - 1);
    }
    table.SetRecNo(n);
    // A record whose key cannot be made was never filed; it is passed over.
    if (MeetsFor(tag) && MakeKey(area, ix, tag, other, "CompareKeys") &&
        tag.tree.Order().Compare(other.data(), key.data()) == 0) {
      heir = n;
    }
    ClearDbfError();
  });
  std::memcpy(table.Record(), saved.data(), length);
  table.SetRecNo(r);
  if (!read) {
    SetDbfError(100, "Error reading " + table.Path() + " [CompareKeys]");
    return false;
  }
  return heir == 0 || InsertKey(ix, tag, key, heir);
}

bool WriteHeaderIfChanged(IndexArea& ix) {
  if (!ix.file.HeaderChanged()) return true;
  const int rc = ix.file.WriteHeader();
  if (rc != 0) {
    SetDbfError(static_cast<uint16_t>(rc),
                "Error writing index file: " + ix.file.Path() + " [WriteHeader]");
    return false;
  }
  return true;
}

}  // namespace

void KeysAppendedHook() {
  WorkArea& area = CurrentWorkArea();
  IndexArea* ix = IndexOf(area);
  if (ix == nullptr) return;
  try {
    if (!TakeUpChanges(*ix)) return;
    const uint32_t r = area.table.RecNo();
    std::vector<std::vector<uint8_t>> keys(ix->tags.size());
    std::vector<bool> inserted(ix->tags.size(), false);
    size_t failedAt = ix->tags.size();
    for (size_t i = 0; i < ix->tags.size(); ++i) {
      OpenTag& tag = *ix->tags[i];
      if (!MakeKey(area, *ix, tag, keys[i], "AppendNewKey")) {
        failedAt = i;
        break;
      }
      if (!MeetsFor(tag)) continue;
      if (!InsertKey(*ix, tag, keys[i], r)) {
        failedAt = i;
        break;
      }
      inserted[i] = true;
    }
    if (failedAt < ix->tags.size()) {
      // Take the record's keys out of the tags done so far, so that no tag holds it.
      const uint16_t code = DbfError();
      const std::string message = Engine().lastErrorMessage;
      for (size_t i = failedAt; i-- > 0;) {
        if (!inserted[i]) continue;
        if (!RemoveKey(*ix, *ix->tags[i], keys[i], r, false, "AppendNewKey")) {
          SetDbfError(254,
                      "Index file corrupted. " + TagLabel(*ix, *ix->tags[i]) + " [AppendNewKey]");
          WriteHeaderIfChanged(*ix);
          return;
        }
      }
      SetDbfError(code, message);
      WriteHeaderIfChanged(*ix);
      return;
    }
    if (!WriteHeaderIfChanged(*ix)) return;
    if (OpenTag* tag = ix->Controlling()) SyncTag(area, *ix, *tag, true);
  } catch (const ERezudError&) {
  }
}

void KeysBeforeReplaceHook() {
  WorkArea& area = CurrentWorkArea();
  IndexArea* ix = IndexOf(area);
  if (ix == nullptr) return;
  try {
    if (!TakeUpChanges(*ix)) return;
    for (auto& tag : ix->tags) {
      tag->oldIn = MeetsFor(*tag);
      if (!MakeKey(area, *ix, *tag, tag->oldKey, "CompareKeys")) {
        tag->oldKey.clear();
        return;
      }
    }
  } catch (const ERezudError&) {
  }
}

void KeysAfterReplaceHook() {
  WorkArea& area = CurrentWorkArea();
  IndexArea* ix = IndexOf(area);
  if (ix == nullptr) return;
  try {
    const uint32_t r = area.table.RecNo();
    std::vector<uint8_t> key;
    for (auto& tagPtr : ix->tags) {
      OpenTag& tag = *tagPtr;
      if (tag.oldKey.size() != static_cast<size_t>(tag.keyLength)) {
        SetDbfError(254, "Record number " + std::to_string(r) + " not found in index." + " " +
                             TagLabel(*ix, tag) + " [CompareKeys]");
        break;
      }
      if (!MakeKey(area, *ix, tag, key, "CompareKeys")) break;
      const bool newIn = MeetsFor(tag);
      if (tag.oldIn == newIn && (!newIn || key == tag.oldKey)) continue;
      // A unique tag may hold the old key under another record; so may a FOR tag whose
      // condition held before any record was in it.
      const bool mustExist = !tag.unique && !tag.forExpr;
      bool removed = false;
      if (tag.oldIn && !RemoveKey(*ix, tag, tag.oldKey, r, mustExist, "CompareKeys", &removed)) {
        if (DbfError() == 0) SetDbfError(1, "Index file corrupted. " + TagLabel(*ix, tag));
        break;
      }
      if (removed && tag.unique && !RefileUniqueKey(area, *ix, tag, tag.oldKey, r)) break;
      if (newIn && !InsertKey(*ix, tag, key, r)) break;
      tag.oldKey = key;
      tag.oldIn = newIn;
    }
    const uint16_t code = DbfError();
    const std::string message = Engine().lastErrorMessage;
    WriteHeaderIfChanged(*ix);
    if (OpenTag* tag = ix->Controlling()) SyncTag(area, *ix, *tag, code == 0);
    if (code != 0) SetDbfError(code, message);
  } catch (const ERezudError&) {
  }
}

}  // namespace pinnix::engine::index
