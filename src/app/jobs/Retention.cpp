/*
 * Picks the archives of one database that have outlived the configured limits and deletes them
 * from a folder. The limits are read from the configuration first; the choice is then made on file
 * names alone, and only the pruning step touches the disk. An invalid setting yields settings
 * without limits, which the later steps take as nothing to delete.
 */
#include "app/jobs/Retention.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <vector>

#include "app/jobs/ArchiveName.h"
#include "platform/rtl/Config.h"

namespace {

// A [backup] setting: nothing when missing or empty; 0 with `problem` set
// when it is no whole number from 1 up.
std::optional<int> readLimit(const QString& key, QString& problem) {
    const std::optional<QString> value = rtl::ConfigValue(QStringLiteral("backup"), key);
    if (!value || value->trimmed().isEmpty()) return std::nullopt;
    bool ok = false;
    const int limit = value->trimmed().toInt(&ok);
    if (ok && limit >= 1) return limit;
    // Only the first bad setting is reported: with both wrong, the message names KeepLast.
    if (problem.isEmpty())
        problem = QStringLiteral(
                      "Hata - arkavo.conf dosyasındaki [backup] %1 değeri geçersiz: '%2'. 1 ya "
                      "da daha büyük bir tam sayı olmalıdır.")
                      .arg(key, *value);
    return 0;
}

}  // namespace

TRetentionSettings TRetentionSettings::Read(QString& problem) {
    TRetentionSettings s;
    s.KeepLast = readLimit(QStringLiteral("KeepLast"), problem);
    s.KeepDays = readLimit(QStringLiteral("KeepDays"), problem);
    // One bad value drops the good one too. Text already in `problem` on entry does the same, so
    // it must come in empty for limits to apply.
    if (!problem.isEmpty()) return {};
    return s;
}

namespace Retention {

QStringList Beyond(const QStringList& names, const QString& database, const QString& kept,
                   const TRetentionSettings& settings, const QDateTime& now) {
    if (settings.KeepsAll() || database.isEmpty()) return {};
    struct Archive {
        QString name;
        QDateTime time;
    };
    std::vector<Archive> archives;
    for (const QString& name : names) {
        const std::optional<ArchiveName::TParts> parts = ArchiveName::Parse(name);
        if (parts && parts->database == database) archives.push_back({name, parts->time});
    }
    // Newest first; a tie broken by the name, as the newest archive is chosen.
    std::sort(archives.begin(), archives.end(), [](const Archive& a, const Archive& b) {
        return a.time != b.time ? a.time > b.time : a.name > b.name;
    });
    // Counted to the moment, not by calendar day: with KeepDays=7 at noon on the 10th, an archive
    // from noon on the 3rd stays.
    const QDateTime oldestKept =
        settings.KeepDays ? now.addDays(-qint64(*settings.KeepDays)) : QDateTime();
    QStringList beyond;
    for (std::size_t rank = 0; rank < archives.size(); ++rank) {
        const Archive& a = archives[rank];
        // `kept` still uses up its rank: with KeepLast=2 and `kept` the newest, one other archive
        // stays by rank.
        if (a.name == kept) continue;
        // Either limit is enough to stay. With KeepLast=3 and KeepDays=7, the fourth newest goes
        // only once it is older than seven days.
        if (settings.KeepLast && rank < std::size_t(*settings.KeepLast)) continue;
        if (settings.KeepDays && a.time >= oldestKept) continue;
        beyond << a.name;
    }
    return beyond;
}

TPruned PruneFolder(const QString& folder, const QString& database, const QString& kept,
                    const TRetentionSettings& settings, const QDateTime& now) {
    TPruned pruned;
    if (settings.KeepsAll()) return pruned;
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    QStringList failed;
    for (const QString& name : Beyond(files, database, kept, settings, now)) {
        QFile file(folder + u'/' + name);
        // A file that cannot be removed does not stop the rest, so `removed` and `problem` may
        // both be filled.
        if (file.remove())
            pruned.removed << name;
        else
            failed << name + QStringLiteral(" (") + file.errorString() + u')';
    }
    if (!failed.isEmpty())
        pruned.problem = QStringLiteral(
                             "Hata - saklama süresi dolan eski yedekler '%1' klasöründen "
                             "silinemedi: %2")
                             .arg(folder, failed.join(QStringLiteral(", ")));
    return pruned;
}

}  // namespace Retention
