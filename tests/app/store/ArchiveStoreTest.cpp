#include "app/store/ArchiveStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/check/ContentRecord.h"
#include "app/store/Retention.h"
#include "platform/zip/ZipStreamWriter.h"

namespace {

TContentRecord sample() {
    TContentRecord r;
    r.server = QStringLiteral("11.4.2-MariaDB log");
    r.database = QStringLiteral("selvira_db");
    r.objects = {QStringLiteral("TABLE stok")};
    r.tables[QStringLiteral("stok")] = {3, QByteArray(64, 'a')};
    return r;
}

TLogPosition samplePlace() {
    TLogPosition p;
    p.file = QStringLiteral("binlog.000012");
    p.offset = 4567;
    p.gtid = QStringLiteral("0-1-345");
    p.serverId = 1;
    p.taken = QDateTime(QDate(2026, 3, 5), QTime(14, 23, 1, 250));
    return p;
}

const QByteArray kScript =
    "-- header\r\nCREATE TABLE stok (id int);\r\nINSERT INTO stok VALUES\r\n (1),\r\n (2);\r\n\r\n";

// Whose an archive in a folder is, by its record, read from the script's
// last piece.
TEST(ArchiveRecords, NameTheDatabaseOfTheRecordAtTheScriptsEnd) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto archive = [&dir](const char* name, const QByteArray& script) {
        TZipStreamWriter writer(
            dir.filePath(QString::fromUtf8(name)),
            QString::fromUtf8(name).replace(QStringLiteral(".zip"), QStringLiteral(".sql")));
        for (qsizetype at = 0; at < script.size(); at += 1 << 20)
            writer.write(script.constData() + at, std::min<qsizetype>(1 << 20, script.size() - at));
        EXPECT_TRUE(writer.Commit()) << writer.ErrMessage().toStdString();
    };
    // Some 20 MB of rows: the archive has restart points, the record is in
    // its last piece.
    QByteArray rows;
    for (int i = 0; i < 400000; ++i)
        rows += "INSERT INTO stok VALUES (" + QByteArray::number(i) + ",'Çay ğüşıöç');\r\n";
    TContentRecord record = sample();
    record.database = QStringLiteral("selvira_q/x");
    record.logPosition = samplePlace();
    archive("buyuk.zip", rows + record.Text());
    archive("kucuk.zip", kScript + sample().Text());
    archive("kayitsiz.zip", kScript);
    QFile notZip(dir.filePath(QStringLiteral("bozuk.zip")));
    ASSERT_TRUE(notZip.open(QIODevice::WriteOnly));
    notZip.write("no archive");
    notZip.close();

    TArchiveRecords records(dir.path());
    EXPECT_EQ(records.Database(QStringLiteral("buyuk.zip")), QStringLiteral("selvira_q/x"));
    EXPECT_EQ(records.Database(QStringLiteral("kucuk.zip")), QStringLiteral("selvira_db"));
    EXPECT_EQ(records.LogPosition(QStringLiteral("buyuk.zip")), samplePlace());
    EXPECT_FALSE(records.LogPosition(QStringLiteral("kucuk.zip")));
    const qint64 size = QFileInfo(dir.filePath(QStringLiteral("kucuk.zip"))).size();
    EXPECT_EQ(records.Database(QStringLiteral("kucuk.zip"), size), QStringLiteral("selvira_db"));
    // A copy elsewhere of another size is another archive.
    EXPECT_FALSE(records.Database(QStringLiteral("kucuk.zip"), size + 1));
    EXPECT_FALSE(records.Database(QStringLiteral("kayitsiz.zip")));
    EXPECT_FALSE(records.Database(QStringLiteral("bozuk.zip")));
    EXPECT_FALSE(records.Database(QStringLiteral("yok.zip")));
    // Read once: what was read stays known after the file has gone.
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("kucuk.zip"))));
    EXPECT_EQ(records.Database(QStringLiteral("kucuk.zip"), size), QStringLiteral("selvira_db"));
}

// A store that answers from memory: its files, the databases their records
// name, the names it cannot remove; it counts the records asked.
class MemoryStore : public TArchiveStore {
  public:
    QString Where() const override { return QStringLiteral("bellek"); }
    std::vector<ArchiveName::TFile> Files() override {
        ++listings;
        return files;
    }
    std::optional<QString> RecordedDatabase(const ArchiveName::TFile& file) override {
        ++recordsAsked;
        const auto it = records.find(file.name);
        if (it == records.end()) return std::nullopt;
        return it->second;
    }
    QString Remove(const QString& name) override {
        if (stuck.contains(name)) return QStringLiteral("izin yok");
        removed << name;
        return {};
    }

