// The jobs in the window, as an operator runs them with "-H": offscreen, with
// the recording message presenter, against the real server.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/BrowseEdit.h"
#include "app/uAna.h"
#include "e2e/ProductDb.h"
#include "platform/ui/Application.h"
#include "support/TestEnv.h"

namespace {

class WindowJobs : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QDir(dir_.path()).mkdir(QStringLiteral("Yedekler"));
        QDir(dir_.path()).mkdir(QStringLiteral("Logs"));
        admin_ = dbtest::OpenSession(QString(), true);
        db_ = QStringLiteral("selvira_win%1").arg(QCoreApplication::applicationPid());
        e2e::createProductDb(*admin_, db_);
        testenv::Recorder().Clear();
        ui::Application::ResetForTests();
    }
    void TearDown() override {
        admin_->ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(db_));
        ui::Application::ResetForTests();
    }

    // Prepares the window as start-up does, presses "BAŞLAT" and returns the
    // highest value the progress bar showed.
    int runInWindow(const QStringList& params) {
        Param = TParam{};
        TfAna window({params, dir_.path() + QStringLiteral("/arkavo"), true});
        window.show();
        window.Timer1Timer();
        EXPECT_TRUE(window.BitBtn1->isEnabled());
        int highest = 0;
        QObject::connect(window.progBar, &QProgressBar::valueChanged, [&](int v) { highest = std::max(highest, v); });
        window.BitBtn1->click();
        EXPECT_FALSE(window.isVisible());  // a successful job closes the window
        return highest;
    }

    QTemporaryDir dir_;
    std::unique_ptr<TMyConnection> admin_;
    QString db_;
};

TEST_F(WindowJobs, InteractiveBackupAndRestoreConfirmSuccessNamingTheDatabase) {
    const QStringList before = e2e::snapshot(*admin_, db_);

    EXPECT_EQ(runInWindow({"-H", "-B", "-D" + db_, "-Lx"}), 100);
    EXPECT_EQ(testenv::Recorder().Contents(),
              QStringList{db_ + QStringLiteral(" veri tabanı yedekleme işlemi tamamlanmıştır.")});
    const QStringList archives = QDir(dir_.path() + QStringLiteral("/Yedekler")).entryList(QDir::Files);
    ASSERT_EQ(archives.size(), 1);

    admin_->ExecSQL(QStringLiteral("DROP DATABASE `%1`").arg(db_));
    testenv::Recorder().Clear();
    EXPECT_EQ(runInWindow({"-H", "-R", "-T", "-L" + archives.front()}), 100);
    // The name shown is taken from the archive's name: the parts before the time stamp.
    EXPECT_EQ(testenv::Recorder().Contents(),
              QStringList{db_ + QStringLiteral(" veri tabanı geri yükleme işlemi tamamlanmıştır.")});
    EXPECT_EQ(e2e::snapshot(*admin_, db_), before);
    EXPECT_EQ(ui::Application::ExitCode(), 0);
}

TEST_F(WindowJobs, ClosingTheWindowDuringABackupEndsTheJobFirstAsAFailure) {
    const QString yedekler = dir_.path() + QStringLiteral("/Yedekler");
    Param = TParam{};
    {
        TfAna window({{"-H", "-B", "-D" + db_, "-Lx"}, dir_.path() + QStringLiteral("/arkavo"), true});
        window.show();
        window.Timer1Timer();
        bool asked = false;
        QObject::connect(window.progBar, &QProgressBar::valueChanged, [&](int) {
            if (asked) return;
            asked = true;
            window.close();  // the close box, pressed while the rows are written
            EXPECT_TRUE(window.isVisible());
            EXPECT_NE(window.OrvikUtil(), nullptr);  // still there for the job's messages
        });
        window.BitBtn1->click();
        EXPECT_TRUE(asked);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(testenv::Recorder().Contents(),
                  QStringList{QStringLiteral("İşlem, pencere kapatıldığı için yarıda kesildi.")});
        EXPECT_NE(ui::Application::ExitCode(), 0);
    }
    // The partial script went with the window; no archive was made.
    EXPECT_TRUE(QDir(yedekler).entryList(QDir::Files).isEmpty());
}

