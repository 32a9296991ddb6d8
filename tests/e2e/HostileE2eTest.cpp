// The program against hostile archives and scripts, odd names, faults and a
// database in use: nothing lost, nothing claimed.
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QStandardPaths>
#include <QThread>

#include "platform/zip/ArchiveIO.h"
#include "platform/zip/ZipStreamWriter.h"
#include "support/RoundTrip.h"

namespace {

using e2e::Install;
using e2e::RunResult;
using roundtrip::Fingerprint;
using roundtrip::Scalar;

QString Unique(const char* stem) {
    return QStringLiteral("%1_%2").arg(QLatin1String(stem)).arg(QCoreApplication::applicationPid());
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

bool DatabaseExists(const QString& db) {
    return Scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE BINARY "
                                 "SCHEMA_NAME = BINARY ") +
                  roundtrip::Literal(db)) == QLatin1String("1");
}

// Lines of a run's standard error that report a failure.
int Failures(const RunResult& r) {
    return static_cast<int>(r.err.split(u'\n', Qt::SkipEmptyParts).size());
}

// A restore of a damaged archive: refused with the message, one failure,
// and nothing of it reached the server.
void ExpectRefusedAsDamaged(const RunResult& r, const QString& db) {
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("yedekleme dosyası bozuk"))) << r.err.toStdString();
    EXPECT_EQ(Failures(r), 1) << r.err.toStdString();
    EXPECT_FALSE(DatabaseExists(db));
}

// Another client holding a table's write lock until Release(): a job that
// reaches the table waits there as long as the test needs.
class TableLockHolder {
  public:
    explicit TableLockHolder(const QString& qualifiedTable) {
        client_.start(QStringLiteral("mariadb"),
                      roundtrip::ClientArgs() + QStringList{"--unbuffered", "-N", "-B"});
        EXPECT_TRUE(client_.waitForStarted());
        client_.write(("LOCK TABLES " + qualifiedTable + " WRITE; SELECT 'locked';\n").toUtf8());
        QByteArray out;
        while (!out.contains("locked") && client_.waitForReadyRead(60000))
            out += client_.readAllStandardOutput();
        EXPECT_TRUE(out.contains("locked")) << client_.readAllStandardError().toStdString();
    }
    ~TableLockHolder() { Release(); }
    void Release() {
        if (client_.state() == QProcess::NotRunning) return;
        client_.write("UNLOCK TABLES;\n");
        client_.closeWriteChannel();
        EXPECT_TRUE(client_.waitForFinished(60000));
    }

  private:
    QProcess client_;
};

// Waits until a session of the server matches `where` (a condition on
// information_schema.PROCESSLIST); false after a minute.
bool SessionAppears(const QString& where) {
    for (int i = 0; i < 600; ++i) {
        if (Scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ") +
                   where)
                .toInt() > 0)
            return true;
        QThread::msleep(100);
    }
    return false;
}

class Hostile : public testing::Test {
  protected:
    void TearDown() override {
        for (const QString& db : dropAtEnd_) roundtrip::Drop(db);
    }
    QString Database(const char* stem) {
        const QString db = Unique(stem);
        roundtrip::Drop(db);
        dropAtEnd_ << db;
        return db;
    }
    // A database with a table of rows, a routine and a trigger.
    void Build(const QString& db) {
        const QString q = roundtrip::Quote(db);
        const auto r = roundtrip::Client(
            (QStringLiteral(
                 "CREATE DATABASE %1 CHARACTER SET utf8mb4 COLLATE utf8mb4_turkish_ci;\n"
                 "USE %1;\nCREATE TABLE t (id INT PRIMARY KEY, ad VARCHAR(20));\n"
                 "INSERT INTO t VALUES (1, 'bir'), (2, 'İki');\n"
                 "CREATE PROCEDURE p() SELECT COUNT(*) FROM t;\n"
                 "CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET NEW.ad = TRIM(NEW.ad);\n")
                 .arg(q))
                .toUtf8());
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
    }

    QStringList dropAtEnd_;
};

// --- What a restore may touch ----------------------------------------------------------

