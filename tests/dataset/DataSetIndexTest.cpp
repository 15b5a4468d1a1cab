// The dataset's index side: the four CreateIndex modes, the make-index events, the progress
// window, tag selection and key search.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/dataset/DataSet.h"
#include "engine/expr/Expression.h"
#include "engine/index/Index.h"
#include "engine/memo/AreaMemo.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/TextNumbers.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/ScratchFolder.h"

namespace pinnix::engine {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Every test gets the memo, expression and index layers started on top of the engine fixture and
// works in its own scratch folder, where the table is always t.dbf and its index t.mdx.
class DataSetIndexTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    StartMemo();
    StartExpressionLanguage();
    StartIndexLayer();
    dir_ = scratch_.Path();
  }
  void TearDown() override {
    // The message hooks are reset before anything closes, because the progress test installs a
    // hook that captures that test's locals by reference, and those locals are gone by TearDown.
    MsgHooks() = TzMsgHooks{};
    CloseAll();
    EngineFixture::TearDown();
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Two tags are declared, NAME keyed on upper(name) and FLAG on flag. Progress is off so no
  // message hook fires, and OnBeforeMakeIndex records each index file about to be built into
  // built_, which is how the tests tell a build from a plain open.
  void Configure(TTzDbf& ds, const std::string& name = "TzI") {
    ds.Name = name;
    ds.DbfFields = {"name, C, 10, 0", "flag, C, 1, 0", "num, N, 5, 0"};
    ds.IndexList = {"NAME,F,F,upper(name)", "", "FLAG,F,F,flag", ""};
    ds.HideDeletedRecs = true;
    ds.ShowProgress = false;
    ds.OnBeforeMakeIndex = [this](const std::string& n, bool&) { built_.push_back(n); };
    ds.SetDbfFileName(Path("t.dbf"));
  }
  // The append runs under ALock. A failed ASSERT here returns only from the helper, and the test
  // then carries on.
  void Add(TTzDbf& ds, const std::string& name, const std::string& flag, int num) {
    ds.ClearRecord();
    ds.SetCField("NAME", name);
    ds.SetCField("FLAG", flag);
    ds.SetLongField("NUM", num);
    ASSERT_TRUE(ds.ALock());
    ds.AppendRec();
    ASSERT_EQ(DbfError(), 0) << Engine().lastErrorMessage;
    ds.UnLock();
  }
  // Reads the first 29 header bytes of t.dbf and returns byte 28, the production-index flag in the
  // dBASE header layout.
  uint8_t ProductionFlag() {
    std::ifstream in(Path("t.dbf"), std::ios::binary);
    char b[29];
    in.read(b, 29);
    return static_cast<uint8_t>(b[28]);
  }
  // Index file names passed to OnBeforeMakeIndex, in call order; tests clear it before the open
  // they check.
  std::vector<std::string> built_;
  test_support::ScratchFolder scratch_{"dsindex"};
  fs::path dir_;
};

// The first open builds t.mdx and sets the flag. The second open finds the file and builds
// nothing. Deleting the file makes the next open build it again.
TEST_F(DataSetIndexTest, AMissingIndexIsBuiltAndAPresentOneOpened) {
  {
    // The inner scope destroys the dataset so the table is closed before it is opened again.
    TTzDbf ds;
    Configure(ds);
    ds.Open();
    EXPECT_THAT(built_, ElementsAre(Path("t.mdx")));
    EXPECT_EQ(ProductionFlag(), 1);
    Add(ds, "beta", "N", 2);
    Add(ds, "alpha", "Y", 1);
  }
  built_.clear();
  TTzDbf ds;
  Configure(ds);
  ds.Open();
  EXPECT_TRUE(built_.empty());
  // The tag name is matched without regard to case: "name" selects the tag that CurrentTag reports
  // as NAME.
  EXPECT_TRUE(ds.SetOrderToTag("name"));
  EXPECT_EQ(ds.CurrentTag(), "NAME");
  ds.First();
  // The NAME tag sorts on upper(name), so ALPHA, appended second, comes first.
  EXPECT_EQ(ds.RecNo(), 2u);
  ds.Close();
  fs::remove(Path("t.mdx"));
  ds.Open();
  EXPECT_THAT(built_, ElementsAre(Path("t.mdx")));
  EXPECT_TRUE(ds.SetOrderToTag("FLAG"));
  EXPECT_TRUE(ds.FindExact("Y"));
  EXPECT_EQ(ds.RecNo(), 2u);
}

