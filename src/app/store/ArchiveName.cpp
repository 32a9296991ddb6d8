/*
 * Turns database names into archive names and back, and picks one database's archives out of a
 * folder's listing. FilePart and DatabaseOf must stay each other's inverse, and both rest on the
 * same set of escaped characters. ArchivesOf parses the listed names, sorts what may belong to the
 * database and asks for an archive's record where the name alone does not settle the owner. The
 * files' contents are reached only through the lookup the caller hands in.
 */
#include "app/store/ArchiveName.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "platform/rtl/DateTime.h"

namespace ArchiveName {

namespace {

const QString kStampFormat = QStringLiteral("ddmmyyyy_hhnnss_zzz");

// The first group is greedy and the stamp is tied to the end, so a database name may itself hold
// "_" and digits: in "a_01012024_101500_000_02012024_101500_000.zip" the part is
// "a_01012024_101500_000".
const QRegularExpression kArchive(
    QStringLiteral("^(.+)_(\\d{2})(\\d{2})(\\d{4})_(\\d{2})(\\d{2})(\\d{2})_(\\d{3})\\.zip$"));

constexpr char16_t kEscape = u'%';

// The characters FilePart escapes: the control characters (NUL among them),
// those that Windows and FAT refuse in a name ("/" and "\" part folders
// there and in a ZIP entry's name), and the escape itself.
bool escaped(char16_t c) {
    return c < 0x20 || c == u'"' || c == u'*' || c == u'/' || c == u':' || c == u'<' || c == u'>' ||
           c == u'?' || c == u'\\' || c == u'|' || c == kEscape;
}

int upperHexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// What versions before the escapes made of a name: "_" for "/" and NUL,
// every other character as it is.
QString olderFilePart(const QString& database) {
    QString part = database;
    part.replace(u'/', u'_');
    part.replace(QChar(u'\0'), u'_');
    return part;
}

}  // namespace

QString FilePart(const QString& database) {
    QString part;
    part.reserve(database.size());
    for (const QChar c : database) {
        if (!escaped(c.unicode())) {
            part += c;
            continue;
        }
        part += QChar(kEscape);
        // Padded to two digits because DatabaseOf reads exactly two: "/" becomes "%2F" and a line
        // feed "%0A".
        part += QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
    }
    return part;
}

QString DatabaseOf(const QString& part) {
    if (!part.contains(QChar(kEscape))) return part;
    QString database;
    database.reserve(part.size());
    for (qsizetype i = 0; i < part.size(); ++i) {
        if (part[i] == kEscape && i + 2 < part.size()) {
            const int high = upperHexDigit(part[i + 1].unicode());
            const int low = upperHexDigit(part[i + 2].unicode());
            const auto c = static_cast<char16_t>(high * 16 + low);
            // Only what FilePart can have written is undone: "a%2Fb" gives "a/b", while "%41" and
            // "%2f" stay as they are. The test of both digits also throws out a code computed from
            // the -1 of a character that is no digit.
            if (high >= 0 && low >= 0 && escaped(c)) {
                database += QChar(c);
                i += 2;
                continue;
            }
        }
        database += part[i];
    }
    return database;
}

QString ScriptName(const QString& database, const QDateTime& time) {
    return FilePart(database) + u'_' + rtl::FormatDateTime(kStampFormat, rtl::FromQDateTime(time)) +
           QStringLiteral(".sql");
}

QString OfScript(const QString& scriptName) {
    const qsizetype dot = scriptName.lastIndexOf(u'.');
    const qsizetype slash = scriptName.lastIndexOf(u'/');
    // A dot before the last slash belongs to a folder, so "x.d/name" becomes "x.d/name.zip". With
    // neither dot nor slash both positions are -1 and the name is kept whole.
    return (dot > slash ? scriptName.left(dot) : scriptName) + QStringLiteral(".zip");
}

std::optional<TParts> Parse(const QString& fileName) {
    const QRegularExpressionMatch m = kArchive.match(fileName);
    if (!m.hasMatch()) return std::nullopt;
    auto number = [&m](int group) { return m.captured(group).toInt(); };
    const QDate date(number(4), number(3), number(2));
    const QTime time(number(5), number(6), number(7), number(8));
    // The pattern checks digits only; a stamp such as 31022024 matches it but is no date.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    const QString part = m.captured(1);
    return TParts{part, DatabaseOf(part), QDateTime(date, time)};
}

bool MayBelong(const QString& part, const QString& database) {
    // For "a/b" both "a%2Fb" and "a_b" pass, and "a_b" passes for the database "a_b" as well,
    // which is why a match here is only a candidate.
    return part == FilePart(database) || part == olderFilePart(database);
}

std::vector<TFile> ListFolder(const QString& folder) {
    std::vector<TFile> files;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
        files.push_back({info.fileName(), info.lastModified(), info.size()});
    return files;
}

std::optional<QDateTime> MadeAt(const TParts& parts, const QDateTime& modified,
                                const QDateTime& now) {
    if (parts.time <= now) return parts.time;
    if (modified.isValid() && modified <= now) return modified;
    return std::nullopt;
}

std::vector<TArchive> ArchivesOf(const std::vector<TFile>& files, const QString& database,
                                 const TOwnership& owners, const QDateTime& now, int most,
                                 QStringList* unsure) {
    std::vector<TArchive> candidates;
    QSet<QString> known(owners.databases.begin(), owners.databases.end());
    for (const TFile& file : files) {
        const std::optional<TParts> parts = Parse(file.name);
        if (!parts) continue;
        // Noted for every archive, also those that are no candidates, since any database seen here
        // may turn out to share a name with the one asked for.
        known.insert(parts->database);
        if (database.isEmpty() || MayBelong(parts->part, database))
            candidates.push_back({file, *parts, MadeAt(*parts, file.modified, now)});
    }
    // The newest must come first before the loop below, which stops at `most` and would otherwise
    // keep arbitrary archives. Names break ties, so the order does not depend on the listing.
    std::sort(candidates.begin(), candidates.end(), [](const TArchive& a, const TArchive& b) {
        if (a.made.has_value() != b.made.has_value()) return a.made.has_value();
        if (a.made && *a.made != *b.made) return *a.made > *b.made;
        return a.file.name > b.file.name;
    });
    if (database.isEmpty()) {
        if (most > 0 && candidates.size() > std::size_t(most)) candidates.resize(std::size_t(most));
        return candidates;
    }

    // The parts under which another known database's archives may be named.
    known.remove(database);
    // Both spellings of each other database count. With "a/b" known, the part "a_b" is shared, so
    // an archive of that name needs its record before it goes to the database "a_b".
    QSet<QString> sharedParts;
    for (const QString& other : std::as_const(known)) {
        sharedParts.insert(FilePart(other));
        sharedParts.insert(olderFilePart(other));
    }
    std::vector<TArchive> archives;
    for (TArchive& a : candidates) {
        // Tested before the record is asked, so no archive is opened once enough are found.
        if (most > 0 && archives.size() >= std::size_t(most)) break;
        const bool shared = sharedParts.contains(a.parts.part);
        if (shared || (owners.askEvery && a.parts.part.contains(u'_'))) {
            const std::optional<QString> owner =
                owners.record ? owners.record(a.file) : std::nullopt;
            if (owner && *owner != database) continue;
            // A silent record leaves a shared name undecided, and the archive is left out. Where
            // only askEvery led to the question, the name still stands and the archive is kept.
            if (!owner && shared) {
                if (unsure) *unsure << a.file.name;
                continue;
            }
            a.byRecord = owner.has_value();
        }
        archives.push_back(std::move(a));
    }
    return archives;
}

QString Newest(const std::vector<TFile>& files, const QString& database, const TOwnership& owners,
               const QDateTime& now) {
    // Works on a copy, so the caller's own setting of askEvery stays as it was.
    TOwnership asking = owners;
    asking.askEvery = true;
    const std::vector<TArchive> newest = ArchivesOf(files, database, asking, now, 1);
    return newest.empty() ? QString() : newest.front().file.name;
}

}  // namespace ArchiveName