// An archive whose entries are named like another backup, and like itself:
// the restore runs its script from the archive and writes no file at all.
TEST_F(Hostile, ArchiveEntriesNamedLikeOtherBackupsOverwriteNothing) {
    const QString kept = Database("hostile_kept");
    Build(kept);
    Install install;
    ASSERT_EQ(install.Run({"-E", "-B", "-D" + kept, "-Lx"}).status, 0);
    const QString keptArchive = install.Backups().front();
    const QByteArray keptBytes = ReadAll(install.Yedekler() + u'/' + keptArchive);

    const QString db = Database("hostile_evil");
    const QString base = db + QStringLiteral("_01012026_000000_000");
    QTemporaryDir work;
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(work.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write(base + QStringLiteral(".sql"),
          (QStringLiteral("CREATE DATABASE %1;\nUSE %1;\nCREATE TABLE t (a INT);\n").arg(db))
              .toUtf8());
    write(keptArchive, "not an archive any more");
    write(base + QStringLiteral(".zip"), "nor this");
    const QString archive = install.Yedekler() + u'/' + base + QStringLiteral(".zip");
    e2e::Tool(QStringLiteral("zip"),
              {QStringLiteral("-jq"), archive + QStringLiteral(".new"),
               work.filePath(base + QStringLiteral(".sql")), work.filePath(keptArchive),
               work.filePath(base + QStringLiteral(".zip"))});
    QFile::rename(archive + QStringLiteral(".new"), archive);

    const RunResult r = install.Run({"-E", "-R", "-T", "-L" + base + QStringLiteral(".zip")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(DatabaseExists(db));
    EXPECT_EQ(ReadAll(install.Yedekler() + u'/' + keptArchive), keptBytes);
    EXPECT_EQ(install.Backups(), (QStringList{base + QStringLiteral(".zip"), keptArchive}));
}

TEST_F(Hostile, AnArchiveWithTwoScriptsIsRefused) {
    const QString db = Database("hostile_two");
    QTemporaryDir work;
    for (const char* name : {"a/bir.sql", "iki.sql"}) {
        QDir(work.path()).mkpath(QFileInfo(work.filePath(QLatin1String(name))).path());
        QFile f(work.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("CREATE DATABASE %1;\n").arg(db).toUtf8());
    }
    Install install;
    const QString archive = db + QStringLiteral("_01012026_000000_000.zip");
    QProcess zip;
    zip.setWorkingDirectory(work.path());
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), install.Yedekler() + u'/' + archive,
                                      QStringLiteral("a/bir.sql"), QStringLiteral("iki.sql")});
    ASSERT_TRUE(zip.waitForFinished());
    const RunResult r = install.Run({"-E", "-R", "-T", "-L" + archive});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("birden fazla '.sql' dosyası var")))
        << r.err.toStdString();
    EXPECT_FALSE(DatabaseExists(db));
}

// Archives that unzip -t refuses: a byte flipped inside the compressed data,
// a changed byte of a stored (uncompressed) entry, a directory that claims
// half the entry's size. Each is refused before its first statement runs.
TEST_F(Hostile, DamagedArchivesAreRefusedBeforeAnyStatementRuns) {
    enum class Damage { FlippedCompressedByte, ChangedStoredByte, LoweredSizeField };
    for (const Damage damage :
         {Damage::FlippedCompressedByte, Damage::ChangedStoredByte, Damage::LoweredSizeField}) {
        SCOPED_TRACE(static_cast<int>(damage));
        const QString db = Database("hostile_damaged");
        QByteArray script = QStringLiteral(
                                "CREATE DATABASE %1;\nUSE %1;\n"
                                "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(40));\n")
                                .arg(roundtrip::Quote(db))
                                .toUtf8();
        for (int i = 0; i < 3000; ++i)
            script += "INSERT INTO t VALUES (" + QByteArray::number(i) + ", 'satır " +
                      QByteArray::number(i * 7919 % 10007) + (i == 2500 ? " zzzz" : "") + "');\n";
        QTemporaryDir work;
        const QString sqlPath = work.filePath(db + QStringLiteral("_01012026_000000_000.sql"));
        {
            QFile f(sqlPath);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(script);
        }
        Install install;
        const QString name = db + QStringLiteral("_01012026_000000_000.zip");
        const QString archive = install.Yedekler() + u'/' + name;
        e2e::Tool(
            QStringLiteral("zip"),
            {damage == Damage::ChangedStoredByte ? QStringLiteral("-0jq") : QStringLiteral("-jq"),
             archive, sqlPath});
        QByteArray bytes = ReadAll(archive);
        switch (damage) {
            case Damage::FlippedCompressedByte:
                bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x10);
                break;
            case Damage::ChangedStoredByte: {
                const qsizetype at = bytes.indexOf(" zzzz");
                ASSERT_GT(at, 0);
                bytes[at + 4] = 'y';
                break;
            }
            case Damage::LoweredSizeField: {
                const qsizetype central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
                ASSERT_GT(central, 0);
                const quint32 half = static_cast<quint32>(script.size() / 2);
                for (int i = 0; i < 4; ++i)
                    bytes[central + 24 + i] = static_cast<char>((half >> (8 * i)) & 0xFF);
                break;
            }
        }
        WriteAll(archive, bytes);
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive});
        ASSERT_TRUE(unzip.waitForFinished());
        // unzip -t reads the local header's size and passes a directory
        // that understates it; the program reads to the entry's real end
        // and refuses it.
        if (damage != Damage::LoweredSizeField) {
            ASSERT_NE(unzip.exitCode(), 0) << "the damage must be one unzip -t finds";
        }

        ExpectRefusedAsDamaged(install.Run({"-E", "-R", "-T", "-L" + name}), db);
    }
}

