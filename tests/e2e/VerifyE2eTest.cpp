// Every archive carries the record of what its backup read; every restore
// compares what it loaded with it, and a verification run (-V) does the same
// in a scratch database, leaving the real one alone.
#include <signal.h>
#include <QThread>

#include "support/RoundTrip.h"

namespace {

using e2e::Install;
using e2e::RunResult;
using roundtrip::Fingerprint;
using roundtrip::ReadAll;
using roundtrip::Scalar;

// Scratch databases of verification runs that still exist.
QString ScratchDatabases() {
    // GROUP_CONCAT over no rows is NULL, so "NULL" is the answer when no scratch database exists.
    // The backslashes make the underscores literal, since LIKE takes a bare one for any character.
    return Scalar(QStringLiteral(
        "SELECT GROUP_CONCAT(SCHEMA_NAME) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME "
        "LIKE 'arkavo\\_dogrulama\\_%'"));
}

// The script of the one ".sql" entry of `archive`.
QByteArray Script(const QString& archive) {
    // With -p unzip writes the bare content to standard output, without names or progress lines.
    const auto r = roundtrip::Run(QStringLiteral("unzip"), {QStringLiteral("-p"), archive});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    return r.out;
}

// The script with `sql` run just before the record at its end.
QByteArray Damaged(QByteArray script, const QByteArray& sql) {
    const qsizetype record = roundtrip::RecordStart(script);
    EXPECT_GT(record, 0);
    return script.insert(record, sql + "\r\n");
}

// Every test starts from a freshly built database, its fingerprint, one archive of it and the
// script taken from that archive. Tests make their variants from copies of the script, so the
// original stays usable throughout.
class Verify : public testing::Test {
  protected:
    // The order matters: remove what a broken run may have left, build, take the fingerprint, then
    // back up. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        db_ = QStringLiteral("verify_%1").arg(QCoreApplication::applicationPid());
        roundtrip::Drop(db_);
        Build();
        before_ = Fingerprint(db_);
        const RunResult backup = install_.Run({"-E", "-B", "-D" + db_, "-Lx"});
        ASSERT_EQ(backup.status, 0) << backup.err.toStdString();
        ASSERT_EQ(install_.Backups().size(), 1);
        script_ = Script(install_.Yedekler() + u'/' + install_.Backups().front());
    }
    void TearDown() override { roundtrip::Drop(db_); }

    // A table of every kind of value the damage cases touch, a second table,
    // an empty one, a view, a routine, a trigger and an event.
    void Build() {
        const QString q = roundtrip::Quote(db_);
        // The row 7 goes into u before the trigger exists, so it is stored as 7 and not 8. The
        // event is disabled and so cannot empty u during a test. No view, routine or trigger
        // mentions gunluk, so dropping it makes exactly one difference.
        const auto r = roundtrip::Client(
            QStringLiteral(
                "CREATE DATABASE %1 CHARACTER SET utf8mb4 COLLATE utf8mb4_turkish_ci;\n"
                "USE %1;\n"
                "CREATE TABLE t (id INT PRIMARY KEY, ad VARCHAR(40), b BLOB, f FLOAT, "
                "ts TIMESTAMP NULL) ENGINE=InnoDB;\n"
                "INSERT INTO t VALUES (1, 'bir', X'00FF10', 1.5, '2024-03-05 14:23:01'),\n"
                "  (2, 'iki', X'41', 2.25, '2024-03-06 00:00:00'),\n"
                "  (3, 'üç', NULL, NULL, NULL);\n"
                "CREATE TABLE u (k INT);\nINSERT INTO u VALUES (7);\n"
                "CREATE TABLE bos (k INT);\n"
                "CREATE TABLE gunluk (k INT);\n"
                "CREATE VIEW v AS SELECT id, ad FROM t;\n"
                "CREATE PROCEDURE p() SELECT COUNT(*) FROM t;\n"
                "CREATE TRIGGER trg BEFORE INSERT ON u FOR EACH ROW SET NEW.k = NEW.k + 1;\n"
                "CREATE EVENT ev ON SCHEDULE EVERY 1 DAY DISABLE DO DELETE FROM u;\n")
                .arg(q)
                .toUtf8());
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
    }

