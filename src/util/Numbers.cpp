/*
 * Cuts, rounds and spells amounts by working on a decimal text of 15 significant digits instead of
 * on the binary value. One helper writes that text without an exponent; the cutting, rounding and
 * spelling functions build on it, and each of them turns away infinities and not-a-number first.
 * Internal trips from number to text and back use a private format, and the process format comes
 * in only where a result is meant for display or a text comes from the user. The text normalisers
 * and variant conversions at the end work independently of this.
 */
#include "util/Numbers.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/rtl/Conversions.h"
#include "platform/rtl/Exception.h"

namespace OrvikUtils {

namespace {

// A format with a fixed decimal mark and no thousands, for the round trips
// these helpers make internally; their results must not depend on what the
// process format happens to be.
rtl::TFormatSettings plainFormat(QChar decimal) {
    rtl::TFormatSettings fs = rtl::FormatSettings();
    fs.DecimalSeparator = decimal;
    fs.ThousandSeparator = QChar();
    return fs;
}

const rtl::TFormatSettings& internalFormat() {
    // Built on the first call and then kept, so later changes to the process format do not reach
    // it.
    static const rtl::TFormatSettings fs = plainFormat(u',');
    return fs;
}

// The general float-to-text form (15 significant digits) written out
// without an exponent: 1e15 is "1000000000000000", 1e-5 is "0,00001". The
// exponent form would otherwise be cut and spelled as if it were digits.
QString fixedText(double value) {
    const QString general = rtl::FloatToStr(value, internalFormat());
    const qsizetype e = general.indexOf(u'E');
    if (e < 0) return general;
    QString mantissa = general.left(e);
    const int exponent = general.mid(e + 1).toInt();
    const bool negative = mantissa.startsWith(u'-');
    if (negative) mantissa.remove(0, 1);
    const QString digits = mantissa.remove(u',');
    // The mantissa has one digit before its comma, so the exponent alone places the mark. "1,5E-7"
    // has digits "15" and point -6, giving "0,", six zeros and "15". "1,25E15" has point 16, so 13
    // zeros follow "125".
    const int point = 1 + exponent;  // digits before the decimal mark
    QString out = negative ? QStringLiteral("-") : QString();
    if (point <= 0)
        out += QStringLiteral("0,") + QString(-point, u'0') + digits;
    else if (point >= digits.size())
        out += digits + QString(point - digits.size(), u'0');
    else
        out += digits.left(point) + u',' + digits.mid(point);
    return out;
}

int clampDigits(int d) {
    return std::clamp(d, 0, 18);
}

// The value taken to 15 significant digits.
double fifteenDigits(double value) {
    // Drops binary noise: 0.1 + 0.2, held as 0.30000000000000004, comes back as 0.3.
    return rtl::StrToFloat(fixedText(value), internalFormat());
}

// Cut towards zero after `digits` decimals, on the 15-digit text.
double truncated(double value, int digits) {
    QString text = fixedText(value);
    const qsizetype comma = text.indexOf(u',');
    // For 1234.5678 and 2 digits the comma is at 4 and the text is cut to 7 characters, "1234,56".
    // Cutting the text avoids the error of scaling: 0.29 * 100 is slightly below 29 in binary and
    // would be cut to 0.28. A text with fewer decimals than asked for is left as it is.
    if (comma >= 0 && value != std::trunc(value)) text.truncate(comma + 1 + digits);
    return rtl::StrToFloat(text, internalFormat());
}

// Indexed by the digit itself; the empty entry for 0 lets a zero digit add nothing.
const char16_t* const kOnes[] = {u"",    u"BİR",  u"İKİ",  u"ÜÇ",    u"DÖRT",
                                 u"BEŞ", u"ALTI", u"YEDİ", u"SEKİZ", u"DOKUZ"};
const char16_t* const kTens[] = {u"",     u"ON",     u"YİRMİ",  u"OTUZ",   u"KIRK",
                                 u"ELLİ", u"ALTMIŞ", u"YETMİŞ", u"SEKSEN", u"DOKSAN"};
// Ordered from the highest group of three digits to the units, matching the loop in rakyazTR.
const char16_t* const kGroups[] = {u"KATRİLYON", u"TRİLYON", u"MİLYAR", u"MİLYON", u"BİN", u""};

}  // namespace

QString rakyazTR(double tutar) {
    if (!std::isfinite(tutar) || tutar < 0) return QString();
    QString text = fixedText(tutar);
    // Whole amounts come without a comma; adding one lets both parts be split the same way.
    if (!text.contains(u',')) text += QStringLiteral(",00");
    const qsizetype comma = text.indexOf(u',');
    QString lira = text.left(comma).trimmed();
    QString kurus = text.mid(comma + 1, 2).trimmed();
    if (lira.size() > 18) return QString();  // 10^18 and beyond have no group name
    // Padding gives exactly six groups of three: 1234 becomes fourteen zeros and "1234", so group
    // 4 is "001" and group 5 is "234".
    lira = lira.rightJustified(18, u'0');
    // Padded on the right, since a single decimal means tens: 12.5 gives "50", spelled ELLİ.
    kurus = kurus.leftJustified(2, u'0');

    QString liraWords;
    for (int g = 0; g < 6; ++g) {
        const int h = lira[g * 3].unicode() - u'0';
        const int t = lira[g * 3 + 1].unicode() - u'0';
        const int o = lira[g * 3 + 2].unicode() - u'0';
        QString words;
        // A hundred is plain "YÜZ" in Turkish, without a "BİR" in front.
        if (h == 1)
            words += QStringLiteral("YÜZ");
        else if (h > 1)
            words += QString::fromUtf16(kOnes[h]) + QStringLiteral("YÜZ");
        words += QString::fromUtf16(kTens[t]);
        words += QString::fromUtf16(kOnes[o]);
        // The group name is added only to a group that has words; otherwise 1000000 would also
        // name the empty thousands.
        if (!words.trimmed().isEmpty()) words += QString::fromUtf16(kGroups[g]);
        // "one thousand" is plain "BİN" in Turkish.
        if (g == 4 && words == QStringLiteral("BİRBİN")) words = QStringLiteral("BİN");
        liraWords += words;
    }
    const QString kurusWords = QString::fromUtf16(kTens[kurus[0].unicode() - u'0']) +
                               QString::fromUtf16(kOnes[kurus[1].unicode() - u'0']);
    QString result = QStringLiteral("Y/ ") + liraWords + QStringLiteral(" TL ");
    if (!kurusWords.isEmpty()) result += kurusWords + QStringLiteral(" KR.");
    return result;
}

QString TruncNumS(double AValue, int aDigit) {
    if (!std::isfinite(AValue)) return QString();
    const int digits = clampDigits(aDigit);
    // Cut first, because formatting alone would round 1234.5678 up to 1.234,57.
    return rtl::FormatNumber(truncated(AValue, digits), digits);
}

QString NumToStr(double AValue, int aDigit) {
    return TruncNumS(AValue, aDigit);
}

double NumToNum(double AValue, int aDigit) {
    if (!std::isfinite(AValue)) return 0;
    return truncated(AValue, clampDigits(aDigit));
}

double TruncNum(double AValue, int aDigit) {
    if (!std::isfinite(AValue)) return 0;
    const int digits = clampDigits(aDigit);
    // Both directions use the internal format: it writes no thousands separators, so the text can
    // be read back as a number.
    return rtl::StrToFloat(rtl::FormatNumber(truncated(AValue, digits), digits, internalFormat()),
                           internalFormat());
}

QString RoundToNearestStr(double aValue, int ADigit) {
    if (!std::isfinite(aValue)) return QString();
    // The 15-digit step must come before the rounding, so that noise in the last binary digits
    // does not decide a half.
    return rtl::FormatNumber(fifteenDigits(aValue), clampDigits(ADigit));
}

double RoundToNearest(double aValue, int ADigit) {
    if (!std::isfinite(aValue)) return 0;
    // Rounds through text in the internal format, so the result does not depend on the process's
    // separators.
    const QString text =
        rtl::FormatNumber(fifteenDigits(aValue), clampDigits(ADigit), internalFormat());
    return rtl::StrToFloat(text, internalFormat());
}

QString FormatVirgul(double aValue, int ADigit) {
    if (!std::isfinite(aValue)) return QString();
    return rtl::FormatNumber(fifteenDigits(aValue), clampDigits(ADigit), plainFormat(u','));
}

QString FormatNokta(double aValue, int ADigit) {
    if (!std::isfinite(aValue)) return QString();
    return rtl::FormatNumber(fifteenDigits(aValue), clampDigits(ADigit), plainFormat(u'.'));
}

QString formatFloatVirgun(const QString& value) {
    const qsizetype n = value.size();
    QString out = value;
    // The length checks keep the index in range for short texts. "1.234" has its full stop fourth
    // from the end, so it counts as a thousands separator and the result is "1234".
    if ((n >= 3 && value[n - 3] == u'.') || (n >= 2 && value[n - 2] == u'.'))
        out.replace(u'.', u',');
    else
        out.remove(u'.');
    return out.isEmpty() ? QStringLiteral("0") : out;
}

double StripThousandSep(const QString& s) {
    QString text = s;
    const QChar thousands = rtl::FormatSettings().ThousandSeparator;
    if (!thousands.isNull()) text.remove(thousands);
    return rtl::TryStrToFloat(text).value_or(0.0);
}

QString FormatFloat(const QString& value) {
    QString text = rtl::FloatToStr(StripThousandSep(value));
    // The number was written with the process's decimal mark, which is replaced only now:
    // "1.234,5" is read as 1234.5, written as "1234,5" and returned as "1234.5".
    return text.replace(rtl::FormatSettings().DecimalSeparator, u'.');
}

QString FormatFloat(double value) {
    return FormatFloat(rtl::VarToStr(QVariant(value)));
}

QChar SystemDecimalSeparator() {
    const QString point = QLocale::system().decimalPoint();
    return point.isEmpty() ? QChar(u'.') : point[0];
}

QString StrToFloat_Universal(const QString& pText, QChar systemDecimal) {
    QString text = pText;
    QChar mark;
    // Starts one before the last character, so a mark at the very end is not taken as decimal. For
    // texts of up to one character the signed index starts below zero and the loop does not run.
    for (qsizetype i = text.size() - 2; i >= 0; --i) {
        if (text[i] == u'.' || text[i] == u',') {
            mark = text[i];
            break;
        }
    }
    if (mark == u'.')
        text.remove(u',');
    else if (mark == u',')
        text.remove(u'.');
    // This changes something only for a comma: when the mark is a full stop, the commas are
    // already gone.
    if (!mark.isNull() && mark == systemDecimal) {
        const QString replaced = QString(text).replace(u',', u'.');
        if (!replaced.isEmpty()) text = replaced;
    }
    QString out;
    // Filtering comes last and drops blanks and currency signs: "12,50 TL" with a system comma
    // ends as "12.50".
    for (QChar c : text)
        if ((c >= u'0' && c <= u'9') || c == u',' || c == u'.' || c == u'-') out += c;
    return out;
}

std::int32_t VarToInt(const QVariant& AValue) {
    if (rtl::VarIsEmpty(AValue) || rtl::VarIsNull(AValue)) return 0;
    if (rtl::VarIsStr(AValue)) {
        std::int64_t v = 0;
        // A non-zero result means the text was not wholly a number, so "12abc" gives 0 and not 12.
        if (rtl::Val(rtl::VarToStr(AValue), v) != 0) return 0;
        // Parsing into 64 bits makes an overflow visible: 2147483648 gives 0 instead of wrapping
        // to a negative number.
        if (v < std::numeric_limits<std::int32_t>::min() ||
            v > std::numeric_limits<std::int32_t>::max())
            return 0;
        return static_cast<std::int32_t>(v);
    }
    try {
        return rtl::VarAsInteger(AValue);
    } catch (const EConvertError&) {
        return 0;
    }
}

double VarToDouble(const QVariant& AValue) {
    if (rtl::VarIsNull(AValue)) return 0;
    try {
        return rtl::VarAsDouble(AValue);
    } catch (const EConvertError&) {
        return 0;
    }
}

double asZero(const QVariant& value) {
    return VarToDouble(value);
}

bool isFloat(double sayi) {
    // Truncating an infinity returns it unchanged, so without the first test it would count as a
    // whole number.
    return !std::isfinite(sayi) || sayi != std::trunc(sayi);
}

}  // namespace OrvikUtils
