/*
 * Converts between Qt's date classes and the runtime's day-count double, formats moments by
 * pattern, and reads the clocks. Decoding and formatting both start from split, which cuts a value
 * into a day count and milliseconds of the day; decode turns these into calendar fields.
 * FormatDateTime hands the fields to a Formatter, which looks for a 12-hour marker and then walks
 * the pattern, calling itself for the patterns held in the settings. Now and CurrentDateTime
 * follow the replaceable clock in g_clock, while the tick counters read the system's monotonic
 * clock and ignore it.
 */
#include "platform/rtl/DateTime.h"

#include <QLocale>
#include <QTimeZone>
#include <cmath>
#include <ctime>

#include "platform/rtl/Ascii.h"

namespace rtl {

namespace {

const QDate kEpoch(1899, 12, 30);
// Being a double, it makes the division in FromQDateTime a floating-point one; with an integer
// constant every time of day would come out as 0.
constexpr double kMsPerDay = 86400000.0;

ClockFunction g_clock = nullptr;

// Splits a moment into whole days from the epoch and milliseconds of the day.
void split(TDateTime value, qint64& days, qint64& msOfDay) {
    // Cutting towards zero keeps the fraction a forward-running time of day: -1.25 gives day -1
    // and 0.25, which is 21600000 ms or 06:00. Rounding down would give day -2.
    days = static_cast<qint64>(std::trunc(value));
    double fraction = std::fabs(value - std::trunc(value));
    // Rounds to the nearest millisecond, because a fraction stored a hair below its true value
    // would otherwise lose one.
    msOfDay = static_cast<qint64>(std::llround(fraction * kMsPerDay));
    if (msOfDay >= 86400000) {  // rounding pushed us to the next day
        msOfDay -= 86400000;
        days += value < 0 ? -1 : 1;
    }
}

// Pads with zeros but does not shorten: 7 in two digits gives 07, while 123 in two digits stays
// 123.
void appendNumber(QString& out, int value, int digits) {
    out += QString::number(value).rightJustified(digits, u'0');
}

struct Parts {
    int year, month, day, hour, minute, second, msec, dayOfWeek;
};

Parts decode(TDateTime value) {
    Parts p{};
    qint64 days, ms;
    split(value, days, ms);
    const QDate date = kEpoch.addDays(days);
    p.year = date.year();
    p.month = date.month();
    p.day = date.day();
    p.dayOfWeek = date.dayOfWeek();
    // Integer division peels off one unit at a time: 45296789 ms gives 12 hours, 34 minutes, 56
    // seconds and 789 ms.
    p.hour = static_cast<int>(ms / 3600000);
    p.minute = static_cast<int>(ms / 60000 % 60);
    p.second = static_cast<int>(ms / 1000 % 60);
    p.msec = static_cast<int>(ms % 1000);
    return p;
}

// Keeps references to the parts and the settings, so both must outlive it. The output only grows,
// and nested formats rely on that to add their text in place.
class Formatter {
  public:
    Formatter(const Parts& parts, const TFormatSettings& settings) : p_(parts), fs_(settings) {}

