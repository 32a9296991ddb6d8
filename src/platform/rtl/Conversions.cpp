#include "platform/rtl/Conversions.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "platform/rtl/Ascii.h"
#include "platform/rtl/Exception.h"

namespace rtl {

namespace {

// A finite, non-zero double as decimal digits "d0 d1 ... dn" (no trailing
// zeros) and the exponent e of d0, so value = d0.d1...dn × 10^e.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// Reads the scientific text of printf/to_chars ("-1.2345e+05").
Decimal parseScientific(const char* text) {
    // The loop keeps digits alone, so the decimal point is dropped whatever character the C locale
    // gives it, and atoi copes with the sign and leading zero of the exponent. "-1.2345e+05"
    // becomes negative, "12345" and 5. Trailing zeros are cut but one digit stays, because
    // FloatToStr reads digits[0].
    Decimal d;
    const char* p = text;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    for (; *p && *p != 'e' && *p != 'E'; ++p)
        if (*p >= '0' && *p <= '9') d.digits += *p;
    if (*p) d.exponent = std::atoi(p + 1);
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

// Rounded to 15 significant digits, as the general format shows a value.
Decimal fifteenDigits(double value) {
    char buf[64];
    // One digit before the point and 14 after it make the 15. Rounding here hides binary noise:
    // 0.1 + 0.2 prints as 3.00000000000000e-01 and leaves the single digit 3 with exponent -1.
    std::snprintf(buf, sizeof buf, "%.14e", value);
    return parseScientific(buf);
}

// The shortest digits that read back as exactly `value`.
Decimal shortestDigits(double value) {
    char buf[64];
    // to_chars writes no terminator, so the range is one byte short of the buffer to leave room
    // for the one added next.
    const auto r = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::scientific);
    *r.ptr = '\0';
    return parseScientific(buf);
}

// Callers return this text before any digit work: the digit helpers need a finite value, since the
// printed form of an infinity holds no digits at all.
std::optional<QString> nonFiniteText(double value) {
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    return std::nullopt;
}

QString quoted(const QString& text) {
    return u'\'' + text + u'\'';
}

// Val for 32 or 64 bits; `wasHex` tells the caller how to wrap.
int valCore(const QString& s, int bits, std::int64_t& value, bool& wasHex) {
    // Returns 0 when the whole text was read, else the 1-based position of the character that
    // stopped it, with `value` holding what was read before it: "12x" gives 3 and 12. Blanks are
    // skipped in front only, so "12 " also stops at 3.
    const qsizetype n = s.size();
    qsizetype i = 0;
    value = 0;
    wasHex = false;
    while (i < n && (s[i] == u' ' || s[i] == u'\t')) ++i;
    bool negative = false;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    // The prefix comes after the sign, so "-$10" is -16. A bare "0x" is taken as a prefix too and
    // then fails at position 3 for want of digits.
    if (i < n && s[i] == u'$') {
        wasHex = true;
        ++i;
    } else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        wasHex = true;
        i += 2;
    }
    const qsizetype firstDigit = i;
    std::uint64_t acc = 0;
    const std::uint64_t unsignedMax =
        bits == 64 ? std::numeric_limits<std::uint64_t>::max() : 0xFFFFFFFFull;
    // The largest magnitude a decimal text may reach. The negative side goes one further: for 32
    // bits it is 2147483647 without a minus sign and 2147483648 with one.
    const std::uint64_t signedLimit = (std::uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
    // Writes what has been read so far, on success and on failure alike. Hex digits are a bit
    // pattern of the asked width, so "$FFFFFFFF" is -1 for 32 bits but 4294967295 for 64.
    auto publish = [&] {
        const std::uint64_t magnitude = negative ? std::uint64_t{0} - acc : acc;
        value = bits == 64 ? static_cast<std::int64_t>(magnitude)
                           : static_cast<std::int64_t>(
                                 static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude)));
        // Decimal text replaces the wrapped value. Subtracting 1 before the cast and again after
        // the negation reaches the lowest 64-bit value, whose magnitude 2^63 does not fit a signed
        // integer.
        if (!wasHex)
            value =
                negative ? -static_cast<std::int64_t>(acc - 1) - 1 : static_cast<std::int64_t>(acc);
    };
    for (; i < n; ++i) {
        if (wasHex) {
            const int d = AsciiHexValue(s[i]);
            if (d < 0) break;
            // One more hex digit fits only while the top four bits of the width are clear. Testing
            // before the multiplication keeps `acc` from losing bits; leading zeros leave it at 0
            // and so never count against the width.
            if (acc > (unsignedMax >> 4)) {
                publish();
                return static_cast<int>(i + 1);
            }
            acc = acc * 16 + static_cast<unsigned>(d);
        } else {
            if (!IsAsciiDigit(s[i])) break;
            const unsigned d = s[i].unicode() - u'0';
            // The same as acc * 10 + d > signedLimit, rearranged so that it cannot overflow. For
            // "2147483648" in 32 bits, (2147483647 - 8) / 10 is 214748363, below the 214748364
            // read so far, so the last digit is refused; with a minus sign the quotient is
            // 214748364 and it passes.
            if (acc > (signedLimit - d) / 10) {
                publish();
                return static_cast<int>(i + 1);
            }
            acc = acc * 10 + d;
        }
    }
    if (!wasHex && acc == 0) negative = false;
    publish();
    // Without this test a text that ends before its first digit would count as fully read: "" must
    // give 1 and "$" must give 2.
    if (i == firstDigit) return static_cast<int>(i + 1);  // no digits at all
    return i < n ? static_cast<int>(i + 1) : 0;
}

