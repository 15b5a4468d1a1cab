// Helpers for the work-area tests: a fresh engine and a per-test folder, a small table of five
// fields, and readers of the raw file bytes the tests check the commands against.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/runtime/EngineState.h"
#include "engine/table/DbfFile.h"
#include "engine/workarea/WorkAreas.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchFolder.h"

namespace pinnix::engine::testing {

using test_support::Bytes;
using test_support::ReadFileBytes;
using test_support::WriteFileBytes;

// One row of the standard test table.
struct Row {
  std::string name;
  int num = 0;
  double amt = 0;
  bool flag = false;
  bool deleted = false;
};

// The record count stored in a table's header (bytes 4-7).
inline uint32_t HeaderCount(const std::string& path) {
  const std::vector<uint8_t> b = ReadFileBytes(path);
  if (b.size() < 8) return 0xFFFFFFFFu;
  return b[4] | (b[5] << 8) | (b[6] << 16) | (uint32_t{b[7]} << 24);
}

inline void SetHeaderCount(const std::string& path, uint32_t count) {
  std::vector<uint8_t> b = ReadFileBytes(path);
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(count >> (8 * i));
  WriteFileBytes(path, b);
}

// NAME C 10, NUM N 5 0, AMT N 8 2, DAY D, FLAG L.
inline std::vector<DbfFieldDef> StandardFields() {
  return {{"NAME", 'C', 10, 0},
          {"NUM", 'N', 5, 0},
          {"AMT", 'N', 8, 2},
          {"DAY", 'D', 8, 0},
          {"FLAG", 'L', 1, 0}};
}

// Fills the current area's TypedRecord from a row of the standard table.
inline void FillRecord(const Row& row) {
  TypedRecord* typed = CurrentRecord();
  ASSERT_NE(typed, nullptr);
  typed->SetDeleted(row.deleted);
  typed->SetText(1, row.name);
  typed->SetInteger(2, row.num);
  typed->SetNumber(3, row.amt);
  typed->SetText(4, "");
  typed->SetLogical(5, row.flag);
}

// The current record's NAME, right-trimmed.
inline std::string CurrentName() {
  TypedRecord* typed = CurrentRecord();
  if (typed == nullptr) return "<closed>";
  std::string s(typed->Text(1));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class WorkAreaFixture : public EngineFixture {
 protected:
  void TearDown() override {
    CloseAll();
    EngineFixture::TearDown();
  }

  std::string PathOf(const std::string& name) const { return scratch_.PathOf(name); }

  // Creates a table and fills it through an exclusive work area (area 33, left empty again).
  std::string MakeTable(const std::string& name, const std::vector<Row>& rows,
                        const std::vector<DbfFieldDef>& fields = StandardFields()) {
    const std::string path = PathOf(name);
    DbfFile file;
    EXPECT_TRUE(file.CreateDbf(path, fields)) << FullErrorText();
    if (!rows.empty()) {
      const int previous = CurrentArea();
      Select(kWorkAreaCount);
      USE(path + " EXCLUSIVE ALIAS MAKER");
      EXPECT_EQ(DbfError(), 0) << FullErrorText();
      for (const Row& row : rows) {
        FillRecord(row);
        Append();
        EXPECT_EQ(DbfError(), 0) << FullErrorText();
      }
      USE("");
      Select(previous);
    }
    return path;
  }

  static std::vector<Row> Named(std::initializer_list<const char*> names) {
    std::vector<Row> rows;
    int i = 0;
    for (const char* n : names) rows.push_back(Row{n, ++i, i * 1.5, i % 2 == 0, false});
    return rows;
  }

  test_support::ScratchFolder scratch_{"areas"};
};

}  // namespace pinnix::engine::testing
