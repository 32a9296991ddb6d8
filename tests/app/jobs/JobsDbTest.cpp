// The backup and restore jobs run as a test runs them, without a window:
// a recording report, the test server, real archives.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>

#include "app/housekeeping/JobLock.h"
#include "app/store/ArchiveName.h"
#include "support/E2e.h"
#include "support/Jobs.h"
#include "support/ProductDb.h"
#include "support/RoundTrip.h"
#include "support/TestEnv.h"

namespace {

class Jobs : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QDir(dir_.path()).mkdir(QStringLiteral("Yedekler"));
        QDir(dir_.path()).mkdir(QStringLiteral("Logs"));
        admin_ = dbtest::OpenSession(QString(), true);
        // The process id keeps test programs that run at the same time on one server from using
        // the same database.
        db_ = QStringLiteral("selvira_jobs%1").arg(QCoreApplication::applicationPid());
        settings_.backupFolder = dir_.path() + QStringLiteral("/Yedekler");
        settings_.programFolder = (dir_.path() + u'/').toUtf8();
        // The default is an unattended run; the failure policy tests set both flags anew for each
        // case.
        settings_.automatic = true;
        settings_.operatorPresent = false;
    }
    void TearDown() override {
        // IF EXISTS is needed because some tests never create the database. This also runs after a
        // failed assertion, so a test may return early without dropping it.
        admin_->ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(db_));
    }

    // The files of the backup folder, the job locks' folder left out.
    QStringList backups() const {
        return QDir(settings_.backupFolder).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }
    TOutcome backupOne(jobtest::RecordingReport& report) {
        const QString script = ArchiveName::ScriptName(db_, QDateTime::currentDateTime());
        return parts_.Backup(settings_, report, [&](TBackupJob& job) {
            return job.RunOne(db_, settings_.backupFolder, script);
        });
    }

    // Declared first and so destroyed last, after the parts and the admin session.
    QTemporaryDir dir_;
    std::unique_ptr<TMyConnection> admin_;
    QString db_;
    TJobSettings settings_;
    jobtest::Parts parts_;
};

TEST_F(Jobs, ABackedUpDatabaseComesBackWholeThroughTheJobsAlone) {
    e2e::createProductDb(*admin_, db_);
    const QStringList before = e2e::snapshot(*admin_, db_);

    jobtest::RecordingReport backup;
    const TOutcome made = backupOne(backup);
    ASSERT_TRUE(made.Ok()) << made.texts.join(u'\n').toStdString();
    ASSERT_EQ(made.backup.archives.size(), 1);
    const QString archive = made.backup.archives.front();
    EXPECT_EQ(e2e::ArchivesOf(backups(), db_), backups());
    e2e::ExpectArchiveTests(archive);
    EXPECT_TRUE(backup.statuses.contains(QStringLiteral("Veriler alınıyor lütfen bekleyiniz...")));
    EXPECT_TRUE(backup.statuses.contains(QStringLiteral("Tablo Adı: STOK")))
        << backup.statuses.join(u'|').toStdString();
    ASSERT_FALSE(backup.bar.empty());
    EXPECT_EQ(*std::max_element(backup.bar.begin(), backup.bar.end()), 100);
    EXPECT_TRUE(backup.failures.isEmpty());

    admin_->ExecSQL(QStringLiteral("DROP DATABASE `%1`").arg(db_));
    jobtest::RecordingReport restore;
    const TOutcome back = parts_.Restore(settings_, restore, archive, db_);
    EXPECT_TRUE(back.Ok()) << back.texts.join(u'\n').toStdString();
    EXPECT_EQ(
        back.texts,
        QStringList{db_ + QStringLiteral(" veri tabanı geri yükleme işlemi tamamlanmıştır.")});
    EXPECT_EQ(e2e::snapshot(*admin_, db_), before);
    EXPECT_TRUE(restore.failures.isEmpty()) << restore.failures.join(u'\n').toStdString();
    EXPECT_EQ(restore.statuses.mid(0, 2),
              (QStringList{QStringLiteral("Yedekleme dosyası denetleniyor..."),
                           QStringLiteral("Veritabanı yükleniyor...")}));
    // The statements' status line says how many ran and for how long.
    EXPECT_FALSE(
        restore.statuses
            .filter(QRegularExpression(QStringLiteral("^Yükleniyor: \\d+ komut, geçen 0:\\d\\d$")))
            .isEmpty())
        << restore.statuses.join(u'\n').toStdString();
    QFile log(dir_.path() + QStringLiteral("/Logs/Restore.Log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The attempt's line, then the check's: the database read back as the backup read it.
    const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].trimmed().endsWith(('|' + archive).toUtf8())) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(('|' + archive + QStringLiteral("|doğrulandı")).toUtf8()))
        << lines[1].toStdString();
}