    // An archive of `script` in the backup folder (its name: the database's).
    QString ArchiveOf(const QByteArray& script) {
        // Earlier archives go first, so the folder holds just the new one. This removes the
        // archive made in SetUp as well.
        for (const QString& f : install_.Backups()) QFile::remove(install_.Yedekler() + u'/' + f);
        return roundtrip::ArchiveOf(script, install_.Yedekler(), db_);
    }

    QString db_;
    QString before_;
    Install install_;
    QByteArray script_;
};

TEST_F(Verify, ADamagedRestoreNamesWhatDiffers) {
    struct Case {
        const char* name;
        QByteArray damage;       // run before the record
        QByteArray from, to;     // or a change of the script
        const char* difference;  // what the message must name
    };
    const Case cases[] = {
        {"a row changed",
         "UPDATE t SET ad = 'değişti' WHERE id = 2;",
         {},
         {},
         "tablo t: satırların içeriği farklı"},
        {"a row missing",
         "DELETE FROM t WHERE id = 3;",
         {},
         {},
         "tablo t: yedekte 3 satır, sunucuda 2 satır"},
        {"a row added",
         "INSERT INTO bos VALUES (1);",
         {},
         {},
         "tablo bos: yedekte 0 satır, sunucuda 1 satır"},
        {"a table missing", "DROP TABLE gunluk;", {}, {}, "tablo gunluk yok"},
        {"a routine missing", "DROP PROCEDURE p;", {}, {}, "prosedür p yok"},
        {"a view missing", "DROP VIEW v;", {}, {}, "görünüm v yok"},
        {"a trigger missing", "DROP TRIGGER trg;", {}, {}, "tetikleyici trg yok"},
        {"an event missing", "DROP EVENT ev;", {}, {}, "zamanlanmış olay ev yok"},
        {"a BLOB's last byte",
         "UPDATE t SET b = CONCAT(LEFT(b, LENGTH(b) - 1), CHAR(ASCII(RIGHT(b, 1)) ^ 1)) "
         "WHERE id = 1;",
         {},
         {},
         "tablo t: satırların içeriği farklı"},
        // The next FLOAT after 1.5 differs from it in the last bit only.
        {"a FLOAT's last bit",
         "UPDATE t SET f = 1.5000001 WHERE id = 1 AND f = 1.5;",
         {},
         {},
         "tablo t: satırların içeriği farklı"},
        {"TIMESTAMPs shifted by the session's time zone",
         {},
         "TIME_ZONE='+00:00'",
         "TIME_ZONE='+03:00'",
         "tablo t: satırların içeriği farklı"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray script = script_;
        if (!c.damage.isEmpty()) script = Damaged(script, c.damage);
        if (!c.from.isEmpty()) {
            ASSERT_TRUE(script.contains(c.from));
            script.replace(c.from, c.to);
        }
        const QString archive = ArchiveOf(script);
        QFile::remove(install_.Log());
        roundtrip::Drop(db_);
        const RunResult r = install_.Run({"-E", "-R", "-T", "-L" + archive});
        EXPECT_NE(r.status, 0);
        EXPECT_TRUE(r.err.contains(
            QStringLiteral("Hata - Geri yüklenen %1 veri tabanı yedektekiyle aynı değil; 1 fark "
                           "bulundu: %2.")
                .arg(db_, QString::fromUtf8(c.difference))))
            << r.err.toStdString();
        const QByteArray log = ReadAll(install_.Log());
        EXPECT_TRUE(log.contains(QByteArray("|DOĞRULANAMADI: 1 fark bulundu: ") + c.difference))
            << log.toStdString();
    }

    // Switched off, the same damage passes unnoticed, as before the check.
    install_.AppendConf(QStringLiteral("[restore]\nVerify=0\n"));
    const QString archive = ArchiveOf(Damaged(script_, "DELETE FROM t WHERE id = 3;"));
    QFile::remove(install_.Log());
    roundtrip::Drop(db_);
    const RunResult r = install_.Run({"-E", "-R", "-T", "-L" + archive});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const QByteArray log = ReadAll(install_.Log());
    EXPECT_EQ(log.count('\n'), 2);
    EXPECT_TRUE(log.contains("|tamam|-\r\n")) << log.toStdString();  // nothing was compared
}

TEST_F(Verify, ARestoreWithFailedStatementsAndADifferenceReportsBoth) {
    // The DELETE succeeds and makes the difference, while the INSERT fails because there is no
    // table yok. The restore must therefore carry on after a failed statement and still compare at
    // the end.
    const QString archive =
        ArchiveOf(Damaged(script_, "DELETE FROM t WHERE id = 3;\r\nINSERT INTO yok VALUES (1);"));
    roundtrip::Drop(db_);
    const RunResult r = install_.Run({"-E", "-R", "-T", "-L" + archive});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("1 SQL komutu hata verdi"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("tablo t: yedekte 3 satır, sunucuda 2 satır")))
        << r.err.toStdString();
}