// ---- dates ----

enum class DateOrder { DMY, MDY, YMD };

// The first d, m or y in the format decides alone, whatever follows: "yyyy-MM-dd" gives YMD. Other
// characters are passed over, and a format with none of the three letters counts as MDY.
DateOrder dateOrder(const QString& shortDateFormat) {
    for (QChar c : shortDateFormat) {
        const QChar l = c.toLower();
        if (l == u'd') return DateOrder::DMY;
        if (l == u'm') return DateOrder::MDY;
        if (l == u'y') return DateOrder::YMD;
    }
    return DateOrder::MDY;
}

// A cursor over one text. It keeps a reference, so the string must outlive it. The reading methods
// skip spaces first; when character() or word() finds no match, nothing but those spaces is
// consumed, so a caller can try one alternative after another.
class Scanner {
  public:
    explicit Scanner(const QString& s) : s_(s) {}

    void blanks() {
        while (pos_ < s_.size() && s_[pos_] == u' ') ++pos_;
    }
    bool number(int& value, int& digits) {
        blanks();
        value = 0;
        digits = 0;
        while (pos_ < s_.size() && IsAsciiDigit(s_[pos_])) {
            // Nine digits reach 999999999 at most, so `value` cannot overflow an int.
            if (digits == 9) return false;  // no date or time part is that long
            value = value * 10 + (s_[pos_].unicode() - u'0');
            ++digits;
            ++pos_;
        }
        return digits > 0;
    }
    bool character(QChar c) {
        // A separator that is not set never matches, not even a null character in the text.
        if (c.isNull()) return false;
        blanks();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool word(const QString& w) {
        blanks();
        // An empty marker must not match: it would be found at any position, and scanTime would
        // then take every time as AM.
        if (w.isEmpty() || s_.mid(pos_, w.size()).compare(w, Qt::CaseInsensitive) != 0)
            return false;
        pos_ += w.size();
        return true;
    }
    bool atEnd() {
        blanks();
        return pos_ >= s_.size();
    }
    qsizetype position() const { return pos_; }
    void reset(qsizetype p) { pos_ = p; }

  private:
    const QString& s_;
    qsizetype pos_ = 0;
};

// Reads two or three numbers with the date separator between them and leaves the cursor behind
// them, so that a time may follow. `out` is written only on success; the caller decides whether
// leftover text is an error.
bool scanDate(Scanner& sc, const TFormatSettings& fs, TDateTime& out) {
    int n[3] = {0, 0, 0};
    int len[3] = {0, 0, 0};
    if (!sc.number(n[0], len[0]) || !sc.character(fs.DateSeparator) || !sc.number(n[1], len[1]))
        return false;
    int count = 2;
    if (sc.character(fs.DateSeparator)) {
        if (!sc.number(n[2], len[2])) return false;
        count = 3;
    }
    const DateOrder order = dateOrder(fs.ShortDateFormat);
    const int currentYear = CurrentDateTime().date().year();
    int y = currentYear, m = 0, d = 0, yearDigits = 4;
    // Two numbers are a day and a month of the current year. YMD order reads them as month, then
    // day, just as MDY does. `yearDigits` keeps its 4 here, so the window below leaves the current
    // year alone.
    if (count == 2) {
        if (order == DateOrder::DMY) {
            d = n[0];
            m = n[1];
        } else {
            m = n[0];
            d = n[1];
        }
    } else {
        switch (order) {
            case DateOrder::DMY:
                d = n[0], m = n[1], y = n[2], yearDigits = len[2];
                break;
            case DateOrder::MDY:
                m = n[0], d = n[1], y = n[2], yearDigits = len[2];
                break;
            case DateOrder::YMD:
                y = n[0], m = n[1], d = n[2], yearDigits = len[0];
                break;
        }
    }
    if (yearDigits <= 2) {
        // Two-digit years fall in the window of the 50 years before now and
        // the 49 after.
        const int windowStart = currentYear - 50;
        // With 2026 as the current year the window starts at 1976 and the century added is 1900:
        // 76 becomes 1976 and stays, while 75 becomes 1975, falls before the window and moves to
        // 2075.
        y += windowStart / 100 * 100;
        if (y < windowStart) y += 100;
    }
    // The calendar check also refuses days the month does not have, such as 30 February, before
    // EncodeDate sees them.
    if (y < 1 || y > 9999 || !QDate::isValid(y, m, d)) return false;
    out = EncodeDate(y, m, d);
    return true;
}

// Accepts hours with minutes, then optional seconds and milliseconds, or a lone hour if an AM/PM
// word follows. The words from the settings are tried before the plain "AM" and "PM". Like
// scanDate, it leaves the cursor behind what it read and writes `out` only on success.
bool scanTime(Scanner& sc, const TFormatSettings& fs, TDateTime& out) {
    int h = 0, m = 0, s = 0, ms = 0, digits = 0;
    if (!sc.number(h, digits)) return false;
    bool minutes = false;
    if (sc.character(fs.TimeSeparator)) {
        if (!sc.number(m, digits)) return false;
        minutes = true;
        if (sc.character(fs.TimeSeparator)) {
            if (!sc.number(s, digits)) return false;
            if (sc.character(fs.DecimalSeparator) && !sc.number(ms, digits)) return false;
        }
    }
    int baseHour = -1;
    if (sc.word(fs.TimeAMString) || sc.word(QStringLiteral("AM")))
        baseHour = 0;
    else if (sc.word(fs.TimePMString) || sc.word(QStringLiteral("PM")))
        baseHour = 12;
    // With a marker the hour must be 1 to 12. The remainder turns 12 into 0 before the base is
    // added, so 12 AM is 0, 12 PM is 12 and 5 PM is 17.
    if (baseHour >= 0) {
        if (h == 0 || h > 12) return false;
        h = h % 12 + baseHour;
    } else if (!minutes) {
        return false;  // a lone number is not a time of day
    }
    if (h > 23 || m > 59 || s > 59 || ms > 999) return false;
    out = EncodeTime(h, m, s, ms);
    return true;
}

// Being noreturn, it lets the conversion functions end in a call to it without returning a value.
[[noreturn]] void castError(const QVariant& value, const char* target) {
    QString from;
    if (VarIsNull(value))
        from = QStringLiteral("Null");
    else if (VarIsStr(value))
        from = QStringLiteral("String");
    else
        from = QString::fromLatin1(value.typeName());
    throw EConvertError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                            .arg(from, QString::fromLatin1(target)));
}

