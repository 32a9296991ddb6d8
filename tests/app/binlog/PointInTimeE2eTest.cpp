// A restore to a moment against the run's test server writing a binary log
// (scripts/test.sh's second pass): the archive, then the log the archiver
// kept, replayed up to the moment, gives exactly the database of that
// moment.
#include "BinlogE2e.h"

#include "app/binlog/LogDestructive.h"
#include "app/store/ArchiveName.h"
#include "support/TestEnv.h"
#include "support/WebDav.h"

namespace {

using binlogtest::NowMs;
using binlogtest::Scalar;
using roundtrip::Fingerprint;

class BinaryLogServerPointInTime : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(roundtrip::ServerLogs())
            << "run with ARKAVO_TEST_SERVER_BINLOG=1 against a server that writes a binary log";
        db_ = QStringLiteral("selvira_an_%1").arg(QCoreApplication::applicationPid());
        roundtrip::Drop(db_);
        Scalar(QStringLiteral("CREATE DATABASE %1").arg(db_));
        session_ = dbtest::OpenSession(db_, true);
        archiver_ = std::make_unique<binlogtest::TArchiver>(install_);
    }
    void TearDown() override {
        if (archiver_) {
            EXPECT_EQ(archiver_->Stop(), 0) << archiver_->Errors().toStdString();
            const QString log =
                binlogtest::ReadText(install_.Path() + QStringLiteral("/Logs/Binlog.Log"));
            EXPECT_TRUE(log.contains(QStringLiteral("|durduruldu: bu çalışmada ")))
                << log.toStdString();
        }
        session_.reset();
        roundtrip::Drop(db_);
    }

    void Run(const QString& sql) { session_->ExecSQL(sql); }
    // A backup by the program, as the nightly one; its archive's path.
    QString Backup() {
        const e2e::RunResult r = install_.Run({"-E", "-B", "-D" + db_, "-Lx"});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        return binlogtest::NewestArchive(install_, db_);
    }
    // The next whole second, once it has begun.
    static QDateTime NextSecond() {
        const qint64 next = (NowMs() / 1000 + 1) * 1000;
        QThread::msleep(static_cast<unsigned long>(next - NowMs() + 20));
        return QDateTime::fromMSecsSinceEpoch(next);
    }
    void CatchUp() { ASSERT_TRUE(archiver_->CatchUp()) << "the archiver does not follow the log"; }

    QString db_;
    e2e::Install install_;
    std::unique_ptr<TMyConnection> session_;
    std::unique_ptr<binlogtest::TArchiver> archiver_;
};

