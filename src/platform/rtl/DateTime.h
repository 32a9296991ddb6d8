#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>

#include "platform/rtl/FormatSettings.h"

namespace rtl {

// A moment as the runtime counts it: whole days since 30 December 1899 plus
// the fraction of the day. Before that date the integer part counts backwards
// while the fraction still runs forward (-1.25 is 29 December 1899, 06:00).
using TDateTime = double;

TDateTime FromQDateTime(const QDateTime& value);
QDateTime ToQDateTime(TDateTime value);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);

// The local clock. Tests may replace it; nullptr restores the real clock.
using ClockFunction = QDateTime (*)();
void SetClock(ClockFunction clock);
QDateTime CurrentDateTime();
TDateTime Now();

// Formats a moment with the runtime's pattern language, case-insensitive:
//   d dd ddd dddd ddddd dddddd  day, 2-digit day, day names, short date, long date
//   m mm mmm mmmm               month (minutes right after an h token)
//   yy yyyy                     year
//   h hh  n nn  s ss  z zzz     hours, minutes, seconds, milliseconds
//   t tt c                      short time, long time, short date + long time
//   am/pm a/p ampm              12-hour clock markers
//   /  :                        the date and time separators of `settings`
//   "text" 'text'               literal text; any other character is literal
// An empty pattern means "c".
QString FormatDateTime(const QString& pattern, TDateTime value,
                       const TFormatSettings& settings = FormatSettings());

// The standard date-and-time text: short date, a blank and the long time; the
// time is left out when the moment is exactly midnight.
QString DateTimeToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());

// Milliseconds since an arbitrary start, wrapping at 2^32 like the system's
// tick count. Differences of two readings are valid across the wrap.
std::uint32_t GetTickCount();
// GetTickCount read from the clock the system keeps at its own tick (a few
// milliseconds apart), which costs a tenth of a precise reading: for what
// asks the time at every row to do something every few dozen milliseconds.
std::uint32_t CoarseTickCount();

}  // namespace rtl
