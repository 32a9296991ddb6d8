#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QIODevice;

#include "app/check/ContentRecord.h"
#include "app/housekeeping/JobLock.h"
#include "app/jobs/Job.h"
#include "app/store/Retention.h"

// A backup: the database's script goes straight into its archive in the
// backup folder, read back before it takes its name; then, with a cloud
// service, the archive's copy there. Each database is claimed with the job
// lock first, so a restore or another backup of it is refused meanwhile.
class TBackupJob : public TJob {
  public:
    TBackupJob(TJobParts parts, TJobSettings settings, TJobReport& report);

    // Backs up `database` into `folder`/ArchiveName::OfScript(`scriptName`),
    // whose one entry is `scriptName`. A name that is empty or one of the
    // server's own databases is refused with a message that says so. The
    // outcome's texts are what the operator is shown: each failure after
    // "Malesef yedekleme işlemi gerçekleştirilemedi.", or the success.
    TOutcome RunOne(const QString& database, const QString& folder, const QString& scriptName);
    // Backs up every schema of the product (whose name holds "selvira_"),
    // each into the backup folder under its name of the moment. One that
    // fails is reported; the others are still backed up, and a closing text
    // says which were and which not. The status line says which database of
    // how many, the bar runs once over all of them; a server without such a
    // schema is a failure.
    TOutcome RunAll();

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
    // a failure joins `part`'s and leaves no archive.
    void backupOne(const QString& folder, const QString& scriptName, TOutcome& part);
    // Ends the script with the record of what it holds (ContentRecord.h):
    // the rows `tables` as the dump read them, the database's objects and
    // the server's version.
    void writeRecord(QIODevice& script, TTableRowsMap tables);
    void sendToCloud(const QString& archive, TOutcome& part);
    // The archive of `part` just made: its place in the binary log into the
    // backup log's notes and the part's details, or, once while the server
    // writes no log, the note of what its configuration needs.
    void noteLogPosition(TOutcome& part);
    // Whether the backup log's latest word on the binary log is that the
    // server writes none.
    bool saidNotLogging() const;

    // The steps around the backup of each database, apart from the backup
    // itself. The refusal of the run, before anything is written, when the
    // free space of the backup folder's file system is clearly too little
    // for the archives of the session's database (`allSchemas`: of every
    // schema of the product), each estimated from its last archive in
    // `folder` where there is one, else from the server's statistics; empty
    // when they fit or the guard is switched off.
    QString diskGuardRefusal(bool allSchemas, const QString& folder);
    // Removes the archives of `archive`'s database that the retention lets
    // go, in its folder and, with a cloud service, on the remote: only after
    // the archive (and its remote copy) has been checked.
    void applyRetention(const QString& archive, TOutcome& part);
    // The server's databases, who may own archives besides those their
    // names show.
    QStringList serverDatabases();
    // Runs `backup` on the part of `run` that backs up `database`, however
    // it ends (recordPart). False when it ended the run (a stop, a lost
    // session, a failed connect).
    template <class F>
    bool backUpPart(const QString& database, TOutcome& run, F&& backup);
    // Runs `backup` while it holds `database`'s lock; a lock another job
    // holds fails `part` as busy.
    template <class F>
    void underLock(const QString& database, TOutcome& part, F&& backup);
    // Ends `part`: its line in Logs/Backup.Log, its archive, counts and
    // failures in `run`, each shown after "Malesef yedekleme işlemi
    // gerçekleştirilemedi."; what ended the run on the way (`ending`, when
    // not Ok) is the part's last failure and is shown as it is.
    void recordPart(TOutcome& part, TOutcome& run, const TOutcome& ending);

    // Where the snapshot of the backup under way stands in the binary log.
    std::optional<TLogPosition> snapshot_;
    QString progressObject_;    // the object the status line names
    int progressPercent_ = -1;  // its percent last told
    int rowsUnpolled_ = 0;      // rows told since the last poll
    static constexpr int kRowsPerPoll = 16;
    TJobLock* lock_ = nullptr;  // the lock of the database under way
    // The database of an all-schemas backup under way (0-based) of `count_`,
    // and the text that follows the table's name on the status line.
    int index_ = 0;
    int count_ = 1;
    QString place_;
};