TEST_F(BinaryLogServerPointInTime, AMomentBetweenTwoTransactionsGivesThatMomentsDatabase) {
    Run(QStringLiteral(
        "CREATE TABLE stok (id INT PRIMARY KEY, ad VARCHAR(40), miktar DECIMAL(10,2), "
        "gun DATETIME(6), belge BLOB)"));
    Run(
        QStringLiteral("INSERT INTO stok SELECT seq, CONCAT('Çay ğüşıöç ', seq), seq / 3, "
                       "'2026-03-05 10:00:00.123456' + INTERVAL seq SECOND, RANDOM_BYTES(20) "
                       "FROM seq_1_to_200"));
    Backup();
    // Changes after the backup, up to the moment.
    for (int i = 1; i <= 20; ++i)
        Run(QStringLiteral(
                "UPDATE stok SET miktar = miktar + %1, ad = CONCAT(ad, 'ş') WHERE id = %1")
                .arg(i));
    Run(QStringLiteral("DELETE FROM stok WHERE id BETWEEN 150 AND 160"));
    Run(QStringLiteral("INSERT INTO stok VALUES (1000, 'İğdır', 1.5, NOW(6), 0x00FF275C)"));
    const QDateTime moment = NextSecond();
    const QString atMoment = Fingerprint(db_);
    // And after it.
    Run(QStringLiteral("UPDATE stok SET ad = 'sonra'"));
    Run(QStringLiteral("INSERT INTO stok VALUES (1001, 'sonra', 2, NOW(6), NULL)"));
    const QString latest = Fingerprint(db_);
    CatchUp();

    binlogtest::Lose(db_);
    const binlogtest::TPointInTime restored =
        binlogtest::RestoreTo(install_, db_, binlogtest::Moment(moment));
    ASSERT_TRUE(restored.refusal.isEmpty()) << restored.refusal.toStdString();
    ASSERT_FALSE(restored.plan->files.isEmpty());
    EXPECT_SAME_FINGERPRINT(Fingerprint(db_), atMoment);
    EXPECT_EQ(
        restored.replay.note,
        QStringLiteral("%1 yedeğinin üzerine ikili günlükteki olaylar %2 anına kadar işlendi.")
            .arg(restored.plan->archive.name, LogCoverage::ShownMoment(moment)));

    // That restore stayed out of the log: the log carries the database on
    // from what it made, not from the archive. A moment after the last
    // event goes up to it, and says so: the database as that restore left
    // it, without what came after the moment it went back to.
    const binlogtest::TPointInTime later = binlogtest::RestoreTo(
        install_, db_, binlogtest::Moment(QDateTime::currentDateTime().addSecs(3600)));
    ASSERT_TRUE(later.plan);
    EXPECT_TRUE(later.plan->archive.restore);
    EXPECT_EQ(later.plan->archive.name, restored.plan->archive.name);
    EXPECT_TRUE(later.plan->beyondEnd);
    EXPECT_TRUE(
        later.replay.note.contains(QStringLiteral("arşivlenmiş günlüğün son olayından sonra")))
        << later.replay.note.toStdString();
    EXPECT_SAME_FINGERPRINT(Fingerprint(db_), atMoment);
    EXPECT_NE(Fingerprint(db_), latest);
}

TEST_F(BinaryLogServerPointInTime, ADropAndADeleteWithoutWhereAreUndoneByRestoringToJustBefore) {
    Run(QStringLiteral("CREATE TABLE cari (id INT PRIMARY KEY, unvan VARCHAR(60))"));
    Run(QStringLiteral("CREATE TABLE fatura (id INT PRIMARY KEY, cari INT, tutar DECIMAL(12,2))"));
    Run(QStringLiteral("INSERT INTO cari SELECT seq, CONCAT('Müşteri ', seq) FROM seq_1_to_120"));
    Run(QStringLiteral(
        "INSERT INTO fatura SELECT seq, seq % 120 + 1, seq * 2.5 FROM seq_1_to_300"));
    Backup();
    Run(QStringLiteral("INSERT INTO fatura VALUES (301, 1, 99.90)"));
    const QString beforeDelete = Fingerprint(db_);
    Run(QStringLiteral("DELETE FROM fatura"));
    Run(QStringLiteral("INSERT INTO cari VALUES (121, 'Yeni Şirket')"));
    const QString beforeDrop = Fingerprint(db_);
    Run(QStringLiteral("DROP TABLE cari"));
    Run(QStringLiteral("INSERT INTO fatura VALUES (1, 121, 5)"));
    CatchUp();

    const std::vector<TDestructiveStatement> latest =
        LogDestructive::Latest(install_.Yedekler(), db_);
    ASSERT_GE(latest.size(), 2u);
    EXPECT_EQ(latest[0].kind, QStringLiteral("DROP"));
    EXPECT_EQ(latest[0].text, QStringLiteral("DROP TABLE `cari` /* generated by server */"));
    EXPECT_EQ(latest[1].kind, QStringLiteral("DELETE"));
    EXPECT_EQ(latest[1].text, QStringLiteral("DELETE FROM fatura"));
    EXPECT_EQ(latest[1].rows, 301);
    EXPECT_LE(std::abs(latest[1].time.secsTo(QDateTime::currentDateTime())), 120);

    for (const auto& [statement, expected] :
         {std::pair{latest[1], beforeDelete}, std::pair{latest[0], beforeDrop}}) {
        SCOPED_TRACE(statement.text.toStdString());
        binlogtest::Lose(db_);
        const binlogtest::TPointInTime restored =
            binlogtest::RestoreTo(install_, db_, statement.JustBefore());
        ASSERT_TRUE(restored.refusal.isEmpty()) << restored.refusal.toStdString();
        EXPECT_SAME_FINGERPRINT(Fingerprint(db_), expected);
    }
}