// A large archive of our own is proved whole on several cores, piece by
// piece from its restart points: a byte flipped in any piece is found before
// the first statement runs, as the reading of the whole entry would find it,
// and the archive undamaged restores.
TEST_F(Hostile, OurLargeArchiveDamagedInAnyPieceIsRefusedBeforeAnyStatementRuns) {
    const QString db = Database("hostile_pieces");
    const QString q = roundtrip::Quote(db);
    QByteArray script = QStringLiteral(
                            "CREATE DATABASE %1;\nUSE %1;\n"
                            "CREATE TABLE t (id INT PRIMARY KEY, v CHAR(64));\n")
                            .arg(q)
                            .toUtf8();
    // Over 20 MB of rows that compress little: three pieces or more.
    quint64 x = 1905;
    int id = 0;
    while (script.size() < 21 * 1024 * 1024) {
        script += "INSERT INTO t VALUES ";
        for (int row = 0; row < 1000; ++row) {
            QByteArray v;
            for (int k = 0; k < 4; ++k) {
                x = x * 6364136223846793005ULL + 1442695040888963407ULL;
                v += QByteArray::number(x, 16).rightJustified(16, '0');
            }
            script += (row ? ",(" : "(") + QByteArray::number(++id) + ",'" + v + "')";
        }
        script += ";\n";
    }
    Install install;
    const QString name = db + QStringLiteral("_01012026_000000_000.zip");
    const QString archive = install.Yedekler() + u'/' + name;
    {
        TZipStreamWriter writer(archive, db + QStringLiteral("_01012026_000000_000.sql"));
        ASSERT_EQ(writer.write(script), script.size());
        ASSERT_TRUE(writer.Commit()) << writer.ErrMessage().toStdString();
    }
    const std::vector<zipio::RestartPoint> restarts = zipio::ArchiveReader(archive).Restarts(0);
    ASSERT_GE(restarts.size(), 2u);
    const QByteArray good = ReadAll(archive);
    const auto le16 = [&good](qsizetype at) {
        return static_cast<unsigned char>(good[at]) | static_cast<unsigned char>(good[at + 1]) << 8;
    };
    const qsizetype data = 30 + le16(26) + le16(28);
    const qsizetype middle =
        data + static_cast<qsizetype>(restarts[0].output + restarts[1].output) / 2;
    const qsizetype last = data + static_cast<qsizetype>(restarts.back().output) + 5000;
    for (const qsizetype at : {middle, last}) {
        SCOPED_TRACE(at);
        QByteArray bytes = good;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
        WriteAll(archive, bytes);
        ExpectRefusedAsDamaged(install.Run({"-E", "-R", "-T", "-L" + name}), db);
    }
    WriteAll(archive, good);
    const RunResult r = install.Run({"-E", "-R", "-T", "-L" + name});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM %1.t").arg(q)), QString::number(id));
}

