/*
 * Ties backups to the archived log by comparing the log place recorded for an archive with the
 * file times and sizes recorded for a chain. ArchivePlaces gathers the places and Bases adds the
 * restores to them; both return the newest snapshot first. ChainOf takes one such place and looks
 * for its chain, finding the file through FileIndex. Nothing is kept between calls.
 */
#include "app/binlog/LogCoverage.h"

#include <algorithm>

#include "app/binlog/LogRestores.h"
#include "app/store/ArchiveName.h"
#include "app/store/ArchiveStore.h"
#include "platform/rtl/DateTime.h"

namespace LogCoverage {

std::vector<TArchivePlace> ArchivePlaces(const QString& backupFolder, const QString& database) {
    const std::vector<ArchiveName::TFile> files = ArchiveName::ListFolder(backupFolder);
    TArchiveRecords records(backupFolder);
    std::vector<TArchivePlace> places;
    // A file missing either record is dropped without a message. The owner is compared even for
    // files ArchivesOf has chosen, so the recorded name has the last word.
    const auto take = [&](const ArchiveName::TFile& file) {
        const std::optional<QString> owner = records.Database(file.name, file.size);
        const std::optional<TLogPosition> position = records.LogPosition(file.name, file.size);
        if (!owner || !position) return;
        if (!database.isEmpty() && *owner != database) return;
        TArchivePlace place;
        place.name = file.name;
        place.database = *owner;
        place.position = *position;
        places.push_back(std::move(place));
    };
    if (database.isEmpty()) {
        for (const ArchiveName::TFile& file : files)
            if (ArchiveName::Parse(file.name)) take(file);
    } else {
        // Only archives of exactly that database, as the other jobs take them.
        ArchiveName::TOwnership owners;
        owners.askEvery = true;
        owners.record = [&records](const ArchiveName::TFile& file) {
            return records.Database(file.name, file.size);
        };
        for (const ArchiveName::TArchive& archive :
             ArchiveName::ArchivesOf(files, database, owners, rtl::CurrentDateTime()))
            take(archive.file);
    }
    std::stable_sort(places.begin(), places.end(),
                     [](const TArchivePlace& a, const TArchivePlace& b) {
                         return a.position.taken > b.position.taken;
                     });
    return places;
}

std::vector<TArchivePlace> Bases(const QString& backupFolder, const QString& database) {
    std::vector<TArchivePlace> bases = ArchivePlaces(backupFolder, database);
    for (TArchivePlace& restore : LogRestores::Read(backupFolder, database))
        bases.push_back(std::move(restore));
    // Restores were added after the archives and the sort is stable, so at equal moments the
    // archive comes first.
    std::stable_sort(bases.begin(), bases.end(),
                     [](const TArchivePlace& a, const TArchivePlace& b) {
                         return a.position.taken > b.position.taken;
                     });
    return bases;
}

int FileIndex(const TLogChain& chain, const QString& file) {
    for (std::size_t i = 0; i < chain.files.size(); ++i)
        if (chain.files[i].name == file) return static_cast<int>(i);
    return -1;
}

int ChainOf(const TLogPosition& position, const std::vector<TLogChain>& chains) {
    const qint64 taken = position.taken.toSecsSinceEpoch();
    // Runs from the back because LogChains::Read lists the oldest first: a file name found in two
    // chains is tried in the newer one before the older.
    for (int c = static_cast<int>(chains.size()) - 1; c >= 0; --c) {
        const TLogChain& chain = chains[static_cast<std::size_t>(c)];
        if (chain.serverId != position.serverId) continue;
        const int i = FileIndex(chain, position.file);
        if (i < 0) continue;
        const TLogFile& file = chain.files[static_cast<std::size_t>(i)];
        // A file of the same name written by a server made anew after the
        // snapshot is another file; the clocks count whole seconds.
        if (file.first > taken + 1) continue;
        // The extra second allows for rounding: for a snapshot at 100, a closed file last written
        // at 99 is kept and one at 98 is passed over. An offset equal to the size still fits. The
        // current file skips both tests, as it may yet grow.
        if (file.closed && (file.last + 1 < taken || file.size < position.offset)) continue;
        return c;
    }
    return -1;
}

QString ShownMoment(const QDateTime& moment) {
    // The product's own form of a date (Turkish: day, month, year and ".").
    return moment.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

}  // namespace LogCoverage