TEST_F(BinaryLogServerPointInTime, DefinitionsChangedAfterTheBackupAreReplayed) {
    Run(QStringLiteral("CREATE TABLE hareket (id INT PRIMARY KEY, aciklama TEXT)"));
    Run(QStringLiteral("CREATE TABLE eski (id INT PRIMARY KEY)"));
    Run(QStringLiteral("INSERT INTO hareket SELECT seq, CONCAT('satır ', seq) FROM seq_1_to_50"));
    Backup();
    Run(
        QStringLiteral("ALTER TABLE hareket ADD COLUMN tutar DECIMAL(10,2) NOT NULL DEFAULT 0, "
                       "ADD INDEX (tutar)"));
    Run(QStringLiteral("UPDATE hareket SET tutar = id * 1.25"));
    Run(
        QStringLiteral("CREATE TABLE gecici (id INT PRIMARY KEY, ad VARCHAR(20)) "
                       "DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_turkish_ci"));
    Run(QStringLiteral("INSERT INTO gecici VALUES (1, 'ılık'), (2, 'İnce')"));
    Run(QStringLiteral("RENAME TABLE gecici TO kalici"));
    Run(QStringLiteral("DROP TABLE eski"));
    Run(QStringLiteral("CREATE VIEW v_hareket AS SELECT id, tutar FROM hareket WHERE tutar > 10"));
    Run(
        QStringLiteral("CREATE TRIGGER kalici_ad BEFORE INSERT ON kalici FOR EACH ROW "
                       "SET NEW.ad = UPPER(NEW.ad)"));
    Run(QStringLiteral("INSERT INTO kalici VALUES (3, 'şimşek')"));
    Run(
        QStringLiteral("CREATE PROCEDURE say(OUT n INT) READS SQL DATA "
                       "SELECT COUNT(*) INTO n FROM hareket"));
    const QString latest = Fingerprint(db_);
    CatchUp();

    binlogtest::Lose(db_);
    const binlogtest::TPlace before = binlogtest::MasterStatus();
    const binlogtest::TPointInTime restored = binlogtest::RestoreTo(install_, db_, TReplayTarget{});
    ASSERT_TRUE(restored.refusal.isEmpty()) << restored.refusal.toStdString();
    EXPECT_SAME_FINGERPRINT(Fingerprint(db_), latest);
    // Neither the restore nor the replay reached the log: a later replay
    // would otherwise find them there and run them again.
    const binlogtest::TPlace after = binlogtest::MasterStatus();
    EXPECT_EQ(after.file, before.file);
    EXPECT_EQ(after.offset, before.offset);
}

