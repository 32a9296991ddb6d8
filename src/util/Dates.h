#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "platform/rtl/DateTime.h"

// Dates between the Turkish display form and the year-first form of a
// database, times as seconds, counters and identifiers. Date texts are read
// with the process format (rtl::FormatSettings(): the order of the short date
// format, the date separator "." after start-up). Call them on the thread
// that owns the process format; the clock is rtl::CurrentDateTime().
//
// The date readers raise EConvertError ("'<text>' is not a valid date and
// time") for a text that is not a date in the process format, the same
// conversion error the runtime raises; callers show it through the central
// exception handler. Every other operation here reports through its result.

namespace OrvikUtils {

// Every "-" becomes "." ("2024-01-05" -> "2024.01.05").
QString TarihRevert(const QString& Value);

// A date (or date and time) text as year-month-day: "31.12.2024" ->
// "2024-12-31"; the year is not padded.
QString TarihRotate(const QString& Value);

// As TarihRotate; when `Value` is longer than ten characters, a blank and
// the time as unpadded hours:minutes:seconds follow ("31.12.2024 09:05:03"
// -> "2024-12-31 9:5:3").
QString TarihRotate2(const QString& Value);

// The time of a date-and-time or time text as "hh:mm:ss" with two digits
// each and the process's time separator ("9:5:3" -> "09:05:03").
QString SaatRotate(const QString& Value);

// A count of seconds as unpadded hours:minutes:seconds; hours are not
// limited to 24 (3723 -> "1:2:3", 86400 -> "24:0:0"). A negative count is
// written with one leading minus before the form of its magnitude (-3723 ->
// "-1:2:3").
QString IntToTime(std::int32_t Sec);

// The current time of day in seconds since midnight.
std::int32_t TimeToInt();

// Increments the decimal number at the end of a text with carry: "A19" ->
// "A20", "A99" -> "A100", "1.9" -> "1.10"; a text without trailing digits
// gets "1" appended ("A" -> "A1", "" -> "1").
QString Numarator(const QString& S);

// Advances a code of the form prefix + number, keeping the number's width:
// "A007" -> "A008", "FT0009" -> "FT0010". A code that is all digits may grow
// a digit ("999" -> "1000", "0099" -> "0100"); a code with a prefix may not,
// so "A999" stays and the result is false. The number is the trailing run of
// digits 0-9; a sign, blank or hexadecimal marker before it belongs to the
// prefix. A number at or beyond the largest 64-bit value also stays (false).
// A code without trailing digits, or empty, becomes empty (false).
bool KodSayac(QString& deger);

// The clock as a number text: year, day of the year (not padded), hours,
// minutes and seconds with two digits each ("20245090307" on 5 January 2024
// at 09:03:07). The clock is read anew for each part.
QString uNum();

// A number text from a moment and the clock: the Unix time of `ConvDate`
// plus its milliseconds part, hashed over the characters of its decimal
// text, plus the current time as "hhmmsszzz", added as decimal texts. Empty
// for a moment that is not finite or lies beyond the 64-bit Unix time.
QString UniqueRandomNumber(rtl::TDateTime ConvDate);

// Twelve upper-case hexadecimal digits: the node part (last six bytes) of a
// new random GUID.
QString GetRandomAddress();

// The 16 bytes of a GUID text "{00112233-4455-6677-8899-AABBCCDDEEFF}" in
// the order the GUID is stored in memory (33 22 11 00 55 44 77 66 88 99 AA
// BB CC DD EE FF). A text that is not a GUID gives the bytes of its leading
// valid hexadecimal digit pairs and zeros after them.
QByteArray HamID(const QString& id);
// The same bytes as 16 characters (byte n is character n).
QString HamID_Str(const QString& id);

}  // namespace OrvikUtils
