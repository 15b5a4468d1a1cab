/*
 * Converts the note's date and time-of-day structs to Qt's types field by field and back; an
 * invalid Qt value comes back as a default-constructed struct.
 */
#include "ui/note/NoteValues.h"

namespace pinnix::ui {

QDate ToQDate(const core::Date& d) {
  return QDate(d.year, d.month, d.day);
}

core::Date FromQDate(const QDate& d) {
  if (!d.isValid()) return {};
  return core::Date{d.year(), d.month(), d.day()};
}

QTime ToQTime(const core::TimeOfDay& t) {
  return QTime(t.hour, t.minute, t.second, t.millisecond);
}

core::TimeOfDay FromQTime(const QTime& t) {
  if (!t.isValid()) return {};
  return core::TimeOfDay{t.hour(), t.minute(), t.second(), t.msec()};
}

}  // namespace pinnix::ui
