// Numbers under a C library locale with a decimal comma, as a Qt program runs under a German
// locale: the engine reads and writes numbers the same way whatever the process locale is.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/runtime/EngineState.h"
#include "engine/runtime/TextNumbers.h"
#include "engine/workarea/WorkAreas.h"
#include "tests/engine/workarea/WorkAreaTestSupport.h"
#include "tests/support/CommaLocale.h"

namespace pinnix::engine::testing {
namespace {

using NumbersAndLocaleTest = WorkAreaFixture;

TEST_F(NumbersAndLocaleTest, NumbersIgnoreTheCLibraryLocale) {
  std::vector<Row> rows = Named({"3.5", "other", "last"});
  rows[0].amt = 7.25;
  rows[1].amt = 3.5;
  const std::string path = MakeTable("notes.dbf", rows);
  CommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << comma.why();
  char written[16];
  std::snprintf(written, sizeof written, "%.1f", 3.5);
  ASSERT_STREQ(written, "3,5") << "the locale in force writes no decimal comma";

  // The engine's own separator decides, not the process locale.
  Engine().decimalSeparator = '.';
  EXPECT_EQ(FloatText(3.5, 6, 2), "  3.50");
  Engine().decimalSeparator = ',';
  EXPECT_EQ(FloatText(3.5, 6, 2), "  3,50");
  Engine().decimalSeparator = '.';

  USE(path);
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  // A number given as text for a numeric field.
  EXPECT_TRUE(Locate("AMT", {std::string("3.5")})) << FullErrorText();
  EXPECT_EQ(RecNo(), 2u);
  // A number searched in a character field, as its text.
  EXPECT_TRUE(Locate("NAME", {3.5})) << FullErrorText();
  EXPECT_EQ(RecNo(), 1u);
  // Stored numbers read and written back as they are.
  EXPECT_DOUBLE_EQ(CurrentRecord()->Number(3), 7.25);
  EXPECT_EQ(FieldText(3), "    7.25");
  ASSERT_TRUE(RLock());
  CurrentRecord()->SetNumber(3, 12.5);
  Replace();
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  Unlock();
  USE("");
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  const size_t header = bytes[8] | (bytes[9] << 8);
  // NAME C 10 at 1, NUM N 5 at 11, AMT N 8 2 at 16.
  EXPECT_EQ(std::string(bytes.begin() + static_cast<long>(header + 16),
                        bytes.begin() + static_cast<long>(header + 24)),
            "   12.50");
}

}  // namespace
}  // namespace pinnix::engine::testing
