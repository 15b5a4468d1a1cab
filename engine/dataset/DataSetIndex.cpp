// The dataset's index side: opening or building the production index from
// IndexList, tag selection and key search.
#include "engine/dataset/DataSet.h"
#include "engine/index/Index.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/FileNames.h"

namespace pinnix::engine {

namespace {

// Runs an index step whose failure the index layer may also raise; the code
// stays in DbfError.
template <typename F>
void Quietly(F&& step) {
  const bool halt = SetHaltOnError(false);
  try {
    step();
  } catch (const ERezudError&) {
  }
  SetHaltOnError(halt);
}

// The production index of a table: its extension in the letter case of the table's own
// ("notes.dbf" goes with "notes.mdx"), as the index layer names it; names are case-sensitive here.
std::string ProductionIndexPath(const std::string& table) {
  const PathParts parts = SplitPath(table);
  const bool lower = parts.ext.size() > 1 && parts.ext[1] >= 'a' && parts.ext[1] <= 'z';
  return ForceExtension(table, lower ? "mdx" : "MDX");
}

}  // namespace

void TTzFileDataSet::OpenIndexes() {
  if (!UsesWorkArea()) return;
  TCreateIndexType mode = CreateIndex;
  const std::vector<TagDef> tags = ParseIndexList(IndexList);
  if (!tags.empty()) {
    SetProductionIndexFlag(true);
  } else {
    mode = TCreateIndexType::ciNever;
    if (!ProductionIndexFlag()) return;
  }
  const std::string mdx = ProductionIndexPath(dbfFileName_);
  if (mode == TCreateIndexType::ciNever) {
    engine::SetIndexTo(mdx);
    return;
  }
  {
    const bool halt = SetHaltOnError(false);
    if (FileExists(mdx)) {
      // A semaphore file left behind by processes that ended without closing is
      // stale; one that some process has open is in use, and the index it
      // guards is not rebuilt under that process.
      const bool inUse = !EraseIndexSemaphore();
      if ((mode == TCreateIndexType::ciAlways || mode == TCreateIndexType::ciVerifyHeader) &&
          inUse) {
        mode = TCreateIndexType::ciNotFound;
      }
      ClearDbfError();
    } else {
      mode = TCreateIndexType::ciAlways;
    }
    SetHaltOnError(halt);
  }
  if (mode == TCreateIndexType::ciVerifyHeader) {
    const std::vector<std::string> present = IndexTagList(mdx);
    mode = present == IndexList ? TCreateIndexType::ciNotFound : TCreateIndexType::ciAlways;
  }
  if (mode == TCreateIndexType::ciNotFound) {
    Quietly([&] { engine::SetIndexTo(mdx); });
    const uint16_t code = DbfError();
    if (code == 2 || code == 222 || code == 223) {
      ClearDbfError();
      mode = TCreateIndexType::ciAlways;
    }
  }
  if (mode != TCreateIndexType::ciAlways) return;
  bool canMake = true;
  if (OnBeforeMakeIndex) OnBeforeMakeIndex(mdx, canMake);
  if (!canMake) {
    SetProductionIndexFlag(false);
    return;
  }
  {
    std::unique_ptr<TTzProgress100> progress;
    if (ShowProgress) {
      progress = std::make_unique<TTzProgress100>("Indexing " + mdx + "...");
      SetIndexProgress([p = progress.get()] { p->Tick(); }, 100);
    }
    struct Unregister {
      bool on;
      ~Unregister() {
        if (on) SetIndexProgress(nullptr, 0);
      }
    } unregister{ShowProgress};
    Quietly([&] { MakeIndex(tags, mdx); });
    if (progress) progress->Hide();
  }
  const uint16_t code = DbfError();
  if (OnAfterMakeIndex) OnAfterMakeIndex(mdx);
  if (code == 0) {
    engine::SetIndexTo(mdx);
  } else if (DbfError() == 0) {
    Engine().DbfError = code;
  }
}

void TTzDbf::SetIndexTo(const std::string& path) {
  if (!SelectArea("SetIndexTo")) return;
  engine::SetIndexTo(path);
  SyncWithArea();
}

void TTzDbf::SetOrderTo(int n) {
  if (!SelectArea("SetOrderTo")) return;
  Set_Order_To(n);
  SyncWithArea();
}

bool TTzDbf::SetOrderToTag(const std::string& tag) {
  if (!SelectArea("SetOrderToTag")) return false;
  const bool ok = engine::SetOrderToTag(tag.substr(0, 10));
  SyncWithArea();
  return ok;
}

std::string TTzDbf::CurrentTag() {
  if (!SelectArea("CurrentTag")) return {};
  return engine::CurrentTag();
}

bool TTzDbf::IndexOrderActive() {
  return !engine::CurrentTag().empty();
}

bool TTzDbf::SeekKey(const std::string& key, bool exact, const std::string& op) {
  if (!SelectArea(op)) return false;
  const bool old = exact ? SetExact(true) : false;
  engine::Find(key);
  const bool found = engine::Found();
  if (exact && !old) SetExact(false);
  if (dEOF()) {
    Last();
  } else {
    SyncWithArea();
  }
  return found;
}

bool TTzDbf::Find(const std::string& key) {
  return SeekKey(key.substr(0, 100), false, "Find");
}

bool TTzDbf::FindExact(const std::string& key) {
  return SeekKey(key.substr(0, 100), true, "FindExact");
}

}  // namespace pinnix::engine
