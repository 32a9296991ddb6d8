#pragma once

// The jobs run without a window: a report that records what a job showed
// and asked, and the components a job works with, prepared as the window
// prepares its own and with their events routed to the job that runs.

#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

#include "app/jobs/BackupJob.h"
#include "app/jobs/JobReport.h"
#include "app/jobs/RestoreJob.h"
#include "dump/MyDump.h"
#include "platform/db/MyConnection.h"
#include "platform/db/MyQuery.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/zip/ZipArchive.h"
#include "script/DAScript.h"

namespace jobtest {

class RecordingReport : public TJobReport {
  public:
    QStringList statuses;         // every text of the status line, in order
    std::vector<int> bar;         // every value of the bar, in order
    std::vector<int> barScripts;  // with each value of the bar: how many scripts were named by then
    QStringList scripts;          // the scripts a backup named
    QStringList failures;         // the failure messages, in order
    QStringList questions;        // the questions asked, in order
    int statementFailures = 0;
    int polls = 0;
    // The answers to the questions, in order; "Hayır" once they run out.
    std::deque<bool> answers;
    // Asked at every poll: the stop to ask the job for, if any.
    std::function<std::optional<int>()> stop;

    void Status(const QString& text) override { statuses << text; }
    void Progress(int percent) override {
        bar.push_back(percent);
        barScripts.push_back(static_cast<int>(scripts.size()));
    }
    void Script(const QString& scriptName) override { scripts << scriptName; }
    std::optional<int> Poll(bool) override {
        ++polls;
        return stop ? stop() : std::nullopt;
    }
    void Failure(const QString& message) override { failures << message; }
    bool Ask(const QString& question) override {
        questions << question;
        if (answers.empty()) return false;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    void StatementFailed() override { ++statementFailures; }
};

// The session, query, dump and archive components of a job run by a test.
class Parts {
  public:
    Parts() {
        PrepareJobParts(Get());
        connection.OnError = [this](TMyConnection&, const EDAError& e, bool& fail) {
            if (job) job->ConnectionError(e, fail);
        };
        dump.OnBackupProgress = [this](QObject*, const QString& name, int, int, int percent) {
            if (backup) backup->BackupProgress(name, percent);
        };
        dump.OnRestoreProgress = [this](QObject*, int percent) {
            if (restore) restore->RestoreProgress(percent);
        };
        dump.OnStatementError = [this](QObject* sender, const Exception& e, const QString& sql,
                                       const TStatementClass& kind, TErrorAction& action) {
            const auto* script = dynamic_cast<const TDAScript*>(sender);
            if (restore)
                restore->StatementFailed(e, sql, kind, script ? script->StartLine() + 1 : 0,
                                         action);
        };
    }
    Parts(const Parts&) = delete;
    Parts& operator=(const Parts&) = delete;

    TJobParts Get() { return TJobParts{connection, query, dump, zip}; }

    // Runs `run` on a backup job with `settings` and `report`.
    TOutcome Backup(const TJobSettings& settings, TJobReport& report,
                    const std::function<TOutcome(TBackupJob&)>& run) {
        TBackupJob j(Get(), settings, report);
        backup = &j;
        job = &j;
        const rtl::TScopeGuard reset([this] {
            backup = nullptr;
            job = nullptr;
        });
        return run(j);
    }
    // Restores `archive` with a restore job.
    TOutcome Restore(const TJobSettings& settings, TJobReport& report, const QString& archive,
                     const QString& database = {}) {
        return Restore(settings, report, archive, TRestorePlan::TRequest{database, {}, {}});
    }
    // The same as `request` asks (another name, some tables).
    TOutcome Restore(const TJobSettings& settings, TJobReport& report, const QString& archive,
                     const TRestorePlan::TRequest& request) {
        return Restore(settings, report,
                       [&](TRestoreJob& j) { return j.Run(archive, request, request.database); });
    }
    // Runs `run` on a restore job with `settings` and `report`.
    TOutcome Restore(const TJobSettings& settings, TJobReport& report,
                     const std::function<TOutcome(TRestoreJob&)>& run) {
        TRestoreJob j(Get(), settings, report);
        restore = &j;
        job = &j;
        const rtl::TScopeGuard reset([this] {
            restore = nullptr;
            job = nullptr;
        });
        return run(j);
    }

    TMyConnection connection;
    TMyQuery query{&connection};
    TMyDump dump;
    TZipArchive zip;

  private:
    TJob* job = nullptr;
    TBackupJob* backup = nullptr;
    TRestoreJob* restore = nullptr;
};

}  // namespace jobtest
