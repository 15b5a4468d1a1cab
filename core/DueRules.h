// DueRules: the two tests the once-a-minute checks apply to every note: is its reminder due now,
// and has it expired. Pure functions of the note's field values and of today and now; the main
// window feeds them the fields of the current record.
#pragma once

#include <string_view>

#include "core/NoteFuncs.h"

namespace pinnix::core {

// Reminder recurrence codes (ALARMTYPE). Any other code behaves like kAlarmOnce.
enum AlarmType : int {
  kAlarmOnce = 0,          // on ALARMDATE itself
  kAlarmEveryDay = 1,      //
  kAlarmEveryWeekday = 2,  // Monday to Friday
  kAlarmWeekly = 3,        // on the weekday of ALARMDATE
  kAlarmMonthly = 4,       // on the day of the month of ALARMDATE
  kAlarmYearly = 5,        // on the month and day of ALARMDATE
};

// Expiry types (EXPIRETYPE).
enum ExpireType : int {
  kExpireOnce = 1,      // on EXPIREDATE at EXPIRETIME
  kExpireEveryDay = 2,  // every day at EXPIRETIME
};

// True when the reminder must fire now. alarmDate and dateAlmAct are YYYYMMDD texts; alarmTime
// and timeAlmAct are "H:M" texts. The pair (dateAlmAct, timeAlmAct) is the day and reminder time
// it last fired for; it fires at most once per pair. Throws EConvertError for a damaged time text.
bool ReminderIsDue(std::string_view alarmAct, int alarmType, std::string_view alarmDate,
                   std::string_view alarmTime, std::string_view dateAlmAct,
                   std::string_view timeAlmAct, const Date& today, const TimeOfDay& now);

// True when the note counts as expired now. expireDate is a YYYYMMDD text, expireTime an "H:M"
// text. Throws EConvertError for a damaged time text.
bool NoteHasExpired(std::string_view expires, std::string_view expireDate, int expireType,
                    std::string_view expireTime, const Date& today, const TimeOfDay& now);

}  // namespace pinnix::core