TEST_F(Jobs, AStopAskedForEndsTheBackupAtItsNextRowAndLeavesNoArchive) {
    e2e::createProductDb(*admin_, db_, 50);
    jobtest::RecordingReport report;
    report.stop = [&report]() -> std::optional<int> {
        if (report.statuses.filter(QStringLiteral("Tablo Adı")).isEmpty()) return std::nullopt;
        return SIGTERM;
    };
    const TOutcome stopped = backupOne(report);
    EXPECT_EQ(stopped.kind, TOutcomeKind::Stopped) << "the stop was not obeyed";
    EXPECT_EQ(stopped.texts.size(), 1);
    EXPECT_TRUE(stopped.texts.value(0).contains(QStringLiteral("sonlandırma isteği (SIGTERM)")))
        << stopped.texts.join(u'\n').toStdString();
    EXPECT_TRUE(backups().isEmpty()) << backups().join(u' ').toStdString();
}

// While a job works on a database, the file of its lock says who it is and
// how far it has come; once it has ended the file says nobody.
TEST_F(Jobs, TheLockOfAJobUnderWaySaysWhoHoldsIt) {
    e2e::createProductDb(*admin_, db_, 50);
    jobtest::RecordingReport report;
    std::optional<TJobHolder> seen;
    report.stop = [&]() -> std::optional<int> {
        if (!seen && !report.statuses.filter(QStringLiteral("Tablo Adı")).isEmpty())
            seen = TJobLock::Holder(settings_.backupFolder, db_);
        return std::nullopt;
    };
    const TOutcome made = backupOne(report);
    ASSERT_TRUE(made.Ok()) << made.texts.join(u'\n').toStdString();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->pid, QCoreApplication::applicationPid());
    EXPECT_EQ(seen->job, QStringLiteral("backup"));
    EXPECT_EQ(seen->database, db_);
    EXPECT_GE(seen->percent, 0);
    EXPECT_FALSE(TJobLock::Holder(settings_.backupFolder, db_));
}

// The check after a restore reads the tables back on sessions of its own; a
// stop asked for while it reads ends it, and none of them is left open.
TEST_F(Jobs, AStopAskedForDuringTheCheckEndsItAndClosesItsSessions) {
    e2e::createProductDb(*admin_, db_, 50);
    jobtest::RecordingReport backup;
    const TOutcome made = backupOne(backup);
    ASSERT_TRUE(made.Ok()) << made.texts.join(u'\n').toStdString();
    admin_->ExecSQL(QStringLiteral("DROP DATABASE `%1`").arg(db_));

    const QString checking = QStringLiteral("Geri yüklenen veriler yedekle karşılaştırılıyor...");
    jobtest::RecordingReport report;
    report.stop = [&]() -> std::optional<int> {
        if (!report.statuses.contains(checking)) return std::nullopt;
        return SIGTERM;
    };
    const TOutcome stopped = parts_.Restore(settings_, report, made.backup.archives.front(), db_);
    EXPECT_EQ(stopped.kind, TOutcomeKind::Stopped) << "the stop was not obeyed";
    EXPECT_TRUE(stopped.texts.value(0).contains(QStringLiteral("sonlandırma isteği (SIGTERM)")))
        << stopped.texts.join(u'\n').toStdString();
    ASSERT_TRUE(report.statuses.contains(checking)) << report.statuses.join(u'|').toStdString();
    // The job's own session stays with the test's parts; the reading ones
    // are gone (a closed session leaves the server's list a moment later).
    parts_.connection.Disconnect();
    const QString open = QStringLiteral(
                             "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '%1' "
                             "AND ID <> CONNECTION_ID()")
                             .arg(db_);
    int sessions = -1;
    for (int i = 0; i < 100 && sessions != 0; ++i) {
        if (i > 0) QThread::msleep(50);
        sessions = dbtest::Scalar(*admin_, open).toInt();
    }
    EXPECT_EQ(sessions, 0);
}

