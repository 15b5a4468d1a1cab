// A work-area fixture with the expression language and the index layer started, a table of
// five fields, and walks of the current area in its present order.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/expr/Expression.h"
#include "engine/index/Index.h"
#include "engine/workarea/WorkAreas.h"
#include "tests/engine/workarea/WorkAreaTestSupport.h"

namespace pinnix::engine::testing {

// NAME C 10, NUM N 5 0, AMT N 8 2, DAY D, FLAG L (StandardFields); DAY as MM/DD/YY.
struct IndexRow {
  std::string name;
  int num = 0;
  double amt = 0;
  std::string day;  // "" for a blank date
  bool flag = false;
  bool deleted = false;
};

inline void FillIndexRow(const IndexRow& row) {
  TypedRecord* typed = CurrentRecord();
  ASSERT_NE(typed, nullptr);
  typed->SetDeleted(row.deleted);
  typed->SetText(1, row.name);
  typed->SetInteger(2, row.num);
  typed->SetNumber(3, row.amt);
  typed->SetText(4, row.day);
  typed->SetLogical(5, row.flag);
}

class IndexAreaFixture : public WorkAreaFixture {
 protected:
  void SetUp() override {
    WorkAreaFixture::SetUp();
    StartExpressionLanguage();
    StartIndexLayer();
  }

  // Creates the table, opens it exclusively in area 1 and appends the rows.
  void OpenTable(const std::vector<IndexRow>& rows, const std::string& options = " EXCLUSIVE") {
    path_ = MakeTable("t.dbf", {});
    USE(path_ + options);
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    if (options.find("EXCLUSIVE") == std::string::npos) {
      ASSERT_TRUE(ALock());
    }
    for (const IndexRow& row : rows) AppendRow(row);
  }

  static void AppendRow(const IndexRow& row) {
    FillIndexRow(row);
    Append();
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
  }

  std::string path_;

 public:
  // Record numbers in the present order from GoTop (or, backwards, from GoBottom).
  static std::vector<uint32_t> Walk(bool backwards = false) {
    std::vector<uint32_t> out;
    if (backwards) {
      GoBottom();
    } else {
      GoTop();
    }
    while (!(backwards ? dBOF() : dEOF()) && out.size() < 100000) {
      out.push_back(RecNo());
      SKIP(backwards ? -1 : 1);
      if (DbfError() != 0) break;
    }
    if (backwards) std::reverse(out.begin(), out.end());
    return out;
  }
};

}  // namespace pinnix::engine::testing
