#pragma once

#include <QElapsedTimer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "app/check/ContentRecord.h"
#include "app/jobs/Job.h"
#include "app/jobs/RestorePlan.h"
#include "script/NameReferences.h"
#include "script/ScriptTypes.h"
#include "script/StatementClass.h"

class QIODevice;
class TJobLock;
class TRenameTurn;
class TScratchTurn;
class TTableTurn;
class TVerifySandbox;

// A restore of one archive as its plan says (RestorePlan.h): the attempt's
// line in the restore log, the archive's checks (one script entry that reads
// whole to its end), the job lock of every database the script writes, the
// session, then the script's statements through their stages, with the
// statement-failure policy: the first failure asks an operator whether to go
// on, an automatic run goes on and counts; then the check. Nothing of a
// damaged archive reaches the server.
class TRestoreJob : public TJob {
  public:
    TRestoreJob(TJobParts parts, TJobSettings settings, TJobReport& report);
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
    // The same as `request` asks: with another name ("-A"), the archive's
    // database is restored under it (the closing message names it, not
    // `shownName`); with tables ("-S"), only those.
    TOutcome Run(const QString& archive, const TRestorePlan::TRequest& request,
                 const QString& shownName);
    // The same as `plan` says (made by TRestorePlan::Of, with its log stage:
    // a restore to a moment, whose archive the log chooses when `archive` is
    // empty).
    TOutcome Run(const QString& archive, const TRestorePlan& plan, const QString& shownName);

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
    // A job of `kind` (a restore, or a verification: TVerifyJob).
    TRestoreJob(TJobParts parts, TJobSettings settings, TJobReport& report, TJobKind kind);

    // The attempt without its outcome line: the attempt's line, then the
    // steps of `plan`; whatever ends them is in the outcome.
    TOutcome attempt(const QString& archive, const TRestorePlan& plan, const QString& shownName);

    TContentRecordReader recordReader_;
    // A Scratch target: the scratch database (as text), the archive's own
    // database, the account the statements run as and the turn of the
    // statements to them (what it left out, what it changed).
    QString scratch_;
    QString realDatabase_;
    std::unique_ptr<TVerifySandbox> sandbox_;
    std::unique_ptr<TScratchTurn> turn_;
    // A verification's statement that the account was refused: why (empty:
    // none was).
    QString refusal_;
    // What the log's outcome line notes besides (OutcomeListener.h).
    QStringList notes_;

  private:
    class TClaim;
    class TEarlyReading;

