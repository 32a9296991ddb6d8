#pragma once

#include <QString>
#include <QStringList>

class QIODevice;

#include "app/jobs/ContentRecord.h"
#include "app/jobs/Job.h"

// What a backup run came to.
struct TBackupOutcome {
    // One text per database or archive that failed, each shown after
    // "Malesef yedekleme işlemi gerçekleştirilemedi."
    QStringList failures;
    // The archives written and checked (full paths), in their order.
    QStringList archives;

    bool Ok() const { return failures.isEmpty(); }
};

// A backup: the database's script goes straight into its archive in the
// backup folder, read back before it takes its name; then, with a cloud
// service, the archive's copy there. Each database is claimed with the job
// lock first, so a restore or another backup of it is refused meanwhile.
class TBackupJob : public TJob {
  public:
    TBackupJob(TJobParts parts, TJobSettings settings, TJobReport& report);

    // Backs up `database` into `folder`/ArchiveName::OfScript(`scriptName`),
    // whose one entry is `scriptName`. An empty `database` connects without
    // one, as the session's default.
    TBackupOutcome RunOne(const QString& database, const QString& folder,
                          const QString& scriptName);
    // Backs up every schema of the product (whose name holds "selvira_"),
    // each into the backup folder under its name of the moment. One that
    // fails is reported; the others are still backed up.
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

    QString progressObject_;  // the object the status line names
};
