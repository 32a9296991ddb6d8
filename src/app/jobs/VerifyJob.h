#pragma once

#include "app/jobs/RestoreJob.h"

// A verification run: the archive is restored into a scratch database of
// its own and compared with the record of what its backup read (see
// ContentRecord.h). Every statement runs as a throw-away account of the
// server that may write the scratch database and nothing else
// (VerifySandbox.h), so the real database, every other one, the server's
// settings and its accounts stay as they are whatever the archive holds. The
// scratch database and the account are dropped however the run ends
// (success, difference, failure, stop). Every run leaves its attempt's line
// and its outcome line in Logs/Verify.Log.
class TVerifyJob : public TRestoreJob {
  public:
    TVerifyJob(TJobParts parts, TJobSettings settings, TJobReport& report);

    // Verifies `archive`; `shownName` names the database in the messages.
    // The outcome is Ok when the archive came back whole; its text says what
    // was compared, or what differs. A stop ends it as a restore's does (the
    // scratch database is gone by then), with the message of a verification.
    TOutcome Run(const QString& archive, const QString& shownName);

    // The newest archive (full path) in `folder` of exactly `database`
    // (ArchiveName::Newest, an archive whose name another database's may
    // have as well told by its record); with an empty `database`, the newest
    // of every product database (whose name holds "selvira_") that has
    // archives there.
    static QStringList NewestArchives(const QString& folder, const QString& database);

  private:
    // Ends the account's sessions and drops what the run made on the
    // server: what could not be removed, in Turkish (empty: all went).
    QString removeSandbox();
};
