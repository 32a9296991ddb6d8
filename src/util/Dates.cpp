/*
 * Converts date, time and code texts and builds number and identifier texts. The date readers
 * parse with the process format, split the moment into parts and join these again in another form,
 * while the counters work on the trailing digits of a text. TimeToInt, uNum and UniqueRandomNumber
 * read the clock, so the same call can give another result later.
 */
#include "util/Dates.h"

#include <QDate>
#include <QTime>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "platform/rtl/Ascii.h"
#include "platform/rtl/Conversions.h"

namespace OrvikUtils {

namespace {

// Accepts ASCII digits only. QChar::isDigit also takes digits of other scripts, for which the
// subtraction of u'0' in the counters would give wrong values.
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

QString joinedTime(int h, int m, int s, QChar separator) {
    return QString::number(h) + separator + QString::number(m) + separator + QString::number(s);
}

QString yearMonthDay(rtl::TDateTime value) {
    int y = 0, m = 0, d = 0;
    rtl::DecodeDate(value, y, m, d);
    return QString::number(y) + u'-' + QString::number(m).rightJustified(2, u'0') + u'-' +
           QString::number(d).rightJustified(2, u'0');
}

// Sum of two non-negative decimal texts, digit by digit; the width of the
// longer text is kept (leading zeros included) and a carry adds a digit.
QString addDecimalTexts(const QString& a, const QString& b) {
    // Both texts are brought to one width so that the columns line up: "95" + "007" is added as
    // "095" + "007" and gives "102". The texts must hold digits only.
    const qsizetype width = std::max(a.size(), b.size());
    const QString x = a.rightJustified(width, u'0'), y = b.rightJustified(width, u'0');
    QString out(width, u'0');
    int carry = 0;
    for (qsizetype i = width - 1; i >= 0; --i) {
        const int sum = (x[i].unicode() - u'0') + (y[i].unicode() - u'0') + carry;
        out[i] = QChar(u'0' + sum % 10);
        carry = sum / 10;
    }
    return carry ? QStringLiteral("1") + out : out;
}

// The trailing digits as a number that fits in 64 bits below the largest
// value; nothing otherwise.
std::optional<std::int64_t> counterValue(const QString& digits) {
    std::uint64_t value = 0;
    for (QChar c : digits) {
        value = value * 10 + (c.unicode() - u'0');
        if (value >= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

// Byte pairs of a hexadecimal text in reverse order ("00112233" ->
// "33221100"); positions past the end contribute nothing.
QString reversedPairs(const QString& hex) {
    QString out;
    // Starts at the last pair. With an odd length the lone last digit comes first, so "123" gives
    // "312"; an empty text starts below zero and gives nothing.
    for (qsizetype i = hex.size() - (hex.size() % 2 ? 1 : 2); i >= 0; i -= 2) out += hex.mid(i, 2);
    return out;
}

}  // namespace

QString TarihRevert(const QString& Value) {
    return QString(Value).replace(u'-', u'.');
}

QString TarihRotate(const QString& Value) {
    return yearMonthDay(rtl::StrToDateTime(Value));
}

QString TarihRotate2(const QString& Value) {
    const rtl::TDateTime moment = rtl::StrToDateTime(Value);
    QString out = yearMonthDay(moment);
    if (Value.size() > 10) {
        int h = 0, m = 0, s = 0, ms = 0;
        rtl::DecodeTime(moment, h, m, s, ms);
        out += u' ' + joinedTime(h, m, s, u':');
    }
    return out;
}

QString SaatRotate(const QString& Value) {
    int h = 0, m = 0, s = 0, ms = 0;
    rtl::DecodeTime(rtl::StrToDateTime(Value), h, m, s, ms);
    // The time is joined with the process's own separator so that StrToTime can read it back; the
    // date and the milliseconds are lost on the way.
    const rtl::TDateTime time =
        rtl::StrToTime(joinedTime(h, m, s, rtl::FormatSettings().TimeSeparator));
    return rtl::FormatDateTime(QStringLiteral("hh:mm:ss"), time);
}

QString IntToTime(std::int32_t Sec) {
    // Widened to 64 bits first, because the magnitude of the smallest 32-bit number does not fit
    // in 32 bits.
    const std::int64_t magnitude = std::llabs(static_cast<std::int64_t>(Sec));
    const std::int64_t hours = magnitude / 3600;
    // For 3723 this is 62 whole minutes less the 60 of one hour, so 2; the seconds are 3723 % 60 =
    // 3.
    const std::int64_t minutes = magnitude / 60 - hours * 60;
    const std::int64_t seconds = magnitude % 60;
    return (Sec < 0 ? QStringLiteral("-") : QString()) + QString::number(hours) + u':' +
           QString::number(minutes) + u':' + QString::number(seconds);
}

std::int32_t TimeToInt() {
    // One reading serves all three parts, so they belong to the same moment even when a minute is
    // just ending.
    const QTime t = rtl::CurrentDateTime().time();
    return t.hour() * 3600 + t.minute() * 60 + t.second();
}

QString Numarator(const QString& S) {
    QString out = S;
    qsizetype i = out.size() - 1;
    // Works from the right: a 9 becomes 0 and carries to the left, and the first other digit takes
    // the carry and ends the work.
    for (; i >= 0 && isDigit(out[i]); --i) {
        if (out[i] != u'9') {
            out[i] = QChar(out[i].unicode() + 1);
            return out;
        }
        out[i] = u'0';
    }
    // Reached when no digit took the carry. Position i is the last non-digit or -1, so the 1 lands
    // before the zeros: "A99" is "A00" by now and becomes "A100".
    out.insert(i + 1, u'1');
    return out;
}

bool KodSayac(QString& deger) {
    qsizetype start = deger.size();
    while (start > 0 && isDigit(deger[start - 1])) --start;
    const QString prefix = deger.left(start), digits = deger.mid(start);
    // Only this failure clears the text; the later ones leave it as it was.
    if (digits.isEmpty()) {
        deger.clear();
        return false;
    }
    if (!prefix.isEmpty() &&
        std::all_of(digits.begin(), digits.end(), [](QChar c) { return c == u'9'; }))
        return false;  // the next number would not fit the width
    const std::optional<std::int64_t> value = counterValue(digits);
    if (!value) return false;
    // rightJustified pads but does not cut: 7 + 1 becomes "008" in "A007", while "999" without a
    // prefix grows to "1000".
    deger = prefix + QString::number(*value + 1).rightJustified(digits.size(), u'0');
    return true;
}

QString uNum() {
    QString out = QString::number(rtl::CurrentDateTime().date().year());
    // As the day is not padded, these texts do not sort by time: day 10 of 2024 ("202410...")
    // comes before day 9 ("20249...") in text order.
    out += QString::number(rtl::CurrentDateTime().date().dayOfYear());
    out += QString::number(rtl::CurrentDateTime().time().hour()).rightJustified(2, u'0');
    out += QString::number(rtl::CurrentDateTime().time().minute()).rightJustified(2, u'0');
    out += QString::number(rtl::CurrentDateTime().time().second()).rightJustified(2, u'0');
    return out;
}

QString UniqueRandomNumber(rtl::TDateTime ConvDate) {
    // This check and the one on unixSeconds keep the conversions to 64-bit integers within range;
    // outside it their result would be undefined.
    if (!std::isfinite(ConvDate)) return QString();
    const double dayFraction = ConvDate - std::trunc(ConvDate);
    std::int64_t ms =
        std::llabs(static_cast<std::int64_t>(std::nearbyint(dayFraction * 86400000.0)));
    ms = ms % 3600000 % 60000 % 1000;
    const double unixSeconds =
        std::nearbyint(static_cast<double>(ms) + (ConvDate - 25569.0) * 86400.0);
    if (std::fabs(unixSeconds) >= 9.2e18) return QString();
    const QString stamp = QString::number(static_cast<std::int64_t>(unixSeconds));
    // Each character is shifted by 0, 8, 16 or 24 bits in turn and added. The moment 25569.5 gives
    // the stamp "43200", whose fifth character is again unshifted: 52 + 13056 + 3276800 +
    // 805306368 + 48 = 808596324.
    std::int64_t hash = 0;
    for (qsizetype i = 0; i < stamp.size(); ++i)
        hash += static_cast<std::uint32_t>(stamp[i].unicode()) << ((8 * i) % 32);
    const QString clock = rtl::FormatDateTime(QStringLiteral("hhmmsszzz"), rtl::Now());
    return addDecimalTexts(QString::number(hash), clock);
}

QString GetRandomAddress() {
    // The fixed version and variant bits of a random GUID lie in bytes 6 and 8, so the last six
    // bytes are wholly random.
    const QByteArray raw = QUuid::createUuid().toRfc4122();  // data4 is the last eight bytes
    return QString::fromLatin1(raw.right(6).toHex().toUpper());
}

QByteArray HamID(const QString& id) {
    QString hex = QString(id).remove(u'-');
    // The first and last characters go whatever they are, so the text must come with its braces.
    hex = hex.mid(1, hex.size() - 2);  // without the braces
    const QString ordered = reversedPairs(hex.mid(0, 8)) + reversedPairs(hex.mid(8, 4)) +
                            reversedPairs(hex.mid(12, 4)) + hex.mid(16, 16);
    // Starting from zeros fixes the length at 16 even when the loop below ends early.
    QByteArray bytes(16, '\0');
    for (int i = 0; i < 16 && 2 * i + 1 < ordered.size(); ++i) {
        const int hi = rtl::AsciiHexValue(ordered[2 * i]),
                  lo = rtl::AsciiHexValue(ordered[2 * i + 1]);
        if (hi < 0 || lo < 0) break;
        bytes[i] = static_cast<char>(hi * 16 + lo);
    }
    return bytes;
}

QString HamID_Str(const QString& id) {
    return QString::fromLatin1(HamID(id));
}

}  // namespace OrvikUtils
