/*
 * Builds and reads the names of backup files. ScriptName joins the cleaned database name and a
 * time stamp, OfScript swaps the extension, and Parse takes the result apart with a pattern that
 * must change together with the stamp's format. Newest compares the parsed times, because a stamp
 * that starts with the day does not sort by time as text.
 */
#include "app/jobs/ArchiveName.h"

#include <QRegularExpression>

#include "platform/rtl/DateTime.h"

namespace ArchiveName {

namespace {

const QString kStampFormat = QStringLiteral("ddmmyyyy_hhnnss_zzz");

// The first group may hold underscores itself: a_b_01022024_030405_006.zip gives the database a_b
// and 1 February 2024, 03:04:05.006.
const QRegularExpression kArchive(
    QStringLiteral("^(.+)_(\\d{2})(\\d{2})(\\d{4})_(\\d{2})(\\d{2})(\\d{2})_(\\d{3})\\.zip$"));

}  // namespace

QString FilePart(const QString& database) {
    QString part = database;
    part.replace(u'/', u'_');
    part.replace(QChar(u'\0'), u'_');
    return part;
}

QString ScriptName(const QString& database, const QDateTime& time) {
    return FilePart(database) + u'_' + rtl::FormatDateTime(kStampFormat, rtl::FromQDateTime(time)) +
           QStringLiteral(".sql");
}

QString OfScript(const QString& scriptName) {
    const qsizetype dot = scriptName.lastIndexOf(u'.');
    // A dot before the last slash belongs to a folder: a.b/c becomes a.b/c.zip.
    const qsizetype slash = scriptName.lastIndexOf(u'/');
    return (dot > slash ? scriptName.left(dot) : scriptName) + QStringLiteral(".zip");
}

std::optional<TParts> Parse(const QString& fileName) {
    const QRegularExpressionMatch m = kArchive.match(fileName);
    if (!m.hasMatch()) return std::nullopt;
    auto number = [&m](int group) { return m.captured(group).toInt(); };
    const QDate date(number(4), number(3), number(2));
    const QTime time(number(5), number(6), number(7), number(8));
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return TParts{m.captured(1), QDateTime(date, time)};
}

QString Newest(const QStringList& names, const QString& database) {
    const QString part = FilePart(database);
    QString best;
    QDateTime bestTime;
    for (const QString& name : names) {
        const std::optional<TParts> parts = Parse(name);
        if (!parts || (!database.isEmpty() && parts->database != part)) continue;
        if (best.isEmpty() || parts->time > bestTime || (parts->time == bestTime && name > best)) {
            best = name;
            bestTime = parts->time;
        }
    }
    return best;
}

}  // namespace ArchiveName
