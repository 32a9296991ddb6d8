#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "app/housekeeping/JobLock.h"
#include "app/settings/Settings.h"
#include "app/store/ArchiveStore.h"

// How the backups stand, as monitoring systems count it (the exit status of
// a check in the manner of Nagios, Icinga or Zabbix).
enum class TStatusState { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

// What the program's folder holds about the backups besides the archives
// themselves, which the archive store lists.
struct TStatusSources {
    QString backupFolder;                        // Yedekler
    bool folderRead = true;                      // it exists and could be listed
    QStringList backupLog, verifyLog, cloudLog;  // the lines of Logs/*.Log
    // The jobs that hold a lock in the backup folder now (TJobLock::Holders).
    std::vector<TJobHolder> holders;

    // Reads `programFolder` (with its trailing separator): whether its
    // Yedekler folder can be read, its logs (a missing log has no lines)
    // and the job locks' holders.
    static TStatusSources Read(const QString& programFolder);
};

// How one database's backups stand.
struct TDatabaseStatus {
    QString database;
    TStatusState state = TStatusState::Ok;
    // The newest good backup: the newest archive of exactly the database in
    // the archive store (TArchiveIndex::Of, its record deciding where another
    // known database may carry the name); `archive` empty when there is none.
    QString archive;
    std::optional<QDateTime> made;  // when it counts as made (ArchiveName::MadeAt)
    qint64 size = -1;
    // Its last verification (Logs/Verify.Log): when, and whether it failed.
    std::optional<QDateTime> verifiedAt;
    bool verifyFailed = false;
    QString verifyNote;  // what the failed one said
    // Of an older archive, when the newest has not been verified.
    QString lastVerifiedArchive;
    std::optional<QDateTime> lastVerifiedAt;
    // The last failed backup (Logs/Backup.Log), kept only when it is newer
    // than the newest good backup.
    std::optional<QDateTime> failedAt;
    QString failure;
    // The newest copy on a cloud service that was checked (Logs/Cloud.Log).
    QString cloudTarget;
    std::optional<QDateTime> cloudAt;
    // A job that holds the database's lock now.
    std::optional<TJobHolder> running;
};

struct TStatusReport {
    TStatusState state = TStatusState::Ok;
    std::vector<TDatabaseStatus> databases;  // in the order of their names
    QString problem;    // why the state is Unknown (a bad setting, a folder that cannot be read)
    bool none = false;  // no product database has ever been backed up here

    int ExitCode() const { return static_cast<int>(state); }
};

// How the backups stand at `now`, by the archives of `archives` (the
// backup folder's store) and what `sources` say: per product database (a
// name that holds "selvira_", found among the archives and in the backup
// log; only `only` when it is not empty) its newest good backup, the age of
// which against `settings` gives its state (Critical without one), at least
// a Warning when a backup failed after it or its verification failed. The
// report's state is the worst of them; Critical when no database is known;
// Unknown when the backup folder cannot be read. An archive's record is
// read only where another database the log or the archives name may carry
// its name.
TStatusReport ComputeStatus(const TStatusSources& sources, TArchiveStore& archives,
                            const QDateTime& now, const TStatusSettings& settings,
                            const QString& only = QString());

// The languages of the report: Turkish like every other text of the
// program, English where the locale asks for it.
enum class TStatusLanguage { Turkish, English };

// The report as a monitoring check prints it: the summary line first,
// "ARKAVO <OK|WARNING|CRITICAL|UNKNOWN> - <what stands out> | <ages>" (the
// state as monitoring systems name it, each database's age in seconds with
// the two thresholds, as performance data), then one line per database.
// Lines end with "\n".
QString StatusText(const TStatusReport& report, const QDateTime& now,
                   const TStatusSettings& settings, TStatusLanguage language);

// The summary for the window's status line, in Turkish: "Yedek durumu:
// <TAMAM|UYARI|KRİTİK|BİLİNMİYOR> - <what stands out>", without the
// performance data and the places looked at when nothing was found.
QString StatusLine(const TStatusReport& report, const QDateTime& now,
                   const TStatusSettings& settings);
