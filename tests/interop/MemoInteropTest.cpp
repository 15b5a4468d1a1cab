// Memo files between the engine and independent readers: dBASE IV memos written by the engine
// read back through python3-dbfread; dBASE III and FoxPro memos written by python3-dbf read by
// the engine; text the engine writes into those read back by both readers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/memo/AreaMemo.h"
#include "engine/runtime/EngineState.h"
#include "engine/table/DbfFile.h"
#include "engine/workarea/WorkAreas.h"
#include "platform/CodePage.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/ScratchFolder.h"

namespace pinnix::engine::testing {
namespace {

using nlohmann::json;

const std::string kOracle = std::string(PINNIX_SOURCE_DIR) + "/tests/interop/memo_oracle.py";

std::string ToHex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

struct Seen {
  std::string key;   // stored bytes
  std::string memo;  // stored bytes
  bool deleted;
};

std::vector<Seen> ReadWith(const std::string& reader, const std::string& path) {
  const std::string cmd =
      std::string(PINNIX_PYTHON) + " '" + kOracle + "' " + reader + " '" + path + "' 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  EXPECT_EQ(status, 0) << out;
  std::vector<Seen> rows;
  if (status != 0) return rows;
  for (const json& r : json::parse(out)) {
    rows.push_back({FromHex(r["key"]), FromHex(r["memo"]), r["deleted"].get<bool>()});
  }
  return rows;
}

// Lines of text ended by CR LF, above 127 too, for the line interface.
std::string LinesAnsi(size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i)
    s += "Zeile " + std::to_string(i) + " \xC4\xD6\xDC \xE9t\xE9\r\n";
  return s;
}

// A multi-block text with characters above 127 (Windows-1252) that code page 437 also holds.
std::string LongAnsi(size_t n) {
  static const std::string alphabet =
      "Caf\xE9 \xFC"
      "ber \xC4rger \xF1"
      "and\xFA \xDF 0123456789\r\n";
  std::string s;
  while (s.size() < n) s += alphabet[(s.size() * 5) % alphabet.size()];
  return s;
}

class MemoInterop : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    StartMemo();
    dir_ = scratch_.Path();
  }
  void TearDown() override {
    CloseAll();
    EngineFixture::TearDown();
  }

  // Appends KEY and a memo written through a stream (ANSI text, stored in OEM).
  void AppendNote(const std::string& key, const std::string& ansi) {
    TypedRecord* typed = CurrentRecord();
    ASSERT_NE(typed, nullptr);
    typed->SetDeleted(false);
    typed->SetText(1, key);
    typed->SetMemoBlock(2, 0);
    ASSERT_TRUE(WriteMemoField(2, ansi, true)) << FullErrorText();
    ASSERT_TRUE(ALock());
    Append();
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    Unlock();
  }

  void RewriteNote(uint32_t recno, const std::string& ansi) {
    GO(recno);
    ASSERT_TRUE(WriteMemoField(2, ansi, true)) << FullErrorText();
    ASSERT_TRUE(RLock());
    Replace();
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    Unlock();
  }

  // Writes rows with python3-dbf in the given form (db3 or fp); memos are ANSI here.
  std::string WriteWithDbf(const std::string& name, const std::string& form,
                           const std::vector<std::pair<std::string, std::string>>& rows) {
    const std::string path = dir_ + "/" + name;
    json input = json::array();
    for (const auto& [key, ansi] : rows) {
      input.push_back({{"key", key}, {"memo", ToHex(platform::AnsiToOemString(ansi))}});
    }
    const std::string in = dir_ + "/rows.json";
    std::ofstream(in) << input.dump();
    const std::string cmd = std::string(PINNIX_PYTHON) + " '" + kOracle + "' write '" + path +
                            "' " + form + " < '" + in + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return path;
  }

  // Every reader sees exactly these (key, ANSI memo) pairs among the live records. dbfread
  // takes the length in a dBASE IV memo header (data length + 8) for the data length, so it
  // gives the bytes after each such memo as well (`dbfreadExtra`: up to 8, fewer at the end of
  // the file).
  void ExpectReadersSee(const std::string& path,
                        const std::vector<std::pair<std::string, std::string>>& want,
                        std::initializer_list<const char*> readers, size_t dbfreadExtra = 0) {
    for (const char* reader : readers) {
      SCOPED_TRACE(reader);
      std::vector<Seen> rows = ReadWith(reader, path);
      std::vector<std::pair<std::string, std::string>> live;
      for (const Seen& s : rows) {
        if (!s.deleted) live.emplace_back(s.key, s.memo);
      }
      ASSERT_EQ(live.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(live[i].first, want[i].first) << i;
        const std::string stored = platform::AnsiToOemString(want[i].second);
        const size_t extra = std::string(reader) == "dbfread" && !stored.empty() ? dbfreadExtra : 0;
        // (up to 8: fewer when the memo ends the file)
        EXPECT_GE(live[i].second.size(), stored.size()) << i;
        EXPECT_LE(live[i].second.size(), stored.size() + extra) << i;
        EXPECT_TRUE(live[i].second.substr(0, stored.size()) == stored)
            << i << ": " << live[i].second.size() << " bytes, want " << want[i].second.size();
      }
    }
  }

  test_support::ScratchFolder scratch_{"memo-interop"};

  std::string dir_;
};

