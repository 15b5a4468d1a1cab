// TemplateRecord: one template of the defaults table as the template dialog edits it, read from
// and written to its record (record n is template n).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/dataset/DataSet.h"

namespace pinnix::ui {

struct TTemplateData {
  std::string name;  // DESC, trimmed
  int32_t color = 10092543;
  std::string capFontName = "MS Sans Serif";
  double capFontSize = 8;
  int32_t capFontColor = 0;
  int32_t height = 120;
  int32_t width = 120;
  int position = 0;  // LEFT: 0-4, or -1 for none chosen
  std::string memo;  // rich text
};

// Template n's record; nothing when the table has no record n.
std::optional<TTemplateData> ReadTemplate(engine::TTzDbf& defaults, int n);
// Writes template n (STAYONTOP "N") under a record lock; false when the record is missing or the
// lock was refused (nothing is written then).
bool WriteTemplate(engine::TTzDbf& defaults, int n, const TTemplateData& data);
// Puts template n back to its unset form ("Template n - Not Set", pale yellow, 120 x 120, centre
// of the screen, no text).
bool RemoveTemplate(engine::TTzDbf& defaults, int n);
// The template list: DESC of every record, trimmed, in record order.
std::vector<std::string> TemplateNames(engine::TTzDbf& defaults);

}  // namespace pinnix::ui
