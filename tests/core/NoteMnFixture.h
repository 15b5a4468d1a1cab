// A fixture for the note manager core: a scratch program folder with real table files, a fixed
// clock (Monday 15 June 2026, 10:30), the fake windows, and helpers that seed and read records
// through datasets of their own.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/EngineStart.h"
#include "core/NoteMn.h"
#include "core/NoteTables.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/TextNumbers.h"
#include "platform/IniFile.h"
#include "tests/core/FakeWindowPort.h"
#include "tests/core/TestPrinters.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/ScratchFolder.h"

namespace pinnix::core::testing {

using engine::TTzDbf;
using FieldList = std::vector<std::pair<std::string, std::string>>;

// A record as text: every field by name (GetField), the memo's text under "MEMO", and "*" when
// the record is marked deleted.
using Record = std::map<std::string, std::string>;

inline void SetFieldByType(TTzDbf& t, const std::string& name, const std::string& value) {
  const int i = t.FieldIndex(name);
  ASSERT_GT(i, 0) << name;
  const engine::TDbfFieldProps& p = t.FieldProps()[static_cast<size_t>(i - 1)];
  switch (p.type) {
    case 'D':
      t.SetDField(name, value);
      break;
    case 'N':
      if (p.decimals > 0) {
        t.SetRealField(name, std::stod(value));
      } else {
        t.SetLongField(name, std::stoi(value));
      }
      break;
    case 'M':
      if (auto out = t.CreateBlobStreamByName(name, 2)) {
        out->Write(value.data(), static_cast<int64_t>(value.size()));
      }
      t.RowToRecord();
      break;
    default:
      t.SetCField(name, value);
  }
}

inline Record ReadRecordOf(TTzDbf& t) {
  Record r;
  for (const engine::TDbfFieldProps& p : t.FieldProps()) {
    if (p.type == 'M') {
      auto in = t.CreateBlobStreamByName(p.name, 0);
      r[p.name] = in ? in->ReadAll() : "";
    } else {
      r[p.name] = engine::Trim(t.GetField(p.name));
    }
  }
  if (t.Deleted()) r["*"] = "deleted";
  return r;
}

class NoteMnTest : public engine::testing::EngineFixture {
 public:
  void SetUp() override {
    EngineFixture::SetUp();
    // The user's short date form, whatever the host's locale says.
    platform::Locale locale;
    locale.shortDatePattern = "MM/dd/yyyy";
    locale.dateSeparator = '/';
    platform::SetLocale(locale);
    StartNoteEngine();
    folder_ = scratch_.Path() + "/";
  }
  void TearDown() override {
    mn_.reset();
    engine::CloseAll();
    EngineFixture::TearDown();
  }

  // Engine date text of a day.
  static std::string D(int y, int m, int d) { return DateToDbfText(Date{y, m, d}); }

  void SetNow(int y, int mo, int d, int h, int mi) {
    clock_->Set(platform::LocalDateTime{y, mo, d, h, mi});
  }

  void WriteCfg(const std::string& text) {
    std::ofstream(folder_ + "Config.cfg", std::ios::binary) << text;
  }
  std::optional<std::string> Cfg(const std::string& section, const std::string& key) {
    return platform::IniFile(folder_ + "Config.cfg").Read().Get(section, key);
  }

