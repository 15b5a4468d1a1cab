/*
 * Exercises the message window object through the shared hook table returned by MsgHooks(). The
 * fixture installs show, hide and destroy hooks that each append one text to calls_, so a test can
 * check the exact order in which the object drives its window. The second test empties the table
 * to show that text and visibility are kept with no hooks and nothing is printed.
 */
#include "engine/runtime/MessageWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/EngineFixture.h"

namespace pinnix::engine {
namespace {

class TzMsgTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // The hooks capture this, so calls_ fills only while this fixture object lives; each show
    // entry pairs the caption with the text shown.
    MsgHooks().show = [this](TTzMsg& m) {
      calls_.push_back("show " + m.Caption() + ":" + m.Text());
    };
    MsgHooks().hide = [this](TTzMsg& m) { calls_.push_back("hide " + m.Caption()); };
    MsgHooks().destroy = [this](TTzMsg& m) { calls_.push_back("destroy " + m.Caption()); };
  }

  std::vector<std::string> calls_;
};

TEST_F(TzMsgTest, ShowTextKeepsThePreviousTextForAnEmptyArgument) {
  {
    TTzMsg msg("Progress");
    EXPECT_FALSE(msg.Visible());
    msg.ShowText("Indexing notes.dbf");
    EXPECT_TRUE(msg.Visible());
    // An empty argument re-shows the old text, so the expected list holds the same show entry
    // twice.
    msg.ShowText("");
    EXPECT_EQ(msg.Text(), "Indexing notes.dbf");
    msg.ShowText("||||");
    msg.Hide();
    msg.Hide();  // already hidden: nothing to do
    EXPECT_FALSE(msg.Visible());
  }
  // The destroy entry comes from leaving the inner block, which is why the check follows it; the
  // second Hide adds no entry.
  const std::vector<std::string> expected = {
      "show Progress:Indexing notes.dbf", "show Progress:Indexing notes.dbf", "show Progress:||||",
      "hide Progress", "destroy Progress"};
  EXPECT_EQ(calls_, expected);
}

TEST(TzMsgWithoutWindows, KeepsItsStateAndShowsNothing) {
  // The hook table is shared state, so the test saves it and puts it back at the end for the tests
  // that follow.
  const TzMsgHooks saved = MsgHooks();
  MsgHooks() = TzMsgHooks{};
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  {
    TTzMsg msg;
    msg.ShowText("Packing");
    EXPECT_EQ(msg.Text(), "Packing");
    msg.Hide();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  MsgHooks() = saved;
}

}  // namespace
}  // namespace pinnix::engine
