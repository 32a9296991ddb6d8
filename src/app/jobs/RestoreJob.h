#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "app/check/ContentRecord.h"
#include "app/jobs/Job.h"
#include "script/ScriptTypes.h"
#include "script/StatementClass.h"

class QIODevice;
class TJobLock;
class TRowsReader;
class TTableWatch;
class TVerifySandbox;

// A restore of one archive: the attempt's line in the restore log, the
// archive's checks (one script entry that reads whole to its end), the
// sessions setting, the job lock of every database the script writes, the
// session settings, then the script's statements, with the statement-failure
// policy: the first failure asks an operator whether to go on, an automatic
// run goes on and counts. Nothing of a damaged archive reaches the server.
class TRestoreJob : public TJob {
  public:
    TRestoreJob(TJobParts parts, TJobSettings settings, TJobReport& report,
                TJobKind kind = TJobKind::Restore);
    ~TRestoreJob();

    // Restores the archive `archive`: its attempt's line in the restore log
    // first, then the restore's steps, then its outcome line. `database`:
    // the database the command line names ("-D"), claimed at once; empty:
    // the script's own databases are claimed as its statements reach them.
    // `shownName` names the database in the messages. The outcome's texts
    // are what the operator is shown at the end (the closing message, or
    // why the restore did not start or stopped); the statements' failures
    // were shown as they happened.
    TOutcome Run(const QString& archive, const QString& database, const QString& shownName);

    // The newest archive on the cloud service (of `database` when it is not
    // empty), downloaded into the backup folder; returns its path. Throws
    // ECloudError when there is none or the download fails.
    QString FetchFromCloud(const QString& database);

    // The dump's events while the job runs: the progress after every
    // statement (the percent of the script read), and a statement that
    // failed (`sql`, what the splitter found it to be, starting on the
    // script's line `line`, 0 when not known), with the action to take.
    void RestoreProgress(int percent);
    void StatementFailed(const Exception& e, const QString& sql, const TStatementClass& kind,
                         qint64 line, TErrorAction& action);

    // The sessions a restore loads a dump's rows on: the machine's cores, at
    // most kMostSessions, lowered by [restore] Sessions.
    static int Sessions(const TSettings& settings);
    static constexpr int kMostSessions = 8;

  protected:
    // The attempt without its outcome line: the attempt's line, then the
    // restore's steps; whatever ends them is in the outcome.
    TOutcome attempt(const QString& archive, const QString& database, const QString& shownName);
    // Reads `database` (text) back as the backup read it and compares it
    // with `record`: the differences, in the operator's words. Leaves the
    // session in 8-bit mode.
    QStringList compareWithServer(const TContentRecord& record, const QString& database);
    // Reads back, while the script runs, the tables whose rows are in and
    // that no later statement may change, on a session of its own (when
    // the rows load on several sessions), so that the check at the end
    // reads only what is left. `database`: the one the check reads.
    void watchTables(const QString& database);
    // Ends the restore on the way as `kind`, with `message` for its outcome.
    void end(TOutcomeKind kind, const QString& message);

    TContentRecordReader recordReader_;
    // A verification run: the scratch database the script is turned to (its
    // name as text), empty in a restore; the real database the archive's
    // record names; what could not be loaded there ("<TYPE> <name>").
    QString scratch_;
    QString realDatabase_;
    QStringList uncheckable_;
    // A verification run: the server's account its statements run as.
    std::unique_ptr<TVerifySandbox> sandbox_;
    // What the scratch copy changed for that account, and why a statement
    // was refused (empty: none was).
    int definersChanged_ = 0;
    int eventsDisabled_ = 0;
    int foreignKeysLeftOut_ = 0;
    QString refusal_;
    // What the log's outcome line notes besides (OutcomeListener.h).
    QStringList notes_;

