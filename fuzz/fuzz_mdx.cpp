// Arbitrary bytes as the index file beside a valid table: opened, every tag walked both ways,
// searched, and updated by appends and replaces, then rebuilt. An input whose first byte is odd
// is a list of byte patches over a valid index of that table (so that deep damage is reached
// quickly); otherwise the input is the whole file. The result must be engine errors or clean
// walks, never a crash, a sanitizer finding or an endless loop.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/expr/Expression.h"
#include "engine/index/Index.h"
#include "engine/runtime/Dates.h"
#include "engine/runtime/EngineState.h"
#include "engine/table/DbfFile.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"
#include "fuzz/FuzzSupport.h"

using namespace pinnix::engine;

namespace {

struct Pristine {
  std::string table;
  std::string index;
  std::vector<uint8_t> tableBytes;
  std::vector<uint8_t> indexBytes;
};

std::vector<uint8_t> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void StartEngine() {
  ResetEngine();
  SetHaltOnError(false);
  SetDateFormat(0);
  SetCentury(true);
  StartExpressionLanguage();
  StartIndexLayer();
}

const std::vector<TagDef> kTags = {
    {"NAME", "UPPER(NAME)", "", false, false}, {"NUM", "NUM", "", true, false},
    {"DAY", "DAY", "", false, false},          {"UNAME", "NAME", "", false, true},
    {"FLAGGED", "NAME", "FLAG", false, false},
};

// A table of 300 records and a valid index over it, made once.
const Pristine& MakePristine() {
  static const Pristine p = [] {
    Pristine made;
    const std::string dir = pinnix::fuzz::ScratchFolder("mdx");
    made.table = dir + "/t.dbf";
    made.index = dir + "/t.mdx";
    StartEngine();
    DbfFile file;
    if (!file.CreateDbf(
            made.table,
            {{"NAME", 'C', 8, 0}, {"NUM", 'N', 7, 2}, {"DAY", 'D', 8, 0}, {"FLAG", 'L', 1, 0}})) {
      std::abort();
    }
    USE(made.table + " EXCLUSIVE");
    for (int i = 0; i < 300; ++i) {
      TypedRecord* t = CurrentRecord();
      t->SetText(1, "n" + std::to_string(i * 7919 % 101));
      t->SetNumber(2, (i * 37 % 200) - 100.25);
      t->SetText(3, i % 5 ? DateFrom(2000 + i % 30, 1 + i % 12, 1 + i % 28) : "");
      t->SetLogical(4, i % 3 == 0);
      Append();
    }
    if (!MakeIndex(kTags)) std::abort();
    CloseAll();
    made.tableBytes = Slurp(made.table);
    made.indexBytes = Slurp(made.index);
    return made;
  }();
  return p;
}

template <typename F>
void Quietly(F&& f) {
  try {
    f();
  } catch (const ERezudError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Pristine& p = MakePristine();
  std::vector<uint8_t> index;
  if (size > 0 && (data[0] & 1)) {
    index = p.indexBytes;
    for (size_t i = 1; i + 2 < size; i += 3) {
      const size_t at = (size_t{data[i]} << 8 | data[i + 1]) * 7 % index.size();
      index[at] = data[i + 2];
    }
  } else {
    index.assign(data, data + size);
  }
  if (!pinnix::fuzz::WriteWholeFile(p.table, p.tableBytes.data(), p.tableBytes.size()) ||
      !pinnix::fuzz::WriteWholeFile(p.index, index.data(), index.size())) {
    return 0;
  }
  StartEngine();
  WorkAreas().HideDeleted = size > 1 && (data[1] & 1);
  USE(p.table + " EXCLUSIVE");
  if (DbfError() != 0) std::abort();  // the table is always valid
  Quietly([] { SetIndexTo(""); });
  if (!IndexOpen()) {
    CloseAll();
    return 0;
  }
  const size_t tags = IndexTags().size();
  for (size_t n = 1; n <= tags; ++n) {
    Quietly([n] { Set_Order_To(static_cast<int>(n)); });
    Quietly([] {
      GoTop();
      for (int step = 0; step < 400 && !dEOF() && DbfError() == 0; ++step) SKIP(1);
      GoBottom();
      for (int step = 0; step < 400 && !dBOF() && DbfError() == 0; ++step) SKIP(-1);
    });
    for (const char* key : {"n5", "N50", "-100.25", "3", "01/05/2011", "zz"}) {
      Quietly([key] { Find(key); });
    }
  }
  // Updates reach every tag: appends split nodes, replaces move keys.
  for (int i = 0; i < 24; ++i) {
    Quietly([i] {
      TypedRecord* t = CurrentRecord();
      if (t == nullptr) return;
      t->SetText(1, "x" + std::to_string(i));
      t->SetNumber(2, i * 3.5);
      t->SetText(3, DateFrom(2010, 1 + i % 12, 1 + i));
      t->SetLogical(4, i % 2 == 0);
      if (i % 2 == 0) {
        Append();
      } else {
        GO(1 + i * 11);
        Replace();
      }
    });
  }
  Quietly([] {
    Set_Order_To(1);
    GoTop();
    for (int step = 0; step < 400 && !dEOF() && DbfError() == 0; ++step) SKIP(1);
  });
  Quietly([] { Reindex(); });
  CloseAll();
  return 0;
}