// The command line's fifth parameter: the program itself, as a scheduler
// or an operator's shell runs it.
TEST_F(BinaryLogServerPointInTime, TheCommandLineRestoresToAMomentAndRefusesOneItCannotGive) {
    Run(QStringLiteral("CREATE TABLE kasa (id INT PRIMARY KEY, tutar DECIMAL(10,2))"));
    Run(QStringLiteral("INSERT INTO kasa SELECT seq, seq * 1.5 FROM seq_1_to_100"));
    const QString archive = Backup();
    Run(QStringLiteral("UPDATE kasa SET tutar = tutar * 2 WHERE id <= 50"));
    const QDateTime moment = NextSecond();
    const QString atMoment = Fingerprint(db_);
    Run(QStringLiteral("DELETE FROM kasa"));
    CatchUp();
    const QString written = moment.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));

    binlogtest::Lose(db_);
    const e2e::RunResult r = install_.Run({"-E", "-R", "-D" + db_, "-L", "-Z" + written});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_SAME_FINGERPRINT(Fingerprint(db_), atMoment);
    const QString log = binlogtest::ReadText(install_.Log());
    EXPECT_TRUE(log.contains(QStringLiteral("|") + archive + u'|')) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("|ikili günlük: %1 yedeğinin üzerine ikili "
                                            "günlükteki olaylar %2 anına kadar işlendi.")
                                 .arg(QFileInfo(archive).fileName(), written)))
        << log.toStdString();

    // Before the archive: refused, naming what can be had, nothing touched.
    const std::optional<TLogPosition> place =
        TArchiveRecords(install_.Yedekler()).LogPosition(QFileInfo(archive).fileName());
    ASSERT_TRUE(place);
    const QDateTime taken = place->taken;
    const QString early = taken.addSecs(-3600).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    const QString before = Fingerprint(db_);
    const e2e::RunResult refused = install_.Run({"-E", "-R", "-D" + db_, "-L", "-Z" + early});
    EXPECT_EQ(refused.status, 2) << refused.err.toStdString();
    // Standard error ends its lines with "\n" alone.
    const QString said = QString(refused.err).remove(u'\r');
    EXPECT_TRUE(said.contains(
        QStringLiteral("Hata - %1 veri tabanı istenen ana geri yüklenemez: istenen an (%2), "
                       "ikili günlükte yeri bilinen en eski yedekten önce.\nGeri "
                       "yüklenebilecek zaman aralıkları: %3 – ")
            .arg(db_, early, LogCoverage::ShownMoment(taken))))
        << said.toStdString();
    EXPECT_SAME_FINGERPRINT(Fingerprint(db_), before);

    // The password is in none of the archiver's command line, its
    // environment (but for the test run's own variable, which it inherits
    // from this test), the program's logs and what the runs said.
    const QByteArray password = testenv::Password().toUtf8();
    const auto holdsPassword = [this, &password](const QString& part) {
        const QByteArray all =
            roundtrip::ReadAll(QStringLiteral("/proc/%1/%2").arg(archiver_->Pid()).arg(part));
        for (const QByteArray& entry : all.split('\0'))
            if (!entry.startsWith("ARKAVO_TEST_PASSWORD=") && entry.contains(password)) return true;
        return false;
    };
    EXPECT_FALSE(holdsPassword(QStringLiteral("cmdline")));
    EXPECT_FALSE(holdsPassword(QStringLiteral("environ")));
    for (const QString& logFile :
         QDir(install_.Path() + QStringLiteral("/Logs")).entryList(QDir::Files))
        EXPECT_FALSE(roundtrip::ReadAll(install_.Path() + QStringLiteral("/Logs/") + logFile)
                         .contains(password))
            << logFile.toStdString();
    EXPECT_FALSE(r.err.toUtf8().contains(password) || refused.err.toUtf8().contains(password));

    // A moment that is none, and "-Z" with a backup: the parameter's message.
    const e2e::RunResult bad = install_.Run({"-E", "-R", "-D" + db_, "-L", "-Zdün"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(bad.err.contains(
        QStringLiteral("5. parametere An: -Z (arşivlenmiş günlükteki son olaya kadar) ya da "
                       "-Z\"05.03.2024 14:23:01\" biçiminde bir an olabilir.")))
        << bad.err.toStdString();
}

// Into another name: the log's events of the archive's database reach the
// copy, names they qualify turned too, while the original and every other
// database stay as they are. A statement of the log that changes another
// database is left out and said; so is one that changed this database
// while none was selected, which the log's filter passes over.
TEST_F(BinaryLogServerPointInTime, AMomentUnderAnotherNameTouchesNeitherTheOriginalNorOthers) {
    const QString other = db_ + QStringLiteral("_diger");
    const QString copy = db_ + QStringLiteral("_kopya");
    roundtrip::Drop(other);
    roundtrip::Drop(copy);
    const rtl::TScopeGuard dropped([&] {
        roundtrip::Drop(other);
        roundtrip::Drop(copy);
    });
    Scalar(QStringLiteral("CREATE DATABASE %1").arg(other));
    Scalar(QStringLiteral("CREATE TABLE %1.tut (a INT)").arg(other));
    Run(QStringLiteral("CREATE TABLE hareket (id INT PRIMARY KEY, tutar INT)"));
    Run(QStringLiteral("INSERT INTO hareket VALUES (1, 10), (2, 20)"));
    Run(QStringLiteral("CREATE TABLE eski (id INT)"));
    Backup();
    Run(QStringLiteral("INSERT INTO hareket VALUES (3, 30)"));
    Run(QStringLiteral("ALTER TABLE %1.hareket ADD COLUMN not_ VARCHAR(10)").arg(db_));
    Run(QStringLiteral("DROP TABLE %1.tut").arg(other));
    Run(QStringLiteral("INSERT INTO hareket VALUES (4, 40, 'son')"));
    // The stock client's session, on no database: a drop of this one's
    // table, and another's view that only reads it.
    Scalar(QStringLiteral("DROP TABLE %1.eski").arg(db_));
    Scalar(QStringLiteral("CREATE VIEW %1.v AS SELECT id FROM %2.hareket").arg(other, db_));
    CatchUp();
    // The other database's own later state, which no restore may undo.
    Scalar(QStringLiteral("CREATE TABLE %1.tut (a INT)").arg(other));
    Scalar(QStringLiteral("INSERT INTO %1.tut VALUES (43)").arg(other));
    const QString original = Fingerprint(db_);
    const QString others = Fingerprint(other);

    const e2e::RunResult r = install_.Run({"-E", "-R", "-D" + db_, "-L", "-Z", "-A" + copy});
    EXPECT_EQ(r.status, 7) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Geri yükleme sırasında 2 SQL komutu hata verdi")))
        << r.err.toStdString();
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("Hata - İkili günlükteki 1 komut başka bir veri "
                                      "tabanını değiştireceği için işlenmedi: DROP TABLE")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(
        QStringLiteral("Hata - İkili günlükteki 1 komut başka bir veri tabanı seçiliyken bu veri "
                       "tabanını değiştirdiği için işlenmedi: DROP TABLE")))
        << r.err.toStdString();
    EXPECT_SAME_FINGERPRINT(Fingerprint(db_), original);
    EXPECT_SAME_FINGERPRINT(Fingerprint(other), others);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT GROUP_CONCAT(CONCAT_WS(':', id, tutar, not_) ORDER "
                                    "BY id) FROM %1.hareket")
                         .arg(copy)),
              QStringLiteral("1:10,2:20,3:30,4:40:son"));
}

