#include "app/binlog/LogReplay.h"

#include <QFileInfo>
#include <algorithm>
#include <tuple>

#include "app/binlog/LogDecoder.h"
#include "app/housekeeping/JobLog.h"
#include "dump/DADump.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/ScopeGuard.h"

namespace LogReplay {

namespace {

QString Shown(qint64 seconds) {
    return LogCoverage::ShownMoment(QDateTime::fromSecsSinceEpoch(seconds));
}

// Whether the archive at `place` comes before the target in the log.
bool Before(const TArchivePlace& place, const TLogChain& chain, const TReplayTarget& target) {
    if (target.moment)
        return place.position.taken.toMSecsSinceEpoch() <= target.moment->toSecsSinceEpoch() * 1000;
    if (target.file.isEmpty()) return true;
    if (chain.Id() != target.chain) return false;
    const int at = LogCoverage::FileIndex(chain, place.position.file);
    const int to = LogCoverage::FileIndex(chain, target.file);
    return to >= 0 && std::tie(at, place.position.offset) <= std::tie(to, target.offset);
}

}  // namespace

QStringList Available(const std::vector<TArchivePlace>& places,
                      const std::vector<TLogChain>& chains) {
    // Per chain, from its oldest archive on.
    std::vector<std::optional<QDateTime>> from(chains.size());
    for (const TArchivePlace& place : places) {
        const int c = LogCoverage::ChainOf(place.position, chains);
        if (c < 0) continue;
        std::optional<QDateTime>& f = from[static_cast<std::size_t>(c)];
        if (!f || place.position.taken < *f) f = place.position.taken;
    }
    QStringList stretches;
    for (std::size_t c = 0; c < chains.size(); ++c) {
        if (!from[c]) continue;
        const qint64 last = std::max(chains[c].CoveredUntil(), from[c]->toSecsSinceEpoch());
        stretches << QStringLiteral("%1 – %2").arg(LogCoverage::ShownMoment(*from[c]), Shown(last));
    }
    return stretches;
}

std::variant<TReplayPlan, QString> Plan(const QString& database,
                                        const std::vector<TArchivePlace>& places,
                                        const std::vector<TLogChain>& chains,
                                        const TReplayTarget& target) {
    const auto refuse = [&](const QString& why) {
        QString message = QStringLiteral("Hata - %1 veri tabanı istenen ana geri yüklenemez: %2.")
                              .arg(database, why);
        const QStringList available = Available(places, chains);
        message += available.isEmpty()
                       ? QStringLiteral(" Arşivlenmiş ikili günlükte yeri bilinen bir yedeği yok.")
                       : QStringLiteral("\r\nGeri yüklenebilecek zaman aralıkları: ") +
                             available.join(QStringLiteral("; ")) + u'.';
        return message;
    };
    const std::optional<qint64> moment =
        target.moment ? std::optional<qint64>(target.moment->toSecsSinceEpoch()) : std::nullopt;
    bool placed = false;  // some archive lies in a chain
    for (const TArchivePlace& place : places) {
        const int c = LogCoverage::ChainOf(place.position, chains);
        if (c < 0) continue;
        placed = true;
        const TLogChain& chain = chains[static_cast<std::size_t>(c)];
        if (!Before(place, chain, target)) continue;
        TReplayPlan plan;
        plan.archive = place;
        plan.askedMoment = target.moment;
        plan.chain = chain.Id();
        const qint64 last = chain.CoveredUntil();
        plan.lastEvent = QDateTime::fromSecsSinceEpoch(chain.LastEvent());
        if (moment && *moment > last) {
            // Nothing is known of the time after the chain's last event
            // once a gap ended it; while it goes on, that is all there was.
            if (!chain.ended.isEmpty())
                return refuse(
                    QStringLiteral("istenen an, arşivlenmiş ikili günlükteki bir boşluğa düşüyor "
                                   "(%1 zincirinin günlüğü %2 anında bitiyor)")
                        .arg(chain.Id(), Shown(last)));
            plan.beyondEnd = true;
        }
        const int first = LogCoverage::FileIndex(chain, place.position.file);
        int lastFile = static_cast<int>(chain.files.size()) - 1;
        if (!target.file.isEmpty()) {
            lastFile = LogCoverage::FileIndex(chain, target.file);
        } else if (moment && !plan.beyondEnd) {
            // A file that began at the moment or later holds nothing before it.
            while (lastFile > first &&
                   chain.files[static_cast<std::size_t>(lastFile)].first >= *moment)
                --lastFile;
        }
        for (int i = first; i <= lastFile; ++i) {
            const TLogFile& file = chain.files[static_cast<std::size_t>(i)];
            if (!file.present)
                return refuse(QStringLiteral("%1 günlük dosyası arşivde yok").arg(file.name));
        }
        plan.startOffset = place.position.offset;
        const TLogFile& end = chain.files[static_cast<std::size_t>(lastFile)];
        plan.stopOffset = target.file.isEmpty() ? end.size : target.offset;
        if (moment && !plan.beyondEnd) plan.stopMoment = QDateTime::fromSecsSinceEpoch(*moment);
        // An archive newer than the log holds for good: nothing follows it.
        if (first == lastFile && plan.startOffset >= plan.stopOffset) return plan;
        for (int i = first; i <= lastFile; ++i) {
            const TLogFile& file = chain.files[static_cast<std::size_t>(i)];
            plan.files << chain.PathOf(file);
            plan.ranges.emplace_back(i == first ? plan.startOffset : LogEvents::kFirstEventOffset,
                                     i == lastFile ? plan.stopOffset : file.size);
        }
        return plan;
    }
    if (!placed)
        return refuse(
            QStringLiteral("arşivlenmiş ikili günlük bu veri tabanının hiçbir yedeğine "
                           "ulaşmıyor"));
    return refuse(target.moment ? QStringLiteral("istenen an (%1), ikili günlükte yeri bilinen en "
                                                 "eski yedekten önce")
                                      .arg(LogCoverage::ShownMoment(*target.moment))
                                : QStringLiteral("seçilen komut, ikili günlükte yeri bilinen en "
                                                 "eski yedekten önce"));
}

QStringList Arguments(const TReplayPlan& plan, const QString& database, const QString& rewriteTo) {
    QStringList args{QStringLiteral("--no-defaults"),
                     QStringLiteral("--start-position=%1").arg(plan.startOffset)};
    if (plan.stopOffset > 0) args << QStringLiteral("--stop-position=%1").arg(plan.stopOffset);
    if (plan.stopMoment)
        args << QStringLiteral("--stop-datetime=") +
                    plan.stopMoment->toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The rewrite comes first; the filter then names the database the
    // events go into.
    if (!rewriteTo.isEmpty())
        args << QStringLiteral("--rewrite-db=%1->%2").arg(database, rewriteTo)
             << QStringLiteral("--database=") + rewriteTo;
    else
        args << QStringLiteral("--database=") + database;
    return args + plan.files;
}

QString Summary(const TReplayPlan& plan) {
    QString text =
        QStringLiteral("%1 yedeğinin üzerine ikili günlükteki olaylar ").arg(plan.archive.name);
    if (plan.beyondEnd)
        return text + QStringLiteral(
                          "günlükteki son olaya (%1) kadar işlendi: istenen an (%2), arşivlenmiş "
                          "günlüğün son olayından sonra.")
                          .arg(LogCoverage::ShownMoment(plan.lastEvent),
                               plan.askedMoment ? LogCoverage::ShownMoment(*plan.askedMoment)
                                                : QStringLiteral("-"));
    if (plan.stopMoment)
        return text + QStringLiteral("%1 anına kadar işlendi.")
                          .arg(LogCoverage::ShownMoment(*plan.stopMoment));
    if (plan.files.isEmpty())
        return QStringLiteral("%1 yedeğinden sonra ikili günlükte işlenecek olay yok.")
            .arg(plan.archive.name);
    return text + QStringLiteral("günlükteki son olaya (%1) kadar işlendi.")
                      .arg(LogCoverage::ShownMoment(plan.lastEvent));
}

TReplayOutcome Run(TDADump& dump, const TReplayPlan& plan, const QString& database,
                   const QString& rewriteTo, const QString& program) {
    TReplayOutcome outcome;
    outcome.note = Summary(plan);
    if (plan.files.isEmpty()) {
        outcome.completed = true;
        return outcome;
    }
    std::vector<TLogDecoder::TInput> inputs;
    for (qsizetype i = 0; i < plan.files.size(); ++i)
        inputs.push_back({plan.files[i], plan.ranges[static_cast<std::size_t>(i)].first,
                          plan.ranges[static_cast<std::size_t>(i)].second});
    TLogDecoder decoder(program, Arguments(plan, database, rewriteTo), std::move(inputs));
    // The bar follows the log read, not the SQL made of it.
    const TDARestoreProgressEvent shown = dump.OnRestoreProgress;
    dump.OnRestoreProgress = [&shown, &decoder](QObject* sender, int) {
        if (shown) shown(sender, decoder.Percent());
    };
    const rtl::TScopeGuard restored([&dump, &shown] { dump.OnRestoreProgress = shown; });
    dump.RestoreFromStream(&decoder);
    // A replay stopped by its failure policy leaves the rest unread.
    if (!decoder.Ended()) return outcome;
    decoder.Finish();
    outcome.completed = true;
    if (shown) shown(&dump, 100);
    return outcome;
}

}  // namespace LogReplay

namespace LogReplay {

void NoteInRestoreLog(const QByteArray& programFolder, const QString& archivePath,
                      const TReplayOutcome& outcome) {
    const QString note =
        QStringLiteral("ikili günlük: ") +
        (outcome.completed ? outcome.note : QStringLiteral("yarıda kaldı; ") + outcome.note);
    try {
        AppendLogLine(programFolder + "Logs/Restore.Log",
                      LogLine({rtl::DateTimeToStr(rtl::Now()), archivePath, note}));
    } catch (const Exception&) {
        // The restore's own lines were written; the closing message says the rest.
    }
}

}  // namespace LogReplay
