/*
 * Tests the index key encodings: decimal keys against fixed twelve-byte forms, random decimal
 * pairs whose key comparison must agree with numeric comparison and decode back, and date and
 * character key orders, ascending and descending.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/index/IndexKey.h"
#include "tests/engine/index/IndexTestSupport.h"

namespace pinnix::engine::testing {
namespace {

using mdx::KeyOrder;

// Every expected form in DecimalFormBytes is twelve bytes, so the buffer matches the key width
// compared there.
std::vector<uint8_t> Decimal(double value, int decimals) {
  std::vector<uint8_t> out(12);
  mdx::EncodeDecimal(value, decimals, out.data());
  return out;
}

TEST(IndexKeyTest, DecimalFormBytes) {
  struct Case {
    double value;
    int decimals;
    const char* hex;
  };
  // Zero, negative zero and zero with two decimals share one form, and so do 5 with zero and two
  // decimals: the decimal count does not change the bytes of these values.
  const Case cases[] = {
      {0, 0, "34 01 00 00 00 00 00 00 00 00 00 00"},
      {0, 2, "34 01 00 00 00 00 00 00 00 00 00 00"},
      {-0.0, 2, "34 01 00 00 00 00 00 00 00 00 00 00"},
      {12345, 0, "39 29 12 34 50 00 00 00 00 00 00 00"},
      {5, 0, "35 29 50 00 00 00 00 00 00 00 00 00"},
      {-5, 0, "35 a9 50 00 00 00 00 00 00 00 00 00"},
      {0.05, 2, "33 05 50 00 00 00 00 00 00 00 00 00"},
      {1.5, 2, "35 0d 15 00 00 00 00 00 00 00 00 00"},
      {100, 0, "37 29 10 00 00 00 00 00 00 00 00 00"},
      {5, 2, "35 29 50 00 00 00 00 00 00 00 00 00"},
      {-123.25, 2, "37 95 12 32 50 00 00 00 00 00 00 00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decimal(c.value, c.decimals), Hex(c.hex)) << c.value << " d=" << c.decimals;
  }
}

TEST(IndexKeyTest, DecimalOrderFollowsTheNumbers) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> cents(-5000000, 5000000);
  std::uniform_int_distribution<int> shape(0, 3);
  KeyOrder order{'N', 12, false};
  for (int i = 0; i < 5000; ++i) {
    // Whole cents in ±50000, so two decimals hold each value exactly.
    double a = cents(rng) / 100.0, b = cents(rng) / 100.0;
    // Each tweak fires on a quarter of draws: ties, values rounded to thousands, and b shrunk with
    // its sign flipped.
    if (shape(rng) == 0) b = a;
    if (shape(rng) == 0) a = std::trunc(a / 1000) * 1000;
    if (shape(rng) == 0) b = -b / 1000;
    const std::vector<uint8_t> ka = Decimal(a, 2), kb = Decimal(b, 2);
    const int expected = a < b ? -1 : (a > b ? 1 : 0);
    // ASSERT stops at the first of the 5000 pairs that disagrees.
    ASSERT_EQ(order.Compare(ka.data(), kb.data()), expected) << a << " vs " << b;
    ASSERT_NEAR(mdx::DecodeDecimal(ka.data()), a, 1e-6);
  }
}

TEST(IndexKeyTest, DatesSortBlankLastAndDescendingReverses) {
  uint8_t early[8], late[8], blank[8];
  mdx::EncodeDate(2461000, early);
  mdx::EncodeDate(2461001, late);
  mdx::EncodeDate(1e100, blank);
  EXPECT_EQ(std::vector<uint8_t>(blank, blank + 8), Hex("7d c3 94 25 ad 49 b2 54"));
  const KeyOrder up{'D', 8, false}, down{'D', 8, true};
  EXPECT_LT(up.Compare(early, late), 0);
  EXPECT_LT(up.Compare(late, blank), 0);
  EXPECT_GT(down.Compare(early, late), 0);

  const uint8_t a[] = {'A'}, b[] = {'B'}, high[] = {0xE9};
  EXPECT_LT((KeyOrder{'C', 1, false}.Compare(a, b)), 0);
  // 0xE9 must sort above 'B', so key bytes compare as unsigned.
  EXPECT_LT((KeyOrder{'C', 1, false}.Compare(b, high)), 0);  // unsigned bytes
  EXPECT_GT((KeyOrder{'C', 1, true}.Compare(a, b)), 0);      // "B" before "A"
}

}  // namespace
}  // namespace pinnix::engine::testing