// Round half to even, as the variant rules turn a float into an integer.
std::optional<std::int64_t> roundToInt64(double v) {
    // NaN and the infinities have no integer value and must be stopped before the cast below,
    // which is undefined for them.
    if (!std::isfinite(v)) return std::nullopt;
    const double r = std::nearbyint(v);
    // The bounds are -2^63, which fits, and 2^63, which does not, hence < on one side and >= on
    // the other. The largest int64 itself has no exact double, so it cannot serve as the bound. In
    // the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(r);
}

}  // namespace

// ---------------------------------------------------------------------------

QString FloatToStr(double value, const TFormatSettings& settings) {
    if (auto text = nonFiniteText(value)) return *text;
    // This catches -0.0 as well, so zero never shows a sign.
    if (value == 0) return QStringLiteral("0");
    const Decimal d = fifteenDigits(value);
    QString out;
    if (d.negative) out += u'-';
    const int digitCount = static_cast<int>(d.digits.size());
    // The decimal exponent of 0.d0d1... is exponent + 1.
    if (d.exponent + 1 > 15 || d.exponent + 1 < -3) {
        // Scientific form starts where the whole part would need more than 15 digits or the value
        // is below 0.0001: 1e15 gives "1E15" and 0.00001 gives "1E-5", while 0.0001 stays in plain
        // form. The exponent has no plus sign and no padding.
        out += QChar(d.digits[0]);
        if (digitCount > 1) {
            out += settings.DecimalSeparator;
            out += QString::fromLatin1(d.digits.data() + 1, digitCount - 1);
        }
        out += u'E';
        out += QString::number(d.exponent);
        return out;
    }
    if (d.exponent >= 0) {
        // Trailing zeros were cut from the digits, so the whole part may need them back: 1200 is
        // held as "12" with exponent 3 and takes two zeros here.
        const int intDigits = d.exponent + 1;
        for (int i = 0; i < intDigits; ++i)
            out += i < digitCount ? QChar(d.digits[i]) : QChar(u'0');
        if (digitCount > intDigits) {
            out += settings.DecimalSeparator;
            out += QString::fromLatin1(d.digits.data() + intDigits, digitCount - intDigits);
        }
    } else {
        out += u'0';
        out += settings.DecimalSeparator;
        // An exponent of -1 puts the first digit right after the separator, and each step below
        // that adds one zero: 0.05 has exponent -2 and gets one.
        out += QString(-d.exponent - 1, u'0');
        out += QString::fromLatin1(d.digits.data(), digitCount);
    }
    return out;
}

