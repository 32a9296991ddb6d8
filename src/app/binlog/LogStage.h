#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "app/binlog/LogReplay.h"
#include "app/jobs/RestorePlan.h"

// The restore plan's log stage (TLogStage) over the log archived in the
// backup folder: with a target, a restore to a moment (the archive chosen
// by LogReplay::Plan, its record's place checked, the log replayed through
// mariadb-binlog on the restore's session); with or without one, a restore
// kept out of the server's log noted in LogRestores, so that a later moment
// replays onto what it restored. Used by one restore, on its thread.
class TArchivedLogStage final : public TLogStage {
  public:
    // `backupFolder`: Yedekler; `target`: the moment (nothing: no replay);
    // `program`: mariadb-binlog (tests point it elsewhere).
    TArchivedLogStage(QString backupFolder, std::optional<TReplayTarget> target,
                      QString program = QStringLiteral("mariadb-binlog"));

    bool Replays() const override { return target_.has_value(); }
    TChoice Choose(const QString& archive, const QString& database) override;
    QString Refusal(const std::optional<TContentRecord>& record) const override;
    bool Run(TDADump& dump, const QString& database, const QString& target) override;
    QStringList PassedOver(const QString& database, TNameCase names) const override;
    QString Place() const override;
    QString Summary() const override;
    QString Restored(const QString& database, const QString& archive, const TLogPosition& after,
                     bool whole) override;

    // The plan Choose made (for tests and the window's closing words).
    const std::optional<TReplayPlan>& Plan() const { return plan_; }

  private:
    QString backupFolder_;
    std::optional<TReplayTarget> target_;
    QString program_;
    std::optional<TReplayPlan> plan_;
    // The archive's own place in the log as its record said when it was
    // chosen; nothing where that was not known.
    std::optional<TLogPosition> expected_;
    bool replayed_ = false;  // the replay ran to its end
    std::function<QString()> where_;
};
