// Whether an index agrees with its table: every tag's tree, walked entry by entry, is in key
// order and holds exactly one entry (the record's key) per record that meets the tag's FOR
// condition, and nothing else. Also the stepping clock the semaphore tests use for time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/index/IndexArea.h"
#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"
#include "platform/Clock.h"

namespace pinnix::engine::testing {

// Every reading of the milliseconds moves the clock on by `step`: a wait of so many timer ticks
// passes after a few readings instead of in real time.
class SteppingClock : public platform::Clock {
 public:
  explicit SteppingClock(uint64_t step) : step_(step) {}
  platform::LocalDateTime Now() const override { return {2026, 6, 15, 10, 30}; }
  uint64_t MonotonicMs() const override { return now_ += step_; }

 private:
  uint64_t step_;
  mutable uint64_t now_ = 0;
};

// Checks the index open in the current area; "" when it is consistent, else what is wrong.
inline std::string IndexDisagreement() {
  WorkArea& area = CurrentWorkArea();
  index::IndexArea* ix = index::IndexOf(area);
  if (ix == nullptr) return "no index open";
  const bool hide = WorkAreas().HideDeleted;
  WorkAreas().HideDeleted = false;
  const uint32_t count = RecCount();
  std::string problem;
  for (auto& tagPtr : ix->tags) {
    index::OpenTag& tag = *tagPtr;
    std::vector<std::pair<std::vector<uint8_t>, uint32_t>> entries;
    if (!tag.tree.Walk(entries)) {
      problem = tag.name + ": walk failed: " + tag.tree.Error().reason;
      break;
    }
    for (size_t i = 1; i < entries.size() && problem.empty(); ++i) {
      if (tag.tree.Order().Compare(entries[i - 1].first.data(), entries[i].first.data()) > 0) {
        problem = tag.name + ": keys out of order at entry " + std::to_string(i);
      }
    }
    if (!problem.empty()) break;
    std::vector<std::pair<std::vector<uint8_t>, uint32_t>> expected;
    for (uint32_t r = 1; r <= count; ++r) {
      Dbf4RawGo(r, false);
      if (!index::MeetsFor(tag)) continue;
      std::vector<uint8_t> key;
      if (!index::MakeKey(area, *ix, tag, key, "check")) {
        problem = tag.name + ": no key for record " + std::to_string(r);
        break;
      }
      expected.emplace_back(key, r);
    }
    if (!problem.empty()) break;
    const auto byRecord = [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second < b.second : a.first < b.first;
    };
    std::sort(entries.begin(), entries.end(), byRecord);
    std::sort(expected.begin(), expected.end(), byRecord);
    if (entries != expected) {
      problem = tag.name + ": " + std::to_string(entries.size()) + " entries for " +
                std::to_string(expected.size()) + " records";
      for (size_t i = 0; i < std::min(entries.size(), expected.size()); ++i) {
        if (entries[i] != expected[i]) {
          problem += ", first difference at record " + std::to_string(expected[i].second);
          break;
        }
      }
      break;
    }
  }
  WorkAreas().HideDeleted = hide;
  return problem;
}

}  // namespace pinnix::engine::testing
