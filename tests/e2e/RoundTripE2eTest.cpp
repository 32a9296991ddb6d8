// Whole databases and scripts through the real program and the real server:
// what comes back is compared with what was there, by a fingerprint the
// stock client reads (definitions with their SQL mode and character sets,
// row counts, checksums, every value's bits, history rows, firing orders).
#include <QBuffer>

#include "app/jobs/BinaryLog.h"
#include "dump/MyDump.h"
#include "platform/db/EDAError.h"
#include "support/Db.h"
#include "support/RoundTrip.h"

namespace {

using e2e::Install;
using e2e::RunResult;
using roundtrip::Fingerprint;

QString DatabaseName(const char* stem) {
    return QStringLiteral("rt_%1_%2")
        .arg(QLatin1String(stem))
        .arg(QCoreApplication::applicationPid());
}

// The bytes of the one entry of a ZIP archive, which 7-Zip must accept too.
QByteArray UnzipBytes(const QString& archive) {
    const auto r = roundtrip::Run(QStringLiteral("unzip"), {QStringLiteral("-p"), archive});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const auto sevenZip = roundtrip::Run(QStringLiteral("7z"), {QStringLiteral("t"), archive});
    EXPECT_EQ(sevenZip.status, 0) << sevenZip.out.toStdString();
    EXPECT_FALSE(sevenZip.out.contains("WARNING")) << sevenZip.out.toStdString();
    return r.out;
}

// The server's default time zone for new sessions, while it lives.
class GlobalTimeZone {
  public:
    explicit GlobalTimeZone(const char* zone) {
        if (!zone) return;
        active_ = true;
        Set(QString::fromLatin1(zone));
    }
    ~GlobalTimeZone() {
        if (active_) Set(QStringLiteral("SYSTEM"));
    }
    GlobalTimeZone(const GlobalTimeZone&) = delete;
    GlobalTimeZone& operator=(const GlobalTimeZone&) = delete;

  private:
    static void Set(const QString& zone) {
        const auto r = roundtrip::Client(
            (QStringLiteral("SET GLOBAL time_zone = '") + zone + QStringLiteral("';")).toUtf8());
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
    }
    bool active_ = false;
};

// Restores `archive` of the backup folder with the real program; it must end
// without a single failure.
void RestoreWithTheProgram(const Install& install, const QString& archive, const char* zone) {
    const GlobalTimeZone restoreZone(zone);
    const RunResult r = install.Run({"-E", "-R", "-T", "-L" + archive});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    EXPECT_EQ(install.Backups(), QStringList{archive});  // no script left behind
}

// --- Databases -------------------------------------------------------------------------

struct DatabaseCase {
    const char* folder;
    // The stock dump tool keeps everything of it (it rounds FLOAT values and
    // drops history rows, so the scenario that holds them is ours alone).
    bool stockDumpKeepsIt;
    // The restore runs in sessions of this time zone (null: the server's).
    const char* restoreZone;
    // The stock dump is text throughout (no raw binary values, which the
    // tool writes even with --hex-blob for GEOMETRY), so it may become UTF-16.
    bool text;
};

void PrintTo(const DatabaseCase& c, std::ostream* os) {
    *os << c.folder;
}

class RoundTrip : public testing::TestWithParam<DatabaseCase> {
  protected:
    void SetUp() override {
        db_ = DatabaseName(GetParam().folder);
        other_ = db_ + QStringLiteral("_o");
        roundtrip::Drop(db_);
        roundtrip::Drop(other_);
    }
    void TearDown() override {
        roundtrip::Drop(db_);
        roundtrip::Drop(other_);
    }

    // Builds the scenario's database and returns its fingerprint.
    QString Prepare() {
        const QByteArray sql =
            roundtrip::Scenario(roundtrip::DataDir() + u'/' + QLatin1String(GetParam().folder) +
                                    QStringLiteral("/prepare.sql"),
                                db_, other_);
        const auto r = roundtrip::Client(sql);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        const QString fingerprint = Fingerprint(db_);
        EXPECT_TRUE(fingerprint.contains(u'\n'));
        return fingerprint;
    }
    // Backs the scenario's database up with the program into `install`'s
    // backup folder; the archive's name.
    QString BackUp(const Install& install) {
        const RunResult backup = install.Run({"-E", "-B", "-D" + db_, "-Lx"});
        EXPECT_EQ(backup.status, 0) << backup.err.toStdString();
        EXPECT_EQ(install.Backups().size(), 1);
        return install.Backups().value(0);
    }