  // Opens one of the tables in a dataset of the test's own, runs code on it, closes it.
  void WithTable(NoteTable table, const std::function<void(TTzDbf&)>& code) {
    TTzDbf t;
    ConfigureNoteTable(t, table, folder_, "Test" + std::to_string(static_cast<int>(table)));
    try {
      t.Open();
    } catch (const engine::ERezudError& e) {
      FAIL() << e.what() << " / " << engine::Engine().lastErrorMessage;
    }
    t.SetIndexTo("");
    code(t);
    t.Close();
  }
  // Appends a note record with these fields (the rest blank, flags "N") and returns its number.
  static uint32_t AddRecord(TTzDbf& t, const FieldList& fields) {
    t.ClearRecord();
    for (const char* flag :
         {"MINIMIZED", "SHOWING", "ALARMACT", "STAYONTOP", "EXPIRES", "EXPIRETRSH"}) {
      t.SetCField(flag, "N");
    }
    t.SetLongField("WIDTH", 150);
    t.SetLongField("HEIGHT", 100);
    t.SetLongField("EXPIRETYPE", 1);
    for (const auto& [name, value] : fields) SetFieldByType(t, name, value);
    EXPECT_TRUE(AddNoteRecord(t));
    return t.RecNo();
  }
  uint32_t Seed(const FieldList& fields) {
    uint32_t recNo = 0;
    WithTable(NoteTable::Notes, [&](TTzDbf& t) { recNo = AddRecord(t, fields); });
    return recNo;
  }
  void DeleteSeeded(NoteTable table, uint32_t recNo) {
    WithTable(table, [&](TTzDbf& t) {
      t.Go(recNo);
      EXPECT_TRUE(DeleteNoteRecord(t));
    });
  }
  // Sets template n's fields (the defaults table gets its ten reset templates first).
  void SeedTemplate(int n, const FieldList& fields) {
    WithTable(NoteTable::Defaults, [&](TTzDbf& t) {
      for (uint32_t i = t.RecordCount() + 1; i <= kTemplateCount; ++i) {
        FillResetTemplate(t, static_cast<int>(i));
        ASSERT_TRUE(AddNoteRecord(t));
      }
      t.Go(n);
      NoteChanges changes;
      for (const auto& [name, value] : fields) {
        if (name == "MEMO") {
          changes.Memo(name, value);
        } else if (name == "LEFT" || name == "WIDTH" || name == "HEIGHT" || name == "COLOR") {
          changes.Long(name, std::stoi(value));
        } else {
          changes.C(name, value);
        }
      }
      ASSERT_TRUE(ChangeNoteRecord(t, changes));
    });
  }
  // The record as the file holds it now (read through a dataset of its own).
  Record Read(NoteTable table, uint32_t recNo) {
    Record r;
    TTzDbf t;
    ConfigureNoteTable(t, table, folder_, "TestRead");
    t.Open();
    t.HideDeletedRecs = false;
    t.Go(recNo);
    r = ReadRecordOf(t);
    t.Close();
    return r;
  }
  uint32_t Count(NoteTable table, bool withDeleted = false) {
    uint32_t n = 0;
    TTzDbf t;
    ConfigureNoteTable(t, table, folder_, "TestCount");
    t.Open();
    if (withDeleted) return t.RecordCount();
    for (t.First(); !t.Eof();) {
      ++n;
      if (t.MoveBy(1) == 0) break;
    }
    t.Close();
    return n;
  }

  TNoteMn& Mn() {
    if (!mn_) {
      mn_ = std::make_unique<TNoteMn>(port_, folder_, clock_);
      port_.mn = mn_.get();
    }
    return *mn_;
  }
  // FormCreate and the initialising tick.
  void Start() {
    Mn().FormCreate();
    ASSERT_TRUE(Mn().TimerInitializeTimer());
  }
  // Shuts down and forgets the core (the next Mn() is a new run).
  void Shutdown() {
    Mn().FormClose();
    mn_.reset();
    port_.mn = nullptr;
  }
  // Ends the run without the shutdown sequence, as a crash does.
  void Crash() {
    mn_.reset();
    port_.windows.clear();
    port_.mn = nullptr;
  }

  // The properties dialog gives the note an expiry that has come (and writes back an interim
  // text with it); then the text is typed again and the minute check runs.
  void ExpireFromDialog(WindowId id, bool toTrash) {
    const std::string typed = port_.Find(id)->state.text;
    port_.OpenDialog(id);
    port_.CloseDialog(id, true, [&](TNoteFields& f) {
      f.expires = true;
      f.expireDate = Date{2026, 6, 15};
      f.expireTime = TimeOfDay{10, 0};
      f.expireToTrash = toTrash;
      f.text = "{\\rtf1 interim}";
    });
    port_.Type(id, typed);
    Mn().TimerCheckTimer();
  }

  test_support::ScratchFolder scratch_{"core"};
  std::string folder_;
  FakeWindowPort port_;
  std::unique_ptr<TNoteMn> mn_;
};

}  // namespace pinnix::core::testing
