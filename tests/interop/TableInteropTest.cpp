// Tables written by the engine read back through independent readers (python3-dbfread and
// python3-dbf), and tables those write read by the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/runtime/Dates.h"
#include "engine/runtime/EngineState.h"
#include "engine/table/DbfFile.h"
#include "platform/CodePage.h"
#include "tests/engine/table/TableFileTestUtil.h"

namespace pinnix::engine::testing {
namespace {

using nlohmann::json;

// Shape of one record shared by engine writes and oracle checks; the comments give each field's
// definition.
struct Row {
  std::string name;  // Windows-1252
  double price;      // N 9.2
  int qty;           // N 5.0
  std::string due;   // "YYYY-MM-DD" or empty
  bool done;
  double rate;  // F 10.3
  bool deleted;
};

// Row 2 is deleted but still written, and readers must report it with its flag. Row 4 fills each
// numeric width: 99999.99 for N 9.2, 99999 for N 5.0, and 99999.999 for F 10.3.
const std::vector<Row> kRows = {
    {"Caf\xE9 \xDCn\xEF", 12.5, 42, "1999-12-31", true, 1234.5, false},
    {"Zo\xEB \xA3"
     "5",
     -3.25, -7, "", false, 0.125, true},
    {"plain", 0, 0, "2026-06-15", true, -0.5, false},
    {"\xC4\xD6\xDC\xE4\xF6\xFC\xDF\xF1\xE7", 99999.99, 99999, "2000-02-29", false, 99999.999,
     false},
};

// "YYYY-MM-DD" -> "MM/DD/YYYY" (format 0, century on); "" -> "".
std::string American(const std::string& iso) {
  if (iso.empty()) return "";
  return iso.substr(5, 2) + "/" + iso.substr(8, 2) + "/" + iso.substr(0, 4);
}

struct RunResult {
  int status;
  std::string out;
};

// Both output streams go into `out`, so failure messages show the script's errors. Status stays -1
// when popen fails; otherwise it is pclose's value. A non-empty stdinFile is fed to the script
// through shell redirection.
RunResult RunOracle(const std::string& args, const std::string& stdinFile = "") {
  std::string cmd = std::string(PINNIX_PYTHON) + " '" + PINNIX_ORACLE_SCRIPT + "' " + args;
  if (!stdinFile.empty()) cmd += " < '" + stdinFile + "'";
  cmd += " 2>&1";
  RunResult r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  r.status = pclose(p);
  return r;
}

class TableInterop : public TableFileFixture {
 protected:
  void SetUp() override {
    TableFileFixture::SetUp();
    SetDateFormat(0);
    SetCentury(true);
  }

  // Writes kRows with the engine (OEM translation on) into a table with every field type
  // (without the memo field when `memo` is false: a version 0x03 table).
  std::string WriteWithEngine(bool memo) {
    // Memo and memo-less tables share this path, and each check reads the table written just
    // before it.
    const std::string path = PathOf("engine.dbf");
    std::vector<DbfFieldDef> fields = {{"NAME", 'C', 12, 0}, {"PRICE", 'N', 9, 2},
                                       {"QTY", 'N', 5, 0},   {"DUE", 'D', 8, 0},
                                       {"DONE", 'L', 1, 0},  {"RATE", 'F', 10, 3}};
    if (memo) fields.push_back({"BODY", 'M', 10, 0});
    DbfFile t;
    EXPECT_TRUE(t.CreateDbf(path, fields));
    // With OEM translation on, names go to disk translated, yet the readers are expected to
    // recover the Windows-1252 text.
    DbfOpenOptions options;
    options.oemTranslation = true;
    EXPECT_TRUE(t.OpenDBF(path, options));
    TypedRecord rec(t.Fields());
    for (const Row& row : kRows) {
      rec.SetText(1, row.name);
      rec.SetNumber(2, row.price);
      rec.SetInteger(3, row.qty);
      rec.SetText(4, American(row.due));
      rec.SetLogical(5, row.done);
      rec.SetNumber(6, row.rate);
      // Block 0 means the memo field points at no memo text.
      if (memo) rec.SetMemoBlock(7, 0);
      rec.SetDeleted(row.deleted);
      t.TypedToRecord(rec);
      // Writing at RecCount()+1 appends, so records keep kRows order.
      EXPECT_TRUE(t.PutDbfRecord(t.RecCount() + 1));
    }
    EXPECT_TRUE(t.CloseDbf());
    return path;
  }

