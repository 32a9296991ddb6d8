#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "platform/rtl/UniqueFd.h"

// Who holds a database's lock, as its file says (TJobLock::Holder).
struct TJobHolder {
    qint64 pid = 0;    // the process
    QString job;       // "backup", "restore" or "verify"; empty: not said
    QString database;  // what is locked: a database's name (a restore of an
                       // archive without "-D" holds the archive's name first)
    QDateTime start;   // when the job took it (local time)
    int percent = -1;  // how far the job is, 0 to 100; -1: not said yet
};

// Marks a database as the object of a running job, for every run of the
// program on this machine: a second job on the same database finds it taken.
// The mark is a lock on a file in the hidden folder `.arkavo-jobs` of
// `folder` (the program's Yedekler, which the window, a terminal run and the
// nightly unit all share, whatever their runtime folder or private /tmp),
// named by the digest of the database's name (so no name can point
// elsewhere); the system drops the lock with the process, also after a
// crash. While the job holds it, the file says who holds it (process, job,
// start, progress) for a status task to read; when the job lets it go it is
// left empty (a file a crash left full names a process that is gone).
class TJobLock {
  public:
    // Takes the mark of `database` (exact name, with case) in `folder` for a
    // job that `job` names ("backup", "restore", "verify"). Never blocks.
    TJobLock(const QString& folder, const QString& database, const QString& job = {});
    ~TJobLock();
    TJobLock(const TJobLock&) = delete;
    TJobLock& operator=(const TJobLock&) = delete;

    // False when another job holds the mark. A folder in which no mark can
    // be made (missing, read-only) counts as taken by nobody: the job goes on.
    bool Taken() const { return taken_; }
    // Says in the file how far the job is (0 to 100); nothing when it says
    // so already, or when the file is another user's (only its lock counts).
    void Progress(int percent);

    // The file that holds the mark of `database` in `folder`.
    static QString FileOf(const QString& folder, const QString& database);
    // Who holds the mark of `database` in `folder`: nothing when nobody does
    // (an empty file, or one whose process is gone).
    static std::optional<TJobHolder> Holder(const QString& folder, const QString& database);
    // Every mark held in `folder`, in no particular order.
    static std::vector<TJobHolder> Holders(const QString& folder);

  private:
    void write();

    rtl::UniqueFd fd_;
    bool taken_ = true;
    bool writable_ = false;
    TJobHolder holder_;
};
