// Helpers for the table file tests: a per-test scratch folder and byte builders for hand-made
// table headers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/EngineFixture.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchFolder.h"

namespace pinnix::engine::testing {

using test_support::Bytes;
using test_support::ReadFileBytes;
using test_support::WriteFileBytes;

// Both overloads add to the end of the buffer; the string one copies each char as one byte, so
// header pieces and record text can be joined in file order.
inline void Append(Bytes& to, const Bytes& more) {
  to.insert(to.end(), more.begin(), more.end());
}
inline void Append(Bytes& to, const std::string& text) {
  to.insert(to.end(), text.begin(), text.end());
}

// A 32-byte field descriptor of the dBASE III/IV form.
inline Bytes Descriptor(const std::string& name, char type, uint8_t length, uint8_t decimals = 0) {
  // Every byte not set below stays zero, so the name bytes after the given text are zero-filled.
  Bytes d(32, 0);
  // The name is cut to 11 bytes (positions 0 to 10); a name of exactly 11 characters leaves no
  // zero byte before the type at position 11.
  for (size_t i = 0; i < name.size() && i < 11; ++i) d[i] = static_cast<uint8_t>(name[i]);
  d[11] = static_cast<uint8_t>(type);
  d[16] = length;
  d[17] = decimals;
  return d;
}

// A 32-byte prolog.
inline Bytes Prolog(uint8_t version, uint32_t count, uint16_t headerLength, uint16_t recordLength) {
  // Bytes 1 to 3 are fixed date bytes; bytes 12 to 31 stay zero.
  Bytes p(32, 0);
  p[0] = version;
  p[1] = 124;  // 2024
  p[2] = 3;
  p[3] = 9;
  // The record count is written little-endian in bytes 4 to 7, lowest byte first: a count of
  // 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<uint8_t>(count >> (8 * i));
  // Header length (bytes 8 and 9) and record length (bytes 10 and 11) are also little-endian, low
  // byte first.
  p[8] = static_cast<uint8_t>(headerLength);
  p[9] = static_cast<uint8_t>(headerLength >> 8);
  p[10] = static_cast<uint8_t>(recordLength);
  p[11] = static_cast<uint8_t>(recordLength >> 8);
  return p;
}

class TableFileFixture : public EngineFixture {
 protected:
  std::string PathOf(const std::string& name) const { return scratch_.PathOf(name); }

  // scratch_ must stay declared before dir_: members are built in declaration order, and dir_ is
  // read from scratch_.Path().
  test_support::ScratchFolder scratch_{"dbf"};
  std::string dir_ = scratch_.Path();
};

}  // namespace pinnix::engine::testing