  // Checks an oracle's view of the engine's table against kRows.
  void ExpectRowsSeenBy(const std::string& reader, const std::string& path, size_t fieldCount) {
    SCOPED_TRACE(reader);
    const RunResult r = RunOracle(reader + " '" + path + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    const json table = json::parse(r.out);
    const json& fields = table["fields"];
    ASSERT_EQ(fields.size(), fieldCount);
    const std::tuple<const char*, const char*, int, int> wantFields[] = {
        {"NAME", "C", 12, 0}, {"PRICE", "N", 9, 2}, {"QTY", "N", 5, 0},  {"DUE", "D", 8, 0},
        {"DONE", "L", 1, 0},  {"RATE", "F", 10, 3}, {"BODY", "M", 10, 0}};
    for (size_t i = 0; i < fields.size(); ++i) {
      const auto& [name, type, length, decimals] = wantFields[i];
      EXPECT_EQ(fields[i]["name"], name);
      EXPECT_EQ(fields[i]["type"], type);
      EXPECT_EQ(fields[i]["length"], length);
      EXPECT_EQ(fields[i]["decimals"], decimals);
    }
    const json& records = table["records"];
    ASSERT_EQ(records.size(), kRows.size());
    for (const Row& row : kRows) {
      const std::string name = platform::AnsiToUtf8(row.name);
      const json* found = nullptr;
      for (const json& rec : records) {
        // There is no break, so if names repeated the last match would win; the kRows names are
        // distinct.
        if (rec["values"]["NAME"] == name) found = &rec;
      }
      ASSERT_NE(found, nullptr) << name << "\n" << r.out;
      const json& v = (*found)["values"];
      EXPECT_EQ((*found)["deleted"], row.deleted) << name;
      // Exact equality holds because the reader parses the stored decimal text to the same double
      // as the literal.
      EXPECT_DOUBLE_EQ(v["PRICE"].get<double>(), row.price) << name;
      EXPECT_EQ(v["QTY"].get<int>(), row.qty) << name;
      if (row.due.empty()) {
        EXPECT_TRUE(v["DUE"].is_null()) << name;
      } else {
        EXPECT_EQ(v["DUE"], row.due) << name;
      }
      EXPECT_EQ(v["DONE"], row.done) << name;
      // RATE is a float field and is compared with a tolerance instead.
      EXPECT_NEAR(v["RATE"].get<double>(), row.rate, 1e-9) << name;
    }
  }

  // Has python3-dbf write kRows in the given form; returns the table's path.
  std::string WriteWithPythonDbf(const std::string& form, bool withMemo) {
    json spec;
    spec["fields"] = {"NAME C(12)", "PRICE N(9,2)", "QTY N(5,0)", "DUE D", "DONE L"};
    // The db3 form gets no F field, so its table has 5 fields against the FoxPro form's 7 (5 +
    // RATE + NOTE).
    if (form != "db3") spec["fields"].push_back("RATE F(10,3)");
    if (withMemo) spec["fields"].push_back("NOTE M");
    for (const Row& row : kRows) {
      json values = {{"NAME", platform::AnsiToUtf8(row.name)},
                     {"PRICE", row.price},
                     {"QTY", row.qty},
                     {"DONE", row.done}};
      // An empty due date is sent as JSON null, and the engine must then show a blank date.
      values["DUE"] = row.due.empty() ? json(nullptr) : json(row.due);
      if (form != "db3") values["RATE"] = row.rate;
      spec["rows"].push_back({{"values", values}, {"deleted", row.deleted}});
    }
    const std::string specPath = PathOf(form + ".json");
    std::ofstream(specPath) << spec.dump();
    const std::string path = PathOf("py_" + form + ".dbf");
    // The spec is handed to the oracle on stdin.
    const RunResult r = RunOracle("write '" + path + "' " + form, specPath);
    EXPECT_EQ(r.status, 0) << r.out;
    return path;
  }
};

TEST_F(TableInterop, EngineTablesReadTheSameThroughDbfread) {
  // 7 fields with the BODY memo, 6 without it.
  ExpectRowsSeenBy("dbfread", WriteWithEngine(true), 7);
  ExpectRowsSeenBy("dbfread", WriteWithEngine(false), 6);
}

// python3-dbf does not read dBASE IV tables with memo (0x8B) at all, so it sees the 0x03 form.
TEST_F(TableInterop, EngineTableReadsTheSameThroughPythonDbf) {
  ExpectRowsSeenBy("dbf", WriteWithEngine(false), 6);
}

TEST_F(TableInterop, PythonDbfTablesOpenInTheEngine) {
  struct Form {
    const char* name;
    bool memo;
    uint8_t version;
  };
  // python3-dbf gives its FoxPro form the version byte 0xF5 only with a memo field.
  for (const Form& form : {Form{"db3", false, 0x03}, Form{"fp", true, 0xF5}}) {
    SCOPED_TRACE(form.name);
    const std::string path = WriteWithPythonDbf(form.name, form.memo);
    DbfFile t;
    DbfOpenOptions options;
    options.oemTranslation = true;
    ASSERT_TRUE(t.OpenDBF(path, options)) << Engine().lastErrorMessage;
    EXPECT_EQ(t.Version(), form.version);
    EXPECT_EQ(t.HasMemo(), form.memo);
    ASSERT_EQ(t.RecCount(), kRows.size());
    const bool fox = std::string(form.name) == "fp";
    ASSERT_EQ(t.FieldCount(), fox ? 7 : 5);
    TypedRecord rec(t.Fields());
    for (uint32_t n = 1; n <= t.RecCount(); ++n) {
      const Row& row = kRows[n - 1];
      ASSERT_TRUE(t.GetDbfRecord(n));
      t.RecordToTyped(rec);
      std::string name(rec.Text(1));
      // Trailing padding of the C(12) field is trimmed before comparing.
      name.erase(name.find_last_not_of(' ') + 1);
      EXPECT_EQ(name, row.name);
      EXPECT_EQ(rec.Deleted(), row.deleted);
      EXPECT_DOUBLE_EQ(rec.Number(2), row.price);
      EXPECT_EQ(rec.Integer(3), row.qty);
      EXPECT_EQ(rec.Text(4), row.due.empty() ? BlankDate() : American(row.due));
      EXPECT_EQ(rec.Logical(5), row.done);
      if (fox) {
        EXPECT_NEAR(rec.Number(6), row.rate, 1e-9);
        EXPECT_EQ(t.Field(7)->type, 'M');
        // No memo text was written; the check only requires a non-negative block number.
        EXPECT_GE(rec.MemoBlock(7), 0);
      }
    }
    EXPECT_TRUE(t.CloseDbf());
  }
}

TEST_F(TableInterop, VisualFoxProTableIsRefused) {
  const std::string path = WriteWithPythonDbf("vfp", false);
  // The vfp form yields version byte 0x30, which the engine must refuse with error 210 and this
  // exact message.
  ASSERT_EQ(ReadFileBytes(path).at(0), 0x30);
  DbfFile t;
  EXPECT_FALSE(t.OpenDBF(path));
  EXPECT_EQ(DbfError(), 210);
  EXPECT_EQ(Engine().lastErrorMessage,
            path + " is not a dBASE database.(Invalid version byte)+ [USE/OpenDBF]");
}

}  // namespace
}  // namespace pinnix::engine::testing
