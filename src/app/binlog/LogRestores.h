#pragma once

// The restores kept out of the server's binary log ([restore] BinaryLog=0,
// the default). Such a restore changes its database without a trace in the
// log, so the log's events after it no longer follow from an older archive
// and what the log held before it: from the place the log stood at right
// after the restore, the log carries the database on from what the restore
// made of it (the archive it restored, and what it replayed of the log
// after that archive). Each is a line of Yedekler/binlog/restores.txt,
// appended as a whole (one write) and made durable, so that restores of
// several databases at once lose none:
//
//   <taken, ms since 1970>|<database>|<archive>|<file>|<offset>|<server id>|<gtid>|<stretches>
//
// fields percent-encoded as the logs' are; <archive> "-" when the restore
// did not end as its archive (it failed, stopped or differed): nothing is
// carried forward from it, and nothing older past it. <stretches>: "-" or
// what it replayed, separated by ";", each
// "<from file>,<from offset>,<from taken ms>,<chain>,<to file>,<to offset>,<to moment s or ->".

#include <QDateTime>
#include <QString>
#include <vector>

#include "app/binlog/LogCoverage.h"

namespace LogRestores {

// The record's path under `backupFolder`.
QString Path(const QString& backupFolder);

// The restores of `database` (of every database when it is empty) as places
// the log carries forward (TArchivePlace with `restore` set; without a
// name when nothing is carried forward from it), in the record's order. A
// line that does not read is passed over.
std::vector<TArchivePlace> Read(const QString& backupFolder, const QString& database);

// Appends `restore` (its database, archive name or empty, the log's place
// after it, what it replayed). Throws Exception (Turkish, naming the file
// and the system's reason) when it cannot be written.
void Append(const QString& backupFolder, const TArchivePlace& restore);

// The line of `restore` and the place a line gives back (for the record's
// reading and its tests).
QByteArray Line(const TArchivePlace& restore);
std::optional<TArchivePlace> FromLine(const QByteArray& line);

}  // namespace LogRestores
