#pragma once

// Which backups the archived log can carry forward: an archive whose record
// names its place in the server's binary log (ContentRecord.h) lies in the
// chain (LogChain.h) that holds that place, and the chain's events after it
// bring the archive's database to any later moment the chain holds.

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "app/binlog/LogChain.h"
#include "app/check/ContentRecord.h"

// Up to where a restore replays the log.
struct TReplayTarget {
    // The events before this moment (to the second: the events of the
    // second it falls in are left out, as the log counts whole seconds).
    std::optional<QDateTime> moment;
    // Or: the events before the event group that begins at this place
    // (TDestructiveStatement's "just before this one"; a replay's end
    // once it is known, with its moment when it had one).
    QString chain;  // the chain's folder name
    QString file;
    qint64 offset = 0;
    // Neither: every event the log holds.
    bool Latest() const { return !moment && file.isEmpty(); }
    bool operator==(const TReplayTarget&) const = default;
};

// A stretch of the log a restore replayed: from a place up to a target.
struct TReplayedStretch {
    TLogPosition from;
    TReplayTarget upTo;  // resolved: its chain, file and offset, and the moment it had
    bool operator==(const TReplayedStretch&) const = default;
};

// What the log carries forward: an archive in the backup folder with its
// place in the log, or a restore of one that was kept out of the log.
struct TArchivePlace {
    QString name;      // the archive's file name
    QString database;  // the database its record names
    TLogPosition position;
    // A restore of the archive `name` kept out of the server's log
    // (LogRestores.h): `position` is where the log stood right after it,
    // `replayed` what it replayed of the log after the archive, in order.
    bool restore = false;
    std::vector<TReplayedStretch> replayed;
};

namespace LogCoverage {

// The archives of `database` in `backupFolder` (of every database when it
// is empty) whose records name their place in the log, newest first by the
// moment their snapshots were taken. Reads each archive's end once.
std::vector<TArchivePlace> ArchivePlaces(const QString& backupFolder, const QString& database);

// What the log can carry `database` forward from: its archives'
// places (ArchivePlaces) and the restores of it kept out of the log
// (LogRestores::Read), newest first by the moment each was taken.
std::vector<TArchivePlace> Bases(const QString& backupFolder, const QString& database);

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