// Rows of one of our scripts whose transaction is never committed: the
// table's lock ends, the transaction does not. The stock client drops the
// table on the same session; so do we, whatever session loaded the rows,
// instead of waiting on our own session's lock.
TEST_F(Hostile, AnUncommittedUnitOfRowsEndsAsOneSessionEndsIt) {
    const QString db = Database("hostile_open_unit");
    const QString q = roundtrip::Quote(db);
    const QByteArray script = QStringLiteral(
                                  "-- Arkavo dump version: 3.0.0\n"
                                  "USE mysql;\n"
                                  "DROP DATABASE IF EXISTS %1;\n"
                                  "CREATE DATABASE %1;\n"
                                  "USE %1;\n"
                                  "CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB;\n"
                                  "LOCK TABLES t WRITE;\n"
                                  "BEGIN;\n"
                                  "INSERT INTO t VALUES (1);\n"
                                  "UNLOCK TABLES;\n"
                                  "DROP TABLE t;\n"
                                  "CREATE TABLE after_drop (a INT);\n")
                                  .arg(q)
                                  .toUtf8();
    Install install;
    const QString archive = roundtrip::ArchiveOf(script, install.Yedekler(), db);
    const RunResult r =
        install.Run({"-E", "-R", "-T", "-L" + archive}, {QStringLiteral("timeout"), "60"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(
        Scalar(QStringLiteral("SELECT GROUP_CONCAT(TABLE_NAME) FROM information_schema.TABLES "
                              "WHERE BINARY TABLE_SCHEMA = BINARY ") +
               roundtrip::Literal(db)),
        QStringLiteral("after_drop"));
}

// A script whose CREATE DATABASE or USE fails stops there: what follows
// would otherwise run in the server's system database.
TEST_F(Hostile, AFailingDatabaseSelectionStopsTheRestore) {
    const QString db = Database("hostile_nodb");
    const QString probe = Unique("t_arkavo_wrong_place");
    const struct {
        const char* what;
        QString script;
    } cases[] = {
        {"USE of a database that is not there",
         QStringLiteral("USE %1;\nCREATE TABLE %2 (a INT);\n").arg(db, probe)},
        {"CREATE DATABASE the server refuses",
         QStringLiteral("CREATE DATABASE `%1`;\nCREATE TABLE %2 (a INT);\n")
             .arg(QString(70, u'x'), probe)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Install install;
        const QString archive = roundtrip::ArchiveOf(c.script.toUtf8(), install.Yedekler(), db);
        const RunResult r = install.Run({"-E", "-R", "-T", "-L" + archive});
        EXPECT_NE(r.status, 0);
        EXPECT_TRUE(r.err.contains(QStringLiteral("veri tabanı oluşturulamadı ya da seçilemedi")))
            << r.err.toStdString();
        // In the form of every failed statement: where it starts, the server's words.
        EXPECT_TRUE(r.err.contains(
            QStringLiteral("Hata - Betiğin 1. satırında başlayan SQL komutu hata verdi. ")))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral(" Sunucunun iletisi: "))) << r.err.toStdString();
        EXPECT_EQ(
            Scalar(QStringLiteral(
                       "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_NAME = '") +
                   probe + u'\''),
            QStringLiteral("0"));
    }
}

// The connection profile's statement errors (a missing table, a foreign key)
// are reported and counted; the restore goes on and says how many failed.
TEST_F(Hostile, StatementErrorsOfTheProfileAreCountedAndTheRestoreGoesOn) {
    const QString db = Database("hostile_codes");
    const QString script = QStringLiteral(
                               "CREATE DATABASE %1;\nUSE %1;\n"
                               "CREATE TABLE ana (id INT PRIMARY KEY);\n"
                               "CREATE TABLE bagli (id INT PRIMARY KEY, ana_id INT, FOREIGN KEY "
                               "(ana_id) REFERENCES ana (id));\n"
                               "INSERT INTO yok VALUES (1);\n"
                               "INSERT INTO bagli VALUES (1, 99);\n"
                               "INSERT INTO ana VALUES (1);\n"
                               "INSERT INTO bagli VALUES (2, 1);\n")
                               .arg(db);
    Install install;
    const QString archive = roundtrip::ArchiveOf(script.toUtf8(), install.Yedekler(), db);
    const RunResult r = install.Run({"-E", "-R", "-T", "-L" + archive});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("Gerçekleştirilmek istenen işlem için tablo bulunamadı.")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Geri yükleme sırasında 2 SQL komutu hata verdi.")))
        << r.err.toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM %1.bagli").arg(db)), QStringLiteral("1"));
}

// A statement larger than the server takes stops the restore with one
// message that names both sizes, before it is sent (the server would drop
// the connection and every later statement would fail); an endless one is
// not read further than that, whatever the archive expands to.
TEST_F(Hostile, AStatementLargerThanTheServerTakesStopsTheRestoreWithOneMessage) {
    const QString db = Database("hostile_big");
    const qint64 limit = Scalar(QStringLiteral("SELECT @@max_allowed_packet")).toLongLong();
    ASSERT_GT(limit, 0);
    Install install;
    QTemporaryDir work;
    struct Case {
        const char* what;
        qint64 size;
        bool closed;
    };
    for (const Case c :
         {Case{"just too large", limit + 1024, true}, Case{"endless", 6 * limit, false}}) {
        SCOPED_TRACE(c.what);
        roundtrip::Drop(db);
        const QString base = db + QStringLiteral("_01012026_000000_000");
        const QString sql = work.filePath(base + QStringLiteral(".sql"));
        {
            QFile f(sql);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral("CREATE DATABASE %1;\nUSE %1;\nCREATE TABLE t (a LONGTEXT);\n"
                                   "INSERT INTO t VALUES ('")
                        .arg(db)
                        .toUtf8());
            const QByteArray chunk(1 << 20, 'a');
            for (qint64 left = c.size; left > 0; left -= chunk.size())
                f.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
            if (c.closed) f.write("');\nINSERT INTO t VALUES ('sonra');\n");
        }
        const QString archive = install.Yedekler() + u'/' + base + QStringLiteral(".zip");
        QFile::remove(archive);
        e2e::Tool(QStringLiteral("zip"), {QStringLiteral("-jq1"), archive, sql});
        QFile::remove(sql);

        const RunResult r = install.Run({"-E", "-R", "-T", "-L" + base + QStringLiteral(".zip")},
                                        {QStringLiteral("/usr/bin/time"), QStringLiteral("-f"),
                                         QStringLiteral("peak-rss-kb %M")});
        EXPECT_NE(r.status, 0);
        EXPECT_TRUE(r.err.contains(QStringLiteral("max_allowed_packet = %1 bayt").arg(limit)))
            << r.err.toStdString();
        EXPECT_EQ(e2e::Count(r.err, QStringLiteral("Hata")), 1) << r.err.toStdString();
        std::cerr << c.what << ": "
                  << r.err.section(QStringLiteral("peak-rss-kb"), 1).trimmed().toStdString()
                  << " KiB peak\n";
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM %1.t").arg(db)), QStringLiteral("0"));
        EXPECT_EQ(install.Backups(), QStringList{base + QStringLiteral(".zip")});
        // Memory follows the server's limit, not the archive's content (the
        // endless statement, read whole, would take some 24 times the limit
        // in UTF-16 blocks and their copy; the sanitizers' own share is in
        // the margin).
        const qsizetype at = r.err.indexOf(QStringLiteral("peak-rss-kb "));
        ASSERT_GE(at, 0);
        const qint64 peakKb = r.err.mid(at + 12).trimmed().section(u'\n', 0, 0).toLongLong();
        EXPECT_LT(peakKb * 1024, 16 * limit) << peakKb;
    }
}