  private:
    // The steps of attempt(), in their order. Each false or empty when the
    // restore does not go on, the reason in `outcome`.
    // The archive opened: its one script entry.
    QString openArchive(const QString& archive, TOutcome& outcome);
    // The database "-D" names (else the archive) claimed for the restore.
    bool claimFirst(const QString& archive, const QString& database, TOutcome& outcome);
    // The script read through once, to its real end: size, CRC-32 and the
    // record at its end; nothing of a damaged archive reaches the server.
    bool proveWhole(const QString& entry, TOutcome& outcome);
    // A verification's sandbox: the account its statements run as.
    bool prepareSandbox(const std::optional<TContentRecord>& record, TOutcome& outcome);
    // The session: connected on no database, its settings, the database
    // "-D" names, the binary log.
    void openSession(const QString& database);
    // After the script: the record compared with what the server holds,
    // and the closing message.
    void checkAndSay(std::optional<TContentRecord> record, TOutcome& outcome);

    // The ".sql" entry of the loaded archive that the restore runs: its only
    // one. Empty, with the Turkish message in `problem`, when it has none or
    // more than one.
    QString scriptEntry(QString& problem) const;
    // Whether the archive's entry `entry` reads to its end with the size and
    // CRC-32 it records; the content record at its end is read meanwhile.
    bool entryIsWhole(const QString& entry);
    // The tables and views the server holds in `database`; nothing when
    // there is no such database.
    std::optional<QString> tablesOf(const QString& database);
    // Before the script writes `database`: true when it does not exist yet
    // or may be replaced (the operator of an interactive run says so; an
    // automatic run notes what it replaces).
    bool mayReplace(const QString& database);
    // Claims `database` and asks whether it may be replaced, once each;
    // false stops the restore.
    bool claim(const QString& database);
    // Runs the script; false when it stopped before its end.
    bool runScript(QIODevice* script);
    // After the connect: the session's database (the one "-D" names, when it
    // exists and is no server database) and whether its statements reach
    // the server's binary log.
    void prepareSession(const QString& database, bool logged);
    // A statement failed for want of a database before the script selected
    // one: the database "-D" names is made (as the operator says) and the
    // statement runs again, or the restore stops. Returns the action.
    TErrorAction noDatabase(qint64 line);
    // A failure the restore can mend on the spot (a function a logging
    // server refuses, a definition the verification's account may not
    // make): true when mended, and the statement counts as run.
    bool mend(const Exception& e, const QString& sql);
    // A verification's statement that its account was refused: the run stops.
    void refuse(const Exception& e, const QString& sql, qint64 line);
    // The database the record is compared with: the record's, when the
    // script wrote it (in a verification run, the scratch one); empty, with
    // `problem` set, when it wrote another one.
    QString checkedDatabase(const TContentRecord& record, QString& problem) const;

    QString shownName_;
    std::unique_ptr<TTableWatch> watch_;
    std::unique_ptr<TRowsReader> early_;
    int readEarly_ = 0;
    int sessions_ = 1;  // the sessions the rows load on, and are read back on
    std::vector<std::unique_ptr<TJobLock>> claimed_;
    QStringList claimedNames_;
    // The databases the script selected, created or dropped (as text).
    QStringList written_;
    // The script has selected a database (or the session was opened on the
    // one "-D" names); else the database to make for it when it needs one.
    bool selected_ = false;
    QString wantedDefault_;
    QStringList checked_;  // databases whose replacement was asked or noted
    int failedStatements_ = 0;
    bool quietFailures_ = false;  // the operator chose to go on without a box per failure
    bool stopped_ = false;        // the restore stopped before its end
    // Why it stopped on the way (end()), for its outcome.
    TOutcomeKind endKind_ = TOutcomeKind::Done;
    QString endMessage_;
    // The status line of the statements: how many ran, since when, and when
    // it last changed (it changes about once a second).
    qint64 statements_ = 0;
    QElapsedTimer clock_;
    qint64 shownAt_ = -1;
};