TEST_F(BinaryLogServerPointInTime, ABackupRecordsItsPlaceInTheLog) {
    Run(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY)"));
    Run(QStringLiteral("INSERT INTO t VALUES (1), (2)"));
    const binlogtest::TPlace before = binlogtest::MasterStatus();
    const e2e::RunResult r = install_.Run({"-E", "-B", "-D" + db_, "-Lx"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QString archive = binlogtest::NewestArchive(install_, db_);
    TArchiveRecords records(install_.Yedekler());
    const std::optional<TLogPosition> place = records.LogPosition(QFileInfo(archive).fileName());
    ASSERT_TRUE(place);
    // Nothing was written between: the snapshot stands where the log did.
    EXPECT_EQ(place->file, before.file);
    EXPECT_EQ(place->offset, before.offset);
    EXPECT_EQ(place->serverId, Scalar(QStringLiteral("SELECT @@server_id")).toUInt());
    EXPECT_EQ(place->gtid, Scalar(QStringLiteral("SELECT BINLOG_GTID_POS('%1', %2)")
                                      .arg(before.file)
                                      .arg(before.offset)));
    EXPECT_LE(std::abs(place->taken.msecsTo(QDateTime::currentDateTime())), 60000);
    const QString where = QStringLiteral("%1, konum %2, GTID %3")
                              .arg(before.file)
                              .arg(before.offset)
                              .arg(place->gtid);
    EXPECT_TRUE(binlogtest::ReadText(install_.Path() + QStringLiteral("/Logs/Backup.Log"))
                    .contains(QStringLiteral("|tamam|ikili günlük: ") + where));
    // The window's closing message of an interactive run names it too.
    jobtest::RecordingReport report;
    jobtest::Parts parts;
    TJobSettings settings;
    settings.backupFolder = install_.Yedekler();
    settings.programFolder = QFile::encodeName(install_.Path()) + '/';
    const TOutcome outcome = parts.Backup(settings, report, [this](TBackupJob& job) {
        return job.RunOne(db_, install_.Yedekler(),
                          ArchiveName::ScriptName(db_, QDateTime::currentDateTime()));
    });
    ASSERT_TRUE(outcome.Ok()) << outcome.texts.join(u'\n').toStdString();
    EXPECT_EQ(outcome.texts.value(0),
              db_ + QStringLiteral(" veri tabanı yedekleme işlemi tamamlanmıştır.") +
                  QStringLiteral("\r\nİkili günlükteki yeri: ") + where + u'.');

    // The stock client restores the archive as ever: the place is a comment.
    roundtrip::Drop(db_);
    const auto unzipped = roundtrip::Run(QStringLiteral("unzip"), {QStringLiteral("-p"), archive});
    ASSERT_EQ(unzipped.status, 0);
    const auto loaded = roundtrip::Client(unzipped.out);
    EXPECT_EQ(loaded.status, 0) << loaded.err.toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM %1.t").arg(db_)), QStringLiteral("2"));
}

}  // namespace

namespace {

using binlogtest::NowMs;
using binlogtest::Scalar;

// With -C<service> the archiver copies each file that closes into the
// chain's folder on the service and checks the copy.
TEST(BinaryLogServerCloud, ClosedLogFilesGoToTheServiceAndAreChecked) {
    ASSERT_TRUE(roundtrip::ServerLogs());
    const webdav::TServer service;
    const e2e::Install install;
    const QString config = install.Path() + QStringLiteral("/rclone.conf");
    webdav::WriteRcloneConfig(config, service.Port(), webdav::kPassword);
    install.AppendConf(QStringLiteral("[cloud]\nRcloneConfig=%1\nTimeout=60\n").arg(config));
    binlogtest::TArchiver archiver(install, QStringLiteral("-CDropBox"));
    ASSERT_TRUE(archiver.CatchUp(120));
    const QString closing = binlogtest::MasterStatus().file;
    Scalar(QStringLiteral("FLUSH BINARY LOGS"));
    const QString copied = QStringLiteral("|bulut kopyası denetlendi: ") + closing;
    const QString log = install.Path() + QStringLiteral("/Logs/Binlog.Log");
    for (const qint64 until = NowMs() + 120000;
         !binlogtest::ReadText(log).contains(copied) && NowMs() < until;)
        QThread::msleep(50);
    EXPECT_EQ(archiver.Stop(), 0) << archiver.Errors().toStdString();
    ASSERT_TRUE(binlogtest::ReadText(log).contains(copied))
        << binlogtest::ReadText(log).toStdString();
    const TLogChain chain = LogChains::Read(install.Yedekler()).back();
    const TLogFile* file = chain.Find(closing);
    ASSERT_TRUE(file);
    const QByteArray ours = roundtrip::ReadAll(chain.PathOf(*file));
    EXPECT_EQ(roundtrip::ReadAll(service.Folder() + QStringLiteral("/binlog/") + chain.Id() + u'/' +
                                 closing),
              ours);
    EXPECT_EQ(ours.size(), file->size);
    // The service's password is nowhere the program writes.
    for (const QString& written :
         {binlogtest::ReadText(log),
          binlogtest::ReadText(install.Path() + QStringLiteral("/Logs/Cloud.Log")),
          archiver.Errors()})
        EXPECT_FALSE(written.contains(webdav::kPassword));
}

}  // namespace

namespace {

using binlogtest::NowMs;
using binlogtest::Scalar;

// A copy that failed goes to the service with the next file that closes;
// the files no kept archive needs leave the service as they leave the disk,
// with the archives.
TEST(BinaryLogServerCloud, AFailedCopyIsTriedAgainAndUnneededCopiesGoWithTheArchives) {
    ASSERT_TRUE(roundtrip::ServerLogs());
    auto service = std::make_unique<webdav::TServer>();
    const e2e::Install install;
    const QString config = install.Path() + QStringLiteral("/rclone.conf");
    webdav::WriteRcloneConfig(config, service->Port(), webdav::kPassword);
    install.AppendConf(
        QStringLiteral("[cloud]\nRcloneConfig=%1\nTimeout=60\n[backup]\nKeepLast=1\n").arg(config));
    const QString db = QStringLiteral("selvira_bulut_%1").arg(QCoreApplication::applicationPid());
    roundtrip::Drop(db);
    Scalar(QStringLiteral("CREATE DATABASE %1").arg(db));
    Scalar(QStringLiteral("CREATE TABLE %1.t (id INT PRIMARY KEY)").arg(db));
    const QString log = install.Path() + QStringLiteral("/Logs/Binlog.Log");
    const auto waitFor = [&log](const QString& text) {
        for (const qint64 until = NowMs() + 120000; NowMs() < until; QThread::msleep(50))
            if (binlogtest::ReadText(log).contains(text)) return true;
        return false;
    };
    const auto backup = [&install, &db] {
        const e2e::RunResult r = install.Run({"-E", "-B", "-D" + db, "-Lx"});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
    };
    binlogtest::TArchiver archiver(install, QStringLiteral("-CDropBox"));
    ASSERT_TRUE(archiver.CatchUp(120));

    // The service is down when a file closes: its copy fails, and says so.
    service->Stop();
    const QString first = binlogtest::MasterStatus().file;
    Scalar(QStringLiteral("FLUSH BINARY LOGS"));
    ASSERT_TRUE(waitFor(QStringLiteral("|HATA: %1 bulut hizmetine kopyalanamadı (bir sonraki "
                                       "dosya kapandığında yeniden denenecek): ")
                            .arg(first)))
        << binlogtest::ReadText(log).toStdString();
    // Up again (at another address): the next file that closes takes both.
    service = std::make_unique<webdav::TServer>();
    webdav::WriteRcloneConfig(config, service->Port(), webdav::kPassword);
    const QString second = binlogtest::MasterStatus().file;
    Scalar(QStringLiteral("FLUSH BINARY LOGS"));
    for (const QString& file : {first, second})
        ASSERT_TRUE(waitFor(QStringLiteral("|bulut kopyası denetlendi: ") + file))
            << binlogtest::ReadText(log).toStdString();
    const QString chain = LogChains::Read(install.Yedekler()).back().Id();
    const QString local = LogChains::Root(install.Yedekler()) + u'/' + chain + u'/';
    const QString there = service->Folder() + QStringLiteral("/binlog/") + chain + u'/';
    for (const QString& file : {first, second})
        EXPECT_EQ(roundtrip::ReadAll(there + file), roundtrip::ReadAll(local + file));

    // The first archive lies in the third file: the two before it go, here
    // and there.
    Scalar(QStringLiteral("INSERT INTO %1.t VALUES (1)").arg(db));
    backup();
    for (const QString& file : {first, second})
        ASSERT_TRUE(waitFor(QStringLiteral("|bulut hizmetinden silindi: ") + file))
            << binlogtest::ReadText(log).toStdString();
    const QString third = binlogtest::MasterStatus().file;
    Scalar(QStringLiteral("FLUSH BINARY LOGS"));
    ASSERT_TRUE(waitFor(QStringLiteral("|bulut kopyası denetlendi: ") + third));
    // The next archive replaces it ([backup] KeepLast=1): the third file,
    // which only the replaced one needed, goes with it.
    Scalar(QStringLiteral("INSERT INTO %1.t VALUES (2)").arg(db));
    backup();
    ASSERT_TRUE(waitFor(QStringLiteral("|bulut hizmetinden silindi: ") + third))
        << binlogtest::ReadText(log).toStdString();
    EXPECT_EQ(archiver.Stop(), 0) << archiver.Errors().toStdString();
    for (const QString& file : {first, second, third}) {
        EXPECT_FALSE(QFileInfo::exists(there + file)) << file.toStdString();
        EXPECT_FALSE(QFileInfo::exists(local + file)) << file.toStdString();
    }
    EXPECT_EQ(e2e::ArchivesOf(install.Backups(), db).size(), 1);
    roundtrip::Drop(db);
}

}  // namespace
