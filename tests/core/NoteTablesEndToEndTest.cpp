// Pinnix's three tables end to end: created with their production indexes in an empty folder,
// written under the write protocols, searched by the SHOWING and ALARMACT tags, changed, deleted,
// packed, reopened with the index files gone (rebuilt), read by an independent index reader and
// checked file by file (tables, memos, indexes) with `pinnix-dbf check`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/NoteTables.h"
#include "engine/expr/Expression.h"
#include "engine/index/Index.h"
#include "engine/memo/AreaMemo.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/TextNumbers.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/ScratchFolder.h"

namespace pinnix::core {
namespace {

namespace fs = std::filesystem;
using engine::TTzDbf;
using ::testing::ElementsAre;

constexpr const char* kIndexDump = "/usr/bin/index_dump";
constexpr const char* kDbfTool = PINNIX_DBF_TOOL;

// The record numbers index_dump lists for a tag, in the tag's order; nothing when it failed.
std::vector<uint32_t> DumpRecords(const std::string& mdx, const std::string& tag, int keyLength) {
  const std::string cmd = std::string(kIndexDump) + " '" + mdx + "' " + tag + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::vector<uint32_t> out;
  if (p == nullptr) return out;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  if (pclose(p) != 0) return {};
  size_t at = 0;
  while (at + static_cast<size_t>(keyLength) + 1 < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    out.push_back(static_cast<uint32_t>(
        std::stoul(text.substr(at + static_cast<size_t>(keyLength) + 1, end - at))));
    at = end + 1;
  }
  return out;
}

class NoteTablesEndToEnd : public engine::testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    engine::StartMemo();
    engine::StartExpressionLanguage();
    engine::StartIndexLayer();
    dir_ = scratch_.Path();
    folder_ = dir_.string() + "/";
  }
  void TearDown() override {
    engine::CloseAll();
    EngineFixture::TearDown();
  }
  void OpenAll() {
    ConfigureNoteTable(notes_, NoteTable::Notes, folder_, "TzNotes");
    ConfigureNoteTable(trash_, NoteTable::Trash, folder_, "TzTrash");
    ConfigureNoteTable(defaults_, NoteTable::Defaults, folder_, "TzDefaults");
    notes_.Open();
    trash_.Open();
    defaults_.Open();
    // What the program does after opening: the production index, record order.
    for (TTzDbf* t : {&notes_, &trash_, &defaults_}) {
      t->SetIndexTo("");
      ASSERT_EQ(engine::DbfError(), 0) << engine::Engine().lastErrorMessage;
    }
  }
  void CloseAll() {
    notes_.Close();
    trash_.Close();
    defaults_.Close();
  }
  void AddNote(const std::string& desc, bool showing, bool alarm) {
    notes_.ClearRecord();
    notes_.SetCField("DESC", desc);
    notes_.SetCField("SHOWING", showing ? "Y" : "N");
    notes_.SetCField("ALARMACT", alarm ? "Y" : "N");
    notes_.SetCField("EXPIRES", "N");
    notes_.SetCField("NOTEBOARD", "1");
    notes_.SetDField("DATECREATE", "06/15/26");
    ASSERT_TRUE(AddNoteRecord(notes_));
    ASSERT_TRUE(ChangeNoteRecord(notes_, NoteChanges().Memo("MEMO", "{\\rtf1 " + desc + "}")));
  }
  // Runs `pinnix-dbf check` on each table (it checks the table, its memo file and its production
  // index) and expects a clean report and exit status 0 for every one.
  void CheckEveryTable(const std::string& when) {
    for (NoteTable t : {NoteTable::Notes, NoteTable::Trash, NoteTable::Defaults}) {
      const std::string table = folder_ + NoteTableFileName(t);
      engine::testing::ChildProcess check(kDbfTool, {"check", table});
      ASSERT_TRUE(check.Running()) << kDbfTool;
      std::string report;
      EXPECT_EQ(check.Wait(&report), 0) << when << ": " << table << "\n" << report;
      EXPECT_EQ(report, "{\"ok\":true,\"problems\":[]}\n") << when << ": " << table;
    }
  }
  // The record numbers under one key of a tag, walking from Find.
  std::vector<uint32_t> Walk(TTzDbf& t, const std::string& tag, const std::string& field) {
    std::vector<uint32_t> out;
    EXPECT_TRUE(t.SetOrderToTag(tag));
    if (!t.Find("Y")) return out;
    while (!t.Eof() && engine::TrimRight(t.GetField(field)) == "Y") {
      out.push_back(t.RecNo());
      if (t.MoveBy(1) == 0) break;
    }
    t.SetOrderToTag("");
    return out;
  }

  test_support::ScratchFolder scratch_{"notes-e2e"};

  fs::path dir_;
  std::string folder_;
  TTzDbf notes_, trash_, defaults_;
};

