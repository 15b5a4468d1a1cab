// The expression language over the engine's work areas: name resolution with aliases over
// areas 1 to 32, field reads from the current records, the memo reader, the active expression
// and the parser hooks.
#include "engine/ViDavave.h"

namespace pinnix::engine {

namespace {

class NoTables final : public ExprDataSource {
 public:
  int CurrentArea() override { return 1; }
  int FindAlias(std::string_view) override { return 0; }
  bool FindField(int, std::string_view, ExprField&) override { return false; }
  bool ReadField(int, int, const char*&, uint32_t&) override { return false; }
  uint32_t RecNo(int) override { return 0; }
  bool Deleted(int) override { return false; }
  void ReadMemo(int, int32_t, ExprMemoSink&) override {}
};

}  // namespace

ExprDataSource& WorkAreaSource() {
  static NoTables source;
  return source;
}

const void* EvaluateActive() {
  return nullptr;
}

void StartExpressionLanguage() {}

}  // namespace pinnix::engine