    QString db_;
    QString other_;
};

TEST_P(RoundTrip, OwnBackupComesBackWholeThroughTheProgramAndTheStockClient) {
    const QString before = Prepare();
    Install install;
    const QString archive = BackUp(install);
    ASSERT_FALSE(archive.isEmpty());

    roundtrip::Drop(db_);
    RestoreWithTheProgram(install, archive, GetParam().restoreZone);
    EXPECT_SAME_FINGERPRINT(Fingerprint(db_), before);
    // The restore compared what it loaded with what the backup read.
    {
        QFile log(install.Log());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QByteArray lines = log.readAll();
        EXPECT_TRUE(lines.contains("|doğrulandı: ")) << lines.toStdString();
    }
    // A verification run, as its restricted account, finds the archive whole.
    {
        const RunResult verified = install.Run({"-E", "-V", "-D" + db_, "-L" + archive});
        EXPECT_EQ(verified.status, 0) << verified.err.toStdString();
        QFile log(install.Path() + QStringLiteral("/Logs/Verify.Log"));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QByteArray lines = log.readAll();
        EXPECT_TRUE(lines.contains("|doğrulandı: ")) << lines.toStdString();
        EXPECT_SAME_FINGERPRINT(Fingerprint(db_), before);
    }

    // The rows load on as many sessions as the machine has cores (up to
    // four) above; on one session the result is the same.
    roundtrip::Drop(db_);
    {
        Install single;
        single.AppendConf(QStringLiteral("[restore]\nSessions=1\n"));
        ASSERT_TRUE(
            QFile::copy(install.Yedekler() + u'/' + archive, single.Yedekler() + u'/' + archive));
        RestoreWithTheProgram(single, archive, GetParam().restoreZone);
    }
    EXPECT_SAME_FINGERPRINT(Fingerprint(db_), before);

    // The same script, loaded by the stock client.
    roundtrip::Drop(db_);
    {
        const GlobalTimeZone zone(GetParam().restoreZone);
        // With its comments, which it would otherwise strip from routine bodies.
        const auto r = roundtrip::Client(UnzipBytes(install.Yedekler() + u'/' + archive));
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
    }
    EXPECT_SAME_FINGERPRINT(Fingerprint(db_), before);
}

// The tables of `db` as a script of it names them (8-bit: their UTF-8 bytes).
QSet<QString> TablesOf(const QString& db) {
    const auto session = dbtest::OpenSession();
    TMyQuery query(session.get());
    query.SetSQL(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                                "TABLE_SCHEMA = ") +
                 roundtrip::Literal(db));
    query.Open();
    QSet<QString> tables;
    for (; !query.Eof(); query.Next()) tables.insert(query.AsString(0));
    return tables;
}

