#pragma once

#include <QString>

#include "platform/rtl/UniqueFd.h"

// Marks a database as the object of a running job, for every run of the
// program on this machine: a second job on the same database finds it taken.
// The mark is a lock on a file in the hidden folder `.arkavo-jobs` of
// `folder` (the program's Yedekler,
// which the window, a terminal run and the nightly unit all share, whatever
// their runtime folder or private /tmp), named by the digest of the
// database's name (so no name can point elsewhere); the system drops the
// lock with the process, also after a crash. The file itself stays, empty.
class TJobLock {
  public:
    // Takes the mark of `database` (exact name, with case) in `folder`.
    // Never blocks.
    TJobLock(const QString& folder, const QString& database);
    TJobLock(const TJobLock&) = delete;
    TJobLock& operator=(const TJobLock&) = delete;

    // False when another job holds the mark. A folder in which no mark can
    // be made (missing, read-only) counts as taken by nobody: the job goes on.
    bool Taken() const { return taken_; }

    // The file that holds the mark of `database` in `folder`.
    static QString FileOf(const QString& folder, const QString& database);

  private:
    rtl::UniqueFd fd_;
    bool taken_ = true;
};
