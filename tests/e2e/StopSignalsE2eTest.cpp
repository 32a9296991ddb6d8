// A stop signal that arrives as the program starts, before its job has begun,
// and SIGHUP (a dropped terminal or SSH session) during a verification: each
// ends the run with its message, its log line and a non-zero exit status.
#include <signal.h>
#include <QThread>

#include "support/RoundTrip.h"

namespace {

using e2e::Install;
using roundtrip::ReadAll;
using roundtrip::Scalar;

// Gives each test a small database with one table of two rows, made before it and dropped after
// it.
class StopSignals : public testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time on one server apart.
        db_ = QStringLiteral("selvira_sinyal_%1").arg(QCoreApplication::applicationPid());
        // Process ids come round again, and a database left by a run that was cut short would make
        // CREATE DATABASE fail.
        roundtrip::Drop(db_);
        ASSERT_EQ(roundtrip::Client(QStringLiteral("CREATE DATABASE %1; CREATE TABLE %1.t (a "
                                                   "INT); INSERT INTO %1.t VALUES (1), (2);")
                                        .arg(roundtrip::Quote(db_))
                                        .toUtf8())
                      .status,
                  0);
    }
    // GoogleTest calls this even when an ASSERT has ended the test body early.
    void TearDown() override { roundtrip::Drop(db_); }
    QString db_;
};

TEST_F(StopSignals, AStopBeforeTheJobBeginsEndsItWithItsMessageAndLogLine) {
    Install install;
    // This first, undisturbed backup supplies the archive for the restore runs and the one file
    // the stopped backups must leave in place.
    const e2e::RunResult made = install.Run({"-E", "-B", "-D" + db_, "-Lx"});
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    const QString archive = install.Backups().value(0);
    // The delays try different moments of the start, each for a backup and a restore: six runs in
    // all.
    for (const int delay : {0, 30, 80}) {
        for (const bool restore : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1 after %2 ms")
                             .arg(restore ? QStringLiteral("restore") : QStringLiteral("backup"))
                             .arg(delay)
                             .toStdString());
            // Both logs are cleared for each run, so the lines counted and searched below can't
            // come from an earlier one.
            QFile::remove(install.Log());
            QFile::remove(install.Path() + QStringLiteral("/Logs/Backup.Log"));
            QProcess job;
            e2e::StartHeadless(job, install,
                               restore ? QStringList{"-E", "-R", "-T", "-L" + archive}
                                       : QStringList{"-E", "-B", "-D" + db_, "-Lx"});
            QThread::msleep(delay);
            ::kill(static_cast<pid_t>(job.processId()), SIGTERM);
            ASSERT_TRUE(job.waitForFinished(60000));
            const QString err = QString::fromUtf8(job.readAllStandardError());
            // A process killed by the signal's default action would be a CrashExit; NormalExit
            // shows that the program handled the signal and exited by itself.
            EXPECT_EQ(job.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(job.exitCode(), 9);  // stopped
            EXPECT_TRUE(err.contains(QStringLiteral("sonlandırma isteği (SIGTERM)")))
                << err.toStdString();
            if (restore) {
                const QByteArray log = ReadAll(install.Log());
                // Two lines: the attempt and its outcome.
                EXPECT_EQ(log.count('\n'), 2);
                EXPECT_TRUE(log.contains("|DURDURULDU: ")) << log.toStdString();
            } else {
                EXPECT_TRUE(ReadAll(install.Path() + QStringLiteral("/Logs/Backup.Log"))
                                .contains("sonlandırma isteği (SIGTERM)"));
                // A stopped backup must neither add an archive nor remove the earlier one.
                EXPECT_EQ(install.Backups(), QStringList{archive});
            }
        }
    }
}

TEST_F(StopSignals, AHangUpDuringAVerificationRemovesItsScratchDatabaseAndSaysWhatHappened) {
    Install install;
    const e2e::RunResult made = install.Run({"-E", "-B", "-D" + db_, "-Lx"});
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    // The archive's script waits on the way, where the hang-up arrives.
    const auto unzipped = roundtrip::Run(
        QStringLiteral("unzip"),
        {QStringLiteral("-p"), install.Yedekler() + u'/' + install.Backups().value(0)});
    QByteArray script = unzipped.out;
    // Placed just before the record, so the statements of the script itself have already run when
    // the wait begins.
    script.insert(roundtrip::RecordStart(script), "DO SLEEP(5);\r\n");
    // The original goes first, so that only the edited archive is left in the folder.
    for (const QString& f : install.Backups()) QFile::remove(install.Yedekler() + u'/' + f);
    const QString archive = roundtrip::ArchiveOf(script, install.Yedekler(), db_);
    QProcess job;
    e2e::StartHeadless(job, install, {"-E", "-V", "-D" + db_, "-L" + archive});
    bool sleeping = false;
    // At most 600 tries with 100 ms between them, so about a minute plus the time of the queries.
    for (int i = 0; i < 600 && !sleeping; ++i) {
        // The account name separates this run's sleep from that of other tests. The backslash
        // makes each underscore literal, since LIKE otherwise takes it for any single character.
        sleeping = Scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                         "WHERE INFO LIKE 'DO SLEEP%' AND USER LIKE "
                                         "'arkavo\\_dogrulama\\_%'"))
                       .toInt() > 0;
        if (!sleeping) QThread::msleep(100);
    }
    // Without this stop, the signal could arrive before the verification is under way and the test
    // would check another situation.
    ASSERT_TRUE(sleeping) << "the run never reached its waiting point";
    ::kill(static_cast<pid_t>(job.processId()), SIGHUP);
    ASSERT_TRUE(job.waitForFinished(60000));
    const QString err = QString::fromUtf8(job.readAllStandardError());
    EXPECT_EQ(job.exitCode(), 9);  // stopped
    EXPECT_TRUE(err.contains(QStringLiteral("Doğrulama, sonlandırma isteği (SIGHUP)")))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("gerçek veri tabanına dokunulmadı")))
        << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("yeniden geri"))) << err.toStdString();
    // Counts the sessions still open under such account names, so the run must have left no
    // connection on the server.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE "
                                    "USER LIKE 'arkavo\\_dogrulama\\_%'")),
              QStringLiteral("0"));
    EXPECT_TRUE(ReadAll(install.Path() + QStringLiteral("/Logs/Verify.Log"))
                    .contains("|DURDURULDU: Doğrulama, sonlandırma isteği (SIGHUP)"));
}

}  // namespace