// Our own archive through every way its rows can take to the server: as the
// script's INSERTs (joined where they can be) or as LOAD DATA streams, on
// one session or on several, with the large tables' keys in their CREATE
// TABLE or added after their rows. Each comes back whole.
TEST_P(RoundTrip, OwnBackupComesBackWholeThroughEveryPathOfTheRestore) {
    const QString before = Prepare();
    Install install;
    const QString archive = BackUp(install);
    ASSERT_FALSE(archive.isEmpty());
    const QByteArray script = UnzipBytes(install.Yedekler() + u'/' + archive);
    QSet<QString> large;  // every table, as the restore job names large ones
    for (const QString& table : TablesOf(db_)) large.insert(TMyConnection::EightBitForm(table));

    qint64 streams = 0;
    for (const TRowStreams rows : {TRowStreams::Off, TRowStreams::Every}) {
        for (const int sessions : {1, 4}) {
            for (const bool keysLater : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << (rows == TRowStreams::Off ? "INSERTs" : "streams") << ", "
                             << sessions << " sessions, keys " << (keysLater ? "after" : "with")
                             << " the rows");
                roundtrip::Drop(db_);
                {
                    const GlobalTimeZone zone(GetParam().restoreZone);
                    // The restore job's session, out of a binary log the
                    // server may write (as the job's is).
                    const auto session = dbtest::NewSession(QString(), true);
                    session->SetStartStatements({QStringLiteral("SET SESSION sql_log_bin = 0")});
                    session->Connect();
                    session->ExecSQL(QStringLiteral("SET NAMES utf8mb4"));
                    session->ExecSQL(
                        QStringLiteral("SET collation_connection = utf8mb4_turkish_ci"));
                    TMyDump dump;
                    dump.SetConnection(session.get());
                    dump.SetRestoreSessions(sessions);
                    dump.SetRestoreRowStreams(rows);
                    dump.SetRestoreLargeTables(keysLater ? large : QSet<QString>());
                    QStringList failures;
                    dump.OnError = [&failures, &session](QObject*, const Exception& e,
                                                         const QString& sql, TErrorAction& action) {
                        action = eaContinue;
                        // A function a logging server refuses, mended as the
                        // job mends it.
                        const auto* error = dynamic_cast<const EDAError*>(&e);
                        QString why;
                        if (error && error->ErrorCode() == BinaryLog::kUnsafeRoutine &&
                            BinaryLog::CreateRefusedFunction(*session, sql, why))
                            return;
                        failures << e.Message() + QStringLiteral(": ") + sql;
                    };
                    QByteArray bytes = script;
                    QBuffer buffer(&bytes);
                    buffer.open(QIODevice::ReadOnly);
                    dump.RestoreFromStream(&buffer);
                    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
                    if (rows == TRowStreams::Off) {
                        EXPECT_EQ(dump.RestoredStreams(), 0);
                    }
                    streams += dump.RestoredStreams();
                }
                EXPECT_SAME_FINGERPRINT(Fingerprint(db_), before);
            }
        }
    }
    EXPECT_GT(streams, 0);  // some rows did take the stream
}

// A server counter of every session (SHOW GLOBAL STATUS).
qint64 GlobalCounter(const char* name) {
    const auto session = dbtest::OpenSession();
    return dbtest::Scalar(*session, QStringLiteral("SELECT VARIABLE_VALUE FROM "
                                                   "information_schema.GLOBAL_STATUS WHERE "
                                                   "VARIABLE_NAME = '%1'")
                                        .arg(QLatin1String(name)))
        .toLongLong();
}

