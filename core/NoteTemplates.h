// NoteTemplates: what turns one of the ten templates into a new note: the placement codes, the
// placeholder texts and their replacement, and the reset form of a template record.
#pragma once

#include <cstddef>
#include <string>

#include "core/WindowPort.h"
#include "engine/dataset/DataSet.h"
#include "platform/Clock.h"

namespace pinnix::core {

inline constexpr int kTemplateCount = 10;

// Placement codes of a template (its LEFT field).
enum TemplatePlacement : int {
  kPlaceCenter = 0,
  kPlaceTopLeft = 1,
  kPlaceTopRight = 2,
  kPlaceBottomLeft = 3,
  kPlaceBottomRight = 4,
};

struct TPoint {
  int32_t left = 0;
  int32_t top = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// The new note's left and top edges for a placement code on a screen of the given size. The
// centre rounds halves to the even neighbour. A code outside 0-4 (a template confirmed with no
// position chosen) places the note at the centre.
TPoint TemplatePosition(int code, int32_t width, int32_t height, int screenWidth, int screenHeight);

// The DESC of an unset template n: "Template n - Not Set".
std::string UnsetTemplateName(int n);

// Date and time texts of the placeholders.
std::string FormatShortDate(const Date& d, const std::string& pattern);
std::string FormatLongTime(const TimeOfDay& t);
std::string FormatLongDate(const Date& d);  // "Tuesday, December 15, 2026"
TPlaceholderValues PlaceholderValuesAt(const platform::LocalDateTime& now,
                                       const platform::Locale& locale);

// Replaces the placeholders of a text: "<TIME>", "<DATE>" and "<LONGDATE>", in this order, each
// only its first occurrence, searched from the start each time; then "<C>" (first occurrence)
// is removed. Returns the caret position: where "<C>" stood, else 0.
size_t ReplacePlaceholders(std::string& text, const TPlaceholderValues& values);

// Fills the record buffer of a defaults dataset with reset template n (the caller appends or
// replaces it).
void FillResetTemplate(engine::TTzDbf& defaults, int n);

// The filter expression that keeps the notes made from template n. The comparison is exact on
// the trimmed text: a plain NOTEBOARD = "1" would also keep the notes of template 10, because
// "=" compares only as far as the right-hand text goes.
std::string TemplateBoardFilter(int n);

// A template menu entry: a set template's name and number.
struct TTemplateMenuItem {
  int number = 0;  // 1-10
  std::string caption;
  friend bool operator==(const TTemplateMenuItem&, const TTemplateMenuItem&) = default;
};

}  // namespace pinnix::core
