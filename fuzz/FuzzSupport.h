// Small helpers the fuzz targets share: a scratch folder for the run and whole-file writes.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pinnix::fuzz {

// A new folder for this run, in memory (/dev/shm) where there is one, else in /tmp.
inline std::string ScratchFolder(const char* name) {
  for (const char* base : {"/dev/shm", "/tmp"}) {
    std::string tmpl = std::string(base) + "/pinnix-fuzz-" + name + "-XXXXXX";
    if (mkdtemp(tmpl.data())) return tmpl;
  }
  std::abort();
}

inline bool WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace pinnix::fuzz