TEST_F(NoteTablesEndToEnd, TheTablesLiveThroughWritesPackAndRebuiltIndexes) {
  OpenAll();
  EXPECT_THAT(
      engine::IndexTagList(folder_ + "notes.mdx"),
      ElementsAre("BOARD,F,F,upper(Noteboard)", "", "HANDLE,F,F,handle", "", "SHOWING,F,F,showing",
                  "", "ALARMACT,F,F,upper(alarmact)", "", "EXPIREACT,F,F,upper(expires)", ""));
  AddNote("one", true, false);
  AddNote("two", false, true);
  AddNote("three", true, true);
  AddNote("four", false, false);
  EXPECT_THAT(Walk(notes_, "SHOWING", "SHOWING"), ElementsAre(1u, 3u));
  EXPECT_THAT(Walk(notes_, "ALARMACT", "ALARMACT"), ElementsAre(2u, 3u));

  // Replace: note one hides, note four shows.
  notes_.Go(1);
  ASSERT_TRUE(ChangeNoteRecord(notes_, NoteChanges().C("SHOWING", "N")));
  notes_.Go(4);
  ASSERT_TRUE(ChangeNoteRecord(notes_, NoteChanges().C("SHOWING", "Y").Long("LEFT", 40)));
  EXPECT_THAT(Walk(notes_, "SHOWING", "SHOWING"), ElementsAre(3u, 4u));

  // To the trash: copy, append there, delete here.
  notes_.Go(2);
  CopyNoteRecord(notes_, trash_);
  ASSERT_TRUE(AddNoteRecord(trash_));
  ASSERT_TRUE(DeleteNoteRecord(notes_));
  EXPECT_THAT(Walk(notes_, "ALARMACT", "ALARMACT"), ElementsAre(3u));
  trash_.Go(1);
  EXPECT_EQ(trash_.CreateBlobStreamByName("MEMO", 0)->ReadAll(), "{\\rtf1 two}");

  // Two datasets over the notes table, two positions.
  TTzDbf maint;
  ConfigureNoteTable(maint, NoteTable::Notes, folder_, "TzNotesMaint");
  maint.Open();
  maint.SetIndexTo("");
  maint.Go(4);
  notes_.Go(1);
  EXPECT_EQ(engine::TrimRight(maint.GetCField("DESC")), "four");
  EXPECT_EQ(engine::TrimRight(notes_.GetCField("DESC")), "one");
  maint.Close();

  // Pack at start-up: the deleted note goes, the indexes follow.
  ASSERT_TRUE(notes_.Pack());
  EXPECT_EQ(notes_.RecordCount(), 3u);
  EXPECT_THAT(Walk(notes_, "SHOWING", "SHOWING"), ElementsAre(2u, 3u));
  EXPECT_THAT(Walk(notes_, "ALARMACT", "ALARMACT"), ElementsAre(2u));
  CloseAll();
  CheckEveryTable("after the pack");

  // An unclean end: the index files are deleted and rebuilt at the next open.
  for (const char* f : {"notes.mdx", "Trash.mdx", "defaults.mdx"}) fs::remove(folder_ + f);
  OpenAll();
  EXPECT_TRUE(fs::exists(folder_ + "notes.mdx"));
  EXPECT_THAT(Walk(notes_, "SHOWING", "SHOWING"), ElementsAre(2u, 3u));
  EXPECT_THAT(Walk(notes_, "ALARMACT", "ALARMACT"), ElementsAre(2u));
  notes_.Go(3);
  EXPECT_EQ(engine::TrimRight(notes_.GetCField("DESC")), "four");
  EXPECT_EQ(notes_.GetLongField("LEFT"), 40);
  EXPECT_EQ(notes_.CreateBlobStreamByName("MEMO", 0)->ReadAll(), "{\\rtf1 four}");
  CloseAll();
  CheckEveryTable("after the rebuild");

  if (access(kIndexDump, X_OK) != 0) {
    GTEST_SKIP() << "Perl XBase's index_dump is not installed (libdbd-xbase-perl)";
  }
  EXPECT_THAT(DumpRecords(folder_ + "notes.mdx", "SHOWING", 1), ElementsAre(1u, 2u, 3u));
  EXPECT_THAT(DumpRecords(folder_ + "notes.mdx", "ALARMACT", 1), ElementsAre(1u, 3u, 2u));
  EXPECT_THAT(DumpRecords(folder_ + "notes.mdx", "EXPIREACT", 1), ElementsAre(1u, 2u, 3u));
  EXPECT_THAT(DumpRecords(folder_ + "notes.mdx", "BOARD", 50), ElementsAre(1u, 2u, 3u));
  EXPECT_EQ(DumpRecords(folder_ + "notes.mdx", "HANDLE", 12).size(), 3u);
  EXPECT_THAT(DumpRecords(folder_ + "Trash.mdx", "SHOWING", 1), ElementsAre(1u));
}

}  // namespace
}  // namespace pinnix::core
