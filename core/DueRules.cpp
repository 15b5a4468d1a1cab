#include "core/DueRules.h"

namespace pinnix::core {

namespace {

// The day this reminder is due on, when it is today's kind of day; the zero date otherwise.
Date DueDay(int alarmType, const Date& alarmDate, const Date& today) {
  // A recurrence tied to ALARMDATE never matches when that date is blank or impossible: the zero
  // date has no weekday, day or month that could equal today's.
  switch (alarmType) {
    case kAlarmEveryDay:
      return today;
    case kAlarmEveryWeekday: {
      const int wd = DayOfWeek(today);
      return (wd == 0 || wd == 6) ? Date{} : today;
    }
    case kAlarmWeekly:
      if (alarmDate.IsZero()) return Date{};
      return DayOfWeek(alarmDate) == DayOfWeek(today) ? today : Date{};
    case kAlarmMonthly:
      if (alarmDate.IsZero()) return Date{};
      return alarmDate.day == today.day ? today : Date{};
    case kAlarmYearly:
      if (alarmDate.IsZero()) return Date{};
      return (alarmDate.month == today.month && alarmDate.day == today.day) ? today : Date{};
    default:
      return alarmDate;
  }
}

}  // namespace

bool ReminderIsDue(std::string_view alarmAct, int alarmType, std::string_view alarmDate,
                   std::string_view alarmTime, std::string_view dateAlmAct,
                   std::string_view timeAlmAct, const Date& today, const TimeOfDay& now) {
  if (alarmAct != "Y") return false;
  const TimeOfDay reminderTime = HMToTime(alarmTime);
  const Date due = DueDay(alarmType, DtosToDate(alarmDate), today);
  if (due.IsZero() || due != today || now < reminderTime) return false;
  const Date lastDay = DtosToDate(dateAlmAct);
  const TimeOfDay lastTime = HMToTime(timeAlmAct);
  return lastDay != due || lastTime != reminderTime;
}

bool NoteHasExpired(std::string_view expires, std::string_view expireDate, int expireType,
                    std::string_view expireTime, const Date& today, const TimeOfDay& now) {
  if (expires != "Y") return false;
  // Byte-wise comparison of the DTOS texts, as the index keys compare them (a blank date sorts
  // before every real one).
  const std::string todayText = DateToDtos(today);
  const int order = expireDate.compare(todayText);
  // An every-day expiry ignores its date: new notes carry their creation date there and the
  // properties dialog keeps it fixed, so from the second day on it lies in the past. Such a note
  // expires every day from EXPIRETIME on, not at once, whether the date is past, today or ahead.
  if (expireType != kExpireEveryDay) {
    if (order < 0) return true;
    if (order > 0) return false;
  }
  return now >= HMToTime(expireTime);
}

}  // namespace pinnix::core
