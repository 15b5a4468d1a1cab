// Fuzz target for the memo file: arbitrary memo-file bytes beside a small valid table. Every
// memo reference is read through a stream, through the line interface and by seeking to its
// end; then memos are written (a stream, the text channel: the free chain is walked) and the
// table is packed. Malformed input must end in an engine error, never a crash or a hang.
//
// Input: byte 0 picks the form (dBASE IV, dBASE III, FoxPro); bytes 1-8 are four 16-bit memo
// references for the records; the rest is the memo file.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/memo/AreaMemo.h"
#include "engine/runtime/EngineState.h"
#include "engine/table/DbfFile.h"
#include "engine/workarea/WorkAreas.h"
#include "fuzz/FuzzSupport.h"

using namespace pinnix::engine;

namespace {

constexpr int kRecords = 4;

struct Setup {
  std::string dir;
  std::vector<uint8_t> table;  // a valid table of kRecords records: KEY C 10, NOTE M
  uint32_t headerLength = 0;
  uint32_t recordLength = 0;
  uint32_t memoOffset = 0;  // of NOTE within a record
};

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

const Setup& TheSetup() {
  static Setup setup = [] {
    Setup s;
    s.dir = pinnix::fuzz::ScratchFolder("memo");
    const std::string path = s.dir + "/template.dbf";
    ResetEngine();
    SetHaltOnError(false);
    DbfFile file;
    if (!file.CreateDbf(path, {{"KEY", 'C', 10, 0}, {"NOTE", 'M', 10, 0}})) abort();
    USE(path + " EXCLUSIVE");
    for (int i = 0; i < kRecords; ++i) {
      CurrentRecord()->SetText(1, "k" + std::to_string(i));
      CurrentRecord()->SetMemoBlock(2, 0);
      Append();
    }
    CloseAll();
    s.table = ReadAll(path);
    s.headerLength = s.table[8] | (s.table[9] << 8);
    s.recordLength = s.table[10] | (s.table[11] << 8);
    s.memoOffset = 1 + 10;
    return s;
  }();
  return setup;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Setup& s = TheSetup();
  if (size < 9) return 0;
  static const uint8_t versions[] = {0x8B, 0x83, 0xF5};
  const uint8_t version = versions[data[0] % 3];
  std::vector<uint8_t> table = s.table;
  table[0] = version;
  for (int r = 0; r < kRecords; ++r) {
    const auto block = static_cast<int16_t>(data[1 + 2 * r] | (data[2 + 2 * r] << 8));
    char text[16];
    std::snprintf(text, sizeof text, "%10d", static_cast<int>(block));
    std::memcpy(table.data() + s.headerLength + r * s.recordLength + s.memoOffset, text, 10);
  }
  const std::string tablePath = s.dir + "/t.dbf";
  const std::string memoPath = s.dir + (version == 0xF5 ? "/t.fpt" : "/t.dbt");
  unlink((s.dir + "/t.dbt").c_str());
  unlink((s.dir + "/t.fpt").c_str());
  WriteAll(tablePath, table.data(), table.size());
  WriteAll(memoPath, data + 9, size - 9);

  ResetEngine();
  SetHaltOnError(false);
  StartMemo();
  USE(tablePath);
  if (DbfError() != 0) return 0;
  const uint32_t count = RecCount();
  for (uint32_t r = 1; r <= count; ++r) {
    GO(r);
    std::string text;
    ReadMemoField(2, &text, r % 2 == 0);
    const int32_t block = CurrentRecord()->MemoBlock(2);
    ReadMemoLines(block);
    CreateBlobDescriptor(true, block, 1);
    SeekBlob(0, 2);
    char buf[64];
    ReadBlobStream(buf, sizeof buf);
    DestroyBlobDescriptor();
  }
  // Writing over the references walks the memo file's own header and free chain.
  GO(1);
  if (WriteMemoField(2, "fuzzed note", true) && RLock()) Replace();
  Unlock();
  GO(2);
  MemoTextChannel channel = AssignMemo(FieldAddress(2));
  if (channel.Append()) {
    channel.WriteLine("one more line");
    if (channel.Close() && RLock()) Replace();
  }
  Unlock();
  GO(3);
  if (RLock()) {
    DeleteRec();
    Unlock();
  }
  Pack();
  CloseAll();
  return 0;
}