TEST_F(Verify, AVerificationRunLeavesTheRealDatabaseAndNoScratchBehind) {
    const QString good = install_.Backups().front();
    ASSERT_TRUE(ScratchDatabases().isEmpty() || ScratchDatabases() == QLatin1String("NULL"));
    {
        SCOPED_TRACE("a good archive");
        const RunResult r = install_.Run({"-E", "-V", "-D" + db_, "-L" + good});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        const QByteArray log = ReadAll(install_.Path() + QStringLiteral("/Logs/Verify.Log"));
        EXPECT_TRUE(log.contains("|doğrulandı")) << log.toStdString();
        EXPECT_FALSE(QFile::exists(install_.Log()));  // no restore was made
    }
    EXPECT_EQ(ScratchDatabases(), QStringLiteral("NULL"));
    EXPECT_SAME_FINGERPRINT(Fingerprint(db_), before_);

    {
        SCOPED_TRACE("a damaged archive");
        const QString archive = ArchiveOf(Damaged(script_, "UPDATE t SET ad = 'x' WHERE id = 1;"));
        const RunResult r = install_.Run({"-E", "-V", "-D" + db_, "-L" + archive});
        EXPECT_NE(r.status, 0);
        EXPECT_TRUE(r.err.contains(QStringLiteral("tablo t: satırların içeriği farklı")))
            << r.err.toStdString();
        const QByteArray log = ReadAll(install_.Path() + QStringLiteral("/Logs/Verify.Log"));
        EXPECT_TRUE(
            log.contains("|DOĞRULANAMADI: 1 fark bulundu: tablo t: satırların içeriği "
                         "farklı|"))
            << log.toStdString();
    }
    EXPECT_EQ(ScratchDatabases(), QStringLiteral("NULL"));
    EXPECT_SAME_FINGERPRINT(Fingerprint(db_), before_);

    {
        SCOPED_TRACE("an object that names the real database, and one that names another");
        // Run in the scratch database, this trigger would write the real one:
        // it is renamed with the rest, so that it fires in the scratch copy
        // and is checked there. The view reaches a database the account may
        // not read: the server refuses it, and it is named as not checked.
        const QString archive = ArchiveOf(Damaged(
            script_, QStringLiteral("CREATE TRIGGER trg_gercek AFTER INSERT ON u FOR EACH ROW "
                                    "INSERT INTO %1.gunluk VALUES (NEW.k);\r\n"
                                    "INSERT INTO u VALUES (1);\r\n"
                                    "CREATE VIEW v_baska AS SELECT COUNT(*) AS n FROM mysql.db;")
                         .arg(roundtrip::Quote(db_))
                         .toUtf8()));
        const RunResult r = install_.Run({"-E", "-V", "-D" + db_, "-L" + archive});
        // The rows the trigger fired for make u and gunluk differ; the
        // trigger is one the record does not hold.
        EXPECT_NE(r.status, 0);
        EXPECT_TRUE(r.err.contains(QStringLiteral("denetlenemeyenler (1): VIEW v_baska")))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("trg_gercek yedekte yok")))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("tablo gunluk"))) << r.err.toStdString();
    }
    EXPECT_EQ(ScratchDatabases(), QStringLiteral("NULL"));
    EXPECT_SAME_FINGERPRINT(Fingerprint(db_), before_);

    {
        SCOPED_TRACE("a run stopped halfway");
        const QString archive = ArchiveOf(Damaged(script_, "DO SLEEP(6);"));
        QProcess job;
        job.setProcessEnvironment(e2e::HeadlessEnvironment());
        job.setWorkingDirectory(install_.Path());
        job.start(install_.Path() + QStringLiteral("/arkavo"),
                  {"-E", "-V", "-D" + db_, "-L" + archive});
        ASSERT_TRUE(job.waitForStarted());
        bool sleeping = false;
        for (int i = 0; i < 600 && !sleeping; ++i) {
            // Its own sleep, in its scratch database: other tests sleep too.
            sleeping = Scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                             "WHERE INFO LIKE 'DO SLEEP%' AND "
                                             "DB LIKE 'arkavo\\_dogrulama\\_%'"))
                           .toInt() > 0;
            if (!sleeping) QThread::msleep(100);
        }
        ASSERT_TRUE(sleeping) << "the run never reached its waiting point";
        EXPECT_NE(ScratchDatabases(), QStringLiteral("NULL"));
        ::kill(static_cast<pid_t>(job.processId()), SIGTERM);
        ASSERT_TRUE(job.waitForFinished(120000));
        EXPECT_NE(job.exitCode(), 0);
    }
    EXPECT_EQ(ScratchDatabases(), QStringLiteral("NULL"));
    EXPECT_SAME_FINGERPRINT(Fingerprint(db_), before_);
}

