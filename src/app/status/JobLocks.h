#pragma once

#include <QString>
#include <optional>
#include <vector>

// Who holds a job lock (TJobLock) now, as the system's list of the file
// locks it keeps (/proc/locks) tells: the lock is only looked at, never
// taken, so a job that starts meanwhile is not turned away.
struct TLockHolder {
    qint64 pid = 0;
    QString
        command;  // its command line, the program's name without its folder; empty when unreadable
};

class TJobLocks {
  public:
    // Reads the system's list once; later questions use what it said then.
    TJobLocks();

    // The holder of `database`'s lock in `folder` (the backup folder); nothing
    // when nobody holds it, it has no lock file or the list cannot be read.
    std::optional<TLockHolder> Holder(const QString& folder, const QString& database) const;

  private:
    struct TLock {
        unsigned major = 0;
        unsigned minor = 0;
        quint64 inode = 0;
        qint64 pid = 0;
    };
    std::vector<TLock> locks_;
};
