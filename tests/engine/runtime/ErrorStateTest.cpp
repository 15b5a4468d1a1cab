/*
 * Tests how the engine records, reports and reacts to failures. Error codes map to standard texts,
 * and the message attached to an error is handed out only once. Depending on the halt and raise
 * flags, a failure is only recorded, shown in a box before the process ends, thrown as an
 * exception, or passed to a callback instead. ErrorStateTest swaps in UI hooks that record the box
 * text and the exit code. The death tests run the real halt path in a child process, where the
 * process does end.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/runtime/EngineState.h"
#include "tests/support/EngineFixture.h"

namespace pinnix::engine {
namespace {

using testing::EngineFixture;

// Records what the error handler shows and whom it would end, instead of ending the process.
class ErrorStateTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // Both hooks are replaced, so halting shows nothing on screen and does not end the test
    // process. Each box is kept as "caption|text".
    UiHooks().haltBox = [this](const std::string& text, const std::string& caption) {
      boxes_.push_back(caption + "|" + text);
    };
    UiHooks().terminate = [this](int code) { exitCodes_.push_back(code); };
  }
  std::vector<std::string> boxes_;
  std::vector<int> exitCodes_;
};

TEST(ErrorText, CodeTable) {
  struct Case {
    uint16_t code;
    const char* text;
  };
  // Codes with no text of their own map to "Undefined error". Some ranges share one text, such as
  // 14 to 20 and 1203 to 1299.
  const Case cases[] = {
      {212, "Error # 212 (Request beyond range)"},
      {999, "Error # 999 (Undefined error)"},
      {65535, "Error # 65535 (Undefined error)"},
      {2, "Error # 2 (File not found)"},
      {14, "Error # 14 (Unknown unit)"},
      {20, "Error # 20 (Unknown unit)"},
      {227, "Error # 227 (Insufficient disk space )"},
      {228, "Error # 228 (Unbalanced Push/Pop operation )"},
      {1103, "Error # 1103 (Invalid Operation )"},
      {1202,
       "Error # 1202 (Semaphore file error. Possible solutions: log into network or load "
       "SHARE.EXE before running Windows)"},
      {1203, "Error # 1203 (Network Error)"},
      {1299, "Error # 1299 (Network Error)"},
      {1300, "Error # 1300 (File format not supported)"},
      {1301, "Error # 1301 (Undefined error)"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorText(c.code), c.text);
  EXPECT_EQ(ErrorText(0), "");
}

TEST_F(ErrorStateTest, FailureWithoutHaltIsRecordedAndTakenOnce) {
  SetDbfError(212, "Record 9 [GetDbfRecord]");
  EXPECT_EQ(DbfError(), 212);
  EXPECT_TRUE(boxes_.empty());
  // FullErrorText joins the code's text and the message with CRLF, and it takes the message: the
  // second call gives an empty string.
  EXPECT_EQ(FullErrorText(), "Error # 212 (Request beyond range)\r\nRecord 9 [GetDbfRecord]");
  EXPECT_EQ(FullErrorText(), "");
  EXPECT_EQ(DbfError(), 212);  // the code of the last operation stays for its caller

  SetDbfError(2, "notes.dbf [USE/OpenDBF]");
  EXPECT_EQ(TakeErrorMessage(), "notes.dbf [USE/OpenDBF]");
  EXPECT_EQ(TakeErrorMessage(), "");
  EXPECT_EQ(FullErrorText(), "");
}

TEST_F(ErrorStateTest, HaltShowsTheBoxAndEndsWithTheCode) {
  EXPECT_FALSE(SetHaltOnError(true));
  SetDbfError(5, "Error erasing notes.dbf");
  ASSERT_EQ(boxes_.size(), 1u);
  // The box shows the full text under the caption "Program halted.", and the process would end
  // with the error code itself.
  EXPECT_EQ(boxes_[0], "Program halted.|Error # 5 (File access denied)\r\nError erasing notes.dbf");
  EXPECT_EQ(exitCodes_, std::vector<int>{5});
  EXPECT_TRUE(Engine().halted);
  EXPECT_EQ(TakeErrorMessage(), "");  // taken by the handler

  // Once halted, further failures are only recorded.
  SetDbfError(9, "again");
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(exitCodes_.size(), 1u);
  EXPECT_EQ(DbfError(), 9);
}

TEST_F(ErrorStateTest, CodeZeroWithHaltShowsNothing) {
  SetHaltOnError(true);
  // Code 0 is not a failure, so even with halting on, nothing is shown and the engine does not
  // halt.
  SetDbfError(0, "");
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(exitCodes_.empty());
  EXPECT_FALSE(Engine().halted);
}

TEST_F(ErrorStateTest, RaiseOnErrorThrowsTheFullText) {
  SetHaltOnError(true);
  EXPECT_FALSE(SetRaiseOnError(true));
  try {
    SetDbfError(220, "[DateFrom(2026,13,01)]");
    FAIL() << "no exception";
  } catch (const ERezudError& e) {
    EXPECT_STREQ(e.what(), "Error # 220 (Invalid parameter)\r\n[DateFrom(2026,13,01)]");
  }
  EXPECT_TRUE(boxes_.empty());
  EXPECT_FALSE(Engine().halted);
  EXPECT_TRUE(SetRaiseOnError(false));
  // Halt off: nothing is raised, whatever the raise flag says.
  SetHaltOnError(false);
  SetRaiseOnError(true);
  EXPECT_NO_THROW(SetDbfError(220, "x"));
}

TEST_F(ErrorStateTest, CallbackReplacesTheHandlersReaction) {
  SetHaltOnError(true);
  SetRaiseOnError(true);
  std::vector<uint16_t> seen;
  // The callback reads the code from engine state and replaces the box, the exception and the halt
  // alike.
  Engine().errorCallback = [&] { seen.push_back(Engine().lastErrorCode); };
  EXPECT_NO_THROW(SetDbfError(33, "lock"));
  EXPECT_EQ(seen, std::vector<uint16_t>{33});
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(TakeErrorMessage(), "lock");  // the message is left for the callback's owner
}

TEST_F(ErrorStateTest, FlagSettersReturnThePreviousValue) {
  EXPECT_FALSE(SetHaltOnError(true));
  EXPECT_TRUE(SetHaltOnError(false));
  EXPECT_FALSE(SetRaiseOnError(true));
  EXPECT_TRUE(SetRaiseOnError(true));
  // After a reset, halting is on, raising is off and no error is recorded.
  ResetEngine();
  EXPECT_TRUE(Engine().haltOnError);
  EXPECT_FALSE(Engine().raiseOnError);
  EXPECT_EQ(Engine().DbfError, 0);
}

TEST(RaiseRezudError, CarriesTheText) {
  try {
    RaiseRezudError("Error # 221 (Index file not open)\r\n[SetOrderToTag]");
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Error # 221 (Index file not open)\r\n[SetOrderToTag]");
  }
}

// The real halt path: without hooks the text goes to stderr and the process ends with the code.
TEST(ErrorStateDeathTest, HaltEndsTheProcessWithTheErrorCode) {
  // The "threadsafe" style re-runs the test binary for the child process, which suits a process
  // that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        UiHooks() = EngineUiHooks{};
        ResetEngine();
        SetDbfError(213, "short read [GetDbfRecord]");
      },
      ::testing::ExitedWithCode(213), "Program halted.*End of file found unexpectedly");
}

// A code whose low eight bits are zero must not reach the parent as a successful exit.
TEST(ErrorStateDeathTest, HaltNeverLooksLikeSuccess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Only the low eight bits of an exit code reach the parent, so 256 and 1280 would read as 0. The
  // halt path must exit with a nonzero status for these codes.
  for (const uint16_t code : {uint16_t{256}, uint16_t{1280}}) {
    EXPECT_EXIT(
        {
          UiHooks() = EngineUiHooks{};
          ResetEngine();
          SetDbfError(code, "[Test]");
        },
        [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; }, "Program halted")
        << code;
  }
}

}  // namespace
}  // namespace pinnix::engine