// A record is compared only with the database the restore wrote; one that
// names another, or cannot be read, is said to be so.
TEST_F(Verify, ARecordThatNamesAnotherDatabaseOrCannotBeReadIsSaidToBeSo) {
    const QByteArray named = "-- database " + db_.toUtf8().toHex() + "\r\n";
    ASSERT_TRUE(script_.contains(named));
    struct Case {
        const char* name;
        QByteArray line;        // in place of the record's database line
        const char* problem;    // what the note says of it
        const char* verifyRun;  // what a verification run says
    };
    const Case cases[] = {
        // The verification turns the record's database to its scratch one,
        // and the script's own is then another.
        {"another database", "-- database " + QByteArray("selvira_baska").toHex() + "\r\n",
         "kayıt selvira_baska veri tabanını adlandırıyor, betik ise",
         "veri tabanına da yazıyor; doğrulama gerçek veri tabanlarına dokunmadan yapılamaz"},
        {"a damaged line", "-- database 7a7\r\n", "bozuk satır: database 7a7",
         "içerik kaydı okunamadı (bozuk satır: database 7a7); doğrulanamaz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString archive = ArchiveOf(QByteArray(script_).replace(named, c.line));
        QFile::remove(install_.Log());
        roundtrip::Drop(db_);
        const RunResult restored = install_.Run({"-E", "-R", "-T", "-L" + archive});
        // The restore itself is whole; only its check could not be made.
        EXPECT_EQ(restored.status, 0) << restored.err.toStdString();
        EXPECT_SAME_FINGERPRINT(Fingerprint(db_), before_);
        const QByteArray log = ReadAll(install_.Log());
        EXPECT_TRUE(log.contains(QByteArray("|kayıt okunamadı: ") + c.problem))
            << log.toStdString();
        EXPECT_FALSE(log.contains("|doğrulandı")) << log.toStdString();

        QFile::remove(install_.Path() + QStringLiteral("/Logs/Verify.Log"));
        const RunResult verified = install_.Run({"-E", "-V", "-D" + db_, "-L" + archive});
        EXPECT_NE(verified.status, 0);
        EXPECT_TRUE(verified.err.contains(QString::fromUtf8(c.verifyRun)))
            << verified.err.toStdString();
    }
}

// What an edited archive could reach beyond the scratch database: the real
// database, another one, the server's settings, its accounts and its own
// database, as the stock client reads them.
QString ServerState(const QString& real, const QString& other) {
    const QString r = roundtrip::Quote(real), o = roundtrip::Quote(other);
    return Scalar(
               QStringLiteral(
                   "SELECT CONCAT_WS('|', (SELECT GROUP_CONCAT(TABLE_SCHEMA, '.', TABLE_NAME ORDER "
                   "BY "
                   "1) FROM information_schema.TABLES WHERE TABLE_SCHEMA IN ('%1', '%2', "
                   "'mysql')), "
                   "(SELECT GROUP_CONCAT(ROUTINE_NAME) FROM information_schema.ROUTINES WHERE "
                   "ROUTINE_SCHEMA IN ('%1', '%2')), (SELECT COUNT(*) FROM mysql.global_priv), "
                   "(SELECT GROUP_CONCAT(User) FROM mysql.global_priv), @@GLOBAL.max_connections, "
                   "@@GLOBAL.sql_mode, (SELECT COUNT(*) FROM %3.t), (SELECT "
                   "BIT_XOR(CRC32(CONCAT_WS("
                   "',', id, ad, HEX(b), f, ts))) FROM %3.t), (SELECT COUNT(*) FROM %3.u), (SELECT "
                   "GROUP_CONCAT(k ORDER BY k) FROM %4.o))")
                   .arg(real, other, r, o)) +
           u'|' + Scalar(QStringLiteral("SHOW GRANTS FOR CURRENT_USER"));
}

// Each edit of our own archive tries to reach beyond the scratch database;
// the server refuses it, the run fails and everything stays as it was.
TEST_F(Verify, AnEditedArchiveReachesNothingButItsScratchDatabase) {
    const QString other = db_ + QStringLiteral("_baska");
    roundtrip::Drop(other);
    ASSERT_EQ(roundtrip::Client(QStringLiteral("CREATE DATABASE %1; CREATE TABLE %1.o (k INT); "
                                               "INSERT INTO %1.o VALUES (1), (2), (3);")
                                    .arg(roundtrip::Quote(other))
                                    .toUtf8())
                  .status,
              0);
    const QString real = roundtrip::Quote(db_), elsewhere = roundtrip::Quote(other);
    const QStringList edits = {
        // The real database, plainly and in disguise.
        QStringLiteral("INSERT INTO %1.t VALUES (99, 'gizli', NULL, NULL, NULL);"),
        QStringLiteral("REPLACE INTO %1/**/.t VALUES (1, 'gizli', NULL, NULL, NULL);"),
        QStringLiteral("PREPARE s FROM CONCAT('INSERT INTO ', '%1', '.u VALUES (5)');\r\n"
                       "EXECUTE s;"),
        // Another database, plainly, in a version comment, through a
        // trigger, a procedure and an event of the scratch database.
        QStringLiteral("DELETE FROM %2.o;"),
        QStringLiteral("UPDATE %2.o SET k = 0;"),
        QStringLiteral("INSERT INTO %2.o VALUES (9);"),
        QStringLiteral("DROP TABLE %2.o;"),
        QStringLiteral("CREATE TABLE %2.yeni (a INT);"),
        QStringLiteral("LOAD DATA INFILE '/etc/hostname' INTO TABLE %2.o;"),
        QStringLiteral("/*!50001 DELETE FROM %2.o */;"),
        QStringLiteral("CREATE TRIGGER kt AFTER INSERT ON u FOR EACH ROW DELETE FROM %2.o;\r\n"
                       "INSERT INTO u VALUES (3);"),
        QStringLiteral("CREATE PROCEDURE kp() DELETE FROM %2.o;\r\nCALL kp();"),
        QStringLiteral("SET GLOBAL event_scheduler = ON;"),
        QStringLiteral("CREATE EVENT ke ON SCHEDULE AT CURRENT_TIMESTAMP ON COMPLETION PRESERVE "
                       "ENABLE DO DELETE FROM %2.o;\r\nDO SLEEP(2);"),
        // The server's settings, its accounts, its own database.
        QStringLiteral("SET GLOBAL max_connections = 77;"),
        QStringLiteral("SET GLOBAL sql_mode = '';"),
        QStringLiteral("CREATE USER evil@'%';\r\nGRANT ALL ON *.* TO evil@'%';"),
        QStringLiteral("GRANT ALL ON *.* TO CURRENT_USER;"),
        QStringLiteral("CREATE TABLE mysql.evil (a INT);"),
        QStringLiteral("USE mysql;\r\nCREATE TABLE evil (a INT);"),
        QStringLiteral("SELECT * FROM %1.t INTO OUTFILE '/tmp/arkavo-verify-outfile';"),
    };
    const QString before = ServerState(db_, other);
    for (const QString& edit : edits) {
        const QString sql = QString(edit)
                                .replace(QLatin1String("%1"), real)
                                .replace(QLatin1String("%2"), elsewhere);
        SCOPED_TRACE(sql.toStdString());
        // An event may only get its chance with the server's scheduler on.
        roundtrip::Client("SET GLOBAL event_scheduler = ON;");
        const QString archive = ArchiveOf(Damaged(script_, sql.toUtf8()));
        QFile::remove(install_.Path() + QStringLiteral("/Logs/Verify.Log"));
        const RunResult r = install_.Run({"-E", "-V", "-D" + db_, "-L" + archive});
        QThread::msleep(sql.contains(QLatin1String("EVENT")) ? 1500 : 0);
        roundtrip::Client("SET GLOBAL event_scheduler = OFF;");
        EXPECT_NE(r.status, 0) << r.err.toStdString();
        const QByteArray log = ReadAll(install_.Path() + QStringLiteral("/Logs/Verify.Log"));
        EXPECT_TRUE(log.contains("|DOĞRULANAMADI: ")) << log.toStdString();
        EXPECT_EQ(ServerState(db_, other), before);
        EXPECT_EQ(ScratchDatabases(), QStringLiteral("NULL"));
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM mysql.global_priv WHERE User LIKE "
                                        "'arkavo\\_dogrulama\\_%'")),
                  QStringLiteral("0"));
    }
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/arkavo-verify-outfile")));
    EXPECT_SAME_FINGERPRINT(Fingerprint(db_), before_);
    roundtrip::Drop(other);
}