// A connection lost in the middle of a restore ends it with one message,
// not one per statement left.
TEST_F(Hostile, ALostConnectionEndsTheRestoreWithOneMessage) {
    const QString db = Database("hostile_killed");
    QString script =
        QStringLiteral("CREATE DATABASE %1;\nUSE %1;\nCREATE TABLE t (a INT);\n").arg(db);
    for (int i = 0; i < 40000; ++i) script += QStringLiteral("INSERT INTO t VALUES (%1);\n").arg(i);
    Install install;
    const QString archive = roundtrip::ArchiveOf(script.toUtf8(), install.Yedekler(), db);
    QProcess restore;
    e2e::StartHeadless(restore, install, {"-E", "-R", "-T", "-L" + archive});
    // The restore's own session, once it works in its database.
    QString id;
    for (int i = 0; i < 600 && id.isEmpty(); ++i) {
        QThread::msleep(50);
        id = Scalar(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = ") +
                    roundtrip::Literal(db) + QStringLiteral(" LIMIT 1"));
    }
    ASSERT_FALSE(id.isEmpty()) << "the restore never reached its database";
    Scalar(QStringLiteral("KILL ") + id);
    ASSERT_TRUE(restore.waitForFinished(300000));
    const QString err = QString::fromUtf8(restore.readAllStandardError());
    EXPECT_NE(restore.exitCode(), 0);
    EXPECT_EQ(e2e::Count(err, QStringLiteral("bağlantı koptu")), 1) << err.toStdString();
    EXPECT_LE(err.split(u'\n', Qt::SkipEmptyParts).size(), 2) << err.toStdString();
    EXPECT_LT(Scalar(QStringLiteral("SELECT COUNT(*) FROM %1.t").arg(db)).toInt(), 40000);
}

// SIGTERM (systemctl stop, a shutdown) stops a job as the window's stop does:
// a message that says so, a non-zero exit status, the extra sessions closed,
// no archive or temporary file of a stopped backup. The job is held at a
// known point (a sleeping statement, a table locked by the test) while the
// signal arrives.
TEST_F(Hostile, AStopSignalEndsAJobAsTheWindowsStopDoes) {
    for (const bool restore : {true, false}) {
        SCOPED_TRACE(restore ? "restore" : "backup");
        const QString db = Database(restore ? "hostile_sigterm_r" : "hostile_sigterm_b");
        const QString q = roundtrip::Quote(db);
        Install install;
        QStringList args;
        std::unique_ptr<TableLockHolder> holder;
        if (restore) {
            QString script = QStringLiteral(
                                 "-- Arkavo dump version: 3.0.0\nCREATE DATABASE %1;\nUSE %1;\n"
                                 "CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB;\n"
                                 "LOCK TABLES t WRITE;\n")
                                 .arg(q);
            for (int unit = 0; unit < 8; ++unit)
                script += QStringLiteral("BEGIN;\nINSERT INTO t VALUES (%1);\nCOMMIT;\n").arg(unit);
            script += QStringLiteral("UNLOCK TABLES;\nDO SLEEP(6);\nCREATE TABLE later (a INT);\n");
            args =
                QStringList{"-E", "-R", "-T",
                            "-L" + roundtrip::ArchiveOf(script.toUtf8(), install.Yedekler(), db)};
        } else {
            Build(db);
            ASSERT_EQ(roundtrip::Client(QStringLiteral("CREATE TABLE %1.z_last (a INT);"
                                                       "INSERT INTO %1.z_last VALUES (1), (2);")
                                            .arg(q)
                                            .toUtf8())
                          .status,
                      0);
            // The backup waits for this table's lock until the holder lets go.
            holder = std::make_unique<TableLockHolder>(q + QStringLiteral(".z_last"));
            args = QStringList{"-E", "-B", "-D" + db, "-Lx"};
        }
        QProcess job;
        e2e::StartHeadless(job, install, args);
        ASSERT_TRUE(
            SessionAppears((restore ? QStringLiteral("INFO LIKE 'DO SLEEP%' AND DB = ")
                                    : QStringLiteral("STATE LIKE '%metadata lock%' AND DB = ")) +
                           roundtrip::Literal(db)))
            << "the job never reached its waiting point";
        ::kill(static_cast<pid_t>(job.processId()), SIGTERM);
        if (holder) holder->Release();
        ASSERT_TRUE(job.waitForFinished(120000));
        const QString err = QString::fromUtf8(job.readAllStandardError());
        EXPECT_EQ(job.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(job.exitCode(), 0);
        EXPECT_TRUE(err.contains(QStringLiteral("sonlandırma isteği (SIGTERM)")))
            << err.toStdString();
        if (restore) {
            EXPECT_TRUE(err.contains(QStringLiteral("eksik yüklenmiş olabilir")))
                << err.toStdString();
            // The attempt's line, and its outcome's.
            const QByteArray log = ReadAll(install.Log());
            EXPECT_EQ(log.count('\n'), 2);
            EXPECT_TRUE(log.contains("|DURDURULDU: Geri yükleme, sonlandırma isteği (SIGTERM)"))
                << log.toStdString();
            EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                                            "TABLE_NAME = 'later' AND TABLE_SCHEMA = ") +
                             roundtrip::Literal(db)),
                      QStringLiteral("0"));
        } else {
            EXPECT_TRUE(install.Backups().isEmpty());
            EXPECT_TRUE(QDir(install.Yedekler())
                            .entryList(QDir::Files | QDir::Hidden)
                            .filter(QStringLiteral(".tmp"))
                            .isEmpty());
        }
        // No session of the job is left on the server.
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE "
                                        "DB = ") +
                         roundtrip::Literal(db)),
                  QStringLiteral("0"));
    }
}