// A script whose second and fourth INSERT repeat a key.
QByteArray failingScript(const QString& db) {
    return QStringLiteral(
               "DROP DATABASE IF EXISTS `%1`;\nCREATE DATABASE `%1`;\nUSE `%1`;\n"
               "CREATE TABLE t (id INT PRIMARY KEY);\nINSERT INTO t VALUES (1);\n"
               "INSERT INTO t VALUES (1);\nINSERT INTO t VALUES (2);\nINSERT INTO t VALUES (2);\n"
               "INSERT INTO t VALUES (3);\n")
        .arg(db)
        .toUtf8();
}

// One way to treat failed statements, with the outcome it must lead to. The rows column is what
// the table holds afterwards, as a joined list of ids.
struct FailurePolicy {
    const char* name;
    bool operatorAnswers;      // an operator is asked
    std::deque<bool> answers;  // and answers so
    bool completed;
    int failed;     // statements counted as failed
    int questions;  // questions asked
    const char* rows;
};

class RestoreJobFailures : public Jobs, public testing::WithParamInterface<FailurePolicy> {};

TEST_P(RestoreJobFailures, AreCountedOrStopTheRestoreAsTheOperatorSays) {
    const FailurePolicy& c = GetParam();
    settings_.automatic = !c.operatorAnswers;
    settings_.operatorPresent = c.operatorAnswers;
    const QString archive = settings_.backupFolder + u'/' +
                            roundtrip::ArchiveOf(failingScript(db_), settings_.backupFolder, db_);
    jobtest::RecordingReport report;
    report.answers = c.answers;
    const TOutcome outcome = parts_.Restore(settings_, report, archive, db_);

    EXPECT_EQ(outcome.restore.completed, c.completed);
    EXPECT_EQ(report.statementFailures, c.completed ? c.failed : 1);
    EXPECT_EQ(report.questions.size(), c.questions);
    if (!c.operatorAnswers) {
        // Each failure is shown in Turkish: where its statement starts, and the server's words.
        ASSERT_EQ(report.failures.size(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(report.failures[i].startsWith(
                QStringLiteral("Hata - Betiğin %1. satırında başlayan SQL komutu hata verdi. "
                               "Sunucunun iletisi: Duplicate entry")
                    .arg(6 + 2 * i)))
                << report.failures[i].toStdString();
        }
    }
    if (c.completed) {
        EXPECT_EQ(outcome.kind, TOutcomeKind::StatementsFailed);
        EXPECT_EQ(outcome.restore.failedStatements, c.failed);
        EXPECT_EQ(outcome.texts,
                  QStringList{QStringLiteral("Hata - Geri yükleme sırasında %1 SQL komutu hata "
                                             "verdi. %2 veri tabanı eksik yüklenmiş olabilir.")
                                  .arg(c.failed)
                                  .arg(db_)});
    } else {
        // The operator stopped it: its outcome says so, not a box on the way.
        EXPECT_EQ(outcome.kind, TOutcomeKind::Stopped);
        ASSERT_EQ(outcome.texts.size(), 1);
        EXPECT_TRUE(outcome.texts[0].startsWith(QStringLiteral("Hata - Geri yükleme durduruldu.")));
        EXPECT_FALSE(report.failures.join(u'\n').contains(QStringLiteral("durduruldu")));
    }
    EXPECT_EQ(
        dbtest::Rows(*admin_,
                     QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM `%1`.t").arg(db_)),
        QStringList{QString::fromUtf8(c.rows)});
}

INSTANTIATE_TEST_SUITE_P(
    Table, RestoreJobFailures,
    testing::Values(FailurePolicy{"automatic", false, {}, true, 2, 0, "1,2,3"},
                    FailurePolicy{"operatorGoesOn", true, {true}, true, 2, 1, "1,2,3"},
                    FailurePolicy{"operatorStops", true, {false}, false, 1, 1, "1"}),
    [](const testing::TestParamInfo<FailurePolicy>& info) { return info.param.name; });

// Rows of our own dumps load on several sessions and are joined into larger
// statements: a failure there is still reported at the line where its own
// statement starts in the script.
TEST_F(Jobs, AFailedRowsStatementOfOurOwnDumpIsReportedAtItsLine) {
    e2e::createProductDb(*admin_, db_, 400);
    jobtest::RecordingReport backup;
    const TOutcome made = backupOne(backup);
    ASSERT_TRUE(made.Ok());
    QString script =
        e2e::Tool(QStringLiteral("unzip"), {QStringLiteral("-p"), made.backup.archives[0]});
    // The last INSERT of stok gets a row whose key the first one holds.
    const QString head = QStringLiteral("INSERT INTO stok VALUES");
    const qsizetype first = script.indexOf(head);
    const qsizetype last = script.lastIndexOf(head);
    ASSERT_GT(last, first) << "the rows must take several statements";
    const qsizetype id = script.indexOf(u'(', last) + 1;
    script.replace(id, script.indexOf(u',', id) - id, QStringLiteral("1"));
    const qsizetype line = script.left(last).count(u'\n') + 1;
    QFile::remove(made.backup.archives[0]);
    admin_->ExecSQL(QStringLiteral("DROP DATABASE `%1`").arg(db_));
    const QString archive = settings_.backupFolder + u'/' +
                            roundtrip::ArchiveOf(script.toUtf8(), settings_.backupFolder, db_);

    jobtest::RecordingReport restore;
    const TOutcome outcome = parts_.Restore(settings_, restore, archive, db_);
    EXPECT_TRUE(outcome.restore.completed);
    EXPECT_EQ(outcome.restore.failedStatements, 1);
    ASSERT_EQ(restore.failures.size(), 1);
    EXPECT_TRUE(restore.failures[0].startsWith(
        QStringLiteral("Hata - Betiğin %1. satırında başlayan SQL komutu hata verdi. Sunucunun "
                       "iletisi: Duplicate entry '1'")
            .arg(line)))
        << restore.failures[0].toStdString() << " (expected line " << line << ")";
}

// The check reads a table back as soon as its rows are in, while the script
// goes on; a later statement of the script that changes the table is still
// caught, whatever it is and whenever that reading took place.
TEST_F(Jobs, ATableChangedAfterItWasReadBackEarlyIsStillCaught) {
    // Two tables large enough to be read early (buyuk is read while cizelge
    // loads), a small one, and the changes made at the script's end.
    admin_->ExecSQL(QStringLiteral("CREATE DATABASE `%1`").arg(db_));
    for (const char* sql :
         {"CREATE TABLE `%1`.buyuk (id INT PRIMARY KEY, ad VARCHAR(200)) ENGINE=InnoDB",
          "INSERT INTO `%1`.buyuk SELECT seq, REPEAT('x', 150) FROM `%1`.seq_1_to_10000",
          "CREATE TABLE `%1`.cizelge (id INT PRIMARY KEY, ad VARCHAR(200)) ENGINE=InnoDB",
          "INSERT INTO `%1`.cizelge SELECT seq, REPEAT('y', 150) FROM `%1`.seq_1_to_20000",
          "CREATE TABLE `%1`.u (k INT PRIMARY KEY) ENGINE=InnoDB", "INSERT INTO `%1`.u VALUES (1)"})
        admin_->ExecSQL(QString::fromLatin1(sql).arg(db_));
    jobtest::RecordingReport backup;
    const TOutcome made = backupOne(backup);
    ASSERT_TRUE(made.Ok()) << made.texts.join(u'\n').toStdString();
    const QString script =
        e2e::Tool(QStringLiteral("unzip"), {QStringLiteral("-p"), made.backup.archives[0]});
    const qsizetype record = roundtrip::RecordStart(script);
    ASSERT_GT(record, 0);
    const bool severalSessions = TRestoreJob::Sessions(settings_.conf) > 1;

    struct Case {
        const char* name;
        const char* change;      // run at the script's end
        const char* difference;  // what the check must name; none: verified
    };
    const Case cases[] = {
        {"unchanged", "", nullptr},
        {"a row changed", "UPDATE buyuk SET ad = 'z' WHERE id = 5;",
         "tablo buyuk: satırların içeriği farklı"},
        {"its rows loaded again",
         "LOCK TABLES buyuk WRITE;\r\nINSERT INTO buyuk VALUES (20000,'z');\r\nUNLOCK TABLES;",
         "tablo buyuk: yedekte 10000 satır, sunucuda 10001 satır"},
        {"a row added", "INSERT INTO buyuk VALUES (20000,'z');",
         "tablo buyuk: yedekte 10000 satır, sunucuda 10001 satır"},
        {"made anew",
         "DROP TABLE IF EXISTS buyuk;\r\nCREATE TABLE buyuk (id INT PRIMARY KEY, ad "
         "VARCHAR(200));",
         "tablo buyuk: yedekte 10000 satır, sunucuda 0 satır"},
        {"a row added by a trigger",
         "CREATE TRIGGER ekle AFTER INSERT ON u FOR EACH ROW INSERT INTO buyuk VALUES "
         "(NEW.k + 100000, 't');\r\nINSERT INTO u VALUES (2);",
         "tablo buyuk: yedekte 10000 satır, sunucuda 10001 satır"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& f : backups()) QFile::remove(settings_.backupFolder + u'/' + f);
        const QString archive =
            settings_.backupFolder + u'/' +
            roundtrip::ArchiveOf((script.left(record) + QString::fromUtf8(c.change) +
                                  QStringLiteral("\r\n") + script.mid(record))
                                     .toUtf8(),
                                 settings_.backupFolder, db_);
        admin_->ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(db_));
        jobtest::RecordingReport report;
        const TOutcome outcome = parts_.Restore(settings_, report, archive, db_);
        EXPECT_TRUE(outcome.restore.completed);
        EXPECT_TRUE(outcome.restore.checked);
        if (!c.difference) {
            EXPECT_TRUE(outcome.Ok()) << outcome.texts.join(u'\n').toStdString();
            // A large table was read while the script ran.
            if (severalSessions) {
                EXPECT_GE(outcome.restore.readEarly, 1);
            }
            continue;
        }
        EXPECT_EQ(outcome.kind, TOutcomeKind::Differs);
        EXPECT_TRUE(outcome.texts.value(0).contains(QString::fromUtf8(c.difference)))
            << outcome.texts.join(u'\n').toStdString();
    }
}

TEST_F(Jobs, AJobOnADatabaseAnotherJobHoldsIsRefusedAndTouchesNothing) {
    e2e::createProductDb(*admin_, db_);
    jobtest::RecordingReport first;
    const TOutcome made = backupOne(first);
    ASSERT_TRUE(made.Ok());
    const QStringList before = backups();

    const TJobLock held(settings_.backupFolder, db_);
    ASSERT_TRUE(held.Taken());
    jobtest::RecordingReport backup;
    const TOutcome busy = backupOne(backup);
    EXPECT_EQ(busy.kind, TOutcomeKind::Busy);
    EXPECT_EQ(busy.texts, QStringList{QStringLiteral("Malesef yedekleme işlemi "
                                                     "gerçekleştirilemedi. \r\n") +
                                      TJob::BusyMessage(db_)});
    jobtest::RecordingReport restore;
    const TOutcome refused = parts_.Restore(settings_, restore, made.backup.archives.front(), db_);
    EXPECT_EQ(refused.kind, TOutcomeKind::Busy);
    EXPECT_FALSE(refused.restore.completed);
    EXPECT_EQ(refused.texts, QStringList{QStringLiteral("Hata - ") + TJob::BusyMessage(db_)});
    EXPECT_EQ(backups(), before);
}

// A second restore of an archive whose first restore still runs (it holds
// the archive's mark until the script names its database) is refused with
// the database the archive's name tells, not the archive's name as if it
// were one.
TEST_F(Jobs, ASecondRestoreOfTheSameArchiveNamesItsDatabase) {
    const struct {
        QString file;
        QString message;
    } cases[] = {
        {db_ + QStringLiteral("_04012027_120000_000.zip"),
         QStringLiteral("Hata - ") + TJob::BusyMessage(db_)},
        {QStringLiteral("yedek.zip"),
         QStringLiteral("Hata - yedek.zip yedekleme dosyası başka bir geri yükleme işinde "
                        "kullanılıyor; o iş bitince tekrar deneyin.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const QString archive = settings_.backupFolder + u'/' + c.file;
        {
            QFile script(settings_.backupFolder + QStringLiteral("/betik.sql"));
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write("SELECT 1;\n");
        }
        e2e::Tool(QStringLiteral("zip"),
                  {QStringLiteral("-jqm"), archive, settings_.backupFolder + "/betik.sql"});
        const TJobLock first(settings_.backupFolder, c.file);
        ASSERT_TRUE(first.Taken());
        jobtest::RecordingReport report;
        const TOutcome refused = parts_.Restore(settings_, report, archive);
        EXPECT_EQ(refused.kind, TOutcomeKind::Busy);
        EXPECT_EQ(refused.texts, QStringList{c.message});
    }
}

// A file named like an archive that cannot be read as one (a copy or a
// download cut short, an empty file) is said to be damaged or cut short;
// only a file that is no ZIP file at all keeps the message of a file that
// is not an archive. Nothing reaches the server.
TEST_F(Jobs, AnArchiveCutShortIsSaidToBeDamagedOrCutShort) {
    e2e::createProductDb(*admin_, db_);
    jobtest::RecordingReport first;
    const TOutcome made = backupOne(first);
    ASSERT_TRUE(made.Ok());
    QFile whole(made.backup.archives.front());
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    admin_->ExecSQL(QStringLiteral("DROP DATABASE `%1`").arg(db_));
    const QString notAnArchive = QStringLiteral(
        "Hata - seçilen dosya '.zip' uzantılı değil.\rLütfen yedekleme yaptığınız dosyalarından "
        "birini seçin");
    auto damaged = [](const QString& file, qint64 size) {
        return QStringLiteral(
                   "Hata - Seçilen yedekleme dosyası bozuk ya da yarıda kesilmiş: %1 (%2 bayt) bir "
                   "ZIP arşivi olarak okunamıyor. Veri tabanında hiçbir değişiklik yapılmadı.\r"
                   "Yedeği yeniden kopyalayın ya da yedekleme yaptığınız dosyalarından başka "
                   "birini seçin")
            .arg(file, QLocale(QLocale::Turkish).toString(size));
    };
    const QString kept = db_ + QStringLiteral("_01012020_000000_000.zip");
    const struct {
        const char* name;
        QString file;
        QByteArray content;
        QString message;
    } cases[] = {
        {"half", kept, bytes.left(bytes.size() / 2), damaged(kept, bytes.size() / 2)},
        {"all but the last byte", kept, bytes.chopped(1), damaged(kept, bytes.size() - 1)},
        {"empty", kept, QByteArray(), damaged(kept, 0)},
        {"text", kept, QByteArray("no archive\n"), notAnArchive},
        {"half, named otherwise", QStringLiteral("yarim.dat"), bytes.left(bytes.size() / 2),
         notAnArchive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString archive = settings_.backupFolder + u'/' + c.file;
        QFile file(archive);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        jobtest::RecordingReport report;
        const TOutcome outcome = parts_.Restore(settings_, report, archive);
        EXPECT_EQ(outcome.kind, TOutcomeKind::Damaged);
        EXPECT_FALSE(outcome.restore.completed);
        EXPECT_EQ(outcome.texts, QStringList{c.message});
        EXPECT_FALSE(e2e::databaseExists(*admin_, db_));
    }
}

// Every failed statement reaches the operator in one Turkish form, with
// the line where it starts: also one whose code the connection profile has
// words of its own for (a table that does not exist), which are kept, and
// in an interactive run that one asks as every first failure does.
TEST_F(Jobs, EveryFailedStatementIsShownInOneFormWithItsLine) {
    const QString script =
        QStringLiteral(
            "DROP DATABASE IF EXISTS `%1`;\nCREATE DATABASE `%1`;\nUSE `%1`;\n"
            "CREATE TABLE t (id INT PRIMARY KEY);\nINSERT INTO yok_tablo VALUES (1);\n"
            "INSERT INTO t VALUES (1, yok);\nINSERT INTO t VALUES (1);\nINSERT INTO t VALUES (1);\n"
            "INSERT INTO yok_tablo VALUES (2);\n")
            .arg(db_);
    const QString archive = settings_.backupFolder + u'/' +
                            roundtrip::ArchiveOf(script.toUtf8(), settings_.backupFolder, db_);
    const QString missing =
        QStringLiteral(
            "Gerçekleştirilmek istenen işlem için tablo bulunamadı. Table '%1.yok_tablo' doesn't "
            "exist")
            .arg(db_);
    const QString expected[] = {
        QStringLiteral("5. satırında başlayan SQL komutu hata verdi. ") + missing,
        QStringLiteral("6. satırında başlayan SQL komutu hata verdi. Sunucunun iletisi: Unknown "
                       "column 'yok'"),
        QStringLiteral("8. satırında başlayan SQL komutu hata verdi. Sunucunun iletisi: Duplicate "
                       "entry '1'"),
        QStringLiteral("9. satırında başlayan SQL komutu hata verdi. ") + missing,
    };
    jobtest::RecordingReport automatic;
    const TOutcome outcome = parts_.Restore(settings_, automatic, archive, db_);
    EXPECT_EQ(outcome.restore.failedStatements, 4);
    ASSERT_EQ(automatic.failures.size(), 4) << automatic.failures.join(u'\n').toStdString();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(
            automatic.failures[i].startsWith(QStringLiteral("Hata - Betiğin ") + expected[i]))
            << automatic.failures[i].toStdString();

    admin_->ExecSQL(QStringLiteral("DROP DATABASE `%1`").arg(db_));  // no question to replace it
    settings_.automatic = false;
    settings_.operatorPresent = true;
    jobtest::RecordingReport asked;
    asked.answers = {true};
    EXPECT_EQ(parts_.Restore(settings_, asked, archive, db_).restore.failedStatements, 4);
    ASSERT_EQ(asked.questions.size(), 1);
    EXPECT_TRUE(asked.questions[0].startsWith(QStringLiteral("Betiğin ") + expected[0]))
        << asked.questions[0].toStdString();
}

TEST_F(Jobs, ADatabaseThatCannotBeBackedUpIsNamedInTurkishAndNothingIsWritten) {
    for (const char* name : {"", "mysql", "MySQL", "information_schema"}) {
        jobtest::RecordingReport report;
        const TOutcome outcome = parts_.Backup(settings_, report, [&](TBackupJob& job) {
            return job.RunOne(QString::fromUtf8(name), settings_.backupFolder,
                              ArchiveName::ScriptName(QString::fromUtf8(name), QDateTime()));
        });
        EXPECT_EQ(outcome.kind, TOutcomeKind::BadInput);
        ASSERT_EQ(outcome.texts.size(), 1) << name;
        EXPECT_TRUE(outcome.texts[0].contains(
            *name ? QStringLiteral("'%1' sunucunun kendi").arg(QString::fromUtf8(name))
                  : QStringLiteral("adı verilmedi")))
            << outcome.texts[0].toStdString();
        EXPECT_FALSE(outcome.texts[0].contains(QStringLiteral("No database")));
    }
    EXPECT_TRUE(backups().isEmpty());
}

// Every product schema there is takes part, so this runs alone.
TEST_F(Jobs, AllSchemasBackupSaysWhichDatabaseOfHowManyAndRunsTheBarOnce) {
    const QString second = db_ + QStringLiteral("_b");
    e2e::createProductDb(*admin_, db_);
    e2e::createProductDb(*admin_, second);
    jobtest::RecordingReport report;
    const TOutcome outcome =
        parts_.Backup(settings_, report, [](TBackupJob& job) { return job.RunAll(); });
    admin_->ExecSQL(QStringLiteral("DROP DATABASE `%1`").arg(second));

    const TBackupDetails& b = outcome.backup;
    EXPECT_TRUE(b.databases.contains(db_) && b.databases.contains(second))
        << b.databases.join(u' ').toStdString();
    EXPECT_EQ(b.databases.size() + b.failedDatabases.size(), report.scripts.size());
    const QString count = QString::number(report.scripts.size());
    EXPECT_FALSE(report.statuses.filter(QStringLiteral(" — %1 (").arg(db_)).isEmpty());
    EXPECT_FALSE(report.statuses
                     .filter(QRegularExpression(QStringLiteral("^Tablo Adı: STOK — ") + second +
                                                QStringLiteral(" \\(\\d+/") + count +
                                                QStringLiteral("\\)$")))
                     .isEmpty())
        << report.statuses.join(u'\n').toStdString();
    // The bar of the n-th database of N stays within its share.
    const int n = static_cast<int>(report.scripts.size());
    for (std::size_t i = 0; i < report.bar.size(); ++i) {
        const int share = std::max(report.barScripts[i], 1);
        EXPECT_GE(report.bar[i], (share - 1) * 100 / n) << i;
        EXPECT_LE(report.bar[i], share * 100 / n) << i;
    }
    EXPECT_EQ(e2e::ArchivesOf(backups(), second).size(), 1);
}

}  // namespace
