// The copy of one memo into a file being built by packing, in each form.
#include <gtest/gtest.h>

#include "engine/memo/MemoFile.h"
#include "engine/runtime/EngineState.h"
#include "tests/engine/memo/MemoTestSupport.h"

namespace pinnix::engine::testing {
namespace {

using platform::FileAccess;
using platform::FileShare;

class MemoCopyTest : public MemoFixture {
 protected:
  // Opens source bytes as a memo file of the form, and a new target of the same form.
  void Open(MemoForm form, const Bytes& source, uint32_t blockSize = 512) {
    const std::string ext = form == MemoForm::FoxPro ? ".fpt" : ".dbt";
    WriteFileBytes(Path("src" + ext), source);
    ASSERT_TRUE(
        source_.Open(Path("src" + ext), form, FileAccess::ReadOnly, FileShare::Shared, false));
    ASSERT_TRUE(MemoFile::CreateMemofile(Path("dst.dbf"), form, blockSize, "test"));
    ASSERT_TRUE(
        target_.Open(Path("dst" + ext), form, FileAccess::ReadWrite, FileShare::Exclusive, false));
  }
  int32_t Copy(int32_t block) {
    int32_t copied = -999;
    EXPECT_TRUE(source_.CopyMemoTo(target_, block, 1, &copied)) << Engine().lastErrorMessage;
    return copied;
  }
  Bytes Target() { return ReadFileBytes(target_.Path()); }

  MemoFile source_;
  MemoFile target_;
};

TEST_F(MemoCopyTest, Dbase3TextAndBinaryMemos) {
  Bytes src(512, 0);
  src[0] = 9;
  for (char c : std::string("plain text\x1A\x1Ajunk")) src.push_back(static_cast<uint8_t>(c));
  src.resize(1024, 0);
  // Binary memos of this engine: one holding a NUL, one holding a 0x1A, one plain.
  auto binary = [&](const std::string& data) {
    src.resize((src.size() + 511) / 512 * 512, 0);
    const uint32_t block = static_cast<uint32_t>(src.size() / 512);
    PutDbase4Memo(src, block, data);
    return -static_cast<int32_t>(block);
  };
  const int32_t withNul = binary(std::string("bi\0ary", 6));
  const int32_t with1A = binary(
      "ends\x1A"
      "early");
  const int32_t text = binary("just text");
  Open(MemoForm::DBase3, src);

  EXPECT_EQ(Copy(1), 1);  // over the 0x1A of the new file
  EXPECT_EQ(Text(Slice(Target(), 512, 64)), "plain text\x1A\x1A");
  EXPECT_EQ(Copy(withNul), 2);  // a NUL ends no text (here or in other readers): text
  EXPECT_EQ(Slice(Target(), 1024, 8), Hex("6269 0061 7279 1a1a"));
  EXPECT_EQ(Copy(with1A), -3);  // a 0x1A would cut it short as text
  EXPECT_EQ(Copy(text), 4);     // becomes a text memo
  EXPECT_EQ(Text(Slice(Target(), 4 * 512, 64)), "just text\x1A\x1A");
  EXPECT_EQ(DbfError(), 0);
}

TEST_F(MemoCopyTest, FoxProAndDbase4KeepTheirHeaders) {
  Bytes fox = Hex("00000004 00000040");
  fox.resize(512, 0);
  for (uint8_t c : Hex("00000001 00000003 616263")) fox.push_back(c);
  Open(MemoForm::FoxPro, fox, 64);
  EXPECT_EQ(Copy(8), 8);
  EXPECT_EQ(Slice(Target(), 512, 11), Hex("00000001 00000003 616263"));
  ASSERT_TRUE(target_.FinishPackedFile());
  EXPECT_EQ(Slice(Target(), 0, 4), Hex("00000009"));
  source_.Close();
  target_.Close();

  Bytes d4 = Hex("02000000 00000000 6e000000 00000000 00000201 00020000");
  d4.resize(512, 0);
  PutDbase4Memo(d4, 1, "data");
  d4[516] = 0xFF;  // a length far beyond the file: only the bytes there are copied
  d4[517] = 0xFF;
  Open(MemoForm::DBase4, d4);
  EXPECT_EQ(Copy(1), 1);
  EXPECT_EQ(Slice(Target(), 512, 12), Hex("ffff0800 0c000000 64617461"));
  EXPECT_EQ(Target().size(), 524u);
}

TEST_F(MemoCopyTest, ReferencesOutsideTheSourceFail) {
  Bytes d4 = Hex("02000000 00000000 6e000000 00000000 00000201 00020000");
  d4.resize(512, 0);
  PutDbase4Memo(d4, 1, "x");
  Open(MemoForm::DBase4, d4);
  int32_t copied = 0;
  EXPECT_FALSE(source_.CopyMemoTo(target_, 2, 17, &copied));
  EXPECT_EQ(DbfError(), 1003);
  EXPECT_EQ(Engine().lastErrorMessage, source_.Path() + " Memo block # 2 Record # 17 [PackMemo]");
  EXPECT_EQ(copied, 0);
}

}  // namespace
}  // namespace pinnix::engine::testing