// Rounds halves away from zero on the shortest decimal digits, not on the binary value: 1.005 with
// 2 decimals gives 1.01, although the stored double lies slightly below 1.005. A decimals count
// outside 0 to 18 is moved to the nearer bound.
QString FormatNumber(double value, int decimals, const TFormatSettings& settings) {
    if (auto text = nonFiniteText(value)) return *text;
    decimals = std::clamp(decimals, 0, 18);
    std::string intPart, fracPart;
    bool negative = false;
    if (value != 0) {
        const Decimal d = shortestDigits(value);
        negative = d.negative;
        if (d.exponent >= 0) {
            intPart = d.digits.substr(0, std::min<size_t>(d.digits.size(), d.exponent + 1));
            intPart.resize(d.exponent + 1, '0');
            if (d.digits.size() > static_cast<size_t>(d.exponent + 1))
                fracPart = d.digits.substr(d.exponent + 1);
        } else {
            fracPart = std::string(-d.exponent - 1, '0') + d.digits;
        }
    }
    bool roundUp = false;
    if (fracPart.size() > static_cast<size_t>(decimals)) {
        // The first dropped digit settles the rounding, since the digits are already the exact
        // shortest form and later ones cannot change the outcome.
        roundUp = fracPart[decimals] >= '5';
        fracPart.resize(decimals);
    }
    fracPart.resize(decimals, '0');
    std::string all = intPart + fracPart;
    if (roundUp) {
        // Adds one to the last kept digit and carries through nines. When the carry runs off the
        // front, a 1 is put there: 999.995 with 2 decimals goes from "99999" to "100000", split
        // below into 1000 and 00. With 0.5 and no decimals the string is empty and becomes "1".
        int i = static_cast<int>(all.size()) - 1;
        for (; i >= 0; --i) {
            if (all[i] == '9') {
                all[i] = '0';
            } else {
                ++all[i];
                break;
            }
        }
        if (i < 0) all.insert(all.begin(), '1');
    }
    std::string integer = all.substr(0, all.size() - decimals);
    const std::string fraction = all.substr(all.size() - decimals);
    // The whole part is empty for values below 1 and for zero; it must still show one 0.
    const size_t firstNonZero = integer.find_first_not_of('0');
    integer = firstNonZero == std::string::npos ? "0" : integer.substr(firstNonZero);
    // A value that rounds to nothing drops its minus sign: -0.001 with 2 decimals is "0.00", not
    // "-0.00".
    const bool allZero = integer == "0" && fraction.find_first_not_of('0') == std::string::npos;

    QString out;
    if (negative && !allZero) out += u'-';
    const int n = static_cast<int>(integer.size());
    for (int i = 0; i < n; ++i) {
        // Counts the digits still to come, so groups line up from the right: 1234567 gets a
        // separator before its second and fifth digits. An unset separator turns grouping off.
        if (i > 0 && (n - i) % 3 == 0 && !settings.ThousandSeparator.isNull())
            out += settings.ThousandSeparator;
        out += QChar(integer[i]);
    }
    if (decimals > 0) {
        out += settings.DecimalSeparator;
        out += QString::fromLatin1(fraction.data(), decimals);
    }
    return out;
}

