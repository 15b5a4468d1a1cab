// A table changed through the work areas (shared appends, deletes, PACK in place) reads back
// the same through the independent readers python3-dbfread and python3-dbf.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/runtime/Dates.h"
#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreas.h"
#include "platform/CodePage.h"
#include "tests/engine/workarea/WorkAreaTestSupport.h"

namespace pinnix::engine::testing {
namespace {

using nlohmann::json;

// Runs the oracle script with the reader name and table path and captures stdout and stderr
// together. A nonzero exit is recorded as a failure, but the output is still parsed. Parsing
// without exceptions yields a discarded value on bad JSON and a failed popen yields null, so
// callers must check is_object.
json ReadThrough(const std::string& reader, const std::string& path) {
  const std::string cmd = std::string(PINNIX_PYTHON) + " '" + PINNIX_ORACLE_SCRIPT + "' " + reader +
                          " '" + path + "' 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return json();
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  EXPECT_EQ(status, 0) << out;
  return json::parse(out, nullptr, false);
}

// One appended record; `deleted` marks the rows removed before PACK.
struct Item {
  std::string name;  // Windows-1252
  int qty;
  std::string due;  // "YYYY-MM-DD" or empty
  bool done;
  bool deleted;
};

class PackInterop : public WorkAreaFixture {};

TEST_F(PackInterop, PackedTableReadsBackThroughBothReaders) {
  // Format 0 with century on matches the MM/DD/YYYY text built for DUE below.
  SetDateFormat(0);
  SetCentury(true);
  const std::vector<Item> items = {
      {"Caf\xE9", 1, "2026-06-15", true, false}, {"gone 1", 2, "", false, true},
      {"gone 2", 3, "1999-12-31", true, true},   {"\xC4pfel \xFC", 4, "", false, false},
      {"gone 3", 5, "2000-02-29", false, true},  {"last", 99999, "2000-02-29", true, false},
  };
  const std::string path = PathOf("packed.dbf");
  DbfFile file;
  ASSERT_TRUE(file.CreateDbf(
      path, {{"NAME", 'C', 12, 0}, {"QTY", 'N', 5, 0}, {"DUE", 'D', 8, 0}, {"DONE", 'L', 1, 0}}));

  USE(path);
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  for (const Item& item : items) {
    ASSERT_TRUE(ALock());
    TypedRecord* typed = CurrentRecord();
    typed->SetDeleted(false);
    typed->SetText(1, item.name);
    typed->SetInteger(2, item.qty);
    // "2026-06-15" becomes "06/15/2026". An empty due date stays blank text, which both readers
    // report as null.
    typed->SetText(3, item.due.empty() ? ""
                                       : item.due.substr(5, 2) + "/" + item.due.substr(8, 2) + "/" +
                                             item.due.substr(0, 4));
    typed->SetLogical(4, item.done);
    Append();
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    Unlock();
  }
  // Deletes the flagged items, records 2, 3 and 5, so PACK must leave records 1, 4 and 6 in that
  // order.
  for (uint32_t n = 1; n <= items.size(); ++n) {
    if (!items[n - 1].deleted) continue;
    GO(n);
    ASSERT_TRUE(RLock());
    DeleteRec();
    Unlock();
  }
  ASSERT_TRUE(Pack()) << FullErrorText();
  USE("");

  // Pointers into items keep the original order, and records[i] is compared positionally against
  // them.
  std::vector<const Item*> kept;
  for (const Item& item : items) {
    if (!item.deleted) kept.push_back(&item);
  }
  for (const char* reader : {"dbfread", "dbf"}) {
    SCOPED_TRACE(reader);
    const json table = ReadThrough(reader, path);
    ASSERT_TRUE(table.is_object());
    const json& records = table["records"];
    ASSERT_EQ(records.size(), kept.size()) << table.dump();
    for (size_t i = 0; i < kept.size(); ++i) {
      const json& r = records[i];
      EXPECT_EQ(r["deleted"], false);
      // The readers decode names to UTF-8, so the Windows-1252 source text is converted before
      // comparing.
      EXPECT_EQ(r["values"]["NAME"], platform::AnsiToUtf8(kept[i]->name));
      // 99999 fills all five digits of QTY, so no width is lost.
      EXPECT_EQ(r["values"]["QTY"], kept[i]->qty);
      if (kept[i]->due.empty()) {
        EXPECT_TRUE(r["values"]["DUE"].is_null());
      } else {
        EXPECT_EQ(r["values"]["DUE"], kept[i]->due);
      }
      EXPECT_EQ(r["values"]["DONE"], kept[i]->done);
    }
  }
}

}  // namespace
}  // namespace pinnix::engine::testing
