#pragma once

#include <QString>

#include "platform/rtl/UniqueFd.h"

// Marks a database as the object of a running job, for every run of the
// program on this machine: a second job on the same database finds it taken.
// The mark is a lock on a file in the user's runtime folder, named by the
// digest of the database's name (so no name can point elsewhere); the system
// drops it with the process, also after a crash.
class TJobLock {
  public:
    // Takes the mark of `database` (exact name, with case). Never blocks.
    explicit TJobLock(const QString& database);
    TJobLock(const TJobLock&) = delete;
    TJobLock& operator=(const TJobLock&) = delete;

    // False when another job holds the mark. A runtime folder in which no
    // mark can be made counts as taken by nobody: the job goes on.
    bool Taken() const { return taken_; }

  private:
    rtl::UniqueFd fd_;
    bool taken_ = true;
};