// Every case opens the same t.mdx, so each one sees the tag list the case before it left. The
// fourth case rewrites the file with a NUM tag. ciNotFound and ciNever then open that file as it
// is, so the file keeps the NUM tag even though their IndexList asks for FLAG.
TEST_F(DataSetIndexTest, ModesAlwaysVerifyHeaderAndNever) {
  {
    TTzDbf ds;
    Configure(ds);
    ds.Open();
  }
  struct Case {
    TCreateIndexType mode;
    std::vector<std::string> list;
    bool rebuilt;
    std::vector<std::string> inFile;
  };
  const std::vector<std::string> same = {"NAME,F,F,upper(name)", "", "FLAG,F,F,flag", ""};
  const std::vector<std::string> other = {"NAME,F,F,upper(name)", "", "NUM,F,F,num", ""};
  const Case cases[] = {{TCreateIndexType::ciNotFound, same, false, same},
                        {TCreateIndexType::ciAlways, same, true, same},
                        {TCreateIndexType::ciVerifyHeader, same, false, same},
                        {TCreateIndexType::ciVerifyHeader, other, true, other},
                        {TCreateIndexType::ciNotFound, same, false, other},
                        {TCreateIndexType::ciNever, same, false, other}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    built_.clear();
    TTzDbf ds;
    Configure(ds);
    ds.CreateIndex = c.mode;
    ds.IndexList = c.list;
    ds.Open();
    // A rebuild shows up only as a call to OnBeforeMakeIndex.
    EXPECT_EQ(!built_.empty(), c.rebuilt);
    EXPECT_EQ(IndexTagList(Path("t.mdx")), c.inFile);
  }
  // ciNever with the production flag on and the file gone: the open fails.
  fs::remove(Path("t.mdx"));
  TTzDbf ds;
  Configure(ds);
  ds.CreateIndex = TCreateIndexType::ciNever;
  // The production flag is still set from the earlier builds, so a missing file under ciNever
  // throws, and the dataset is left inactive.
  EXPECT_THROW(ds.Open(), ERezudError);
  EXPECT_FALSE(ds.Active());
}

TEST_F(DataSetIndexTest, RefusingTheBuildLeavesNoIndexAndClearsTheFlag) {
  TTzDbf ds;
  Configure(ds);
  // Replaces the recorder set by Configure. Refusing the build still lets the open succeed, but no
  // index file is written, OnAfterMakeIndex never fires and the flag is 0 once the table is
  // closed.
  ds.OnBeforeMakeIndex = [](const std::string&, bool& canMake) { canMake = false; };
  bool after = false;
  ds.OnAfterMakeIndex = [&](const std::string&) { after = true; };
  ds.Open();
  EXPECT_TRUE(ds.Active());
  EXPECT_FALSE(after);
  EXPECT_FALSE(fs::exists(Path("t.mdx")));
  ds.Close();
  EXPECT_EQ(ProductionFlag(), 0);
}

TEST_F(DataSetIndexTest, AStaleSemaphoreFileIsErasedBeforeTheIndexOpens) {
  {
    TTzDbf ds;
    Configure(ds);
    ds.Open();
  }
  std::ofstream(Path("t.@S@")) << "stale";
  TTzDbf ds;
  Configure(ds);
  ds.CreateIndex = TCreateIndexType::ciAlways;
  built_.clear();
  ds.Open();
  EXPECT_EQ(built_.size(), 1u);
  // Passes when the five-byte "stale" file has been removed or has been replaced by a file of
  // another size.
  EXPECT_FALSE(fs::exists(Path("t.@S@")) && fs::file_size(Path("t.@S@")) == 5);
}