// An archive of the form the program makes, holding `script`, in Yedekler.
QString archiveOf(const QString& folder, const QString& base, const QByteArray& script) {
    const QString sql = folder + u'/' + base + QStringLiteral(".sql");
    QFile f(sql);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(script);
    f.close();
    QProcess zip;
    zip.start(QStringLiteral("zip"), {QStringLiteral("-jqm"), folder + u'/' + base + QStringLiteral(".zip"), sql});
    EXPECT_TRUE(zip.waitForFinished());
    EXPECT_EQ(zip.exitCode(), 0);
    return base + QStringLiteral(".zip");
}

// A restore that loses statements says so at its end, in either mode, and
// fails; each statement's own error was shown first. The extracted script
// goes whatever the outcome.
TEST_F(WindowJobs, RestoreWithFailedStatementsEndsWithTheirCountAndFails) {
    const QString yedekler = dir_.path() + QStringLiteral("/Yedekler");
    admin_->ExecSQL(QStringLiteral("DROP DATABASE `%1`").arg(db_));
    const QString archive = archiveOf(
        yedekler, db_ + QStringLiteral("_01012026_000000_000"),
        QStringLiteral("CREATE DATABASE `%1`;\nUSE `%1`;\nCREATE TABLE t (a INT PRIMARY KEY);\n"
                       "INSERT INTO t VALUES (1, yok);\nINSERT INTO t VALUES (1);\nINSERT INTO t VALUES (1);\n")
            .arg(db_)
            .toUtf8());
    for (const char* mode : {"-H", "-E"}) {
        SCOPED_TRACE(mode);
        admin_->ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(db_));
        testenv::Recorder().Clear();
        ui::Application::ResetForTests();
        Param = TParam{};
        TfAna window({{QString::fromLatin1(mode), "-R", "-T", "-L" + archive}, dir_.path() + QStringLiteral("/arkavo"), true});
        window.show();
        window.Timer1Timer();
        if (QLatin1String(mode) == QLatin1String("-H")) window.BitBtn1->click();
        const QStringList shown = testenv::Recorder().Contents();
        ASSERT_EQ(shown.size(), 3) << shown.join(u'\n').toStdString();
        EXPECT_TRUE(shown[0].contains(QStringLiteral("yok"))) << shown[0].toStdString();
        EXPECT_TRUE(shown[1].contains(QStringLiteral("Duplicate"))) << shown[1].toStdString();
        EXPECT_EQ(shown[2], QStringLiteral("Hata - Geri yükleme sırasında 2 SQL komutu hata verdi. %1 veri tabanı "
                                           "eksik yüklenmiş olabilir.")
                                .arg(db_));
        EXPECT_NE(ui::Application::ExitCode(), 0);
        EXPECT_EQ(dbtest::Scalar(*admin_, QStringLiteral("SELECT COUNT(*) FROM `%1`.t").arg(db_)), QStringLiteral("1"));
        EXPECT_EQ(QDir(yedekler).entryList(QDir::Files), QStringList{archive});
    }
}

// The script is read from the archive as it inflates: no copy of the
// database lies in the backup folder at any time, also when the window is
// closed halfway.
TEST_F(WindowJobs, ClosingTheWindowDuringARestoreLeavesNoScriptBehind) {
    const QString yedekler = dir_.path() + QStringLiteral("/Yedekler");
    ASSERT_EQ(runInWindow({"-H", "-B", "-D" + db_, "-Lx"}), 100);
    const QStringList archives = QDir(yedekler).entryList(QDir::Files);
    ASSERT_EQ(archives.size(), 1);
    testenv::Recorder().Clear();
    ui::Application::ResetForTests();
    Param = TParam{};
    {
        TfAna window({{"-H", "-R", "-T", "-L" + archives.front()}, dir_.path() + QStringLiteral("/arkavo"), true});
        window.show();
        window.Timer1Timer();
        bool asked = false;
        const TDARestoreProgressEvent progress = window.MyDump1.OnRestoreProgress;
        window.MyDump1.OnRestoreProgress = [&](QObject* sender, int percent) {
            if (!asked) {
                asked = true;
                EXPECT_EQ(QDir(yedekler).entryList(QDir::Files | QDir::Hidden), archives);
                window.close();  // the close box, pressed while the script runs
            }
            progress(sender, percent);
        };
        window.BitBtn1->click();
        EXPECT_TRUE(asked);
        EXPECT_NE(ui::Application::ExitCode(), 0);
    }
    EXPECT_EQ(QDir(yedekler).entryList(QDir::Files), archives);
}

}  // namespace
