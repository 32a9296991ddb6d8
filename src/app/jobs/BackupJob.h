#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QIODevice;

#include "app/jobs/ContentRecord.h"
#include "app/jobs/Job.h"
#include "app/jobs/JobLog.h"
#include "app/jobs/Retention.h"

// What a backup run came to.
struct TBackupOutcome {
    // One text per database or archive that failed, each shown after
    // "Malesef yedekleme işlemi gerçekleştirilemedi."
    QStringList failures;
    // The archives written and checked (full paths), in their order.
    QStringList archives;
    // The databases backed up, and those that failed, in their order.
    QStringList databases;
    QStringList failedDatabases;
    qint64 bytes = 0;    // the archives' sizes together
    int removed = 0;     // old archives the retention removed, locally and on the remote
    bool cloud = false;  // the archives' copies on the cloud service were checked
    // Per database backed up on a server that writes a binary log, in their
    // order: "<database>: <its place in the log>" (BinaryLog::PositionText).
    QStringList logPositions;

    bool Ok() const { return failures.isEmpty(); }
    // One short line on what a successful run did, for the system's journal.
    QString Summary() const;
    // What the closing message adds on the archives' places in the binary
    // log: a line of its own ("İkili günlükteki yeri: ..."), naming each
    // database when there are several; empty without a place.
    QString LogPositionText() const;
};

// A backup: the database's script goes straight into its archive in the
// backup folder, read back before it takes its name; then, with a cloud
// service, the archive's copy there. Each database is claimed with the job
// lock first, so a restore or another backup of it is refused meanwhile.
class TBackupJob : public TJob {
  public:
    TBackupJob(TJobParts parts, TJobSettings settings, TJobReport& report);

    // Backs up `database` into `folder`/ArchiveName::OfScript(`scriptName`),
    // whose one entry is `scriptName`. A name that is empty or one of the
    // server's own databases is refused with a message that says so.
    TBackupOutcome RunOne(const QString& database, const QString& folder,
                          const QString& scriptName);
    // Backs up every schema of the product (whose name holds "selvira_"),
    // each into the backup folder under its name of the moment. One that
    // fails is reported; the others are still backed up. The status line
    // says which database of how many, the bar runs once over all of them;
    // a server without such a schema is a failure.
    TBackupOutcome RunAll();

    // The dump's progress event while the job runs: at every row.
    void BackupProgress(const QString& objectName, int percent);

    // A table's name as the dump reports it, as the operator reads it: bare
    // (no quotes) and on one line.
    static QString ShownTableName(const QString& dumpName);

  private:
    // Removes what killed runs left, connects in 8-bit mode (names are
    // their UTF-8 bytes) and says that the work begins.
    void begin(const QString& database, const QString& folder);
    // Backs up the session's current database into `folder`/`scriptName`;
    // a failure joins the outcome's and leaves no archive.
    void backupOne(const QString& folder, const QString& scriptName, TBackupOutcome& outcome);
    // Ends the script with the record of what it holds (ContentRecord.h):
    // the rows `tables` as the dump read them, the database's objects and
    // the server's version.
    void writeRecord(QIODevice& script, TTableRowsMap tables);
    void sendToCloud(const QString& archive, TBackupOutcome& outcome);
    // The archive of `database` just made: its place in the binary log into
    // the backup log's notes and the outcome, or, once while the server
    // writes no log, the note of what its configuration needs.
    void noteLogPosition(const QString& database, TBackupOutcome& outcome);
    // Whether the backup log's latest word on the binary log is that the
    // server writes none.
    bool saidNotLogging() const;

    // The steps around the backup of each database, apart from the backup
    // itself. The [backup] settings, read before anything is touched; false,
    // with the message among the failures, when one is bad.
    bool readSettings(TBackupOutcome& outcome);
    // Refuses the run, before anything is written, when the free space of
    // the backup folder's file system is clearly too little for the archives
    // of the session's database (`allSchemas`: of every schema of the
    // product), each estimated from its last archive in `folder` where
    // there is one, else from the server's statistics; false then, with the
    // message among the failures. Nothing with the guard switched off.
    bool diskGuard(bool allSchemas, const QString& folder, TBackupOutcome& outcome);
    // Removes the archives of `archive`'s database that the retention lets
    // go, in its folder and, with a cloud service, on the remote: only after
    // the archive (and its remote copy) has been checked.
    void applyRetention(const QString& archive, TBackupOutcome& outcome);
    // Who may own the archives: the server's databases, and `records` (of
    // the backup folder) for the names several of them may carry.
    ArchiveName::TOwnership owners(TArchiveRecords& records);
    // Runs `backup` for `database` and leaves its line in Logs/Backup.Log,
    // however it ends.
    template <class F>
    void logged(const QString& database, TBackupOutcome& outcome, F&& backup);
    void writeLog(TBackupOutcome* outcome);

    // Where the snapshot of the backup under way stands in the binary log.
    std::optional<TLogPosition> snapshot_;
    TRetentionSettings retention_;
    bool diskGuard_ = true;  // [backup] DiskGuard
    TBackupLogEntry entry_;  // the database under way
    bool logFailed_ = false;

    QString progressObject_;  // the object the status line names
    // The database of an all-schemas backup under way (0-based) of `count_`,
    // and the text that follows the table's name on the status line.
    int index_ = 0;
    int count_ = 1;
    QString place_;
};