TEST_F(MemoInterop, EngineDbase4MemosReadByDbfread) {
  const std::string path = dir_ + "/notes.dbf";
  DbfFile file;
  ASSERT_TRUE(file.CreateDbf(path, {{"KEY", 'C', 10, 0}, {"NOTE", 'M', 10, 0}}));
  USE(path);
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  const std::vector<std::pair<std::string, std::string>> want = {
      {"short", "{\\rtf1 Caf\xE9}"},
      {"long", LongAnsi(5000)},
      {"empty", ""},
      {"exact", std::string(504, 'e')},  // exactly one block with its header
      {"over", std::string(505, 'o')},
      {"rewritten", "second version \xC4\xD6\xDC"},
  };
  for (const auto& [key, text] : want) {
    AppendNote(key, key == "rewritten" ? "first version" : text);
  }
  RewriteNote(6, want[5].second);
  AppendNote("deleted", "gone");
  ASSERT_TRUE(RLock());
  DeleteRec();
  Unlock();
  CloseAll();
  ExpectReadersSee(path, want, {"dbfread"}, 8);

  // After PACK as well.
  USE(path + " EXCLUSIVE");
  ASSERT_TRUE(Pack()) << FullErrorText();
  CloseAll();
  ExpectReadersSee(path, want, {"dbfread"}, 8);
}

TEST_F(MemoInterop, ForeignMemosReadByTheEngine) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"a",
       "Hello \xE9\xE8\xEA \xC7"
       "a va?"},
      {"b", LongAnsi(3000)},
      {"c", "rewritten \xC7"},
      {"d", "two\r\nlines"},
  };
  for (const char* form : {"db3", "fp"}) {
    SCOPED_TRACE(form);
    const std::string path = WriteWithDbf(std::string("foreign_") + form + ".dbf", form, rows);
    USE(path);
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    EXPECT_EQ(GetMemoType(), std::string(form) == "db3" ? 0x83 : 0xF5);
    ASSERT_EQ(RecCount(), rows.size());
    for (uint32_t r = 1; r <= rows.size(); ++r) {
      GO(r);
      std::string text;
      ASSERT_TRUE(ReadMemoField(2, &text, true)) << FullErrorText();
      EXPECT_TRUE(text == rows[r - 1].second) << r << ": " << text.size() << " bytes";
    }
    GO(4);
    EXPECT_EQ(ReadMemoLines(CurrentRecord()->MemoBlock(2)),
              (std::vector<std::string>{"two", "lines"}));
    CloseAll();
  }
}

