#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// What a job came to, as one value: its kind from a small fixed list, the
// Turkish texts that say it, and the details (database, archive, counts).
// The job returns it; the window, the logs, the journal line and an
// automatic run's mail alert are its listeners, each rendering the same value (OutcomeListener.h);
// the program's exit status comes from its kind, so that a scheduler or a
// monitor can act on what failed.

// What a job does, for the words of its messages and the log it writes.
enum class TJobKind : unsigned char { Backup, Restore, Verify, Archive };

// The kinds of outcome, each with its exit status (ExitStatus).
enum class TOutcomeKind : unsigned char {
    Done,           // 0: the job did what it was for
    Failed,         // 1: any failure the kinds below do not name
    BadInput,       // 2: a parameter or a setting fails its check (nothing ran)
    CannotConnect,  // 3: the server cannot be reached or refuses the account, or was lost
    // 4: refused before anything changed: the operator answered no, or the
    // job itself declined (too little room for a backup)
    Declined,
    Busy,              // 5: another job works on the database
    Damaged,           // 6: the archive is missing, damaged, cut short or holds no script
    StatementsFailed,  // 7: statements of the script failed, or one stopped the restore
    // 8: what was loaded differs from the archive's record, or a
    // verification's statement reached beyond its scratch database
    Differs,
    Stopped,  // 9: stopped on the way (a stop signal, the window's close, the operator)
    // 10: the server's binary log as archived has a gap (a file the server
    // dropped before it was copied, another server answering), or a
    // restore to a moment asked for one that falls into such a gap
    LogGap,
};

// The program's exit status for an outcome of `kind`: 0 for Done, 1 to 10 in
// the order above.
int ExitStatus(TOutcomeKind kind);

// A backup's details: of one database (a part of a run) or of the run.
struct TBackupDetails {
    QStringList archives;          // written and checked, full paths, in their order
    QStringList databases;         // backed up, in their order
    QStringList failedDatabases;   // not backed up
    qint64 bytes = 0;              // the archives' sizes together
    QStringList removed;           // archives the retention removed from Yedekler
    QStringList removedFromCloud;  // and from the cloud service
    bool cloudAsked = false;       // "-C": the archives' copies go to the service
    QString cloudFailure;          // of a part: why its copy failed; empty: checked
    bool cloudChecked = false;     // of the run: every copy was checked
    // On a server that writes a binary log, each archive's place in it, in
    // their order: "<database>: <file>, konum <offset>[, GTID <position>]".
    QStringList logPlaces;
};

// A restore's or verification's details.
struct TRestoreDetails {
    bool completed = false;    // the script ran to its end (statements may have failed)
    int failedStatements = 0;  // statements of the script that failed
    // The archive's record was compared with what the server holds: how
    // many tables and objects agreed, how many differ and the first of them
    // (DifferenceSummary's words).
    bool checked = false;
    int tables = 0;
    int objects = 0;
    int differences = 0;
    QString differing;
    // The record could not be read or names another database: why.
    QString recordProblem;
    // Of the tables compared, how many were read back while the script
    // still ran (for tests and benchmarks).
    int readEarly = 0;
    // The name the archive's database was restored as (empty: its own), and
    // the tables chosen (empty: every one), as asked.
    QString target;
    QStringList chosenTables;
};

// A run of the log archiver's details.
struct TLogArchiveDetails {
    qint64 events = 0;        // events made durable in the run
    QStringList closedFiles;  // the server's files that closed in it
    // The chain written last, and where it stood at the end.
    QString chain;
    QString file;
    qint64 position = 0;
};

struct TOutcome {
    TJobKind job = TJobKind::Backup;
    TOutcomeKind kind = TOutcomeKind::Done;
    // What the operator is told once the job has ended, each text one
    // message, in order: the failures, or the closing message of a success
    // (shown to an operator only). A part's texts are its failures as the
    // log records them. Empty when nothing is left to say.
    QStringList texts;
    QString database;  // as text; empty when the run took several, or none is known
    QString archive;   // the archive read, or the one a backup of one database wrote
    QDateTime start;
    QDateTime end;
    // What the logs note besides (a database replaced or made, leftovers of
    // killed runs removed, objects a verification could not check, ...).
    QStringList notes;
    // The connection failed in a way that ends the program once the outcome
    // has been shown.
    bool endsProgram = false;
    TBackupDetails backup;
    TRestoreDetails restore;
    TLogArchiveDetails archiver;

    bool Ok() const { return kind == TOutcomeKind::Done; }
    // Notes a failure of `kind` with its `text` (none when empty). The
    // outcome keeps the kind of its first failure; a stop overrides it, as
    // the run did not go on.
    void Fail(TOutcomeKind failure, const QString& text);
};
