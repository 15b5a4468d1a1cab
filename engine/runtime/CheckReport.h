// CheckReport: what an integrity check found, one readable text per problem. The checks of the
// table, memo and index layers add to one report; a damaged file can hold millions of bad
// records, so the report keeps the first `limit` texts and only counts the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pinnix::engine {

struct CheckReport {
  std::vector<std::string> problems;
  size_t limit = 1000;
  uint64_t omitted = 0;

  void Add(std::string text) {
    if (problems.size() < limit) {
      problems.push_back(std::move(text));
    } else {
      ++omitted;
    }
  }
  bool Ok() const { return problems.empty() && omitted == 0; }
};

}  // namespace pinnix::engine