// A table rebuilt by another session (ALTER TABLE ... FORCE) after the
// backup's snapshot began cannot be read in that snapshot: the backup reads
// the database again from a new one and archives it whole. The test holds
// the first table's lock while it rebuilds the last table.
TEST_F(Hostile, ATableRebuiltDuringTheBackupIsReadAgainFromANewSnapshot) {
    const QString db = Database("hostile_rebuilt");
    const QString q = roundtrip::Quote(db);
    ASSERT_EQ(roundtrip::Client(QStringLiteral("CREATE DATABASE %1; USE %1;"
                                               "CREATE TABLE a_first (id INT PRIMARY KEY);"
                                               "INSERT INTO a_first VALUES (1), (2);"
                                               "CREATE TABLE z_last (id INT PRIMARY KEY, v INT);"
                                               "INSERT INTO z_last VALUES (1, 10), (2, 20);")
                                    .arg(q)
                                    .toUtf8())
                  .status,
              0);
    TableLockHolder holder(q + QStringLiteral(".a_first"));
    Install install;
    QProcess backup;
    e2e::StartHeadless(backup, install, {"-E", "-B", "-D" + db, "-Lx"});
    ASSERT_TRUE(SessionAppears(QStringLiteral("STATE LIKE '%metadata lock%' AND DB = ") +
                               roundtrip::Literal(db)))
        << "the backup never reached the locked table";
    ASSERT_EQ(
        roundtrip::Client(QStringLiteral("ALTER TABLE %1.z_last FORCE;").arg(q).toUtf8()).status,
        0);
    holder.Release();
    const QString before = Fingerprint(db);
    ASSERT_TRUE(backup.waitForFinished(120000));
    EXPECT_EQ(backup.exitCode(), 0) << backup.readAllStandardError().toStdString();
    ASSERT_EQ(install.Backups().size(), 1);

    roundtrip::Drop(db);
    const RunResult restore = install.Run({"-E", "-R", "-T", "-L" + install.Backups().front()});
    EXPECT_EQ(restore.status, 0) << restore.err.toStdString();
    EXPECT_SAME_FINGERPRINT(Fingerprint(db), before);
}

// --- Names -------------------------------------------------------------------------------

// Turkish letters, a backslash, "/" and names that differ only in case:
// each database backs up under its own name and comes back whole.
TEST_F(Hostile, OddDatabaseNamesBackUpAndRestore) {
    const QStringList names = {Unique("rt_İnönü_çağ"), Unique("rt_üöç"), Unique("rt_a\\b"),
                               Unique("rt_Mix"),       Unique("rt_mix"), Unique("rt_x/y")};
    for (const QString& db : names) {
        roundtrip::Drop(db);
        dropAtEnd_ << db;
    }
    for (const QString& db : names) Build(db);
    for (const QString& db : names) {
        SCOPED_TRACE(db.toStdString());
        const QString before = Fingerprint(db);
        Install install;
        const RunResult backup = install.Run({"-E", "-B", "-D" + db, "-Lx"});
        ASSERT_EQ(backup.status, 0) << backup.err.toStdString();
        ASSERT_EQ(install.Backups().size(), 1);
        const QString archive = install.Backups().front();
        EXPECT_FALSE(archive.contains(u'/'));
        roundtrip::Drop(db);
        const RunResult restore = install.Run({"-E", "-R", "-T", "-L" + archive});
        EXPECT_EQ(restore.status, 0) << restore.err.toStdString();
        EXPECT_SAME_FINGERPRINT(Fingerprint(db), before);
    }
}

// Table names holding what ends a line, a comment or a statement: every table
// comes back under its own name, through our restore and through the stock
// client, and a name written to run a statement of its own runs nothing.
TEST_F(Hostile, TableNamesThatEndLinesOrCommentsComeBackAndInjectNothing) {
    const QString victim = Database("rt_victim");
    ASSERT_EQ(
        roundtrip::Client("CREATE DATABASE " + roundtrip::Quote(victim).toUtf8() + ";").status, 0);
    const QStringList names = {
        QStringLiteral("x\nDROP DATABASE ") + roundtrip::Quote(victim) + QStringLiteral(";#"),
        QStringLiteral("t\nnl"),
        QStringLiteral("c\rr"),
        QStringLiteral("a */ b /*"),
        QStringLiteral("a -- b"),
        QStringLiteral("h#ash"),
        QStringLiteral("se;mi"),
        QStringLiteral("back`tick"),
        QStringLiteral("qu'ote\"d"),
        QStringLiteral("back\\slash"),
        QString(64, u'\u011F'),
        QStringLiteral("Müşteri Kayıt"),
    };
    const QString db = Database("rt_names");
    QByteArray sql = "CREATE DATABASE " + roundtrip::Quote(db).toUtf8() + ";\nUSE " +
                     roundtrip::Quote(db).toUtf8() + ";\n";
    for (const QString& name : names) {
        const QByteArray t = roundtrip::Quote(name).toUtf8();
        sql += "CREATE TABLE " + t + " (id INT PRIMARY KEY, v VARCHAR(20));\n";
        sql += "INSERT INTO " + t + " VALUES (1, 'bir'), (2, " +
               roundtrip::Literal(name.left(20)).toUtf8() + ");\n";
    }
    sql += "CREATE VIEW `v\nw */ #` AS SELECT * FROM `t\nnl`;\n";
    ASSERT_EQ(roundtrip::Client(sql).status, 0);
    const QString before = Fingerprint(db);
    const QString tables =
        QStringLiteral(
            "SELECT COUNT(*) FROM information_schema.TABLES WHERE BINARY TABLE_SCHEMA = "
            "BINARY ") +
        roundtrip::Literal(db);
    ASSERT_EQ(Scalar(tables).toInt(), names.size() + 1);

    Install install;
    const RunResult backup = install.Run({"-E", "-B", "-D" + db, "-Lx"});
    ASSERT_EQ(backup.status, 0) << backup.err.toStdString();
    ASSERT_EQ(install.Backups().size(), 1);
    const QString archive = install.Backups().front();

    roundtrip::Drop(db);
    const RunResult restore = install.Run({"-E", "-R", "-T", "-L" + archive});
    EXPECT_EQ(restore.status, 0) << restore.err.toStdString();
    EXPECT_SAME_FINGERPRINT(Fingerprint(db), before);
    EXPECT_TRUE(DatabaseExists(victim));

    roundtrip::Drop(db);
    const auto script =
        roundtrip::Run(QStringLiteral("unzip"), {"-p", install.Yedekler() + u'/' + archive});
    ASSERT_EQ(script.status, 0);
    const auto stock = roundtrip::Client(script.out);
    EXPECT_EQ(stock.status, 0) << stock.err.toStdString();
    EXPECT_SAME_FINGERPRINT(Fingerprint(db), before);
    EXPECT_TRUE(DatabaseExists(victim));
}

