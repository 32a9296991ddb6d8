#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "app/settings/Settings.h"
#include "app/store/ArchiveName.h"
#include "app/store/ArchiveStore.h"

namespace Retention {

// What the retention chose among the files of a folder.
struct TChoice {
    QStringList beyond;  // the names to remove, newest first
    // What the backup log says besides: archives dated by their file, and
    // those kept because their age or their database cannot be told.
    QStringList notes;
};

// Of the files `files` of a folder, the archives of exactly `database`
// (ArchiveName::ArchivesOf, with `owners`) that `settings` lets go at `now`:
// those beyond every limit that is set, where the archives are ranked
// newest first by the time each counts as made (ArchiveName::MadeAt). Never
// among them: `kept`, the archive just made and checked; a file of another
// form or of another database; one whose name another known database may
// carry too and whose record cannot tell; one that cannot be dated (neither
// its name nor its file tells a time before now), which neither takes one
// of the newest places. Nothing when the settings keep all.
TChoice Beyond(const std::vector<ArchiveName::TFile>& files, const QString& database,
               const QString& kept, const TRetentionSettings& settings, const QDateTime& now,
               const ArchiveName::TOwnership& owners);

// What pruning a folder came to.
struct TPruned {
    QStringList removed;  // file names, newest first
    QStringList notes;    // TChoice::notes
    QString problem;      // the Turkish text of the archives that could not be removed
};

// Removes from the store of `index` the archives Beyond chooses among its
// files (the index's owners deciding whose a shared name is). A store that
// cannot go on (a service out of reach) throws, and what was removed before
// stays removed.
TPruned Prune(TArchiveIndex& index, const QString& database, const QString& kept,
              const TRetentionSettings& settings, const QDateTime& now);

}  // namespace Retention
