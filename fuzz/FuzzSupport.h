// Small helpers the fuzz targets share: a scratch folder for the run and whole-file writes.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "tests/support/ScratchFolder.h"

namespace pinnix::fuzz {

// A new folder for this run (one per name), in memory (/dev/shm) where there is one, else in
// /tmp; it goes when the run ends.
inline std::string ScratchFolder(const char* name) {
  static std::map<std::string, std::unique_ptr<test_support::ScratchFolder>> folders;
  auto& folder = folders[name];
  if (!folder) {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    folder = std::make_unique<test_support::ScratchFolder>(std::string("fuzz-") + name, base);
  }
  return folder->Path();
}

inline bool WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace pinnix::fuzz
