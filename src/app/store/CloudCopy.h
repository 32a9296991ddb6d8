#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/settings/Settings.h"
#include "app/store/ArchiveName.h"
#include "app/store/Retention.h"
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

    // Removes from the folder on the remote the archives of `database` that
    // `settings` lets go at `now` (Retention::Beyond with `owners`, the
    // remote's modification times standing for the files' own), never
    // `kept`, and returns their names and the retention's notes (no
    // problem: a failure throws). Writes one line to the cloud log for the
    // listing and one for each removal. Throws ECloudError when the listing
    // or a removal fails; what was removed before stays removed.
    Retention::TPruned Prune(const QString& database, const QString& kept,
                             const TRetentionSettings& settings, const QDateTime& now,
                             const ArchiveName::TOwnership& owners);

  private:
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

namespace CloudCopy {

// `text` with anything that looks like a credential masked: the user part of
// URLs, token, key, secret, password and signature parameters, and
// authorisation headers.
QString MaskSecrets(QString text);

// The percent done that one line of rclone's JSON log reports, or nothing
// when the line carries no transfer statistics.
std::optional<int> StatsPercent(const QByteArray& line);

}  // namespace CloudCopy
