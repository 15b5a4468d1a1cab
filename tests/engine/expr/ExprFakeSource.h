// An in-memory stand-in for the work areas, for tests of the expression language: tables with
// fields of every type, raw records as a table file holds them, and memos as lines.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/expr/Expression.h"

namespace pinnix::engine::testing {

struct FakeField {
  std::string name;
  char type = 'C';
  int length = 10;
  int decimals = 0;
};

struct FakeTable {
  std::string alias;
  std::vector<FakeField> fields;
  std::vector<std::string> records;  // raw bytes: the deleted mark, then the fields
  uint32_t recno = 1;
  std::map<int32_t, std::vector<std::string>> memos;

  // Adds a record from field texts in field order, formatted as stored: C left-aligned, N and
  // F right-aligned, D and L as given, M the block number right-aligned in 10.
  FakeTable& Add(const std::vector<std::string>& values, bool deleted = false) {
    std::string rec(deleted ? "*" : " ");
    for (size_t i = 0; i < fields.size(); ++i) {
      const FakeField& f = fields[i];
      std::string v = i < values.size() ? values[i] : "";
      if (v.size() > static_cast<size_t>(f.length)) v.resize(static_cast<size_t>(f.length));
      const std::string pad(static_cast<size_t>(f.length) - v.size(), ' ');
      rec += (f.type == 'N' || f.type == 'F' || f.type == 'M') ? pad + v : v + pad;
    }
    records.push_back(rec);
    return *this;
  }
};

class FakeSource : public ExprDataSource {
 public:
  std::map<int, FakeTable> areas;
  int current = 1;

  FakeTable& Table(int area = 1) { return areas[area]; }

  int CurrentArea() override { return current; }
  int FindAlias(std::string_view alias) override {
    for (const auto& [n, t] : areas) {
      if (n >= 1 && n <= 32 && t.alias == alias) return n;
    }
    return 0;
  }
  bool FindField(int area, std::string_view name, ExprField& field) override {
    const auto it = areas.find(area);
    if (it == areas.end()) return false;
    for (size_t i = 0; i < it->second.fields.size(); ++i) {
      const FakeField& f = it->second.fields[i];
      if (f.name == name) {
        field = {static_cast<int>(i) + 1, f.type, f.length, f.decimals};
        return true;
      }
    }
    return false;
  }
  bool ReadField(int area, int number, const char*& bytes, uint32_t& length) override {
    const auto it = areas.find(area);
    if (it == areas.end()) return false;
    const FakeTable& t = it->second;
    if (number < 1 || number > static_cast<int>(t.fields.size())) return false;
    length = static_cast<uint32_t>(t.fields[number - 1].length);
    if (t.records.empty()) {
      bytes = nullptr;
      return true;
    }
    size_t offset = 1;
    for (int i = 0; i < number - 1; ++i) offset += static_cast<size_t>(t.fields[i].length);
    const std::string& rec = t.records[Index(t)];
    bytes = rec.data() + offset;
    return true;
  }
  uint32_t RecNo(int area) override {
    const auto it = areas.find(area);
    return it == areas.end() ? 0 : it->second.recno;
  }
  bool Deleted(int area) override {
    const auto it = areas.find(area);
    if (it == areas.end() || it->second.records.empty()) return false;
    return it->second.records[Index(it->second)][0] == '*';
  }
  void ReadMemo(int area, int32_t block, ExprMemoSink& sink) override {
    const auto it = areas.find(area);
    if (it == areas.end()) return;
    const auto memo = it->second.memos.find(block);
    if (memo == it->second.memos.end()) return;
    for (const std::string& line : memo->second) {
      if (!sink.Line(line)) return;
    }
  }

 private:
  static size_t Index(const FakeTable& t) {
    const size_t n = t.recno >= 1 ? t.recno - 1 : 0;
    return n < t.records.size() ? n : t.records.size() - 1;
  }
};

}  // namespace pinnix::engine::testing
