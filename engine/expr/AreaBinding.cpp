// The expression language over the engine's work areas: name resolution with aliases over
// areas 1 to 32, field reads from the current records, the memo reader, the active expression
// and the parser hooks.
//
// Fields are read from the area's record buffer (the record as read, already in ANSI), which
// the work areas keep in step with the TypedRecord after every read, write and clear; reading
// it spares the date and number conversions of the typed slots.
#include <cstring>

#include "engine/expr/Expression.h"
#include "engine/expr/Program.h"
#include "engine/runtime/EngineState.h"
#include "engine/workarea/WorkAreaState.h"
#include "engine/workarea/WorkAreas.h"
#include "platform/CodePage.h"

namespace pinnix::engine {

namespace {

// Aliases are searched in areas 1 to 32; area 33 is the engine's own.
constexpr int kLastAliasedArea = 32;

WorkArea* OpenArea(int n) {
  WorkArea* area = Area(n);
  return area != nullptr && area->IsOpen() ? area : nullptr;
}

class WorkAreasSource final : public ExprDataSource {
 public:
  int CurrentArea() override { return WorkAreas().current; }

  int FindAlias(std::string_view alias) override {
    for (int n = 1; n <= kLastAliasedArea; ++n) {
      const WorkArea* area = OpenArea(n);
      if (area != nullptr && area->alias == alias) return n;
    }
    return 0;
  }

  bool FindField(int n, std::string_view name, ExprField& field) override {
    const WorkArea* area = OpenArea(n);
    if (area == nullptr) return false;
    const std::vector<DbfField>& fields = area->table.Fields();
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name != name) continue;
      field.number = static_cast<int>(i) + 1;
      field.type = fields[i].type;
      field.length = fields[i].length;
      field.decimals = fields[i].decimals;
      return true;
    }
    return false;
  }

  bool ReadField(int n, int number, const char*& bytes, uint32_t& length) override {
    WorkArea* area = OpenArea(n);
    if (area == nullptr) return false;
    const DbfField* field = area->table.Field(number);
    if (field == nullptr) return false;
    length = field->length;
    if (area->table.RecCount() == 0) {
      bytes = nullptr;
      return true;
    }
    if (static_cast<size_t>(field->offset) + field->length > area->table.RecordLength()) {
      return false;
    }
    bytes = reinterpret_cast<const char*>(area->table.Record()) + field->offset;
    return true;
  }

  uint32_t RecNo(int n) override {
    const WorkArea* area = OpenArea(n);
    return area != nullptr ? area->table.RecNo() : 0;
  }

  bool Deleted(int n) override {
    const WorkArea* area = OpenArea(n);
    return area != nullptr && area->table.RecCount() > 0 && area->table.Record()[0] == '*';
  }

  // The memo reader acts on the current area, so the area of an aliased memo field is made
  // current for the read. Memo text is stored like the records, so it is converted the same way.
  void ReadMemo(int n, int32_t block, ExprMemoSink& sink) override {
    WorkAreaState& w = WorkAreas();
    const WorkArea* area = OpenArea(n);
    if (area == nullptr || !w.memoHooks.ReadMemoLines) return;
    struct Reselect {
      WorkAreaState& w;
      int saved;
      ~Reselect() { w.current = saved; }
    } reselect{w, w.current};
    w.current = n;
    std::vector<std::string> lines = w.memoHooks.ReadMemoLines(block);
    const bool oem = area->table.OemTranslation();
    for (std::string& line : lines) {
      if (oem) platform::OemToAnsiInPlace(line.data(), line.size());
      if (!sink.Line(line)) break;
    }
  }
};

}  // namespace

ExprDataSource& WorkAreaSource() {
  static WorkAreasSource source;
  return source;
}

const void* EvaluateActive() {
  const std::shared_ptr<WorkAreaState>& w = Engine().workAreas;
  return w ? Evaluate(w->ActiveExpr) : nullptr;
}

void StartExpressionLanguage() {
  ParserHooks& hooks = ParserHookTable();
  hooks.AssignExpr = [](const std::string& text) { return AssignExpr(text); };
  hooks.FreeExpr = [](CompiledExpr*& expr) { FreeExpr(expr); };
  hooks.Evaluate = [](CompiledExpr* expr) { return Evaluate(expr); };
  hooks.ResultType = [](const CompiledExpr* expr) { return ExprResultType(expr); };
  hooks.ExprText = [](const CompiledExpr* expr) { return ExprText(expr); };
  hooks.EvaluateActive = [] { return EvaluateActive(); };
  hooks.ParserLinked = true;
}

}  // namespace pinnix::engine
