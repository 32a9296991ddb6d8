#include "app/jobs/RestorePlan.h"

#include "dump/DADump.h"

TRestorePlan TRestorePlan::Restore(const TSettings& settings, const QString& database) {
    TRestorePlan plan;
    plan.database = database;
    plan.compareWithRecord = settings.verify;
    plan.binaryLog = settings.binaryLog;
    return plan;
}

TRestorePlan TRestorePlan::Verification() {
    TRestorePlan plan;
    plan.target = TTarget::Scratch;
    plan.account = TAccount::Sandbox;
    plan.compareWithRecord = true;
    plan.binaryLog = false;
    return plan;
}

std::vector<TStatementStage*> TStatementStages::at(THook hook) const {
    std::vector<TStatementStage*> stages;
    for (const TEntry& e : stages_)
        if (e.hooks & hook) stages.push_back(e.stage);
    return stages;
}

TStatementStages::TInstalled TStatementStages::InstallOn(TDADump& dump) const {
    if (const std::vector<TStatementStage*> stages = at(kTurn); !stages.empty())
        dump.OnStatement = [stages](QString& text, bool unicode) {
            for (TStatementStage* stage : stages)
                if (!stage->Turn(text, unicode)) return false;
            return true;
        };
    if (const std::vector<TStatementStage*> stages = at(kClaim); !stages.empty())
        dump.OnDatabaseStatement = [stages](const QString& database, const TStatementClass& kind,
                                            bool& stop) {
            for (TStatementStage* stage : stages) {
                if (stage->Claim(database, kind)) continue;
                stop = true;
                return;
            }
        };
    if (const std::vector<TStatementStage*> stages = at(kRuns); !stages.empty())
        dump.OnStatementRun = [stages](const QString& text, const TStatementClass& kind,
                                       bool unicode) {
            for (TStatementStage* stage : stages) stage->Runs(text, kind, unicode);
        };
    if (const std::vector<TStatementStage*> stages = at(kSectionLoaded); !stages.empty())
        dump.OnSectionLoaded = [stages](const QString& table) {
            for (TStatementStage* stage : stages) stage->SectionLoaded(table);
        };
    return TInstalled(dump);
}

TStatementStages::TInstalled::~TInstalled() {
    dump_.OnStatement = nullptr;
    dump_.OnDatabaseStatement = nullptr;
    dump_.OnStatementRun = nullptr;
    dump_.OnSectionLoaded = nullptr;
}
