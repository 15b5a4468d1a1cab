// NoteValues: a note's dates and times of day as Qt values and back. (Colours, character fields
// and fonts: ui/common/StoredValues.h.)
#pragma once

#include <QDate>
#include <QTime>

#include "core/NoteFuncs.h"

namespace pinnix::ui {

QDate ToQDate(const core::Date& d);
// The zero date for an invalid one.
core::Date FromQDate(const QDate& d);
QTime ToQTime(const core::TimeOfDay& t);
core::TimeOfDay FromQTime(const QTime& t);

}  // namespace pinnix::ui
