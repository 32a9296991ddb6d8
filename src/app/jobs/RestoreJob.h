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

// What a restore came to.
struct TRestoreOutcome {
    // The script ran to its end (statements may have failed on the way).
    bool completed = false;
    // Statements of the script that failed.
    int failedStatements = 0;
    // The archive's record was compared with what the server holds, and
    // how many tables and objects differ.
    bool checked = false;
    int differences = 0;
    // The archive holds a record that could not be read or that names
    // another database than the one the restore wrote: why, in Turkish.
    QString recordProblem;
    // A verification's statement that its restricted account was refused
    // (it reached beyond the scratch database): the closing message says it.
    bool refused = false;
    // Of the tables compared, how many were read back while the script
    // still ran (for tests and benchmarks).
    int readEarly = 0;
    // Not completed: why it did not start, for the runner to show (empty
    // when the job has shown why it stopped). Completed: the closing
    // message, a failure when statements failed, else the success text.
    QString message;

    bool Ok() const { return completed && failedStatements == 0 && differences == 0; }
};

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

    // Restores the archive `archive`. `database`: the database the command
    // line names ("-D"), claimed at once; empty: the script's own databases
    // are claimed as its statements reach them. `shownName` names the
    // database in the messages.
    TRestoreOutcome Run(const QString& archive, const QString& database, const QString& shownName);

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
    // Reads `database` (text) back as the backup read it and compares it
    // with `record`: the differences, in the operator's words. Leaves the
    // session in 8-bit mode.
    QStringList compareWithServer(const TContentRecord& record, const QString& database);
    // Reads back, while the script runs, the tables whose rows are in and
    // that no later statement may change, on a session of its own (when
    // the rows load on several sessions), so that the check at the end
    // reads only what is left. `database`: the one the check reads.
    void watchTables(const QString& database);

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
    // The log of the attempts, in the program folder.
    QByteArray logFile_ = "Logs/Restore.Log";
    QString archive_;

    // Appends "<date>|<archive>|<note>" to the job's log, as a line of its
    // own after the attempt's; a log that cannot be written is passed over.
    void noteInRestoreLog(const QString& note);

  private:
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
    // automatic run logs what it replaces).
    bool mayReplace(const QString& database);
    // Claims `database` and asks whether it may be replaced, once each;
    // false stops the restore.
    bool claim(const QString& database);
    // Runs the script; false when it stopped before its end.
    bool runScript(QIODevice* script);
    // After the connect: the session's database (the one "-D" names, when it
    // exists and is no server database) and whether its statements reach
    // the server's binary log. False, with the message shown, when the run
    // cannot go on.
    bool prepareSession(const QString& database, bool logged);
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
    QStringList checked_;  // databases whose replacement was asked or logged
    int failedStatements_ = 0;
    bool quietFailures_ = false;  // the operator chose to go on without a box per failure
    bool stopped_ = false;        // the restore stopped before its end
    // The status line of the statements: how many ran, since when, and when
    // it last changed (it changes about once a second).
    qint64 statements_ = 0;
    QElapsedTimer clock_;
    qint64 shownAt_ = -1;
};
