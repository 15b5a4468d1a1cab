// The cost of the record path: one read call per record read, one write call per record
// written, and no heap allocation per record once the table is open.
#include <gtest/gtest.h>

#include "engine/table/DbfFile.h"
#include "tests/engine/table/TableFileTestUtil.h"
#include "tests/support/AllocationCounter.h"

namespace pinnix::engine::testing {
namespace {

using TableFileCost = TableFileFixture;

// Fifty records are appended first and the counters are read afterwards, so only the measured
// loop's reads and writes are compared.
TEST_F(TableFileCost, RecordPathMakesOneCallPerRecordAndNoAllocation) {
  DbfFile t;
  ASSERT_TRUE(t.CreateDbf(PathOf("cost.dbf"), {{"NAME", 'C', 30, 0},
                                               {"PRICE", 'N', 10, 2},
                                               {"QTY", 'N', 6, 0},
                                               {"DUE", 'D', 8, 0},
                                               {"DONE", 'L', 1, 0},
                                               {"BODY", 'M', 10, 0}}));
  DbfOpenOptions options;
  options.oemTranslation = true;
  ASSERT_TRUE(t.OpenDBF(PathOf("cost.dbf"), options));
  TypedRecord rec(t.Fields());
  rec.SetText(1, "Gr\xFC\xDF Gott");
  rec.SetNumber(2, 12.5);
  rec.SetInteger(3, 7);
  rec.SetText(4, "06/15/26");
  rec.SetLogical(5, true);
  // Every field type is set once, so each conversion between the typed record and the raw buffer,
  // OEM translation included, runs inside the counted loop.
  rec.SetMemoBlock(6, 3);
  constexpr uint32_t kRecords = 50;
  // The record is converted once and the same buffer is appended fifty times, as records 1 to 50.
  t.TypedToRecord(rec);
  for (uint32_t i = 0; i < kRecords; ++i) ASSERT_TRUE(t.PutDbfRecord(t.RecCount() + 1));

  const uint64_t reads = t.FileHandle().ReadCalls();
  const uint64_t writes = t.FileHandle().WriteCalls();
  // Counting starts after rec and the table hold their buffers, so an allocation by any of the
  // four record calls in the loop would show in the count.
  pinnix::testing::StartCountingAllocations();
  bool ok = true;
  // ok is chained so that a failure does not stop the loop early; the assert on it comes after
  // counting stops.
  for (uint32_t n = 1; n <= kRecords; ++n) {
    ok = ok && t.GetDbfRecord(n);
    t.RecordToTyped(rec);
    rec.SetInteger(3, static_cast<int32_t>(n));
    t.TypedToRecord(rec);
    ok = ok && t.PutDbfRecord(n);
  }
  const long allocations = pinnix::testing::StopCountingAllocations();
  ASSERT_TRUE(ok);
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(t.FileHandle().ReadCalls() - reads, kRecords);
  EXPECT_EQ(t.FileHandle().WriteCalls() - writes, kRecords);
  // The last record holds its own number in QTY, and the date text written before the loop comes
  // back unchanged.
  ASSERT_TRUE(t.GetDbfRecord(kRecords));
  t.RecordToTyped(rec);
  EXPECT_EQ(rec.Integer(3), static_cast<int32_t>(kRecords));
  EXPECT_EQ(rec.Text(4), "06/15/26");
}

}  // namespace
}  // namespace pinnix::engine::testing