QString IntToStr(std::int64_t value) {
    return QString::number(value);
}

// Checks the text by hand while copying it into a plain form with "." as the decimal point, which
// from_chars reads the same way in any locale. A leading "+" is left out of the copy because
// from_chars does not accept one. Spaces around the number are allowed, thousand separators are
// not.
std::optional<double> TryStrToFloat(const QString& text, const TFormatSettings& settings) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == u' ') ++i;
    std::string ascii;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-') ascii += '-';
        ++i;
    }
    // These counts locate the first non-zero digit; they matter only when from_chars reports a
    // value out of range. `mantissaDigits` also makes sure that a lone sign or separator is
    // refused, while "5." and ".5" pass.
    int mantissaDigits = 0, leadingIntDigits = 0, fractionZeros = 0;
    bool seenNonZero = false;
    while (i < n && IsAsciiDigit(text[i])) {
        ascii += static_cast<char>(text[i].unicode());
        if (text[i] != u'0') seenNonZero = true;
        if (seenNonZero) ++leadingIntDigits;
        ++mantissaDigits;
        ++i;
    }
    if (i < n && text[i] == settings.DecimalSeparator) {
        ascii += '.';
        ++i;
        while (i < n && IsAsciiDigit(text[i])) {
            ascii += static_cast<char>(text[i].unicode());
            if (!seenNonZero) {
                if (text[i] == u'0')
                    ++fractionZeros;
                else
                    seenNonZero = true;
            }
            ++mantissaDigits;
            ++i;
        }
    }
    if (mantissaDigits == 0) return std::nullopt;
    long long exponent = 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ascii += 'e';
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            ascii += static_cast<char>(text[i++].unicode());
        int expDigits = 0;
        while (i < n && IsAsciiDigit(text[i])) {
            ascii += static_cast<char>(text[i].unicode());
            // The exponent stops growing at six digits, so a long run of digits cannot overflow
            // it. The full text still goes to from_chars.
            if (exponent < 100000) exponent = exponent * 10 + (text[i].unicode() - u'0');
            ++expDigits;
            ++i;
        }
        if (expDigits == 0) return std::nullopt;
        // The character just before the exponent digits is "-", "+" or the "e" itself.
        if (ascii[ascii.size() - expDigits - 1] == '-') exponent = -exponent;
    }
    while (i < n && text[i] == u' ') ++i;
    if (i < n) return std::nullopt;

    double value = 0;
    const auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (r.ec == std::errc::result_out_of_range) {
        // Out of range either way: too large is an error, too small is zero.
        const long long magnitude =
            leadingIntDigits > 0 ? leadingIntDigits + exponent : exponent - fractionZeros;
        // "1e400" gives 1 + 400 = 401 and is refused; "0.001e-400" gives -400 - 2 = -402 and
        // becomes zero, with the sign of the text kept.
        if (magnitude > 0) return std::nullopt;
        return ascii[0] == '-' ? -0.0 : 0.0;
    }
    if (r.ec != std::errc() || r.ptr != ascii.data() + ascii.size()) return std::nullopt;
    return value;
}