TEST_F(MemoInterop, EngineTextInForeignTablesReadByBothReaders) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"a", "original a"}, {"b", "original b"}, {"c", "original c"}};
  // dBASE III: a text memo through the text channel and one through a stream, both kept as
  // text by packing.
  {
    const std::string path = WriteWithDbf("d3.dbf", "db3", rows);
    USE(path);
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    GO(1);
    MemoTextChannel channel = AssignMemo(FieldAddress(2));
    ASSERT_TRUE(channel.Rewrite());
    channel.WriteLine(
        platform::AnsiToOemString("Gr\xFC\xDF"
                                  "e"));
    channel.Write(platform::AnsiToOemString(LinesAnsi(1500)));
    ASSERT_TRUE(channel.Close()) << FullErrorText();
    ASSERT_TRUE(RLock());
    Replace();
    Unlock();
    GO(2);
    ASSERT_TRUE(WriteMemoField(2, "streamed \xE0 la carte", true));
    EXPECT_GT(CurrentRecord()->MemoBlock(2), 0);  // a dBASE III text memo
    ASSERT_TRUE(RLock());
    Replace();
    Unlock();
    CloseAll();
    USE(path + " EXCLUSIVE");
    ASSERT_TRUE(Pack()) << FullErrorText();
    GO(2);
    EXPECT_GT(CurrentRecord()->MemoBlock(2), 0);
    CloseAll();
    ExpectReadersSee(path,
                     {{"a",
                       "Gr\xFC\xDF"
                       "e\r\n" +
                           LinesAnsi(1500)},
                      {"b", "streamed \xE0 la carte"},
                      {"c", "original c"}},
                     {"dbfread", "dbf"});
  }
  // FoxPro: streams write FoxPro memo blocks, which both readers read at once.
  {
    const std::string path = WriteWithDbf("fox.dbf", "fp", rows);
    USE(path);
    ASSERT_EQ(DbfError(), 0) << FullErrorText();
    RewriteNote(1, LongAnsi(2000));
    AppendNote("d", "appended \xE6\xF8\xE5");
    CloseAll();
    const std::vector<std::pair<std::string, std::string>> want = {{"a", LongAnsi(2000)},
                                                                   {"b", "original b"},
                                                                   {"c", "original c"},
                                                                   {"d", "appended \xE6\xF8\xE5"}};
    ExpectReadersSee(path, want, {"dbfread", "dbf"});
    USE(path + " EXCLUSIVE");
    ASSERT_TRUE(Pack()) << FullErrorText();
    CloseAll();
    ExpectReadersSee(path, want, {"dbfread", "dbf"});
  }
}

// A dBASE III table gets dBASE III memos from the engine's streams: text closed by 0x1A 0x1A at
// a positive block, which the other readers read at once, before any pack.
TEST_F(MemoInterop, StreamsWriteDbase3TextMemosOthersRead) {
  const std::string path = WriteWithDbf(
      "d3streams.dbf", "db3", {{"a", "original a"}, {"b", "original b"}, {"c", "original c"}});
  USE(path);
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  RewriteNote(1, LongAnsi(2000));
  RewriteNote(3, "rewritten \xC7");
  AppendNote("d", "appended \xE6\xF8\xE5");
  AppendNote("e", "x");
  GO(4);
  EXPECT_GT(CurrentRecord()->MemoBlock(2), 0);
  CloseAll();
  const std::vector<std::pair<std::string, std::string>> want = {{"a", LongAnsi(2000)},
                                                                 {"b", "original b"},
                                                                 {"c", "rewritten \xC7"},
                                                                 {"d", "appended \xE6\xF8\xE5"},
                                                                 {"e", "x"}};
  ExpectReadersSee(path, want, {"dbfread", "dbf"});
}

// A dBASE III table (version byte 0x83) whose memo file holds dBASE IV blocks: every memo reads,
// and PACK keeps each one, now as dBASE III text that the other readers read too.
TEST_F(MemoInterop, PackOfADbase3TableWithDbase4BlocksKeepsEveryMemo) {
  const std::string path = dir_ + "/mixed.dbf";
  DbfFile file;
  ASSERT_TRUE(file.CreateDbf(path, {{"KEY", 'C', 10, 0}, {"NOTE", 'M', 10, 0}}));
  USE(path);
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  const std::vector<std::pair<std::string, std::string>> want = {
      {"a", "first \xE9t\xE9"}, {"b", LongAnsi(1500)}, {"c", "third"}};
  for (const auto& [key, text] : want) AppendNote(key, text);
  CloseAll();
  {
    std::fstream table(path, std::ios::in | std::ios::out | std::ios::binary);
    table.put(static_cast<char>(0x83));
  }
  USE(path + " EXCLUSIVE");
  ASSERT_EQ(DbfError(), 0) << FullErrorText();
  EXPECT_EQ(GetMemoType(), 0x83);
  for (uint32_t r = 1; r <= want.size(); ++r) {
    GO(r);
    std::string text;
    ASSERT_TRUE(ReadMemoField(2, &text, true)) << FullErrorText();
    EXPECT_TRUE(text == want[r - 1].second) << r;
  }
  ASSERT_TRUE(Pack()) << FullErrorText();
  for (uint32_t r = 1; r <= want.size(); ++r) {
    GO(r);
    std::string text;
    ASSERT_TRUE(ReadMemoField(2, &text, true)) << FullErrorText();
    EXPECT_TRUE(text == want[r - 1].second) << r << ": " << text.size() << " bytes";
  }
  CloseAll();
  ExpectReadersSee(path, want, {"dbfread", "dbf"});
}

}  // namespace
}  // namespace pinnix::engine::testing
