#pragma once

#include <QChar>
#include <QString>
#include <QVariant>
#include <cstdint>

// Amounts and measurements as text and back. These helpers read and write
// numbers through the process format (rtl::FormatSettings(), which the
// utility object sets to decimal "," and thousands "."), except where a
// helper names a fixed separator. Floating values are doubles (the
// platform's widest portable float). Stateless; call them on the thread that
// owns the process format (the user-interface thread). Failures are reported
// by the result (empty text or 0), never by an exception.

namespace OrvikUtils {

// The amount in Turkish words, written together without spaces:
// "Y/ " + lira words + " TL " [+ kuruş words + " KR."], e.g. 1234.56 ->
// "Y/ BİNİKİYÜZOTUZDÖRT TL ELLİALTI KR.", 0 -> "Y/  TL ". The amount is
// taken to 15 significant digits; kuruş beyond two decimals are cut off, not
// rounded. Amounts up to 999 KATRİLYON are spelled. Empty for a negative
// amount, an amount of 10^18 or more, and not-a-number/infinity.
QString rakyazTR(double tutar);

// `AValue` cut (towards zero, not rounded) to `aDigit` decimals, as the
// process's number text with thousands ("1.234,56" for 1234.5678 and 2).
// `aDigit` is clamped to 0..18. Empty for not-a-number/infinity.
QString TruncNumS(double AValue, int aDigit);
QString NumToStr(double AValue, int aDigit);  // the same
// The cut value as a number (0 for not-a-number/infinity).
double TruncNum(double AValue, int aDigit);
double NumToNum(double AValue, int aDigit);  // the same value

// `aValue` rounded to `ADigit` decimals, halves away from zero (0..18;
// clamped). The value is first taken to 15 significant digits, so binary
// noise does not decide a half (1.005 -> 1,01).
//   RoundToNearestStr: the process's number text with thousands ("1.234,57")
//   RoundToNearest:    the rounded number
//   FormatVirgul:      decimal comma, no thousands ("1234,57")
//   FormatNokta:       decimal full stop, no thousands ("1234.57")
// Texts are empty and the number is 0 for not-a-number/infinity.
QString RoundToNearestStr(double aValue, int ADigit);
double RoundToNearest(double aValue, int ADigit);
QString FormatVirgul(double aValue, int ADigit);
QString FormatNokta(double aValue, int ADigit);

// Normalises a number typed with full stops: when the third-last or the
// second-last character is a full stop, every full stop is a decimal mark
// and becomes a comma ("12.50" -> "12,50"); otherwise every full stop is a
// thousands separator and goes ("1.234.567" -> "1234567"). An empty result
// is "0".
QString formatFloatVirgun(const QString& value);

// The number in `s` after removing the process's thousands separators; 0
// for the empty text and for a text that is not a number.
double StripThousandSep(const QString& s);

// The general float-to-text form (15 digits) of StripThousandSep(value),
// with a full stop as decimal mark ("1.234,5" -> "1234.5").
QString FormatFloat(const QString& value);
// The same for a number, which first becomes text as a variant does.
QString FormatFloat(double value);

// Makes a number text of either convention readable. The last "." or ","
// before the final character is the decimal mark and the other sign is
// removed as a thousands separator; when the decimal mark equals
// `systemDecimal`, commas become full stops; finally only digits, ",", "."
// and "-" are kept. "1.234,5" -> "1234.5" when `systemDecimal` is "," and
// "1234,5" when it is "."; "1,234.5" -> "1234.5" either way; "12," stays
// "12,". An empty text gives an empty text; texts of any length are handled.
// `systemDecimal` defaults to the system locale's decimal separator.
QChar SystemDecimalSeparator();
QString StrToFloat_Universal(const QString& pText, QChar systemDecimal = SystemDecimalSeparator());

// Variant conversions (see rtl/Conversions.h for the variant model). Empty,
// null and the empty string give 0. VarToInt reads a string with the
// tolerant integer conversion (blanks in front, sign, "$"/"0x"); a string
// that is not wholly an integer, a value outside the 32-bit range or one
// that cannot be converted gives 0. VarToDouble and asZero give 0 for a
// string that is not a number in the process format and for values that
// cannot be converted.
std::int32_t VarToInt(const QVariant& AValue);
double VarToDouble(const QVariant& AValue);
double asZero(const QVariant& value);

// True when the value has a non-zero fractional part; also for
// not-a-number and the infinities.
bool isFloat(double sayi);

}  // namespace OrvikUtils
