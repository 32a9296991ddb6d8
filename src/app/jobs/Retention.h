#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

// How many archives of each database are kept: the [backup] section of
// arkavo.conf. Nothing set keeps every archive.
struct TRetentionSettings {
    std::optional<int> KeepLast;  // the newest N archives of a database stay
    std::optional<int> KeepDays;  // archives made within the last D days stay

    bool KeepsAll() const { return !KeepLast && !KeepDays; }

    // Reads KeepLast and KeepDays; a missing or empty value is not set. With
    // a value that is no whole number from 1 up, `problem` gets the Turkish
    // message naming the setting and the result keeps everything.
    static TRetentionSettings Read(QString& problem);
};

namespace Retention {

// Of the file names `names` (no folder), the archives of the database whose
// file-name part is `database` (ArchiveName::Parse, compared exactly) that
// `settings` lets go at `now`: those beyond every limit that is set, where
// the archives are ranked newest first by the time in their name. `kept`,
// the archive just made and checked, is never among them, nor is any name of
// another form or of another database. Nothing when the settings keep all.
QStringList Beyond(const QStringList& names, const QString& database, const QString& kept,
                   const TRetentionSettings& settings, const QDateTime& now);

// What pruning a folder came to.
struct TPruned {
    QStringList removed;  // file names, newest first
    QString problem;      // the Turkish text of the archives that could not be removed
};

// Removes from `folder` the archives Beyond chooses among its files.
TPruned PruneFolder(const QString& folder, const QString& database, const QString& kept,
                    const TRetentionSettings& settings, const QDateTime& now);

}  // namespace Retention
