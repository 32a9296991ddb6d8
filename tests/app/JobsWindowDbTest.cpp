// The jobs in the window, as an operator runs them with "-H": offscreen, with
// the recording message presenter, against the real server.
#include <gtest/gtest.h>

#include <QDir>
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

}  // namespace
