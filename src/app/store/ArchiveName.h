#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// The names of backup files, the one place that knows them: a backup of the
// database <db> made at a moment is the script <db>_ddmmyyyy_hhnnss_zzz.sql,
// packed into the archive <db>_ddmmyyyy_hhnnss_zzz.zip of the same stem in
// the backup folder. The window shows the script's name, the backup writes
// the archive, the cloud copy, the retention and the verification find
// archives by it.
//
// The <db> part is one-to-one with the database's name (FilePart): every
// character that a file name cannot hold on this system, on a Windows or
// FAT disk the folder may be copied to, or in a ZIP entry's name (where "\"
// parts folders) is written as "%" and its two hexadecimal digits, and so is
// "%" itself. Letters, digits, "_" and every other character stay as they
// are, so the names of ordinary databases are what they always were.
//
// Older versions wrote "_" for "/" and NUL instead. Their archives keep
// their names, so an archive whose name holds "_" may be one of those of a
// database whose name holds "/": where a database known to the caller may
// carry the same name, the database line of the archive's own record
// decides (ArchivesOf).
namespace ArchiveName {

// `database` as a part of a file name, escaped as above.
QString FilePart(const QString& database);

// The database that the file-name part `part` names: FilePart undone. A
// "%" that does not begin the escape of one of those characters (upper-case
// digits) stands for itself, as in the names older versions wrote.
QString DatabaseOf(const QString& part);

// The script's name of a backup of `database` made at `time` (local time).
QString ScriptName(const QString& database, const QDateTime& time);

// The archive that holds the script `scriptName`: its extension, if any,
// replaced by ".zip".
QString OfScript(const QString& scriptName);

// What an archive's name says.
struct TParts {
    QString part;      // the database part as the name holds it
    QString database;  // DatabaseOf(part)
    QDateTime time;    // local time, to the millisecond
};

// The parts of `fileName` (no folder) when it has the archive form exactly:
// a database part that is not empty, then "_ddmmyyyy_hhnnss_zzz.zip" with a
// real date and time. Nothing for any other name (a hand-made or temporary
// file, another extension, a name that only starts alike).
std::optional<TParts> Parse(const QString& fileName);

// Whether an archive whose name holds the part `part` may be one of
// `database`'s: the part is FilePart(`database`), or what an older version
// made of the name.
bool MayBelong(const QString& part, const QString& database);

// A file of a folder, local or on a cloud service, as its listing shows it.
struct TFile {
    QString name;        // no folder
    QDateTime modified;  // local time; invalid when the listing does not tell
    qint64 size = -1;    // -1 when the listing does not tell
};

// The files (not folders) of `folder`, hidden ones included; none when it
// cannot be read.
std::vector<TFile> ListFolder(const QString& folder);

// When the archive of `parts` counts as made, at `now`: at the time in its
// name, unless that lies after now (a clock that was set wrong, a name
// changed by hand); then at `modified`, the file's own time, unless that
// lies after now too; nothing when neither can be believed.
std::optional<QDateTime> MadeAt(const TParts& parts, const QDateTime& modified,
                                const QDateTime& now);

// Tells the database that the record of the archive `file` names; nothing
// when it cannot be told (no record, an archive that cannot be read, no
// such file where the lookup looks).
using TRecordLookup = std::function<std::optional<QString>(const TFile& file)>;

// What the caller knows about who may own a folder's archives, besides the
// databases their names show.
struct TOwnership {
    QStringList databases;  // databases known to exist (the server's)
    TRecordLookup record;   // empty: a name shared with another database is nobody's
    // The record is asked also where no other known database may carry the
    // name but an older version may have written it for one (it holds "_"),
    // and an archive whose record names another database is passed over:
    // for choosing the one archive to restore or verify, where a look at its
    // end costs little beside taking the wrong one.
    bool askEvery = false;
};

// One archive of a database, as ArchivesOf finds it.
struct TArchive {
    TFile file;
    TParts parts;
    std::optional<QDateTime> made;  // MadeAt
    bool byRecord = false;          // another known database may carry its name: its record decided
};

// The archives of exactly `database` among `files`, newest first by the time
// each counts as made at `now` (MadeAt; those that cannot be dated last), a
// tie broken by the name. An archive counts by its name where, of the
// databases known (those the names show as DatabaseOf, the owners'
// databases and `database`), only `database` may carry it; where another
// may too, only when its record names `database`. The record is asked for
// such archives only, newest first, and not at all once `most` archives are
// found (0: no limit). With `unsure`, gets the names of those whose record
// could not tell. An empty `database` takes every archive, by its name.
std::vector<TArchive> ArchivesOf(const std::vector<TFile>& files, const QString& database,
                                 const TOwnership& owners, const QDateTime& now, int most = 0,
                                 QStringList* unsure = nullptr);

// The name of the newest archive of ArchivesOf, asking as askEvery asks; an
// empty text when there is none.
QString Newest(const std::vector<TFile>& files, const QString& database, const TOwnership& owners,
               const QDateTime& now);

}  // namespace ArchiveName