// --- Backups of several schemas, of a database in use -----------------------------------

// One schema that cannot be read is reported; the others are archived and
// the run fails.
TEST_F(Hostile, AllSchemasBackupGoesOnPastASchemaThatFails) {
    const QString good1 = Database("selvira_hostile_a");
    const QString bad = Database("selvira_hostile_b");
    const QString good2 = Database("selvira_hostile_c");
    Build(good1);
    Build(good2);
    ASSERT_EQ(roundtrip::Client(
                  QStringLiteral("CREATE DATABASE %1; CREATE TABLE %1.t (a INT, KEY (a)) "
                                 "ENGINE=MyISAM; INSERT INTO %1.t VALUES (1); FLUSH TABLES;")
                      .arg(bad)
                      .toUtf8())
                  .status,
              0);
    // A damaged table file: the server cannot read the table any more.
    const QString datadir = Scalar(QStringLiteral("SELECT @@datadir"));
    {
        QFile index(datadir + u'/' + bad + QStringLiteral("/t.MYI"));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
        index.write("damaged");
    }
    roundtrip::Client("FLUSH TABLES;");

    Install install;
    const RunResult r = install.Run({"-E", "-B", "-T", "-Lx"});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.err.contains(bad)) << r.err.toStdString();
    const QStringList files = install.Backups();
    for (const QString& db : {good1, good2})
        EXPECT_EQ(e2e::ArchivesOf(files, db).size(), 1) << db.toStdString();
    EXPECT_TRUE(files.filter(bad).isEmpty());
    EXPECT_TRUE(files.filter(QStringLiteral(".sql")).isEmpty());
}

// Rows written together in one transaction while the backup runs are in
// the backup together or not at all.
TEST_F(Hostile, ABackupOfADatabaseInUseHoldsWholeTransactions) {
    const QString db = Database("hostile_busy");
    ASSERT_EQ(roundtrip::Client(
                  QStringLiteral(
                      "CREATE DATABASE %1; USE %1;\n"
                      "CREATE TABLE a (id INT PRIMARY KEY, pad CHAR(200));\n"
                      "CREATE TABLE b (id INT PRIMARY KEY, pad CHAR(200));\n"
                      "INSERT INTO a SELECT seq, 'x' FROM seq_1_to_60000;\n"
                      "INSERT INTO b SELECT seq, 'x' FROM seq_1_to_60000;\n"
                      "DELIMITER //\n"
                      "CREATE PROCEDURE pairs(n INT) BEGIN DECLARE i INT DEFAULT 100000;\n"
                      "  WHILE i < 100000 + n DO START TRANSACTION;\n"
                      "    INSERT INTO a VALUES (i, 'y'); INSERT INTO b VALUES (i, 'y'); COMMIT;\n"
                      "    SET i = i + 1; END WHILE; END //\n"
                      "DELIMITER ;\n")
                      .arg(db)
                      .toUtf8())
                  .status,
              0);
    QProcess writer;
    writer.start(QStringLiteral("mariadb"),
                 roundtrip::ClientArgs() +
                     QStringList{db, QStringLiteral("-e"), QStringLiteral("CALL pairs(200000)")});
    ASSERT_TRUE(writer.waitForStarted());
    QThread::msleep(300);  // the pairs are being written
    Install install;
    const RunResult backup = install.Run({"-E", "-B", "-D" + db, "-Lx"});
    writer.kill();
    writer.waitForFinished();
    ASSERT_EQ(backup.status, 0) << backup.err.toStdString();
    roundtrip::Drop(db);
    ASSERT_EQ(install.Run({"-E", "-R", "-T", "-L" + install.Backups().front()}).status, 0);
    const QString counts =
        Scalar(QStringLiteral("SELECT (SELECT COUNT(*) FROM %1.a), (SELECT COUNT(*) FROM %1.b), "
                              "(SELECT COUNT(*) FROM %1.a JOIN %1.b USING (id))")
                   .arg(db));
    const QStringList n = counts.split(u'\t');
    ASSERT_EQ(n.size(), 3);
    EXPECT_GT(n[0].toLongLong(), 60000) << "the writer wrote nothing during the backup";
    EXPECT_EQ(n[0], n[1]);
    EXPECT_EQ(n[0], n[2]);
}