// A table the record shows to be large: its rows go as streams and its keys
// come after them, on several sessions and on one, and in a verification
// run as its throw-away account; it comes back whole each time.
TEST(LargeTables, ComeBackWholeThroughStreamsAndKeysAfterTheirRows) {
    const QString db = DatabaseName("large");
    roundtrip::Drop(db);
    const auto made = roundtrip::Client(
        QStringLiteral(
            "CREATE DATABASE %1 CHARACTER SET utf8mb4 COLLATE utf8mb4_turkish_ci;\n"
            "USE %1;\n"
            "CREATE TABLE hareket (id INT PRIMARY KEY, kod CHAR(8) NOT NULL, ad VARCHAR(60), "
            "tutar DECIMAL(12,2), tarih DATETIME, UNIQUE KEY kod (kod), KEY ad (ad(10)), "
            "KEY tarih (tarih, tutar)) ENGINE=InnoDB;\n"
            "INSERT INTO hareket SELECT seq, LPAD(seq, 8, '0'), CONCAT('Müşteri ''', seq, "
            "' \\\\ \\t'), seq / 7, '2024-01-01' + INTERVAL seq MINUTE FROM seq_1_to_60000;\n"
            "CREATE TABLE kucuk (id INT PRIMARY KEY, k INT, KEY (k));\n"
            "INSERT INTO kucuk VALUES (1, 2), (3, 4);\n")
            .arg(roundtrip::Quote(db))
            .toUtf8());
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    const QString before = Fingerprint(db);
    Install install;
    const RunResult backup = install.Run({"-E", "-B", "-D" + db, "-Lx"});
    ASSERT_EQ(backup.status, 0) << backup.err.toStdString();
    const QString archive = install.Backups().front();

    const qint64 loads = GlobalCounter("COM_LOAD");
    for (const char* sessions : {"", "[restore]\nSessions=1\n"}) {
        SCOPED_TRACE(*sessions ? "one session" : "as many as the machine has cores");
        Install restore;
        restore.AppendConf(QString::fromLatin1(sessions));
        ASSERT_TRUE(
            QFile::copy(install.Yedekler() + u'/' + archive, restore.Yedekler() + u'/' + archive));
        roundtrip::Drop(db);
        RestoreWithTheProgram(restore, archive, nullptr);
        EXPECT_SAME_FINGERPRINT(Fingerprint(db), before);
        QFile log(restore.Log());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(log.readAll().contains("|doğrulandı: "));
    }
    // The server took rows as streams (every session's count: at least
    // these restores').
    const qint64 verifyLoads = GlobalCounter("COM_LOAD");
    EXPECT_GE(verifyLoads - loads, 2);
    const RunResult verified = install.Run({"-E", "-V", "-D" + db, "-L" + archive});
    EXPECT_EQ(verified.status, 0) << verified.err.toStdString();
    QFile log(install.Path() + QStringLiteral("/Logs/Verify.Log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("|doğrulandı"));
    EXPECT_SAME_FINGERPRINT(Fingerprint(db), before);
    EXPECT_GE(GlobalCounter("COM_LOAD") - verifyLoads, 1);
    roundtrip::Drop(db);
}

// A script of the stock dump tool, in its usual forms, restored by the program.
TEST_P(RoundTrip, StockDumpComesBackWholeThroughTheProgram) {
    if (!GetParam().stockDumpKeepsIt) GTEST_SKIP() << "the stock dump tool loses part of it";
    const QString before = Prepare();
    struct Form {
        const char* name;
        QStringList options;
        bool utf16;
    };
    const Form forms[] = {
        {"extended inserts", {}, false},
        {"one row per insert", {QStringLiteral("--skip-extended-insert")}, false},
        // Raw binary bytes would not survive the way to UTF-16.
        {"UTF-16 with a byte-order mark", {QStringLiteral("--hex-blob")}, true},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        if (form.utf16 && !GetParam().text) continue;
        const auto dumped = roundtrip::Run(
            QStringLiteral("mariadb-dump"),
            roundtrip::ClientArgs() + form.options +
                QStringList{QStringLiteral("--routines"), QStringLiteral("--triggers"),
                            QStringLiteral("--events"), QStringLiteral("--databases"), db_});
        ASSERT_EQ(dumped.status, 0) << dumped.err.toStdString();
        Install install;
        const QString archive =
            roundtrip::ArchiveOf(form.utf16 ? roundtrip::Utf16WithMark(dumped.out) : dumped.out,
                                 install.Yedekler(), db_);
        roundtrip::Drop(db_);
        RestoreWithTheProgram(install, archive, GetParam().restoreZone);
        EXPECT_SAME_FINGERPRINT(Fingerprint(db_), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, RoundTrip,
                         testing::Values(DatabaseCase{"types", true, nullptr, false},
                                         DatabaseCase{"code", true, nullptr, true},
                                         DatabaseCase{"exact", false, nullptr, false},
                                         DatabaseCase{"timezone", true, "+03:00", true}),
                         [](const testing::TestParamInfo<DatabaseCase>& info) {
                             return std::string(info.param.folder);
                         });

// --- Hand-written scripts -----------------------------------------------------------------

class ScriptRestore : public testing::TestWithParam<const char*> {};

// A script as its author meant it: what the stock client makes of it, the
// program makes of it too, also from UTF-16.
TEST_P(ScriptRestore, GivesWhatTheStockClientGives) {
    const QString db = DatabaseName("script");
    const QString other = db + QStringLiteral("_o");
    const QByteArray sql = roundtrip::Scenario(
        roundtrip::DataDir() + QStringLiteral("/scripts/") + QLatin1String(GetParam()), db, other);
    roundtrip::Drop(db);
    roundtrip::Drop(other);
    const auto loaded = roundtrip::Client(sql);
    ASSERT_EQ(loaded.status, 0) << loaded.err.toStdString();
    const QString expected = Fingerprint(db);
    ASSERT_TRUE(expected.contains(u'\n'));

    for (const bool utf16 : {false, true}) {
        SCOPED_TRACE(utf16 ? "UTF-16" : "as written");
        roundtrip::Drop(db);
        roundtrip::Drop(other);
        Install install;
        const QString archive = roundtrip::ArchiveOf(utf16 ? roundtrip::Utf16WithMark(sql) : sql,
                                                     install.Yedekler(), db);
        RestoreWithTheProgram(install, archive, nullptr);
        EXPECT_SAME_FINGERPRINT(Fingerprint(db), expected);
    }
    roundtrip::Drop(db);
    roundtrip::Drop(other);
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptRestore,
                         testing::Values("delimiters.sql", "quoting.sql", "compound.sql"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
