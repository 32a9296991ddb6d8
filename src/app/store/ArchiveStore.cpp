/*
 * Reads from the archives themselves which database they hold, and offers a folder's archives by
 * database. TArchiveRecords keeps what each file's record said, TLocalFolder serves a local folder
 * through it, and TArchiveIndex works on any store, keeping its listing and the answers about
 * records. ArchiveName's functions make the choice among the archives; the index hands them the
 * listing and a lookup that reads a record only when asked.
 */
#include "app/store/ArchiveStore.h"

#include <QFile>
#include <QFileInfo>

#include "app/check/ContentRecord.h"
#include "platform/zip/ZipArchive.h"

const TArchiveRecords::TRead& TArchiveRecords::lookup(const QString& name) {
    auto it = read_.find(name);
    // A failed read is kept as well, so each name is read once however often Database and
    // LogPosition ask.
    if (it == read_.end()) it = read_.emplace(name, read(name)).first;
    return it->second;
}

std::optional<QString> TArchiveRecords::Database(const QString& name, qint64 size) {
    const TRead& r = lookup(name);
    // A listing that says 500 bytes where the file had 700 speaks of another state of the file, so
    // its record is not used. A negative size means the listing does not tell, and nothing is
    // compared.
    if (size >= 0 && size != r.size) return std::nullopt;
    return r.database;
}

std::optional<TLogPosition> TArchiveRecords::LogPosition(const QString& name, qint64 size) {
    const TRead& r = lookup(name);
    if (size >= 0 && size != r.size) return std::nullopt;
    return r.position;
}

std::optional<TContentRecord> ReadArchiveRecord(const QString& path) {
    TZipArchive zip;
    zip.SetZipFileName(path);
    QString script;
    for (const TZipDirEntry& e : zip.Directory()) {
        if (!TZipArchive::BareName(e.FileName).endsWith(QLatin1String(".sql"), Qt::CaseInsensitive))
            continue;
        if (!script.isEmpty()) return std::nullopt;  // which one would be restored is not clear
        script = e.FileName;
    }
    if (script.isEmpty()) return std::nullopt;
    TContentRecordReader reader;
    const auto feed = [&reader](const char* data, qint64 length) { reader.Feed(data, length); };
    // The end of the script is tried first; a large script is read through only when that piece
    // shows that something began before it.
    if (!zip.ReadEntry(script, feed, true)) return std::nullopt;
    const std::optional<TContentRecord> record = reader.Record();
    if ((!record && reader.EndsWithRecordEnd()) ||
        (record && !record->logPosition && reader.RecordBeganFirst())) {
        // A record, or the line before it (its place in the binary log), that
        // began before the last piece: the script read through.
        reader = TContentRecordReader();
        // `feed` refers to `reader` itself, so it now fills the fresh one assigned above; without
        // that, the last piece would be counted twice.
        if (!zip.ReadEntry(script, feed, false)) return std::nullopt;
    }
    return reader.Record();
}

TArchiveRecords::TRead TArchiveRecords::read(const QString& name) const {
    TRead result;
    const QString path = folder_ + u'/' + name;
    const QFileInfo info(path);
    if (!info.isFile()) return result;
    result.size = info.size();
    if (const std::optional<TContentRecord> record = ReadArchiveRecord(path)) {
        result.database = record->database;
        result.position = record->logPosition;
    }
    return result;
}

std::vector<ArchiveName::TFile> TLocalFolder::Files() {
    return ArchiveName::ListFolder(folder_);
}

std::optional<QString> TLocalFolder::RecordedDatabase(const ArchiveName::TFile& file) {
    return records_.Database(file.name, file.size);
}

QString TLocalFolder::Remove(const QString& name) {
    QFile file(folder_ + u'/' + name);
    if (file.remove()) return {};
    return file.errorString();
}

TArchiveIndex::TArchiveIndex(TArchiveStore& store, QStringList databases)
    : store_(store), databases_(std::move(databases)) {}

const std::vector<ArchiveName::TFile>& TArchiveIndex::Files() {
    // Listed once for the life of the index: archives added or removed later are not noticed, and
    // an empty listing is kept too.
    if (!files_) files_ = store_.Files();
    return *files_;
}

ArchiveName::TOwnership TArchiveIndex::Owners() {
    ArchiveName::TOwnership owners;
    owners.databases = databases_;
    // The lookup holds `this`, so the returned owners must not be used after the index is gone.
    owners.record = [this](const ArchiveName::TFile& file) { return recordOf(file); };
    return owners;
}

std::optional<QString> TArchiveIndex::recordOf(const ArchiveName::TFile& file) {
    // The size is part of the key, so a file of the same name but another size is asked about
    // anew.
    const std::pair<QString, qint64> key{file.name, file.size};
    auto it = records_.find(key);
    if (it == records_.end()) it = records_.emplace(key, store_.RecordedDatabase(file)).first;
    return it->second;
}

std::vector<ArchiveName::TArchive> TArchiveIndex::Of(const QString& database, const QDateTime& now,
                                                     int most, QStringList* unsure, bool byName) {
    ArchiveName::TOwnership owners = Owners();
    // Without a lookup, archives whose name another known database may carry are left out and go
    // to `unsure`, and no archive is opened.
    if (byName) owners.record = nullptr;
    return ArchiveName::ArchivesOf(Files(), database, owners, now, most, unsure);
}

QString TArchiveIndex::Newest(const QString& database, const QDateTime& now) {
    return ArchiveName::Newest(Files(), database, Owners(), now);
}

QStringList TArchiveIndex::ProductDatabases() {
    QStringList databases;
    for (const ArchiveName::TFile& file : Files()) {
        const std::optional<ArchiveName::TParts> parts = ArchiveName::Parse(file.name);
        // Goes by the names alone, so an older archive of "selvira_a/b" shows here as
        // "selvira_a_b".
        if (parts && parts->database.contains(QLatin1String("selvira_")) &&
            !databases.contains(parts->database))
            databases << parts->database;
    }
    return databases;
}
