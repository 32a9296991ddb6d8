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
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "app/binlog/LogChain.h"
#include "app/binlog/LogCoverage.h"
#include "script/NameReferences.h"

class TDADump;

// One stretch of the log a replay runs: files of one chain, from a place
// up to an end.
struct TReplaySegment {
    QString chain;  // the chain's folder name
    // The log files replayed, full paths, in order; empty when nothing
    // follows the place it starts at.
    QStringList files;
    qint64 startOffset = 0;  // in the first file
    // In the last file: the replay ends before the event at this offset
    // (the end of what the archiver holds for good, or the target's group).
    qint64 stopOffset = 0;
    QString stopFile;                     // that file's name
    std::optional<QDateTime> stopMoment;  // and before the events of this moment on
    // Per file replayed: the bytes the replay reads, for its progress.
    std::vector<std::pair<qint64, qint64>> ranges;

    // Where it ends, as a target that gives it again.
    TReplayTarget End() const;
    qint64 Bytes() const;
};

// What a restore to a moment runs: the archive restored, then the log from
// its place up to the target (the segment this plan is). When what the log
// carries forward from is a restore of the archive kept out of the log
// (archive.restore), what that restore replayed after the archive comes
// first (`before`), then the log from where it stood after that restore.
struct TReplayPlan : TReplaySegment {
    TArchivePlace archive;
    std::vector<TReplaySegment> before;
    std::optional<QDateTime> askedMoment;  // the target's moment, when it has one
    bool toPlace = false;                  // the target is a place: just before a statement
    // The moment asked for lies after the last event the log holds: the
    // replay goes to that one.
    bool beyondEnd = false;
    QDateTime lastEvent;  // the last event held, to the second

    // Every segment, in the order they run.
    std::vector<const TReplaySegment*> Segments() const;
    // What a restore that ran the plan replayed after the archive, for the
    // record of where the log carries its database on from (LogRestores.h).
    std::vector<TReplayedStretch> Replayed() const;
};

// Why the log cannot restore a database to a target, in Turkish, naming
// what it can; `gap`: the target falls into a gap of the archived log.
struct TReplayRefusal {
    QString text;
    bool gap = false;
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

// Chooses what restores `database` to `target`: the newest of `places`
// (that database's archives and restores, LogCoverage::Bases) taken before
// the target whose chain of `chains` holds the log from its place up to the
// target, with every file on the disk; only the archive `only` when it is
// not empty. A restore kept out of the log before the target leaves
// nothing older to carry forward past it. A refusal, naming what is
// available (Available), when the target lies before every such place,
// inside a gap, after a restore with nothing to carry forward from, or
// where a file is missing.
std::variant<TReplayPlan, TReplayRefusal> Plan(const QString& database,
                                               const std::vector<TArchivePlace>& places,
                                               const std::vector<TLogChain>& chains,
                                               const TReplayTarget& target,
                                               const QString& only = {});

// The stretches of time the log can restore the database of `places` to,
// oldest first: "05.03.2024 02:30:04 – 06.03.2024 15:42:10", from each
// place the log carries forward to the end of its chain or to a restore
// kept out of the log, stretches that meet joined.
QStringList Available(const std::vector<TArchivePlace>& places,
                      const std::vector<TLogChain>& chains);

// mariadb-binlog's arguments for `segment`: no option files, the positions
// and the moment, only the events of `database` (UTF-8, as the log names
// it), their selection and their rows' tables written into `rewriteTo`
// instead when it is not empty (the names their statements qualify are
// the caller's to turn), then the files.
QStringList Arguments(const TReplaySegment& segment, const QString& database,
                      const QString& rewriteTo);

// The statements of `plan`'s log (every segment, up to its end) that name
// `database` (a table of it qualified by its name) while another database,
// or none, was selected, definitions of another database's objects aside:
// mariadb-binlog's filter goes by the database selected, so the replay
// passes them over. Each shortened (rtl::Shortened),
// in the log's order. `names`: how the server compares names. Reads
// the archived files themselves; throws Exception (Turkish) when one
// cannot be read.
QStringList SelectedElsewhere(const TReplayPlan& plan, const QString& database, TNameCase names);

// What the closing message says of the replay (the archive it started
// from, up to when, and that the moment lay beyond the last event when so).
QString Summary(const TReplayPlan& plan);

// Runs `plan`'s segments on `dump`'s session (RestoreFromStream, with the
// handlers the caller gave the dump): the percent its OnRestoreProgress
// gets is of the log read. `where`, when given, is set to the place the
// replay has reached as its failures name it, for as long as it runs.
// Throws Exception (Turkish) when mariadb-binlog (`program`) cannot run or
// cannot read the files; what the stream's failure policy does with a
// statement is the dump's handlers' business.
TReplayOutcome Run(TDADump& dump, const TReplayPlan& plan, const QString& database,
                   const QString& rewriteTo = {},
                   const QString& program = QStringLiteral("mariadb-binlog"),
                   std::function<QString()>* where = nullptr);

}  // namespace LogReplay