double StrToFloat(const QString& text, const TFormatSettings& settings) {
    if (auto v = TryStrToFloat(text, settings)) return *v;
    throw EConvertError(quoted(text) + QStringLiteral(" is not a valid floating point value"));
}

int Val(const QString& text, std::int64_t& value) {
    bool hex = false;
    return valCore(text, 64, value, hex);
}

std::optional<std::int64_t> TryStrToInt64(const QString& text) {
    std::int64_t v = 0;
    if (Val(text, v) != 0) return std::nullopt;
    return v;
}

std::optional<std::int32_t> TryStrToInt(const QString& text) {
    std::int64_t v = 0;
    bool hex = false;
    // The 32-bit rules apply during parsing, not as a range check afterwards, which is why
    // "$FFFFFFFF" is accepted here and gives -1.
    if (valCore(text, 32, v, hex) != 0) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

std::int64_t StrToInt64(const QString& text) {
    if (auto v = TryStrToInt64(text)) return *v;
    throw EConvertError(quoted(text) + QStringLiteral(" is not a valid integer value"));
}

std::int32_t StrToInt(const QString& text) {
    if (auto v = TryStrToInt(text)) return *v;
    throw EConvertError(quoted(text) + QStringLiteral(" is not a valid integer value"));
}

std::optional<TDateTime> TryStrToDate(const QString& text, const TFormatSettings& settings) {
    Scanner sc(text);
    TDateTime d = 0;
    // scanDate is content with a valid beginning, so the atEnd() test is what refuses text after
    // the date; trailing spaces pass.
    if (scanDate(sc, settings, d) && sc.atEnd()) return d;
    return std::nullopt;
}

std::optional<TDateTime> TryStrToTime(const QString& text, const TFormatSettings& settings) {
    Scanner sc(text);
    TDateTime t = 0;
    if (scanTime(sc, settings, t) && sc.atEnd()) return t;
    return std::nullopt;
}

std::optional<TDateTime> TryStrToDateTime(const QString& text, const TFormatSettings& settings) {
    Scanner sc(text);
    TDateTime d = 0, t = 0;
    if (scanDate(sc, settings, d)) {
        if (sc.atEnd()) return d;
        // For a date before day zero the time of day is subtracted, since the fraction counts away
        // from zero: day -1 at 06:00 is -1.25, not -0.75.
        if (scanTime(sc, settings, t) && sc.atEnd()) return d >= 0 ? d + t : d - t;
        return std::nullopt;
    }
    // No date at the start, so the whole text is tried again from its beginning as a time alone.
    return TryStrToTime(text, settings);
}

TDateTime StrToDate(const QString& text, const TFormatSettings& settings) {
    if (auto v = TryStrToDate(text, settings)) return *v;
    throw EConvertError(quoted(text) + QStringLiteral(" is not a valid date"));
}

TDateTime StrToDateTime(const QString& text, const TFormatSettings& settings) {
    if (auto v = TryStrToDateTime(text, settings)) return *v;
    throw EConvertError(quoted(text) + QStringLiteral(" is not a valid date and time"));
}

TDateTime StrToTime(const QString& text, const TFormatSettings& settings) {
    if (auto v = TryStrToTime(text, settings)) return *v;
    throw EConvertError(quoted(text) + QStringLiteral(" is not a valid time"));
}

// ---------------------------------------------------------------------------

QVariant NullVariant() {
    // Null is a valid QVariant holding a nullptr, distinct from an invalid one, which counts as
    // empty. The conversions below depend on the difference: empty becomes 0, while Null raises an
    // error.
    return QVariant::fromValue(nullptr);
}

bool VarIsEmpty(const QVariant& value) {
    return !value.isValid();
}

bool VarIsNull(const QVariant& value) {
    return value.isValid() && value.metaType() == QMetaType::fromType<std::nullptr_t>();
}

bool VarIsStr(const QVariant& value) {
    const int id = value.metaType().id();
    return id == QMetaType::QString || id == QMetaType::QByteArray || id == QMetaType::QChar;
}

bool VarIsOrdinal(const QVariant& value) {
    switch (value.metaType().id()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            return true;
        default:
            return false;
    }
}

bool VarIsFloat(const QVariant& value) {
    const int id = value.metaType().id();
    return id == QMetaType::Double || id == QMetaType::Float;
}

bool VarIsDate(const QVariant& value) {
    const int id = value.metaType().id();
    return id == QMetaType::QDateTime || id == QMetaType::QDate || id == QMetaType::QTime;
}

TDateTime VarDateValue(const QVariant& value) {
    switch (value.metaType().id()) {
        case QMetaType::QDateTime:
            return FromQDateTime(value.toDateTime());
        case QMetaType::QDate:
            return FromQDateTime(QDateTime(value.toDate(), QTime(0, 0)));
        case QMetaType::QTime:
            // 86400000 is the number of milliseconds in a day, so noon gives 0.5.
            return value.toTime().msecsSinceStartOfDay() / 86400000.0;
        default:
            castError(value, "Date");
    }
}

QString VarToStr(const QVariant& value, const TFormatSettings& settings) {
    if (VarIsEmpty(value) || VarIsNull(value)) return QString();
    const int id = value.metaType().id();
    // Latin-1 maps each byte to one character with the same code, so no byte is lost or merged.
    if (id == QMetaType::QByteArray) return QString::fromLatin1(value.toByteArray());
    if (id == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    // The unsigned 64-bit types and Bool must be taken out before the general ordinal case, which
    // reads a signed value: anything above the int64 maximum would come out wrong, and a Bool
    // would print as a number.
    if (id == QMetaType::ULongLong || id == QMetaType::ULong)
        return QString::number(value.toULongLong());
    if (VarIsOrdinal(value)) return IntToStr(value.toLongLong());
    if (VarIsFloat(value)) return FloatToStr(value.toDouble(), settings);
    if (VarIsDate(value)) return DateTimeToStr(VarDateValue(value), settings);
    return value.toString();
}

double VarAsDouble(const QVariant& value, const TFormatSettings& settings) {
    if (VarIsEmpty(value)) return 0;
    if (VarIsNull(value)) castError(value, "Double");
    if (VarIsStr(value)) {
        if (auto v = TryStrToFloat(VarToStr(value, settings), settings)) return *v;
        castError(value, "Double");
    }
    const int id = value.metaType().id();
    // True counts as -1, not 1, in the numeric conversions.
    if (id == QMetaType::Bool) return value.toBool() ? -1 : 0;
    if (id == QMetaType::ULongLong || id == QMetaType::ULong)
        return static_cast<double>(value.toULongLong());
    if (VarIsOrdinal(value)) return static_cast<double>(value.toLongLong());
    if (VarIsFloat(value)) return value.toDouble();
    if (VarIsDate(value)) return VarDateValue(value);
    castError(value, "Double");
}

std::int64_t VarAsInt64(const QVariant& value, const TFormatSettings& settings) {
    if (VarIsEmpty(value)) return 0;
    if (VarIsNull(value)) castError(value, "Int64");
    if (VarIsStr(value)) {
        const QString text = VarToStr(value, settings);
        // Whole numbers are tried first because a double cannot hold them all: "9007199254740993"
        // stays exact here but would end in 2 by way of a double. Text such as "2.5" or "1e3" then
        // takes the float route and is rounded, to 2 and 1000.
        if (auto v = TryStrToInt64(text)) return *v;
        if (auto f = TryStrToFloat(text, settings))
            if (auto r = roundToInt64(*f)) return *r;
        castError(value, "Int64");
    }
    const int id = value.metaType().id();
    if (id == QMetaType::Bool) return value.toBool() ? -1 : 0;
    if (id == QMetaType::ULongLong || id == QMetaType::ULong) {
        const qulonglong u = value.toULongLong();
        // Values above the int64 maximum raise an error rather than wrap to negative numbers.
        if (u > static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max()))
            castError(value, "Int64");
        return static_cast<std::int64_t>(u);
    }
    if (VarIsOrdinal(value)) return value.toLongLong();
    if (VarIsFloat(value) || VarIsDate(value)) {
        if (auto r = roundToInt64(VarIsDate(value) ? VarDateValue(value) : value.toDouble()))
            return *r;
    }
    castError(value, "Int64");
}

std::int32_t VarAsInteger(const QVariant& value, const TFormatSettings& settings) {
    // Text goes through the 64-bit rules first, so the string "$FFFFFFFF" is 4294967295 here and
    // fails the range check, unlike in StrToInt.
    const std::int64_t v = VarAsInt64(value, settings);
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        castError(value, "Integer");
    return static_cast<std::int32_t>(v);
}

QString Trim(const QString& text) {
    qsizetype from = 0, to = text.size();
    while (from < to && text[from].unicode() <= u' ') ++from;
    while (to > from && text[to - 1].unicode() <= u' ') --to;
    // Everything up to and including the space character was cut, control characters too. When
    // nothing was cut, the text is returned as it is instead of being built anew.
    return from == 0 && to == text.size() ? text : text.mid(from, to - from);
}

QString LowerCase(const QString& text) {
    QString out = text;
    for (QChar& c : out) c = AsciiLower(c.unicode());
    return out;
}

QString UpperCase(const QString& text) {
    QString out = text;
    for (QChar& c : out) c = AsciiUpper(c.unicode());
    return out;
}

bool SameText(const QString& a, const QString& b) {
    // An ASCII case change keeps the length, so texts of different size cannot match and need no
    // lowered copies.
    return a.size() == b.size() && LowerCase(a) == LowerCase(b);
}

namespace {
// Not U+0080-U+009F: a name in the 8-bit form holds its UTF-8 bytes as
// those code units, and no reader of our lines ends one there.
bool BreaksLine(char16_t c) {
    return c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029;
}
}  // namespace

QString Shortened(QStringView text, qsizetype most) {
    const QString line = OneLine(text.toString().simplified());
    return line.size() > most ? line.left(most - 1) + u'…' : line;
}

QString OneLine(QStringView text) {
    // Most callers' text that has nothing to escape is returned whole, without the character loop.
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return BreaksLine(c.unicode()); })) {
        return text.toString();
    }
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!BreaksLine(u)) {
            out += c;
        } else if (u == u'\n') {
            out += QLatin1String("\\n");
        } else if (u == u'\r') {
            out += QLatin1String("\\r");
        } else if (u == u'\t') {
            out += QLatin1String("\\t");
        } else {
            const bool small = u <= 0xFF;
            out += small ? QLatin1String("\\x") : QLatin1String("\\u");
            out += QString::number(u, 16).toUpper().rightJustified(small ? 2 : 4, u'0');
        }
    }
    return out;
}

}  // namespace rtl
