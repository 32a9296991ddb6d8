/*
 * Carries one restore through the archived log: it picks the archive and the log to replay, checks
 * that the archive still matches, runs the replay and records where the log carries on afterwards.
 * Choose has to succeed before Run, because it sets the plan that Run dereferences and that the
 * checks and texts read. Run leaves behind whether the replay completed, and Restored relies on
 * that to decide if the result can serve as a new starting place.
 */
#include "app/binlog/LogStage.h"

#include <QDir>
#include <QFileInfo>

#include "app/binlog/LogRestores.h"
#include "app/jobs/BinaryLog.h"
#include "app/store/ArchiveStore.h"
#include "platform/rtl/Conversions.h"
#include "platform/rtl/Exception.h"

TArchivedLogStage::TArchivedLogStage(QString backupFolder, std::optional<TReplayTarget> target,
                                     QString program)
    : backupFolder_(std::move(backupFolder)),
      target_(std::move(target)),
      program_(std::move(program)) {}

TLogStage::TChoice TArchivedLogStage::Choose(const QString& archive, const QString& database) {
    TChoice choice;
    const QFileInfo chosen(archive);
    const bool inFolder =
        archive.isEmpty() ||
        QDir(chosen.absolutePath()) == QDir(QFileInfo(backupFolder_).absoluteFilePath());
    // An archive chosen elsewhere names its own database and place.
    QString db = database;
    std::optional<TArchivePlace> elsewhere;
    if (!archive.isEmpty()) {
        TArchiveRecords records(chosen.absolutePath());
        // The log's events are of the database the archive holds.
        const std::optional<QString> owner = records.Database(chosen.fileName());
        // The archive's own record wins over the database passed in, so the bases and the plan
        // below are those of the database the archive really holds.
        if (owner) db = *owner;
        if (!inFolder && owner) {
            if (const std::optional<TLogPosition> place = records.LogPosition(chosen.fileName())) {
                elsewhere = TArchivePlace();
                elsewhere->name = chosen.fileName();
                elsewhere->database = *owner;
                elsewhere->position = *place;
            }
        }
    }
    if (db.isEmpty()) {
        choice.refused = TOutcomeKind::BadInput;
        choice.refusal = QStringLiteral(
            "Hata - Bir ana geri yükleme için veri tabanı belli değil: -D<ad> ile veri tabanını "
            "ya da -L<dosya> ile onun bir yedeğini belirtin.");
        return choice;
    }
    std::vector<TArchivePlace> bases = LogCoverage::Bases(backupFolder_, db);
    // A restore whose archive is gone carries nothing forward, and nothing
    // older past it.
    for (TArchivePlace& base : bases)
        if (base.restore && !base.name.isEmpty() &&
            !QFileInfo::exists(backupFolder_ + u'/' + base.name))
            base.name.clear();
    // Bases is asked about the backup folder, so an archive from another folder is added here with
    // the place its own record gave; otherwise the plan could not choose it.
    if (elsewhere) bases.push_back(*elsewhere);
    // The target is dereferenced, so this method may be called only when Replays() is true. A
    // chosen archive's file name limits the plan to that archive, and an empty one leaves the
    // choice to the plan.
    const auto planned = LogReplay::Plan(db, bases, LogChains::Read(backupFolder_), *target_,
                                         archive.isEmpty() ? QString() : chosen.fileName());
    if (const auto* refusal = std::get_if<TReplayRefusal>(&planned)) {
        choice.refused = refusal->gap ? TOutcomeKind::LogGap : TOutcomeKind::BadInput;
        choice.refusal = refusal->text;
        return choice;
    }
    plan_ = std::get<TReplayPlan>(planned);
    // The archive's own place, as its record said it.
    expected_.reset();
    // The plan may start from a restore of the archive, whose place is where the log stood after
    // that restore. Refusal needs the place in the archive's own record, so restores are skipped.
    // The last match wins, which puts an archive from another folder ahead of one with the same
    // name in the backup folder.
    for (const TArchivePlace& base : bases)
        if (!base.restore && base.name == plan_->archive.name) expected_ = base.position;
    choice.archive = archive.isEmpty() ? backupFolder_ + u'/' + plan_->archive.name : archive;
    return choice;
}

QString TArchivedLogStage::Refusal(const std::optional<TContentRecord>& record) const {
    // An empty text means no objection. Without a known place there is nothing to compare; with
    // one, a missing record or a differing file, offset or server id refuses the restore.
    if (!plan_ || !expected_) return {};
    if (record && record->logPosition && record->logPosition->file == expected_->file &&
        record->logPosition->offset == expected_->offset &&
        record->logPosition->serverId == expected_->serverId)
        return {};
    return QStringLiteral(
               "Hata - %1 yedeğinin içerik kaydı, ikili günlükteki yerini seçildiği andaki gibi "
               "söylemiyor (dosya seçildikten sonra değişmiş olabilir); ikili günlük bu yedeğin "
               "üzerine işlenemez. Veri tabanında hiçbir değişiklik yapılmadı.")
        .arg(plan_->archive.name);
}

bool TArchivedLogStage::Run(TDADump& dump, const QString& database, const QString& target) {
    // Cleared first, so that a replay that throws is not taken for a complete one by Restored.
    replayed_ = false;
    // The rewrite name stays empty when the database is restored under its own name, so events are
    // redirected only for a different target.
    const TReplayOutcome outcome = LogReplay::Run(
        dump, *plan_, database, target == database ? QString() : target, program_, &where_);
    replayed_ = outcome.completed;
    return outcome.completed;
}

QStringList TArchivedLogStage::PassedOver(const QString& database, TNameCase names) const {
    return plan_ ? LogReplay::SelectedElsewhere(*plan_, database, names) : QStringList();
}

QString TArchivedLogStage::Place() const {
    return where_ ? where_() : QString();
}

QString TArchivedLogStage::Summary() const {
    return plan_ ? LogReplay::Summary(*plan_) : QString();
}

QString TArchivedLogStage::Restored(const QString& database, const QString& archive,
                                    const TLogPosition& after, bool whole) {
    // Where no log is kept beside the archives there is nothing to carry on.
    if (LogChains::Read(backupFolder_).empty()) return {};
    TArchivePlace restore;
    restore.restore = true;
    restore.database = database;
    restore.position = after;
    // Carried forward only from an archive of the backup folder that a
    // later restore finds again, restored as it is (and replayed whole).
    const bool usable =
        whole && (!Replays() || replayed_) && QFileInfo::exists(backupFolder_ + u'/' + archive);
    // Otherwise the restore is still recorded, but without a name, which keeps later plans from
    // carrying an older archive forward past it.
    if (usable) {
        restore.name = archive;
        if (plan_) restore.replayed = plan_->Replayed();
    }
    try {
        LogRestores::Append(backupFolder_, restore);
    } catch (const Exception& e) {
        // A record that cannot be written is reported as text and not thrown on, since the restore
        // itself has already run by this point.
        return QStringLiteral("ikili günlük: ") + rtl::OneLine(e.Message());
    }
    return usable
               ? QStringLiteral("ikili günlükte yeni başlangıç: ") + BinaryLog::PositionText(after)
               : QStringLiteral(
                     "ikili günlükte yeni başlangıç yok: geri yükleme yedeğin kendisi "
                     "olmadı; bundan sonraki anlar için yeni bir yedek alın");
}