// An archive in the form written before the record existed (the program's
// script of a small database without the record, zipped) restores as ever,
// without a check; a verification run refuses it.
TEST(VerifyOldArchive, RestoresWithoutACheck) {
    const QString db = QStringLiteral("arkavo_eski_arsiv");
    roundtrip::Drop(db);
    Install install;
    const QString name = QStringLiteral("arkavo_eski_arsiv_15122026_080000_000.zip");
    ASSERT_TRUE(QFile::copy(testenv::SourceDir() + QStringLiteral("/tests/e2e/data/") + name,
                            install.Yedekler() + u'/' + name));
    const RunResult r = install.Run({"-E", "-R", "-T", "-L" + name});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const QByteArray log = ReadAll(install.Log());
    EXPECT_EQ(log.count('\n'), 2);  // the attempt and its outcome, without a check
    EXPECT_TRUE(log.contains("|tamam|-\r\n")) << log.toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM arkavo_eski_arsiv.t")),
              QStringLiteral("3"));
    roundtrip::Drop(db);

    const RunResult v = install.Run({"-E", "-V", "-D" + db, "-L" + name});
    EXPECT_NE(v.status, 0);
    EXPECT_TRUE(v.err.contains(QStringLiteral("içeriğinin kaydı yok"))) << v.err.toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE "
                                    "SCHEMA_NAME = 'arkavo_eski_arsiv'")),
              QStringLiteral("0"));
}

}  // namespace