// A semaphore file that another user has open is no leftover: it stays, and the index it guards
// is opened as it is instead of being rebuilt under that user.
TEST_F(DataSetIndexTest, ASemaphoreFileInUseKeepsTheIndexFromBeingRebuilt) {
  TTzDbf first;
  Configure(first, "First");
  // first stays open for the whole test, so the semaphore file is in use when second opens.
  first.Open();
  Add(first, "alpha", "Y", 1);
  TTzDbf second;
  Configure(second, "Second");
  second.CreateIndex = TCreateIndexType::ciAlways;
  built_.clear();
  second.Open();
  EXPECT_TRUE(built_.empty());
  std::ifstream in(Path("t.@S@"), std::ios::binary);
  EXPECT_EQ(in.get(), 2);  // both users counted in the one file
  // The key is upper-case because the tag is upper(name), and the row was appended by first before
  // second opened.
  EXPECT_TRUE(second.Find("ALPHA"));
}

TEST_F(DataSetIndexTest, TheProgressBarRunsWhileTheIndexIsBuilt) {
  std::vector<std::string> texts;
  std::string caption;
  // The hook keeps the last caption and every text shown while the index is built.
  MsgHooks().show = [&](TTzMsg& m) {
    caption = m.Caption();
    texts.push_back(m.Text());
  };
  TTzDbf ds;
  Configure(ds);
  ds.ShowProgress = true;
  ds.Open();
  EXPECT_EQ(caption, "Indexing " + Path("t.mdx") + "...");
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), std::string(99, '|'));
}

// Find matches a key prefix on the controlling tag, while FindExact needs the whole key and leaves
// the cursor at Eof when it fails.
TEST_F(DataSetIndexTest, FindMatchesPrefixesAndFindExactWholeKeys) {
  TTzDbf ds;
  Configure(ds);
  ds.Open();
  Add(ds, "apple", "Y", 1);
  Add(ds, "apricot", "N", 2);
  Add(ds, "banana", "Y", 3);
  ASSERT_TRUE(ds.SetOrderToTag("NAME"));
  EXPECT_TRUE(ds.Find("APR"));
  EXPECT_EQ(ds.RecNo(), 2u);
  EXPECT_FALSE(ds.FindExact("APR"));
  EXPECT_TRUE(ds.Eof());
  EXPECT_TRUE(ds.FindExact("BANANA"));
  EXPECT_EQ(ds.RecNo(), 3u);
  // Locate in index order searches the controlling tag.
  EXPECT_TRUE(ds.Locate("IGNORED", {std::string("APPLE")}));
  EXPECT_EQ(ds.RecNo(), 1u);
  // Walking a key: the rows follow the tag.
  ASSERT_TRUE(ds.SetOrderToTag("FLAG"));
  ASSERT_TRUE(ds.Find("Y"));
  std::vector<uint32_t> ys;
  while (!ds.Eof() && TrimRight(ds.GetCField("FLAG")) == "Y") {
    ys.push_back(ds.RecNo());
    // The loop stops when the key changes, at Eof, or when MoveBy reports that it moved no rows,
    // so it cannot spin on the last row.
    if (ds.MoveBy(1) == 0) break;
  }
  EXPECT_THAT(ys, ElementsAre(1u, 3u));
  // Order 0 returns to record order with no current tag. SetIndexTo("") then detaches the index
  // without setting an error.
  ds.SetOrderTo(0);
  EXPECT_EQ(ds.CurrentTag(), "");
  ds.SetIndexTo("");
  EXPECT_EQ(DbfError(), 0);
}

}  // namespace
}  // namespace pinnix::engine
