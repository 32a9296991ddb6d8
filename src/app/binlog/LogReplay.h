#pragma once

// A restore to a moment: the newest archive of the database older than the
// moment, restored as ever, then the archived log's events of that
// database from the archive's place in the log up to the moment, run on the
// restore's own session statement by statement, through the dump
// component's restore stream (so progress, the failure policy and what the
// restore logs work as for a script). mariadb-binlog turns the events into
// SQL (LogDecoder.h).

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>
#include <vector>

#include "app/binlog/LogChain.h"
#include "app/binlog/LogCoverage.h"

class TDADump;

// Up to where a restore replays the log.
struct TReplayTarget {
    // The events before this moment (to the second: the events of the
    // second it falls in are left out, as the log counts whole seconds).
    std::optional<QDateTime> moment;
    // Or: the events before the event group that begins at this place
    // (TDestructiveStatement's "just before this one").
    QString chain;  // the chain's folder name
    QString file;
    qint64 offset = 0;
    // Neither: every event the log holds.
    bool Latest() const { return !moment && file.isEmpty(); }
};

// What a restore to a moment runs.
struct TReplayPlan {
    TArchivePlace archive;  // restored first
    QString chain;          // the chain's folder name
    // The log files replayed, full paths, in order; empty when nothing
    // follows the archive.
    QStringList files;
    qint64 startOffset = 0;  // in the first file: the archive's place
    // In the last file: the replay ends before the event at this offset
    // (the end of what the archiver holds for good, or the target's group).
    qint64 stopOffset = 0;
    std::optional<QDateTime> stopMoment;   // and before the events of this moment on
    std::optional<QDateTime> askedMoment;  // the target's moment, when it has one
    // The moment asked for lies after the last event the log holds: the
    // replay goes to that one.
    bool beyondEnd = false;
    QDateTime lastEvent;  // the last event held, to the second
    // Per file replayed: the bytes the replay reads, for its progress.
    std::vector<std::pair<qint64, qint64>> ranges;
};

// What a replay came to.
struct TReplayOutcome {
    // Every event of the plan was read and run (statements may have failed
    // on the way, as the dump's failure policy let them); false when the
    // policy stopped the run.
    bool completed = false;
    // For the restore's log and the closing message (Summary).
    QString note;
};

namespace LogReplay {

// Chooses what restores `database` to `target`: the newest archive of
// `places` (that database's, LogCoverage::ArchivePlaces) taken before the
// target whose chain of `chains` holds the log from the archive's place up
// to the target, with every file on the disk. A refusal, in Turkish and
// naming what is available (Available), when the target lies before every
// such archive, inside a gap or where a file is missing.
std::variant<TReplayPlan, QString> Plan(const QString& database,
                                        const std::vector<TArchivePlace>& places,
                                        const std::vector<TLogChain>& chains,
                                        const TReplayTarget& target);

// The stretches of time the log can restore the database of `places` to,
// oldest first: "05.03.2024 02:30:04 – 06.03.2024 15:42:10", one per chain
// that holds an archive's place.
QStringList Available(const std::vector<TArchivePlace>& places,
                      const std::vector<TLogChain>& chains);

// mariadb-binlog's arguments for `plan`: no option files, the positions and
// the moment, only the events of `database` (UTF-8, as the log names it),
// written into `rewriteTo` instead when it is not empty, then the files.
QStringList Arguments(const TReplayPlan& plan, const QString& database, const QString& rewriteTo);

// What the closing message says of the replay (the archive it started
// from, up to when, and that the moment lay beyond the last event when so).
QString Summary(const TReplayPlan& plan);

// Runs `plan` on `dump`'s session (RestoreFromStream, with the handlers the
// caller gave the dump): the percent its OnRestoreProgress gets is of the
// log read. Throws Exception (Turkish) when mariadb-binlog (`program`)
// cannot run or cannot read the files; what the stream's failure policy
// does with a statement is the dump's handlers' business.
TReplayOutcome Run(TDADump& dump, const TReplayPlan& plan, const QString& database,
                   const QString& rewriteTo = {},
                   const QString& program = QStringLiteral("mariadb-binlog"));

// Notes the replay in Logs/Restore.Log of `programFolder` (with its
// trailing separator), as a line of its own after the restore's of the
// archive: "<date>|<archive's path>|ikili günlük: <note>" (a stopped replay
// says so). A log that cannot be written is passed over, as the restore's
// own notes are.
void NoteInRestoreLog(const QByteArray& programFolder, const QString& archivePath,
                      const TReplayOutcome& outcome);

}  // namespace LogReplay
