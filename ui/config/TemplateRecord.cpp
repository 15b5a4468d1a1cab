/*
 * Maps templates to records of the defaults table, with record n holding template n. Reading,
 * writing and removing all move to the record through GoTemplate first and give up when that
 * fails. TemplateNames instead walks every record from the first.
 */
#include "ui/config/TemplateRecord.h"

#include <cmath>

#include "core/NoteTables.h"
#include "core/NoteTemplates.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/TextNumbers.h"

namespace pinnix::ui {

namespace {

// True only when the table is open, record n exists, the move raised no table error, it landed
// exactly on n, and that record is not marked deleted. Any n below 1 fails at once.
bool GoTemplate(engine::TTzDbf& defaults, int n) {
  if (n < 1 || !defaults.Active()) return false;
  defaults.Go(n);
  return engine::DbfError() == 0 && defaults.RecNo() == static_cast<uint32_t>(n) &&
         !defaults.Deleted();
}

}  // namespace

std::optional<TTemplateData> ReadTemplate(engine::TTzDbf& defaults, int n) {
  if (!GoTemplate(defaults, n)) return std::nullopt;
  TTemplateData t;
  t.name = engine::Trim(defaults.GetCField("DESC"));
  t.color = defaults.GetLongField("COLOR");
  t.capFontName = engine::Trim(defaults.GetCField("CAPFONTNAM"));
  // Sizes are rounded to whole points.
  t.capFontSize = std::round(defaults.GetRealField("CAPFONTSIZ"));
  t.capFontColor = defaults.GetLongField("CAPFONTCOL");
  t.height = defaults.GetLongField("HEIGHT");
  t.width = defaults.GetLongField("WIDTH");
  t.position = defaults.GetLongField("LEFT");
  // Stored codes outside the placement range read as -1, the same "none chosen" value that the
  // dialog uses.
  if (t.position < core::kPlaceCenter || t.position > core::kPlaceBottomRight) t.position = -1;
  // A missing MEMO stream leaves the memo empty.
  if (auto in = defaults.CreateBlobStreamByName("MEMO", 0)) t.memo = in->ReadAll();
  return t;
}

bool WriteTemplate(engine::TTzDbf& defaults, int n, const TTemplateData& t) {
  if (!GoTemplate(defaults, n)) return false;
  core::NoteChanges changes;
  changes.C("DESC", t.name)
      .C("STAYONTOP", "N")
      .Long("COLOR", t.color)
      .C("CAPFONTNAM", t.capFontName)
      .Real("CAPFONTSIZ", t.capFontSize)
      .Long("CAPFONTCOL", t.capFontColor)
      .Long("HEIGHT", t.height)
      .Long("WIDTH", t.width)
      .Memo("MEMO", t.memo)
      .Long("LEFT", t.position);
  return core::ChangeNoteRecord(defaults, changes);
}

bool RemoveTemplate(engine::TTzDbf& defaults, int n) {
  TTemplateData reset;
  // Every other field keeps the TTemplateData defaults, so the memo is empty and the position is
  // 0.
  reset.name = core::UnsetTemplateName(n);
  return WriteTemplate(defaults, n, reset);
}

std::vector<std::string> TemplateNames(engine::TTzDbf& defaults) {
  std::vector<std::string> names;
  if (!defaults.Active()) return names;
  for (defaults.First(); !defaults.Eof();) {
    names.push_back(engine::Trim(defaults.GetCField("DESC")));
    // MoveBy returning 0 means no move happened, which ends the loop even if Eof has not become
    // true.
    if (defaults.MoveBy(1) == 0) break;
  }
  return names;
}

}  // namespace pinnix::ui
