// The side-by-side comparison of the engine with SQLite: workloads, their sizes, and the
// registry through which each group of workloads adds itself.
//
// A workload runs the same job on the same note-shaped data three ways: through the engine
// ("ours"), through SQLite, and, where one exists, as a floor (the least any engine must do,
// such as reading the file once with large reads). Each way returns its time and a check
// value (records seen, bytes read); the check values of ours and SQLite must agree, or the row
// is flagged, so that a comparison of unequal work cannot pass unnoticed.
//
// Workloads register themselves by section; the sections print in the order of kSections.
// A new group (the index workloads, for one) is one more source file in this folder that calls
// RegisterWorkload from a static initializer with its section name.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pinnix::bench {

// Sizes of one run. Quick finishes in about a minute; full is the published comparison.
struct RunSizes {
  bool full = false;
  uint32_t appendSaved = 1000;    // notes appended one at a time, each saved
  uint32_t appendBulk = 20000;    // notes appended in one bulk operation
  uint32_t walkRecords = 200000;  // records under the filter walk
  uint32_t memoNotes = 20000;     // notes whose memos are read once
  uint32_t updateTable = 20000;   // records in the table the updates hit
  uint32_t updates = 1000;        // random records updated
  uint32_t packNotes = 20000;     // notes of which half are deleted, then packed
  uint32_t indexAppend = 20000;   // notes appended with five indexes maintained
  uint32_t indexTable = 200000;   // records of the indexed table (build, lookups, updates, walk)
  uint32_t lookups = 100000;      // point lookups by an indexed key
  uint32_t indexUpdates = 10000;  // updates that change an indexed key

  static RunSizes Quick() { return RunSizes{}; }
  static RunSizes Full() {
    RunSizes s;
    s.full = true;
    s.appendSaved = 100000;
    s.appendBulk = 100000;
    s.walkRecords = 1000000;
    s.memoNotes = 100000;
    s.updateTable = 100000;
    s.updates = 10000;
    s.packNotes = 100000;
    s.indexAppend = 100000;
    s.indexTable = 1000000;
    return s;
  }
};

// One timed run: seconds, and a check value that ours and SQLite must agree on.
struct Measure {
  double seconds = 0;
  uint64_t check = 0;
};

using Runner = std::function<Measure(const RunSizes&, const std::string& scratch)>;

struct Workload {
  std::string section;  // one of kSections
  // The name shown in the table, with the run's sizes.
  std::function<std::string(const RunSizes&)> describe;
  Runner ours;
  Runner sqlite;
  Runner floor;           // optional
  std::string floorName;  // what the floor does, shown on its own line
  int repeat = 1;         // best of this many runs (reads only; writes run once)
};

inline const std::vector<std::string> kSections = {"append", "walk", "memo",
                                                   "update", "pack", "index"};

void RegisterWorkload(Workload workload);
const std::vector<Workload>& Workloads();

struct Registrar {
  explicit Registrar(Workload w) { RegisterWorkload(std::move(w)); }
};

// "100,000"
std::string Thousands(uint64_t n);

}  // namespace pinnix::bench