    std::vector<ArchiveName::TFile> files;
    std::map<QString, QString> records;
    QStringList stuck;
    QStringList removed;
    int listings = 0;
    int recordsAsked = 0;
};

const QDateTime kNow(QDate(2027, 1, 4), QTime(12, 0));

QString made(const QString& database, int days) {
    return ArchiveName::OfScript(ArchiveName::ScriptName(database, kNow.addDays(-days)));
}

// An older version named selvira_q/x's archives as selvira_q_x's: the record
// tells them apart, asked once however often the index is.
TEST(ArchiveIndex, ListsItsStoreOnceAndAsksEachSharedNamesRecordOnce) {
    MemoryStore store;
    const QString own = made(QStringLiteral("selvira_q_x"), 1);
    const QString older = made(QStringLiteral("selvira_q_x"), 2);  // selvira_q/x's, by its record
    const QString other = made(QStringLiteral("selvira_b"), 0);
    store.files = {{own, {}, 10}, {older, {}, 20}, {other, {}, 30}};
    store.records = {{own, QStringLiteral("selvira_q_x")}, {older, QStringLiteral("selvira_q/x")}};
    TArchiveIndex index(store, {QStringLiteral("selvira_q/x")});
    const auto archives = index.Of(QStringLiteral("selvira_q_x"), kNow);
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_EQ(archives[0].file.name, own);
    EXPECT_EQ(index.Newest(QStringLiteral("selvira_q/x"), kNow), older);
    EXPECT_EQ(index.Newest(QStringLiteral("selvira_b"), kNow), other);
    EXPECT_EQ(index.ProductDatabases(), (QStringList{"selvira_q_x", "selvira_b"}));
    EXPECT_EQ(index.Of(QStringLiteral("selvira_q_x"), kNow).size(), 1u);
    // One listing; each archive's record asked once (the newest lookup asks
    // of every name an older version may have written for another database).
    EXPECT_EQ(store.listings, 1);
    EXPECT_EQ(store.recordsAsked, 3);
    // By name alone, a shared name is nobody's and no record is read.
    EXPECT_TRUE(index.Of(QStringLiteral("selvira_q_x"), kNow, 0, nullptr, true).empty());
    EXPECT_EQ(store.recordsAsked, 3);
}

TEST(ArchiveIndex, PrunesItsStoreAndNamesWhatCouldNotBeRemoved) {
    MemoryStore store;
    const QString kept = made(QStringLiteral("selvira_a"), 0);
    const QString stuck = made(QStringLiteral("selvira_a"), 5);
    const QString gone = made(QStringLiteral("selvira_a"), 9);
    store.files = {{kept, {}, 1}, {stuck, {}, 1}, {gone, {}, 1}};
    store.stuck = QStringList{stuck};
    TArchiveIndex index(store);
    TRetentionSettings settings;
    settings.KeepLast = 1;
    const Retention::TPruned pruned =
        Retention::Prune(index, QStringLiteral("selvira_a"), kept, settings, kNow);
    EXPECT_EQ(pruned.removed, QStringList{gone});
    EXPECT_EQ(store.removed, QStringList{gone});
    EXPECT_EQ(pruned.problem,
              QStringLiteral("Hata - saklama süresi dolan eski yedekler 'bellek' klasöründen "
                             "silinemedi: %1 (izin yok)")
                  .arg(stuck));
}

TEST(LocalFolders, ListTheirFilesAndRemoveThem) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile f(dir.filePath(QStringLiteral("a.zip")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("12345");
    f.close();
    TLocalFolder folder(dir.path());
    EXPECT_EQ(folder.Where(), dir.path());
    const std::vector<ArchiveName::TFile> files = folder.Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, QStringLiteral("a.zip"));
    EXPECT_EQ(files[0].size, 5);
    EXPECT_EQ(folder.Remove(QStringLiteral("a.zip")), QString());
    EXPECT_FALSE(folder.Remove(QStringLiteral("a.zip")).isEmpty());
    EXPECT_TRUE(folder.Files().empty());
}

}  // namespace
