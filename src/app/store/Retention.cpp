/*
 * Picks the old archives of one database that the retention limits no longer protect, and deletes
 * them. Beyond only decides: it ranks the dated archives and returns names and notes without
 * touching the store. Prune passes it the index's files and owners, then removes the chosen names
 * one by one, gathering failures into a single message.
 */
#include "app/store/Retention.h"

#include "platform/rtl/DateTime.h"

namespace Retention {

namespace {

QString shownTime(const QDateTime& time) {
    return rtl::DateTimeToStr(rtl::FromQDateTime(time));
}

}  // namespace

TChoice Beyond(const std::vector<ArchiveName::TFile>& files, const QString& database,
               const QString& kept, const TRetentionSettings& settings, const QDateTime& now,
               const ArchiveName::TOwnership& owners) {
    TChoice choice;
    // With neither limit set, both tests below would be false and every dated archive except
    // `kept` would be chosen, so this return must come first.
    if (settings.KeepsAll() || database.isEmpty()) return choice;
    // The archive just made is the database's, whatever else its name may be.
    ArchiveName::TOwnership withKept = owners;
    // Holds references to this call's parameters, so `withKept` must not outlive the call.
    withKept.record = [&](const ArchiveName::TFile& file) -> std::optional<QString> {
        if (file.name == kept) return database;
        return owners.record ? owners.record(file) : std::nullopt;
    };
    QStringList unsure;
    const std::vector<ArchiveName::TArchive> archives =
        ArchiveName::ArchivesOf(files, database, withKept, now, 0, &unsure);
    for (const QString& name : std::as_const(unsure))
        choice.notes << QStringLiteral(
                            "%1 silinmedi: adı başka bir veri tabanının yedeğinin de adı olabilir "
                            "ve içindeki kayıttan hangisinin olduğu anlaşılamadı")
                            .arg(name);
    // With KeepDays 7 and now 10 March 14:00, the bound is 3 March 14:00; an archive made exactly
    // then still stays.
    const QDateTime oldestKept =
        settings.KeepDays ? now.addDays(-qint64(*settings.KeepDays)) : QDateTime();
    std::size_t rank = 0;
    for (const ArchiveName::TArchive& a : archives) {
        if (!a.made) {
            choice.notes << QStringLiteral(
                                "%1 silinmedi: adındaki tarih de dosyanın tarihi de ileride, "
                                "yaşı belirlenemedi")
                                .arg(a.file.name);
            continue;
        }
        if (a.parts.time > now)
            choice.notes << QStringLiteral(
                                "%1: adındaki tarih ileride; yaşı dosyanın tarihinden (%2) "
                                "hesaplandı")
                                .arg(a.file.name, shownTime(*a.made));
        const bool newest = settings.KeepLast && rank < std::size_t(*settings.KeepLast);
        const bool recent = settings.KeepDays && *a.made >= oldestKept;
        // `kept` and archives recent enough to stay also use up a rank: KeepLast 3 covers `kept`
        // and two others when it is the newest.
        ++rank;
        // One satisfied limit is enough to stay: with KeepLast 2 and KeepDays 7, the third newest
        // stays at three days old and goes at ten.
        if (a.file.name != kept && !newest && !recent) choice.beyond << a.file.name;
    }
    return choice;
}

TPruned Prune(TArchiveIndex& index, const QString& database, const QString& kept,
              const TRetentionSettings& settings, const QDateTime& now) {
    TPruned pruned;
    if (settings.KeepsAll()) return pruned;
    const TChoice choice = Beyond(index.Files(), database, kept, settings, now, index.Owners());
    pruned.notes = choice.notes;
    QStringList failed;
    for (const QString& name : choice.beyond) {
        // An empty string means removed; otherwise it is the reason, and the loop goes on to the
        // next name.
        const QString why = index.Store().Remove(name);
        if (why.isEmpty())
            pruned.removed << name;
        else
            failed << name + QStringLiteral(" (") + why + u')';
    }
    if (!failed.isEmpty())
        pruned.problem = QStringLiteral(
                             "Hata - saklama süresi dolan eski yedekler '%1' klasöründen "
                             "silinemedi: %2")
                             .arg(index.Store().Where(), failed.join(QStringLiteral(", ")));
    return pruned;
}

}  // namespace Retention
