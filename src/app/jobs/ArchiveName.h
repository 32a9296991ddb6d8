#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

// The names of backup files, the one place that knows them: a backup of the
// database <db> made at a moment is the script <db>_ddmmyyyy_hhnnss_zzz.sql,
// packed into the archive <db>_ddmmyyyy_hhnnss_zzz.zip of the same stem in
// the backup folder. The window shows the script's name, the backup writes
// the archive, the cloud copy and the retention find archives by it.
namespace ArchiveName {

// `database` as a part of a file name: a name may hold "/" (the server
// allows it) or NUL, which must not lead anywhere else; both become "_".
QString FilePart(const QString& database);

// The script's name of a backup of `database` made at `time` (local time).
QString ScriptName(const QString& database, const QDateTime& time);

// The archive that holds the script `scriptName`: its extension, if any,
// replaced by ".zip".
QString OfScript(const QString& scriptName);

// What an archive's name says.
struct TParts {
    QString database;  // as the name holds it (FilePart of the real name)
    QDateTime time;    // local time, to the millisecond
};

// The parts of `fileName` (no folder) when it has the archive form exactly:
// a database part that is not empty, then "_ddmmyyyy_hhnnss_zzz.zip" with a
// real date and time. Nothing for any other name (a hand-made or temporary
// file, another extension, a name that only starts alike).
std::optional<TParts> Parse(const QString& fileName);

// The newest of `names` that has the archive form, of `database` only when
// that is not empty (compared with its FilePart, exactly), by the time in the
// name, a tie broken by the name; an empty text when none has it.
QString Newest(const QStringList& names, const QString& database);

}  // namespace ArchiveName