    void append(const QString& pattern, int depth = 0) {
        // The caller's pattern runs at depth 0 and formats named by the settings at 1 and 2; a
        // third level adds nothing. This ends a ShortDateFormat that contains "c" and so names
        // itself.
        if (depth > 2) return;  // nested named formats cannot recurse further
        QChar lastToken = u' ';
        const int n = pattern.size();
        int i = 0;
        while (i < n) {
            const QChar starter = pattern[i];
            QChar token = starter.toUpper();
            // Separators do not touch lastToken, so in "h:mm" the h is still the last token and mm
            // means minutes. The token is then stored as N, which makes a later m a month again.
            if (IsAsciiUpper(token)) {
                if (token == u'M' && lastToken == u'H') token = u'N';
                lastToken = token;
            }
            const int count = runLength(pattern, i, starter);
            switch (token.unicode()) {
                case u'Y':
                    i += count;
                    // For 2024, "y" and "yy" give 24, and three or more letters give 2024.
                    if (count <= 2)
                        appendNumber(out_, p_.year % 100, 2);
                    else
                        appendNumber(out_, p_.year, 4);
                    break;
                case u'M':
                    i += count;
                    if (count <= 2)
                        appendNumber(out_, p_.month, count);
                    else
                        out_ += QLocale::system().monthName(
                            p_.month, count == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
                    break;
                case u'D':
                    i += count;
                    if (count <= 2)
                        appendNumber(out_, p_.day, count);
                    else if (count == 3)
                        out_ += QLocale::system().dayName(p_.dayOfWeek, QLocale::ShortFormat);
                    else if (count == 4)
                        out_ += QLocale::system().dayName(p_.dayOfWeek, QLocale::LongFormat);
                    else if (count == 5)
                        append(fs_.ShortDateFormat, depth + 1);
                    else
                        append(fs_.LongDateFormat, depth + 1);
                    break;
                case u'H':
                    i += count;
                    // The width is capped at two digits, so "hhh" prints the same as "hh".
                    appendNumber(out_, twelveHour_ ? hour12() : p_.hour, std::min(count, 2));
                    break;
                case u'N':
                    i += count;
                    appendNumber(out_, p_.minute, std::min(count, 2));
                    break;
                case u'S':
                    i += count;
                    appendNumber(out_, p_.second, std::min(count, 2));
                    break;
                case u'Z':
                    i += count;
                    // 7 ms prints as 7 for "z" or "zz" and as 007 from three letters on.
                    appendNumber(out_, p_.msec, count <= 2 ? 1 : 3);
                    break;
                case u'T':
                    i += count;
                    append(count == 1 ? fs_.ShortTimeFormat : fs_.LongTimeFormat, depth + 1);
                    break;
                case u'C':
                    i += count;
                    append(fs_.ShortDateFormat, depth + 1);
                    if (p_.hour || p_.minute || p_.second || p_.msec) {
                        out_ += u' ';
                        append(fs_.LongTimeFormat, depth + 1);
                    }
                    break;
                case u'A':
                    i += appendAmPm(pattern, i);
                    break;
                case u'/':
                    ++i;
                    // A null separator stands for none and adds nothing, not even a null
                    // character.
                    if (!fs_.DateSeparator.isNull()) out_ += fs_.DateSeparator;
                    break;
                case u':':
                    ++i;
                    if (!fs_.TimeSeparator.isNull()) out_ += fs_.TimeSeparator;
                    break;
                case u'\'':
                case u'"': {
                    // Only the quote that opened the text closes it, so the other kind may stand
                    // inside. Without a closing quote the literal runs to the end of the pattern.
                    int j = i + 1;
                    while (j < n && pattern[j] != starter) out_ += pattern[j++];
                    i = j < n ? j + 1 : j;
                    break;
                }
                default:
                    out_ += starter;
                    ++i;
                    break;
            }
        }
    }

    // Must run before append, as the hour usually stands ahead of the marker that decides how it
    // is written.
    void scanTwelveHour(const QString& pattern) {
        const QString lower = pattern.toLower();
        twelveHour_ = lower.contains(QStringLiteral("am/pm")) ||
                      lower.contains(QStringLiteral("a/p")) ||
                      lower.contains(QStringLiteral("ampm"));
    }

    QString result() const { return out_; }

  private:
    // Ignores case, so "Mm" is one run of two.
    static int runLength(const QString& s, int from, QChar c) {
        const QChar lower = c.toLower();
        int j = from;
        while (j < s.size() && s[j].toLower() == lower) ++j;
        return j - from;
    }

    // Maps 0 and 12 to 12, and 13 to 1.
    int hour12() const {
        const int h = p_.hour % 12;
        return h == 0 ? 12 : h;
    }

    // Returns how many pattern characters it used. The first two forms copy the marker's own
    // letters, so "AM/PM" at 14:00 gives PM in capitals, while "ampm" takes the texts from the
    // settings. An "a" that starts no marker is copied as a literal.
    int appendAmPm(const QString& pattern, int i) {
        const QString rest = pattern.mid(i);
        const bool pm = p_.hour >= 12;
        if (rest.startsWith(QStringLiteral("am/pm"), Qt::CaseInsensitive)) {
            const QString word = pm ? rest.mid(3, 2) : rest.left(2);
            out_ += word;
            return 5;
        }
        if (rest.startsWith(QStringLiteral("a/p"), Qt::CaseInsensitive)) {
            out_ += pm ? rest.mid(2, 1) : rest.left(1);
            return 3;
        }
        if (rest.startsWith(QStringLiteral("ampm"), Qt::CaseInsensitive)) {
            out_ += pm ? fs_.TimePMString : fs_.TimeAMString;
            return 4;
        }
        out_ += pattern[i];
        return 1;
    }

    const Parts& p_;
    const TFormatSettings& fs_;
    QString out_;
    bool twelveHour_ = false;
};

}  // namespace

TDateTime FromQDateTime(const QDateTime& value) {
    const QDate date = value.date();
    const qint64 days = kEpoch.daysTo(date);
    const double fraction = value.time().msecsSinceStartOfDay() / kMsPerDay;
    // Before the epoch the fraction is subtracted, to match split: 29 December 1899, 06:00 is -1 -
    // 0.25 = -1.25.
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime ToQDateTime(TDateTime value) {
    qint64 days, ms;
    split(value, days, ms);
    return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

// 1 January 1900 gives 2. A date that does not exist, such as 30 February, gives 0, because daysTo
// answers 0 for an invalid date.
TDateTime EncodeDate(int year, int month, int day) {
    return static_cast<double>(kEpoch.daysTo(QDate(year, month, day)));
}

// 18:00 gives 0.75. The ranges are not checked: 24 hours give 1.0, a whole day.
TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    return (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / kMsPerDay;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    const Parts p = decode(value);
    year = p.year;
    month = p.month;
    day = p.day;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
    const Parts p = decode(value);
    hour = p.hour;
    minute = p.minute;
    second = p.second;
    msec = p.msec;
}

void SetClock(ClockFunction clock) {
    g_clock = clock;
}

QDateTime CurrentDateTime() {
    return g_clock ? g_clock() : QDateTime::currentDateTime();
}

TDateTime Now() {
    return FromQDateTime(CurrentDateTime());
}

QString FormatDateTime(const QString& pattern, TDateTime value, const TFormatSettings& settings) {
    const Parts parts = decode(value);
    Formatter f(parts, settings);
    const QString effective = pattern.isEmpty() ? QStringLiteral("c") : pattern;
    f.scanTwelveHour(effective);
    f.append(effective);
    return f.result();
}

QString DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime(QStringLiteral("c"), value, settings);
}

namespace {
std::uint32_t Milliseconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    // The sum is made in 64 bits and cut to 32 only at the end, which gives the clean wrap: 50
    // days are 4320000000 ms and read as 25032704.
    const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                             static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}
}  // namespace

std::uint32_t GetTickCount() {
    return Milliseconds(CLOCK_MONOTONIC);
}

std::uint32_t CoarseTickCount() {
#ifdef CLOCK_MONOTONIC_COARSE
    // This reading can lag behind GetTickCount, so compare coarse readings only with each other. A
    // coarse 998 minus an earlier precise 1000 would wrap to 4294967294.
    return Milliseconds(CLOCK_MONOTONIC_COARSE);
#else
    return Milliseconds(CLOCK_MONOTONIC);
#endif
}

}  // namespace rtl
