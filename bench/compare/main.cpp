// bench_compare: the engine and SQLite side by side on the same note-shaped workloads.
//
//   bench_compare [--quick | --full] [--only TEXT]
//
// --quick (the default) finishes in about a minute; --full is the published comparison. --only
// runs the workloads whose section or name contains TEXT. The table is printed in Markdown:
// workload, ours, SQLite, ratio (ours / SQLite; below 1 means faster), with a floor line under
// a workload where one exists (ratio there: ours / floor).
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <sqlite3.h>

#include "bench/compare/Compare.h"
#include "bench/compare/NoteData.h"
#include "engine/workarea/WorkAreas.h"

namespace pinnix::bench {

namespace {

// A function-local static is built on its first call. This lets RegisterWorkload work even during
// static initialization, before this file's other globals exist.
std::vector<Workload>& Registry() {
  static std::vector<Workload> workloads;
  return workloads;
}

// Picks a unit by size. For example, 12.34 gives "12.3 s", 2.5 gives "2.50 s" and 0.0123 gives
// "12.3 ms".
std::string Duration(double seconds) {
  char buf[32];
  if (seconds >= 10) {
    std::snprintf(buf, sizeof buf, "%.1f s", seconds);
  } else if (seconds >= 1) {
    std::snprintf(buf, sizeof buf, "%.2f s", seconds);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f ms", seconds * 1000);
  }
  return buf;
}

// A zero or negative denominator prints "-" instead of dividing. For example, Ratio(1.5, 3.0)
// gives "0.50".
std::string Ratio(double a, double b) {
  if (b <= 0) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", a / b);
  return buf;
}

// Runs the workload repeat times and keeps the fastest Measure, including that run's check value.
// A repeat of 1 or less still runs once.
Measure Best(const Runner& run, const RunSizes& sizes, const std::string& scratch, int repeat) {
  Measure best = run(sizes, scratch);
  for (int i = 1; i < repeat; ++i) {
    const Measure m = run(sizes, scratch);
    if (m.seconds < best.seconds) best = m;
  }
  return best;
}

// Takes the first "model name" line of /proc/cpuinfo, and colon + 2 skips the ": ". If the file is
// missing, the loop never runs and the answer is "unknown CPU".
std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) {
      const auto colon = line.find(':');
      if (colon != std::string::npos) return line.substr(colon + 2);
    }
  }
  return "unknown CPU";
}

std::string LoadAverage() {
  double load[3] = {};
  if (getloadavg(load, 3) != 3) return "?";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return buf;
}

}  // namespace

void RegisterWorkload(Workload workload) {
  Registry().push_back(std::move(workload));
}

const std::vector<Workload>& Workloads() {
  return Registry();
}

// A comma goes before each digit whose count of remaining digits is a multiple of three. For
// 1234567 (seven digits), commas come before i = 1 (six left) and i = 4 (three left), giving
// "1,234,567".
std::string Thousands(uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace pinnix::bench

int main(int argc, char** argv) {
  using namespace pinnix::bench;
  RunSizes sizes = RunSizes::Quick();
  std::string only;
  // The last of --quick or --full wins. An --only with no following value falls through to the
  // usage message.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--full") {
      sizes = RunSizes::Full();
    } else if (arg == "--quick") {
      sizes = RunSizes::Quick();
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--quick | --full] [--only TEXT]\n", argv[0]);
      return 1;
    }
  }

  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the XXXXXX in place, which is why it gets
  // the string's writable buffer.
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/pinnix-compare-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  const std::string scratch = tmpl;

  utsname host{};
  uname(&host);
  std::printf("Engine vs SQLite %s, %s mode; %ld cores, %s; %s %s; files in %s\n",
              sqlite3_libversion(), sizes.full ? "full" : "quick", sysconf(_SC_NPROCESSORS_ONLN),
              CpuModel().c_str(), host.sysname, host.release, scratch.c_str());
  std::printf("load average at start: %s\n\n", LoadAverage().c_str());
  std::printf("| workload | ours | SQLite | ratio |\n|---|---:|---:|---:|\n");
  std::fflush(stdout);

  int mismatches = 0;
  // Rows come out in kSections order, then in registration order within each section. A workload
  // whose section is not listed in kSections never runs.
  for (const std::string& section : kSections) {
    for (const Workload& w : Workloads()) {
      if (w.section != section) continue;
      const std::string name = w.describe(sizes);
      // With --only set, a workload runs when either its section or its described name contains
      // the text.
      if (!only.empty() && w.section.find(only) == std::string::npos &&
          name.find(only) == std::string::npos) {
        continue;
      }
      const Measure ours = Best(w.ours, sizes, scratch, w.repeat);
      const Measure lite = Best(w.sqlite, sizes, scratch, w.repeat);
      std::string flag;
      // Both sides must report the same check value for the same workload. A difference is shown
      // in the row and makes the exit code 3.
      if (ours.check != lite.check) {
        ++mismatches;
        flag = " (MISMATCH: ours " + std::to_string(ours.check) + ", SQLite " +
               std::to_string(lite.check) + ")";
      }
      std::printf("| %s%s | %s | %s | %s |\n", name.c_str(), flag.c_str(),
                  Duration(ours.seconds).c_str(), Duration(lite.seconds).c_str(),
                  Ratio(ours.seconds, lite.seconds).c_str());
      // The floor measure runs only for workloads that supply one, with the same repeat count.
      if (w.floor) {
        const Measure floor = Best(w.floor, sizes, scratch, w.repeat);
        std::printf("| &nbsp;&nbsp;%s (ratio: ours / floor) | %s | | %s |\n", w.floorName.c_str(),
                    Duration(floor.seconds).c_str(), Ratio(ours.seconds, floor.seconds).c_str());
      }
      // Flushing after each row shows progress even when the output goes to a pipe or a file.
      std::fflush(stdout);
    }
  }
  std::printf("\nload average at end: %s\n", LoadAverage().c_str());
  // The engine's tables are closed before the scratch folder holding their files is removed.
  pinnix::engine::CloseAll();
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  // Exit codes are 0 when all checks match, 1 for bad arguments, 2 when mkdtemp fails and 3 on any
  // mismatch.
  return mismatches == 0 ? 0 : 3;
}