// --- Files --------------------------------------------------------------------------------

// Archives are the owner's alone; temporary files a killed run left are
// removed, one that a running job still writes is not; the restore log
// keeps its mode.
TEST_F(Hostile, ArchivesAreOwnerOnlyAndLeftoversOfKilledRunsGo) {
    const QString db = Database("hostile_modes");
    Build(db);
    Install install;
    const QString stale = install.Yedekler() + QStringLiteral("/.eski.zip.0123abcd.tmp");
    const QString busy = install.Yedekler() + QStringLiteral("/.suren.zip.89abcdef.tmp");
    for (const QString& path : {stale, busy}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("yarım");
    }
    QFile busyFile(busy);
    ASSERT_TRUE(busyFile.open(QIODevice::ReadOnly));
    ASSERT_EQ(::flock(busyFile.handle(), LOCK_EX | LOCK_NB), 0);  // a job that still writes it
    {
        QFile log(install.Log());
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    }
    ::chmod(QFile::encodeName(install.Log()).constData(), 0640);

    ASSERT_EQ(install.Run({"-E", "-B", "-D" + db, "-Lx"}).status, 0);
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(busy));
    const QString archive = install.Backups().front();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(install.Yedekler() + u'/' + archive).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    roundtrip::Drop(db);
    ASSERT_EQ(install.Run({"-E", "-R", "-T", "-L" + archive}).status, 0);
    ASSERT_EQ(::stat(QFile::encodeName(install.Log()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A second job on a database that a job works on is refused at once, from
// any runtime folder, and a restore claims the database its script writes,
// whatever the archive's name says.
TEST_F(Hostile, ASecondJobOnTheSameDatabaseIsRefused) {
    const QString db = Database("hostile_twice_2024");
    Build(db);
    Install install;
    ASSERT_EQ(install.Run({"-E", "-B", "-D" + db, "-Lx"}).status, 0);
    const QString archive = install.Backups().front();
    const QString before = Fingerprint(db);

    QFile lock(install.Yedekler() + QStringLiteral("/.arkavo-jobs/") +
               QString::fromLatin1(
                   QCryptographicHash::hash(db.toUtf8(), QCryptographicHash::Sha1).toHex()));
    ASSERT_TRUE(lock.exists()) << "the backup's own mark lives beside the archives";
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    ASSERT_EQ(::flock(lock.handle(), LOCK_EX | LOCK_NB), 0);  // the first job

    QTemporaryDir otherRuntime;
    const QStringList elsewhere = {QStringLiteral("env"),
                                   QStringLiteral("XDG_RUNTIME_DIR=") + otherRuntime.path()};
    const RunResult backup = install.Run({"-E", "-B", "-D" + db, "-Lx"}, elsewhere);
    const RunResult restore = install.Run({"-E", "-R", "-T", "-L" + archive});
    for (const RunResult& r : {backup, restore}) {
        EXPECT_NE(r.status, 0);
        EXPECT_TRUE(r.err.contains(
            QStringLiteral(
                "%1 veri tabanı üzerinde başka bir yedekleme ya da geri yükleme işi sürüyor")
                .arg(db)))
            << r.err.toStdString();
    }
    EXPECT_EQ(install.Backups().size(), 1);
    EXPECT_SAME_FINGERPRINT(Fingerprint(db), before);

    ::flock(lock.handle(), LOCK_UN);
    ASSERT_EQ(install.Run({"-E", "-B", "-D" + db, "-Lx"}, elsewhere).status, 0);
    EXPECT_EQ(install.Backups().size(), 2);
}

// --- Hand-written scripts -----------------------------------------------------------------

// A DELIMITER without a value fails like a statement and the delimiter
// stays; a client command that would read a file fails the same way, naming
// itself and its line, and the restore goes on; the client's exit ends the
// script there, as the stock client ends it.
TEST_F(Hostile, ClientCommandsInHandWrittenScripts) {
    const QString db = Database("hostile_client");
    const QString script = QStringLiteral(
                               "CREATE DATABASE %1;\n"
                               "use %1\n"
                               "CREATE TABLE t (a INT);\n"
                               "DELIMITER\n"
                               "INSERT INTO t VALUES (1);\n"
                               "source baska.sql\n"
                               "INSERT INTO t VALUES (2);\n"
                               "exit\n"
                               "INSERT INTO t VALUES (3);\n")
                               .arg(db);
    Install install;
    const QString archive = roundtrip::ArchiveOf(script.toUtf8(), install.Yedekler(), db);
    const RunResult r = install.Run({"-E", "-R", "-T", "-L" + archive});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("DELIMITER must be followed by")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral(
        "Betiğin 6. satırındaki \"source\" istemci komutu çalıştırılmadı: geri yükleme bir "
        "program çalıştırmaz, dosya okuyup yazmaz ve başka bir bağlantı açmaz.")))
        << r.err.toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT GROUP_CONCAT(a) FROM %1.t").arg(db)),
              QStringLiteral("1,2"));
    // The two failures, and the closing count of them.
    EXPECT_EQ(Failures(r), 3) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Geri yükleme sırasında 2 SQL komutu hata verdi")))
        << r.err.toStdString();
}

}  // namespace
