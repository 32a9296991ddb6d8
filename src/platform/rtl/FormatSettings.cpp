#include "platform/rtl/FormatSettings.h"

#include <QLocale>

namespace rtl {

namespace {

// Turns a Qt date pattern ("dd.MM.yyyy", "M/d/yy") into the runtime's own
// (d, m, y with "/" for the date separator) and reports the separator used.
QString dateFromQt(const QString& qt, QChar& separator) {
    QString out;
    separator = QChar();
    for (QChar c : qt) {
        if (c == u'd' || c == u'y') {
            out += c;
        } else if (c == u'M') {
            out += u'm';
        } else if (c.isLetter()) {
            continue;  // weekday names and eras have no place in a short date
        } else {
            if (separator.isNull() && !c.isSpace()) separator = c;
            out += (c == separator) ? QChar(u'/') : c;
        }
    }
    if (separator.isNull()) separator = u'/';
    return out;
}

QString timeFromQt(const QString& qt) {
    QString out;
    for (int i = 0; i < qt.size(); ++i) {
        const QChar c = qt[i];
        if (c == u'H') {
            out += u'h';
        } else if (c == u'm') {
            out += u'n';
        } else if (c == u'A' || c == u'a' || c == u't') {
            continue;
        } else {
            out += c;
        }
    }
    return out.trimmed();
}

}  // namespace

TFormatSettings TFormatSettings::FromSystem() {
    const QLocale locale = QLocale::system();
    TFormatSettings s;
    s.DecimalSeparator = locale.decimalPoint().isEmpty() ? QChar(u'.') : locale.decimalPoint()[0];
    s.ThousandSeparator =
        locale.groupSeparator().isEmpty() ? QChar(u',') : locale.groupSeparator()[0];
    s.ShortDateFormat = dateFromQt(locale.dateFormat(QLocale::ShortFormat), s.DateSeparator);
    QChar ignored;
    s.LongDateFormat = dateFromQt(locale.dateFormat(QLocale::LongFormat), ignored);
    s.TimeSeparator = u':';
    s.ShortTimeFormat = QStringLiteral("hh:nn");
    s.LongTimeFormat = timeFromQt(locale.timeFormat(QLocale::LongFormat));
    if (s.LongTimeFormat.isEmpty() || !s.LongTimeFormat.contains(u'h'))
        s.LongTimeFormat = QStringLiteral("hh:nn:ss");
    // Time zone names of the long format are not part of a time of day.
    s.LongTimeFormat = s.LongTimeFormat.section(u' ', 0, 0);
    s.TimeAMString = locale.amText();
    s.TimePMString = locale.pmText();
    return s;
}

TFormatSettings& FormatSettings() {
    static TFormatSettings settings = TFormatSettings::FromSystem();
    return settings;
}

void SetProgramFormat() {
    TFormatSettings& fs = FormatSettings();
    fs.DecimalSeparator = u',';
    fs.ThousandSeparator = u'.';
    fs.DateSeparator = u'.';
    // The user setting the utility object would write is "dd.MM.yyyy"; as
    // only the process's own format changes here, the process takes that
    // date order directly, so short dates read 31.12.2024 whatever the
    // locale had.
    fs.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
}

}  // namespace rtl
