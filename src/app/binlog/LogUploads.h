#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "app/settings/Settings.h"

// The copies of the archived log's closed files on the cloud service of a
// "-C" run: each chain's files in the folder binlog/<chain> beside the
// archives on the service, each copy checked as an archive's is (size, and
// hash where the service has one). rclone runs on a thread of the copies'
// own, one task after another, so that the archiver's stream goes on while
// a large file travels; what each task came to is collected on the
// archiver's thread (Finished), which alone keeps the record of the copies.
class TLogUploads {
  public:
    // `service`: the name after "-C"; `cloudLog`: the path of
    // Logs/Cloud.Log, where rclone's runs are noted.
    TLogUploads(QString service, QByteArray cloudLog, TCloudSettings settings);
    // A task under way is cut short (its rclone ended); queued ones are
    // dropped: what they were for is tried again at the next start.
    ~TLogUploads();
    TLogUploads(const TLogUploads&) = delete;
    TLogUploads& operator=(const TLogUploads&) = delete;

    const QString& Service() const { return service_; }

    // Queues the copy of the chain `chain`'s (its folder name) file `path`,
    // unless it is queued or under way already.
    void Copy(const QString& chain, const QString& path);
    // Queues the removal of the service's copy of `file` of `chain`, in the
    // same way. A copy gone already counts as removed.
    void Remove(const QString& chain, const QString& file);

    struct TDone {
        QString chain;
        QString file;      // the file's name
        bool copy = true;  // a copy; else a removal
        QString failure;   // why it failed, in Turkish; empty when it was done
    };
    // The tasks done since the last call, in their order.
    std::vector<TDone> Finished();
    // Waits until every queued task is done (for tests, and at a stop that
    // may wait); false after `milliseconds`.
    bool Settle(int milliseconds);

  private:
    struct TTask {
        QString chain;
        QString path;  // a copy: the local file; a removal: empty
        QString file;
    };
    void work();
    void queue(TTask task);
    TDone run(const TTask& task) const;

    QString service_;
    QByteArray cloudLog_;
    TCloudSettings settings_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable settled_;
    std::deque<TTask> queued_;
    TTask current_;  // while busy_
    std::vector<TDone> done_;
    bool busy_ = false;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

// The record, in a chain's folder, of its files whose checked copies are on
// a service (cloud.txt): written whole under a temporary name, renamed over
// the old one. A record of another service counts as none.
namespace LogCopies {

// The files of the chain in `folder` whose copies on `service` were checked.
QStringList Read(const QString& folder, const QString& service);
// Records `files` as those; an empty list removes the record. Throws
// Exception (Turkish, naming the file) when it cannot be written.
void Write(const QString& folder, const QString& service, const QStringList& files);

}  // namespace LogCopies
