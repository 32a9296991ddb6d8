#pragma once

#include "app/jobs/RestoreJob.h"

// A verification run: the archive is restored into a scratch database of
// its own and compared with the record of what its backup read (see
// ContentRecord.h); the real database is never written. The scratch
// database is dropped however the run ends (success, difference, failure,
// stop). Every run leaves its lines in Logs/Verify.Log.
class TVerifyJob : public TRestoreJob {
  public:
    TVerifyJob(TJobParts parts, TJobSettings settings, TJobReport& report);

    // Verifies `archive`; `shownName` names the database in the messages.
    // The outcome is Ok when the archive came back whole; its message says
    // what was compared, or what differs. Throws as a restore does when it
    // is stopped (the scratch database is gone by then).
    TRestoreOutcome Run(const QString& archive, const QString& shownName);

    // The newest archive (full path) in `folder` of exactly `database`
    // (ArchiveName::Newest, an archive whose name another database's may
    // have as well told by its record); with an empty `database`, the newest
    // of every product database (whose name holds "selvira_") that has
    // archives there.
    static QStringList NewestArchives(const QString& folder, const QString& database);

    // A database name no real database has: a fixed prefix and random
    // letters.
    static QString ScratchName();
    // The prefix every scratch database's name begins with.
    static QString ScratchPrefix();

  private:
    // Drops the scratch database; a failure is reported, not thrown.
    void dropScratch();
};
