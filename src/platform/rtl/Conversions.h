#pragma once

#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"

// The runtime's conversions between numbers, dates and text. They follow the
// process format (FormatSettings()) unless a settings object is passed, and
// raise EConvertError (platform/rtl/Exception.h) for a text of the wrong form;
// the Try... forms return nothing instead. Pure functions; any thread may call
// them as long as no one writes the settings passed in at the same time.

namespace rtl {

// ---- Numbers to text ------------------------------------------------------

// The general float-to-text form: at most 15 significant digits, trailing
// zeros dropped, the decimal separator of `settings`. Exponent form
// ("1,5E15", "1E-5") when the decimal exponent is above 15 or the value is
// below 0.0001 in magnitude; fixed form otherwise. Not-a-number and the
// infinities give "NAN", "INF" and "-INF".
QString FloatToStr(double value, const TFormatSettings& settings = FormatSettings());

// The number format "%.*n": `decimals` places (0 to 18; outside that range
// clamped), the thousands separator every three integer digits and the
// decimal separator of `settings`. Rounds half away from zero on the
// shortest decimal text that reads back as `value`, so 2.5 gives 3, 0.125
// gives 0,13 and 1.005 gives 1,01 (the value a user typed, not the binary
// approximation below it). "NAN", "INF", "-INF" for the values that are not finite.
QString FormatNumber(double value, int decimals,
                     const TFormatSettings& settings = FormatSettings());

// The text of an integer ("-42").
QString IntToStr(std::int64_t value);

// The text without the blanks and control characters (code units up to and
// including the space) at both ends.
QString Trim(const QString& text);

// The text with only the ASCII letters A-Z changed to a-z (LowerCase) or
// a-z to A-Z (UpperCase); every other character (Turkish letters included)
// stays as it is (see platform/rtl/Ascii.h).
QString LowerCase(const QString& text);
QString UpperCase(const QString& text);

// Whether the two texts are equal when ASCII letters are compared without
// regard to case.
bool SameText(const QString& a, const QString& b);

// The text as one line that nothing in it can end or split: every control
// character (U+0000-U+001F, U+007F) and the Unicode line and paragraph
// separators are written as an escape (\n, \r, \t, else \xNN or \uNNNN
// in upper-case hexadecimal); every other character, a backslash included, stays. For
// names from outside (a table's name may hold a line feed) in comment lines,
// log lines and the status line, where a line break would let the rest of
// the name be read as something else.
QString OneLine(QStringView text);
// A statement or message as a list or a message shows it: its runs of white
// space as one blank, on one line (OneLine), at most `most` characters, the
// last of them "…" where it was cut.
QString Shortened(QStringView text, qsizetype most);

// ---- Text to numbers ------------------------------------------------------

// Reads a decimal number: blanks around it, an optional sign, digits with at
// most one decimal separator of `settings` (either side of it may be empty,
// not both), an optional exponent "E" or "e" with optional sign and digits.
// Thousands separators are not accepted. A value beyond the double range is
// an error. StrToFloat raises EConvertError "'<text>' is not a valid floating
// point value".
std::optional<double> TryStrToFloat(const QString& text,
                                    const TFormatSettings& settings = FormatSettings());
double StrToFloat(const QString& text, const TFormatSettings& settings = FormatSettings());

// The tolerant text-to-integer conversion of the runtime: skips leading
// blanks, takes an optional sign, a hexadecimal marker "$", "0x" or "0X"
// (hexadecimal digits then wrap to 64 bits, so "$FFFFFFFFFFFFFFFF" is -1)
// and digits, and stops at the first character that does not fit. Returns 0
// when the whole text was read; otherwise the 1-based position of the
// offending character (one past the end when the text ended too early, as
// for "", "-" or "$"), and `value` holds what was read before it. Decimal
// overflow stops at the digit that overflowed.
int Val(const QString& text, std::int64_t& value);

// Whole-text integer conversions on top of Val (so blanks in front and the
// hexadecimal markers are accepted). StrToInt keeps the 32-bit range
// (hexadecimal wraps at 32 bits). Raise EConvertError "'<text>' is not a
// valid integer value".
std::optional<std::int64_t> TryStrToInt64(const QString& text);
std::optional<std::int32_t> TryStrToInt(const QString& text);
std::int64_t StrToInt64(const QString& text);
std::int32_t StrToInt(const QString& text);

// ---- Text to dates --------------------------------------------------------

// Dates are read in the order of day, month and year that the short date
// format of `settings` shows (day-month-year, month-day-year or
// year-month-day), the parts separated by its DateSeparator, blanks allowed
// around them. With two parts the year is the current one. A year of one or
// two digits lies within 50 years before or 49 after the current year
// ("24" is 2024, "80" is 1980 in 2025). Times are hours and minutes, optional
// seconds and optional milliseconds (after the decimal separator), separated
// by TimeSeparator, optionally followed by AM/PM (or the settings' own
// markers). StrToDateTime takes a date, a date followed by a time, or a
// time alone (on day 0, 30 December 1899). They raise EConvertError
// "'<text>' is not a valid date" / "... valid date and time" / "... valid
// time".
std::optional<TDateTime> TryStrToDate(const QString& text,
                                      const TFormatSettings& settings = FormatSettings());
std::optional<TDateTime> TryStrToDateTime(const QString& text,
                                          const TFormatSettings& settings = FormatSettings());
std::optional<TDateTime> TryStrToTime(const QString& text,
                                      const TFormatSettings& settings = FormatSettings());
TDateTime StrToDate(const QString& text, const TFormatSettings& settings = FormatSettings());
TDateTime StrToDateTime(const QString& text, const TFormatSettings& settings = FormatSettings());
TDateTime StrToTime(const QString& text, const TFormatSettings& settings = FormatSettings());

// ---- Variants -------------------------------------------------------------
//
// A variant is a QVariant. Two values stand apart from all others: the
// empty variant (an invalid QVariant, "unassigned") and the null variant
// (a QVariant holding std::nullptr_t, what a database NULL becomes).
// Strings are QString or QByteArray (Latin-1); dates are QDateTime, QDate or
// QTime; Booleans convert to -1 (true) and 0 (false) as numbers.

QVariant NullVariant();
bool VarIsEmpty(const QVariant& value);
bool VarIsNull(const QVariant& value);
bool VarIsStr(const QVariant& value);
bool VarIsOrdinal(const QVariant& value);  // integer types and Booleans
bool VarIsFloat(const QVariant& value);    // double and float
bool VarIsDate(const QVariant& value);

// The text of a variant: empty and null give an empty text, numbers their
// FloatToStr/IntToStr text, Booleans "True"/"False", dates DateTimeToStr.
QString VarToStr(const QVariant& value, const TFormatSettings& settings = FormatSettings());

// A date variant as days since 30 December 1899 (QTime on day 0).
TDateTime VarDateValue(const QVariant& value);

// Numeric value of a variant. Empty gives 0; null raises EConvertError
// ("Could not convert variant of type (Null) into type (Double)" and the
// like); a string is read with StrToFloat (VarAsDouble) or as an integer,
// else as a number rounded half to even (VarAsInt64/VarAsInteger); a
// floating value becomes an integer by rounding half to even; a value out of
// range raises EConvertError.
double VarAsDouble(const QVariant& value, const TFormatSettings& settings = FormatSettings());
std::int64_t VarAsInt64(const QVariant& value, const TFormatSettings& settings = FormatSettings());
std::int32_t VarAsInteger(const QVariant& value,
                          const TFormatSettings& settings = FormatSettings());

}  // namespace rtl