    // The steps of attempt(), in their order; each false (or empty) when
    // the restore does not go on, the reason in `outcome`.
    // The archive opened: its one script entry.
    QString openArchive(const QString& archive, TOutcome& outcome);
    // The restore's session, opened on no database, speaking UTF-8 (the
    // start statements, once set, keep it out of the server's log).
    void connectInUtf8();
    // The database "-D" names (else the archive) claimed for the restore.
    bool claimFirst(const QString& archive, TOutcome& outcome);
    // The archive a replay of the log starts from, chosen by the plan's
    // log stage when none was given: into `archive`.
    bool chooseArchive(QString& archive, TOutcome& outcome);
    // The script read through once, to its real end: size, CRC-32 and the
    // record at its end (and, for a replay of the log, the place the record
    // names the one chosen); nothing of a damaged archive reaches the server.
    bool proveWhole(const QString& entry, TOutcome& outcome);
    // The dump's part of the restore: the sessions the rows load on (the
    // machine's cores as [restore] Sessions lowers them) and the tables the
    // record shows to be small enough to be made where their rows load.
    void prepareDump(const std::optional<TContentRecord>& record);
    // The plan's target name, when it names one: one the restore may write.
    bool checkTargetName(TOutcome& outcome);
    // A Scratch target's sandbox: the account its statements run as, and
    // its turn of the statements.
    bool prepareScratch(const std::optional<TContentRecord>& record, TOutcome& outcome);
    // The plan's target (another name, or some tables): the tables chosen
    // are the archive's, and a target that exists may be written (an
    // operator is asked; an automatic run into another name needs [restore]
    // ReplaceTarget); then the stages that give the statements their target.
    bool decideTarget(const std::optional<TContentRecord>& record, TOutcome& outcome);
    // The plan's tables are all among the record's.
    bool tablesHeld(const std::optional<TContentRecord>& record, TOutcome& outcome);
    // The target may be written: it does not exist, or may be replaced (an
    // operator says so; an automatic run notes it, into another name only
    // with [restore] ReplaceTarget).
    bool mayWriteTarget(TOutcome& outcome);
    // The script's entry opened, read as it inflates.
    std::unique_ptr<QIODevice> openScript(const QString& entry, TOutcome& outcome);
    // The session: connected on no database, its settings, the plan's
    // database, the binary log.
    void openSession();
    // Runs the script through the stages of the plan (RestorePlan.h);
    // false when it stopped before its end.
    bool runScript(QIODevice* script, const std::optional<TContentRecord>& record);
    // After the script: the record compared with what the server holds,
    // then the plan's replay of the log, and the closing message.
    void checkAndSay(std::optional<TContentRecord> record, TOutcome& outcome);
    // The record compared with what the server holds: the message of what
    // differs (empty: nothing, or nothing compared).
    QString compare(std::optional<TContentRecord> record, TOutcome& outcome);
    // The plan's replay of the log onto the restored database, from the
    // archive whose record is `record`, unless what was restored differs
    // from it (`difference`): what the closing message adds (empty:
    // nothing replayed); false when the replay did not run to its end.
    bool replayLog(const TContentRecord& record, const QString& difference, QString& said);
    // A restore kept out of the server's binary log that wrote its
    // database: the log's place after it, for the plan's log stage.
    void noteLogPlace(const QString& archive, const TOutcome& outcome);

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
    // The database the session opens on, when the plan names one that
    // exists, else the one made when a statement needs it.
    void chooseDatabase();
    // Keeps the session's statements out of the server's binary log unless
    // the plan has them in it.
    void keepOutOfBinaryLog();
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
    // Ends the restore on the way as `kind`, with `message` for its outcome.
    void end(TOutcomeKind kind, const QString& message);
    // The database the record is compared with: the record's, when the
    // script wrote it (on a Scratch or AnotherName target, the target);
    // empty, with `problem` set, when it wrote another one.
    QString checkedDatabase(const TContentRecord& record, QString& problem) const;
    // Reads `database` (text) back as the backup read it and compares it
    // with `record`: the differences, in the operator's words. `only`: the
    // objects compared (their keys), when not all of the database's are.
    // Leaves the session in 8-bit mode.
    QStringList compareWithServer(const TContentRecord& record, const QString& database,
                                  const QSet<QString>* only = nullptr);
    // With a choice of tables, the record cut down to them and their
    // triggers: the keys of what is compared.
    QSet<QString> chosenObjects(TContentRecord& record) const;
    // What the closing message says of the target: the name it was
    // restored as, the other databases its definitions name, the tables
    // and what of the archive depends on them.
    QString targetDetails() const;
    // The log's notes of the target: the name restored as, the tables.
    QStringList targetNotes() const;

    TRestorePlan plan_;
    QString shownName_;
    // The plan's target, as text: the database the restore writes as the
    // archive's (AnotherName: the new name; some tables: the archive's
    // database), and whether it was there before the script ran; the
    // archive's database (its record's, else "-D"'s, else the script's).
    QString target_;
    bool targetExisted_ = false;
    QString source_;
    // How the server compares the names of databases and tables.
    TNameCase names_ = TNameCase::Exact;
    // The stages "rename" and "tables" (TargetStages.h), as the plan has them.
    std::unique_ptr<TRenameTurn> rename_;
    std::unique_ptr<TTableTurn> tables_;
    // The early reading of tables while the script runs (the stage "watch").
    std::unique_ptr<TEarlyReading> early_;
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
    // The session's statements were kept out of the server's binary log.
    bool keptOutOfLog_ = false;
    // The statements run are the replay of the binary log, not the script's.
    bool replaying_ = false;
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
