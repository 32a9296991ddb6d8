#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/settings/Settings.h"
#include "app/store/ArchiveName.h"
#include "app/store/ArchiveStore.h"
#include "platform/rtl/Exception.h"

// Copies of the backup archives on a cloud service. The service named by the
// fourth parameter ("-CDropBox") is the rclone remote of that name, without
// regard to case; rclone is run as a program with an argument list (never
// through a shell) and with a bounded time. The service's credentials stay in
// rclone's own configuration file: this program never reads them, never
// passes them on a command line, and masks anything that looks like one in
// rclone's error texts before they reach Logs/Cloud.Log. rclone's output goes
// only to that log, never to the window.

// A cloud copy that did not happen; the message is the Turkish text shown to
// the operator.
class ECloudError : public Exception {
  public:
    explicit ECloudError(const QString& message, bool noArchive = false)
        : Exception(message), noArchive_(noArchive) {}
    // The service holds no archive to restore (rather than failing).
    bool NoArchive() const { return noArchive_; }

  private:
    bool noArchive_;
};

// One cloud service for one job. Not thread-safe; runs on the calling
// (user-interface) thread and calls OnProgress while rclone runs.
class TCloudCopy {
  public:
    // `service`: the name after "-C"; `logFile`: the path of Logs/Cloud.Log.
    TCloudCopy(QString service, QByteArray logFile, TCloudSettings settings);

    // Called about every 100 ms while rclone runs, with a status text and the
    // percent of the archive transferred so far (kept while the copy is
    // checked). It may throw to stop the
    // copy: rclone is ended, the attempt is logged as cut short and the
    // exception passes on.
    std::function<void(const QString& status, int percent)> OnProgress;

    // Copies the local `archive` into the folder on the remote under its own
    // name and checks that the remote's copy has the archive's size and, when
    // the remote offers a hash, the same hash. A copy found to differ, or one
    // whose upload ran out of time, is deleted from the remote so that no
    // restore takes it. Writes one line to the cloud log. Throws ECloudError
    // for every failure; the local archive is never touched.
    void Upload(const QString& archive);

    // Finds the newest archive of the archive form in the folder on the
    // remote, of exactly `database` when that is not empty
    // (ArchiveName::Newest: an archive whose name another database's may
    // have as well counts by its record, that of the local copy of the same
    // name and size in `localFolder`, else that of the download itself),
    // downloads it into the existing folder `localFolder` under a temporary
    // name, checks it as Upload does, renames it to its own name (replacing a
    // file of that name) and returns its full path. Writes one line to the
    // cloud log. Throws ECloudError when there is no such archive or the
    // download fails; no partial file is left behind.
    QString DownloadNewest(const QString& localFolder, const QString& database);

    // Compares the remote's `name` in the folder with the local file `local`:
    // an empty text when size (and hash, where the remote offers one) agree,
    // otherwise the Turkish description of the difference. Throws ECloudError
    // when rclone fails.
    QString CheckCopy(const QString& local, const QString& name);

  private:
    friend class TRemoteFolder;
    struct RunResult;
    template <class F>
    auto attempt(const QString& operation, F&& body);
    // Runs rclone with `args` for at most `seconds` (0: the setting), calling
    // OnProgress with `status`; `transfer`: rclone reports the percent done.
    RunResult run(const QStringList& args, const QString& status, bool transfer, int seconds = 0);
    [[noreturn]] void fail(const RunResult& r) const;
    QString remotePath(const QString& name);
    void deleteRemote(const QString& target);
    // The files in the folder on the remote (none when the folder does not
    // exist yet), with their sizes, and the modification times of the
    // archives whose name's time lies after now.
    std::vector<ArchiveName::TFile> listFolder(const QString& status);
    // Downloads the remote's `name` to the local path `local` and checks it
    // as Upload does; throws ECloudError.
    void fetch(const QString& name, const QString& local);
    void report(const QString& status, int percent);
    std::optional<QString> writeLog(const QString& operation, const QString& outcome) const;

    QString service_;
    QByteArray logFile_;
    TCloudSettings settings_;
    QString remote_;       // "name:" once resolved
    QString logTarget_;    // what the attempt under way works on, for the log
    QString rcloneError_;  // rclone's last error of the attempt, masked
    int percent_ = 0;      // of the archive transferred so far
};

// The folder on the service as an archive store (the retention on the
// service prunes it, the cloud restore chooses its archive there). `local`
// (when given): the backup folder, whose archive of the same name and size
// tells a remote archive's record. With `fetch` (the restore's choice, within
// its download's attempt), an archive the backup folder does not tell is
// downloaded beside it under a temporary name for its record, and kept for
// Take; without it, the listing and each removal leave their own line in the
// cloud log. `cloud` and `local` must outlive the folder.
class TRemoteFolder : public TArchiveStore {
  public:
    TRemoteFolder(TCloudCopy& cloud, TLocalFolder* local, bool fetch);
    // Removes the downloads not taken.
    ~TRemoteFolder() override;
    TRemoteFolder(const TRemoteFolder&) = delete;
    TRemoteFolder& operator=(const TRemoteFolder&) = delete;

    // "<remote>:<folder>".
    QString Where() const override;
    // With their sizes, and the modification times of the archives whose
    // name's time lies after now (those are dated by their file). Throws
    // ECloudError when the service cannot be listed.
    std::vector<ArchiveName::TFile> Files() override;
    std::optional<QString> RecordedDatabase(const ArchiveName::TFile& file) override;
    // An archive gone already counts as removed; a removal that fails
    // throws ECloudError.
    QString Remove(const QString& name) override;

    // The checked download of `name` in the backup folder (the one made for
    // its record, else one made now), under its temporary name; no longer
    // removed with the folder. Throws ECloudError when the download fails.
    QString Take(const QString& name);

  private:
    QString partialOf(const QString& name) const;

    TCloudCopy& cloud_;
    TLocalFolder* local_;
    bool fetch_;
    QStringList partials_;  // downloads to remove
    std::optional<TArchiveRecords> downloads_;
};

namespace CloudCopy {

// `text` with anything that looks like a credential masked: the user part of
// URLs, token, key, secret, password and signature parameters, and
// authorisation headers.
QString MaskSecrets(QString text);

// The percent done that one line of rclone's JSON log reports, or nothing
// when the line carries no transfer statistics.
std::optional<int> StatsPercent(const QByteArray& line);

}  // namespace CloudCopy
