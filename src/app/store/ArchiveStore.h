#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

#include "app/check/ContentRecord.h"
#include "app/store/ArchiveName.h"

// Where the archives live: a folder of this machine (TLocalFolder) or the
// folder on a cloud service (CloudCopy.h's TRemoteFolder). The retention,
// the newest-archive lookups (a verification's -L, the cloud restore), the
// disk guard's last archive, the status task (and next the binary-log
// archive) find and remove archives through one, by its index
// (TArchiveIndex), which lists the store once and reads each record once.
class TArchiveStore {
  public:
    virtual ~TArchiveStore() = default;

    // The store as a message names it: the folder, or the service's.
    virtual QString Where() const = 0;
    // Its files (not folders) as its listing shows them; none when a local
    // folder cannot be read. A service that cannot be reached throws
    // (ECloudError).
    virtual std::vector<ArchiveName::TFile> Files() = 0;
    // The database the record of the archive `file` names; nothing when it
    // cannot be told (no such file, no record, a damaged one).
    virtual std::optional<QString> RecordedDatabase(const ArchiveName::TFile& file) = 0;
    // Removes the archive `name`: empty, or why it could not be removed
    // (the system's words); a service that cannot be reached throws.
    virtual QString Remove(const QString& name) = 0;
};

struct TContentRecord;

// The record of the archive of one script at `path` (ContentRecord.h),
// read from the script's end (for our own archives only its last piece is
// inflated); nothing when the file is missing, is no archive of one script,
// or has no record or a damaged one.
std::optional<TContentRecord> ReadArchiveRecord(const QString& path);

// The databases that the records of the archives in one local folder name,
// read from each script's end (TZipArchive::ReadEntry: for our own
// archives only their last piece is inflated) once per archive and kept.
// Lets a caller tell whose an archive is where its name cannot.
class TArchiveRecords {
  public:
    explicit TArchiveRecords(QString folder) : folder_(std::move(folder)) {}

    // The database that the record of the archive `name` in the folder
    // names; nothing when the file is missing, is no archive of one script,
    // has no record or a damaged one, or when `size` is not -1 and differs
    // from the file's (a copy elsewhere of the same name and size is taken
    // for the same archive).
    std::optional<QString> Database(const QString& name, qint64 size = -1);
    // Where the record of that archive places its backup in the server's
    // binary log; nothing where Database gives nothing or the record holds
    // no position.
    std::optional<TLogPosition> LogPosition(const QString& name, qint64 size = -1);

  private:
    struct TRead {
        qint64 size = -1;
        std::optional<QString> database;
        std::optional<TLogPosition> position;
    };
    const TRead& lookup(const QString& name);
    TRead read(const QString& name) const;

    QString folder_;
    std::map<QString, TRead> read_;
};

// A folder of this machine (the backup folder, Yedekler).
class TLocalFolder : public TArchiveStore {
  public:
    explicit TLocalFolder(QString folder) : folder_(std::move(folder)), records_(folder_) {}

    const QString& Folder() const { return folder_; }
    QString Where() const override { return folder_; }
    // ArchiveName::ListFolder.
    std::vector<ArchiveName::TFile> Files() override;
    // The record read from the archive's end, once (TArchiveRecords); a file
    // of another size than `file` says (when it says one) is no copy of it.
    std::optional<QString> RecordedDatabase(const ArchiveName::TFile& file) override;
    QString Remove(const QString& name) override;

  private:
    QString folder_;
    TArchiveRecords records_;
};

// The archives of one store, listed once (at the first question), their
// records read once: whose an archive is, where its name another
// database's may be as well, is decided once per run. The ArchiveName rules
// decide the rest.
class TArchiveIndex {
  public:
    // `databases`: the databases known to exist (the server's), besides
    // those the archives' names show. `store` must outlive the index.
    explicit TArchiveIndex(TArchiveStore& store, QStringList databases = {});

    TArchiveStore& Store() { return store_; }
    const std::vector<ArchiveName::TFile>& Files();
    // Who may own the store's archives: the databases known, and the
    // store's records.
    ArchiveName::TOwnership Owners();

    // The archives of exactly `database` (ArchiveName::ArchivesOf), newest
    // first by the time each counts as made at `now`; at most `most` (0: no
    // limit); `unsure` gets those whose record could not tell. With
    // `byName`, no record is read: a name another known database may carry
    // is nobody's.
    std::vector<ArchiveName::TArchive> Of(const QString& database, const QDateTime& now,
                                          int most = 0, QStringList* unsure = nullptr,
                                          bool byName = false);
    // The name of the newest archive of exactly `database` (ArchiveName::
    // Newest: an archive an older version may have named for another
    // database is told by its record too); empty when there is none.
    QString Newest(const QString& database, const QDateTime& now);
    // The product's databases (whose name holds "selvira_") that archives
    // of the store are named for, in the order of the names.
    QStringList ProductDatabases();

  private:
    // The record of `file`, asked of the store once.
    std::optional<QString> recordOf(const ArchiveName::TFile& file);

    TArchiveStore& store_;
    QStringList databases_;
    std::optional<std::vector<ArchiveName::TFile>> files_;
    std::map<std::pair<QString, qint64>, std::optional<QString>> records_;  // by name and size
};
