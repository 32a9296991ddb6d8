#pragma once

// Which backups the archived log can carry forward: an archive whose record
// names its place in the server's binary log (ContentRecord.h) lies in the
// chain (LogChain.h) that holds that place, and the chain's events after it
// bring the archive's database to any later moment the chain holds.

#include <QDateTime>
#include <QString>
#include <vector>

#include "app/binlog/LogChain.h"
#include "app/check/ContentRecord.h"

// An archive in the backup folder with its place in the log.
struct TArchivePlace {
    QString name;      // the archive's file name
    QString database;  // the database its record names
    TLogPosition position;
};

namespace LogCoverage {

// The archives of `database` in `backupFolder` (of every database when it
// is empty) whose records name their place in the log, newest first by the
// moment their snapshots were taken. Reads each archive's end once.
std::vector<TArchivePlace> ArchivePlaces(const QString& backupFolder, const QString& database);

// The index in `chains` of the chain that holds `position`: a chain of the
// position's server with a file of its name that had begun by the moment
// the snapshot was taken (and, if closed, had not ended before it and is
// long enough for the offset); the newest of several; -1 for none.
int ChainOf(const TLogPosition& position, const std::vector<TLogChain>& chains);

// Where `file` stands in the order of `chain`'s files; -1 when it is not one.
int FileIndex(const TLogChain& chain, const QString& file);

// A moment as the messages show it, in local time: "05.03.2024 14:23:01".
QString ShownMoment(const QDateTime& moment);

}  // namespace LogCoverage
