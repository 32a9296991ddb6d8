// The jobs in the window, as an operator runs them with "-H": offscreen, with
// the recording message presenter, against the real server.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <QApplication>
#include <QGroupBox>
#include <QListWidget>
#include <QToolButton>

#include "app/BrowseEdit.h"
#include "app/TablePicker.h"
#include "app/uAna.h"
#include "platform/ui/Application.h"
#include "support/ProductDb.h"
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
        QObject::connect(window.progBar, &QProgressBar::valueChanged,
                         [&](int v) { highest = std::max(highest, v); });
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
    const QStringList archives =
        QDir(dir_.path() + QStringLiteral("/Yedekler")).entryList(QDir::Files);
    ASSERT_EQ(archives.size(), 1);

    admin_->ExecSQL(QStringLiteral("DROP DATABASE `%1`").arg(db_));
    testenv::Recorder().Clear();
    EXPECT_EQ(runInWindow({"-H", "-R", "-T", "-L" + archives.front()}), 100);
    // The name shown is taken from the archive's name: the parts before the time stamp.
    EXPECT_EQ(
        testenv::Recorder().Contents(),
        QStringList{db_ + QStringLiteral(" veri tabanı geri yükleme işlemi tamamlanmıştır.")});
    EXPECT_EQ(e2e::snapshot(*admin_, db_), before);
    EXPECT_EQ(ui::Application::ExitCode(), 0);
}

TEST_F(WindowJobs, ClosingTheWindowDuringABackupEndsTheJobFirstAsAFailure) {
    const QString yedekler = dir_.path() + QStringLiteral("/Yedekler");
    Param = TParam{};
    {
        TfAna window(
            {{"-H", "-B", "-D" + db_, "-Lx"}, dir_.path() + QStringLiteral("/arkavo"), true});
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
    zip.start(QStringLiteral("zip"),
              {QStringLiteral("-jqm"), folder + u'/' + base + QStringLiteral(".zip"), sql});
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
                       "INSERT INTO t VALUES (1, yok);\nINSERT INTO t VALUES (1);\nINSERT INTO t "
                       "VALUES (1);\n")
            .arg(db_)
            .toUtf8());
    for (const char* mode : {"-H", "-E"}) {
        SCOPED_TRACE(mode);
        admin_->ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(db_));
        testenv::Recorder().Clear();
        ui::Application::ResetForTests();
        Param = TParam{};
        TfAna window({{QString::fromLatin1(mode), "-R", "-T", "-L" + archive},
                      dir_.path() + QStringLiteral("/arkavo"),
                      true});
        window.show();
        window.Timer1Timer();
        const bool interactive = QLatin1String(mode) == QLatin1String("-H");
        if (interactive) {
            // The first failure asks; "Evet" goes on without a box per failure.
            testenv::Recorder().QueueAnswer(100);
            window.BitBtn1->click();
        }
        const QStringList shown = testenv::Recorder().Contents();
        ASSERT_EQ(shown.size(), interactive ? 2 : 3) << shown.join(u'\n').toStdString();
        EXPECT_TRUE(shown[0].contains(QStringLiteral("yok"))) << shown[0].toStdString();
        if (interactive) {
            EXPECT_TRUE(shown[0].contains(QStringLiteral("sürsün mü?"))) << shown[0].toStdString();
            EXPECT_EQ(testenv::Recorder().Shown().front().buttons, (QStringList{"Evet", "Hayır"}));
        } else {
            EXPECT_TRUE(shown[1].contains(QStringLiteral("Duplicate"))) << shown[1].toStdString();
        }
        QFile log(dir_.path() + QStringLiteral("/Logs/Restore.Log"));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(log.readAll().contains("|HATA: 2 SQL komutu hata verdi|-\r\n"));
        EXPECT_EQ(
            shown.back(),
            QStringLiteral("Hata - Geri yükleme sırasında 2 SQL komutu hata verdi. %1 veri tabanı "
                           "eksik yüklenmiş olabilir.")
                .arg(db_));
        EXPECT_NE(ui::Application::ExitCode(), 0);
        EXPECT_EQ(dbtest::Scalar(*admin_, QStringLiteral("SELECT COUNT(*) FROM `%1`.t").arg(db_)),
                  QStringLiteral("1"));
        EXPECT_EQ(QDir(yedekler).entryList(QDir::Files), QStringList{archive});
    }
}

// A database that cannot be selected when the job connects (1049; 1044 takes
// the same path): one Turkish message, and the application ends, in either
// mode, also with an operator at the screen.
TEST_F(WindowJobs, ABackupOfAMissingDatabaseShowsOneMessageAndEndsTheApplication) {
    for (const char* mode : {"-E", "-H"}) {
        SCOPED_TRACE(mode);
        testenv::Recorder().Clear();
        ui::Application::ResetForTests();
        Param = TParam{};
        TfAna window({{QString::fromLatin1(mode), "-B", "-Dt_win_no_such_db", "-Lx"},
                      dir_.path() + QStringLiteral("/arkavo"),
                      true});
        window.show();
        window.Timer1Timer();
        if (QLatin1String(mode) == QLatin1String("-H")) window.BitBtn1->click();
        EXPECT_EQ(testenv::Recorder().Contents(),
                  QStringList{QStringLiteral("'MySQL' sunucusu üzerinde veri tabanı bulunamadı.")});
        EXPECT_TRUE(ui::Application::Terminated());
        EXPECT_NE(ui::Application::ExitCode(), 0);
    }
}

// A restore onto a database the server holds asks first in an interactive
// run, naming it and what it holds; "Hayır" leaves it untouched. An
// automatic run replaces it and says so in the restore log.
TEST_F(WindowJobs, ARestoreOntoAnExistingDatabaseAsksFirstOrLogsWhatItReplaced) {
    ASSERT_EQ(runInWindow({"-H", "-B", "-D" + db_, "-Lx"}), 100);
    const QString yedekler = dir_.path() + QStringLiteral("/Yedekler");
    const QString archive = QDir(yedekler).entryList(QDir::Files).front();
    const QStringList backedUp = e2e::snapshot(*admin_, db_);
    admin_->ExecSQL(QStringLiteral("CREATE TABLE `%1`.added_later (a INT)").arg(db_));
    const QStringList changed = e2e::snapshot(*admin_, db_);
    const QString tables = dbtest::Scalar(
        *admin_,
        QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '%1'")
            .arg(db_));
    const struct {
        const char* mode;
        int answer;  // to the question, in an interactive run
        bool replaced;
    } cases[] = {{"-H", 101, false}, {"-H", 100, true}, {"-E", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.answer));
        if (!c.replaced || QLatin1String(c.mode) == QLatin1String("-E"))
            admin_->ExecSQL(
                QStringLiteral("CREATE TABLE IF NOT EXISTS `%1`.added_later (a INT)").arg(db_));
        testenv::Recorder().Clear();
        ui::Application::ResetForTests();
        Param = TParam{};
        QFile::remove(dir_.path() + QStringLiteral("/Logs/Restore.Log"));
        TfAna window({{QString::fromLatin1(c.mode), "-R", "-T", "-L" + archive},
                      dir_.path() + QStringLiteral("/arkavo"),
                      true});
        window.show();
        window.Timer1Timer();
        if (QLatin1String(c.mode) == QLatin1String("-H")) {
            testenv::Recorder().QueueAnswer(c.answer);
            window.BitBtn1->click();
            const QStringList shown = testenv::Recorder().Contents();
            ASSERT_GE(shown.size(), 2);
            EXPECT_TRUE(
                shown[0].startsWith(db_ + QStringLiteral(" veri tabanı sunucuda zaten var")))
                << shown[0].toStdString();
            EXPECT_TRUE(shown[0].contains(QStringLiteral("(%1 tablo ya da görünüm)").arg(tables)))
                << shown[0].toStdString();
        }
        EXPECT_EQ(e2e::snapshot(*admin_, db_), c.replaced ? backedUp : changed);
        QFile log(dir_.path() + QStringLiteral("/Logs/Restore.Log"));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_EQ(log.readAll().contains(" veri tabanı değiştirildi"),
                  QLatin1String(c.mode) == QLatin1String("-E"));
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
    admin_->ExecSQL(QStringLiteral("DROP DATABASE `%1`").arg(db_));
    testenv::Recorder().Clear();
    ui::Application::ResetForTests();
    Param = TParam{};
    {
        TfAna window({{"-H", "-R", "-T", "-L" + archives.front()},
                      dir_.path() + QStringLiteral("/arkavo"),
                      true});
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

// A successful job ends with the bar full, also when the last object the
// dump reports on has no progress of its own (a view): the bar is full
// before the success message shows over it.
TEST_F(WindowJobs, EverySuccessfulJobEndsWithTheBarFull) {
    admin_->ExecSQL(
        QStringLiteral("CREATE VIEW `%1`.zz_son_gorunum AS SELECT id, ad FROM `%1`.stok").arg(db_));
    const QString yedekler = dir_.path() + QStringLiteral("/Yedekler");
    struct Run {
        const char* name;
        QStringList params;  // the archive's name is added to a restore's and a verification's
    };
    const Run runs[] = {{"backup", {"-H", "-B", "-D" + db_, "-Lx"}},
                        {"restore", {"-H", "-R", "-T", "-L"}},
                        {"verify", {"-H", "-V", "-D" + db_, "-L"}}};
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        testenv::Recorder().Clear();
        ui::Application::ResetForTests();
        Param = TParam{};
        QStringList params = run.params;
        if (params[1] != QLatin1String("-B"))
            params[3] += QDir(yedekler).entryList(QDir::Files).value(0);
        // Restored where nothing is replaced, so that no question is asked.
        if (params[1] == QLatin1String("-R"))
            admin_->ExecSQL(QStringLiteral("DROP DATABASE `%1`").arg(db_));
        TfAna window({params, dir_.path() + QStringLiteral("/arkavo"), true});
        window.show();
        window.Timer1Timer();
        // The bar's last value, and how many messages had been shown then.
        int last = -1;
        qsizetype shownAtLast = -1;
        QObject::connect(window.progBar, &QProgressBar::valueChanged, [&](int v) {
            last = v;
            shownAtLast = testenv::Recorder().Shown().size();
        });
        window.BitBtn1->click();
        // One message: the success's.
        ASSERT_EQ(testenv::Recorder().Shown().size(), 1)
            << testenv::Recorder().Contents().join(u'\n').toStdString();
        EXPECT_EQ(testenv::Recorder().Shown().front().icon, ui::TaskDialogIcon::Shield);
        EXPECT_EQ(last, 100);
        EXPECT_EQ(shownAtLast, 0);
        EXPECT_EQ(window.progBar->value(), 100);
        EXPECT_EQ(ui::Application::ExitCode(), 0);
    }
}

// A restore that was refused, stopped or did not start leaves the window
// open: the status line says what happened and BAŞLAT has the focus, where
// Return starts the job again. The exit status follows the last job: a
// restore that runs to its success after one that did not ends the program
// with 0.
struct LeftOpenCase {
    const char* name;
    const char* archive;  // "backup": the backup's archive; "cut": its first half; "failing":
                          // a script whose second statement fails
    const char* status;   // the start of the status line afterwards
};

class LeftOpen : public WindowJobs, public testing::WithParamInterface<LeftOpenCase> {};

TEST_P(LeftOpen, SaysWhatHappenedFocusesStartAndTheNextRunDecidesTheExitStatus) {
    const LeftOpenCase& c = GetParam();
    const QString yedekler = dir_.path() + QStringLiteral("/Yedekler");
    ASSERT_EQ(runInWindow({"-H", "-B", "-D" + db_, "-Lx"}), 100);
    const QString backup = QDir(yedekler).entryList(QDir::Files).front();
    QString archive = backup;
    if (QLatin1String(c.archive) == QLatin1String("cut")) {
        archive = db_ + QStringLiteral("_01012020_000000_000.zip");
        QFile whole(yedekler + u'/' + backup);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        QFile part(yedekler + u'/' + archive);
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        part.write(whole.read(whole.size() / 2));
    } else if (QLatin1String(c.archive) == QLatin1String("failing")) {
        admin_->ExecSQL(QStringLiteral("DROP DATABASE `%1`").arg(db_));
        archive = archiveOf(yedekler, db_ + QStringLiteral("_01012020_000000_000"),
                            QStringLiteral("CREATE DATABASE `%1`;\nUSE `%1`;\nINSERT INTO yok "
                                           "VALUES (1);\nCREATE TABLE t (a INT);\n")
                                .arg(db_)
                                .toUtf8());
    }
    testenv::Recorder().Clear();
    ui::Application::ResetForTests();
    Param = TParam{};
    TfAna window(
        {{"-H", "-R", "-T", "-L" + archive}, dir_.path() + QStringLiteral("/arkavo"), true});
    window.show();
    window.Timer1Timer();
    testenv::Recorder().QueueAnswer(101);  // "Hayır" to the question, where one is asked
    window.BitBtn1->click();
    ASSERT_TRUE(window.isVisible());
    EXPECT_NE(ui::Application::ExitCode(), 0);
    const QString failure = testenv::Recorder().Contents().last();
    EXPECT_TRUE(window.proglabel->toolTip().startsWith(QString::fromUtf8(c.status)))
        << window.proglabel->toolTip().toStdString();
    EXPECT_EQ(window.proglabel->toolTip(), failure.section(u'\r', 0, 0));
    EXPECT_EQ(window.focusWidget(), window.BitBtn1);

    // Return on BAŞLAT starts the job again, on the backup's archive; this
    // time it succeeds.
    window.R_Dosya->SetText(yedekler + u'/' + backup);
    testenv::Recorder().Clear();
    testenv::Recorder().QueueAnswer(100);  // "Evet": the database may be replaced
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(window.focusWidget(), &enter);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(testenv::Recorder().Contents().last().endsWith(
        QStringLiteral("geri yükleme işlemi tamamlanmıştır.")))
        << testenv::Recorder().Contents().join(u'\n').toStdString();
    EXPECT_EQ(ui::Application::ExitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LeftOpen,
    testing::Values(LeftOpenCase{"Refused", "backup", "Geri yükleme yapılmadı; "},
                    LeftOpenCase{"Stopped", "failing", "Hata - Geri yükleme durduruldu. "},
                    LeftOpenCase{"NotStarted", "cut", "Hata - Seçilen yedekleme dosyası bozuk "}),
    [](const testing::TestParamInfo<LeftOpenCase>& info) { return info.param.name; });

const QString kStopRestoreQuestion = QStringLiteral(
    "Geri yükleme işlemi devam ediyor. İşlem şimdi durdurulursa veri tabanı eksik yüklenmiş olarak "
    "kalır.\r\n"
    "Geri yükleme işlemini durdurmak istiyor musunuz?");
const QString kCancelled = QStringLiteral("İşlem, pencere kapatıldığı için yarıda kesildi.");

// The operator closes the window while a job runs: the close arrives while
// the job lets the window process its messages, as the close box's does.
struct OperatorCloseCase {
    const char* name;
    bool restore;
    int answer;    // to the question, when one is asked
    bool asks;     // whether the close asks first
    bool jobEnds;  // whether the job stops at the close
};

class OperatorClose : public WindowJobs, public testing::WithParamInterface<OperatorCloseCase> {};

TEST_P(OperatorClose, AsksBeforeStoppingARestoreOnly) {
    const OperatorCloseCase& c = GetParam();
    const QString yedekler = dir_.path() + QStringLiteral("/Yedekler");
    QStringList params = {"-H", "-B", "-D" + db_, "-Lx"};
    if (c.restore) {
        ASSERT_EQ(runInWindow(params), 100);
        const QStringList archives = QDir(yedekler).entryList(QDir::Files);
        ASSERT_EQ(archives.size(), 1);
        params = {"-H", "-R", "-T", "-L" + archives.front()};
        // Restored into a database that is gone, so that the only question
        // is the close's.
        admin_->ExecSQL(QStringLiteral("DROP DATABASE `%1`").arg(db_));
        testenv::Recorder().Clear();
        ui::Application::ResetForTests();
    }
    const QStringList before = QDir(yedekler).entryList(QDir::Files);
    Param = TParam{};
    {
        TfAna window({params, dir_.path() + QStringLiteral("/arkavo"), true});
        window.show();
        window.Timer1Timer();
        testenv::Recorder().QueueAnswer(c.answer);
        bool posted = false;
        auto closeSoon = [&] {
            if (posted) return;
            posted = true;
            QTimer::singleShot(0, &window, [&window] { window.close(); });
            QThread::msleep(30);  // past the window's pause between two rounds of messages
        };
        if (c.restore) {
            const TDARestoreProgressEvent progress = window.MyDump1.OnRestoreProgress;
            window.MyDump1.OnRestoreProgress = [&closeSoon, progress](QObject* sender,
                                                                      int percent) {
                closeSoon();
                progress(sender, percent);
            };
        } else {
            const TDABackupProgressEvent progress = window.MyDump1.OnBackupProgress;
            window.MyDump1.OnBackupProgress = [&closeSoon, progress](QObject* sender,
                                                                     const QString& name, int num,
                                                                     int count, int percent) {
                closeSoon();
                progress(sender, name, num, count, percent);
            };
        }
        window.BitBtn1->click();
        ASSERT_TRUE(posted);
        EXPECT_FALSE(window.isVisible());

        const QString done =
            db_ + (c.restore ? QStringLiteral(" veri tabanı geri yükleme işlemi tamamlanmıştır.")
                             : QStringLiteral(" veri tabanı yedekleme işlemi tamamlanmıştır."));
        QStringList expected;
        if (c.asks) expected << kStopRestoreQuestion;
        expected << (c.jobEnds ? kCancelled : done);
        EXPECT_EQ(testenv::Recorder().Contents(), expected);
        if (c.asks) {
            EXPECT_EQ(testenv::Recorder().Shown().front().buttons, (QStringList{"Evet", "Hayır"}));
            EXPECT_EQ(testenv::Recorder().Shown().front().icon, ui::TaskDialogIcon::Shield);
        }
        EXPECT_EQ(ui::Application::ExitCode() != 0, c.jobEnds);
    }
    // Neither a stopped nor a finished job leaves a script behind.
    EXPECT_EQ(QDir(yedekler).entryList({QStringLiteral("*.sql")}, QDir::Files), QStringList());
    if (c.restore) {
        EXPECT_EQ(QDir(yedekler).entryList(QDir::Files), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, OperatorClose,
                         testing::Values(OperatorCloseCase{"RestoreNo", true, 101, true, false},
                                         OperatorCloseCase{"RestoreYes", true, 100, true, true},
                                         OperatorCloseCase{"Backup", false, 100, false, true}),
                         [](const testing::TestParamInfo<OperatorCloseCase>& info) {
                             return info.param.name;
                         });

}  // namespace

namespace {

// The restore panel's boxes besides the archive: the name given after "-A"
// is the one restored as, and the tables box's button lists the archive's
// tables (from its record) to tick; the closing message names both
// databases and the tables.
TEST_F(WindowJobs, TheRestorePanelRestoresUnderAnotherNameTheTablesTickedInItsList) {
    const QString copy = db_ + QStringLiteral("_kopya");
    admin_->ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(copy));
    const QStringList before = e2e::snapshot(*admin_, db_);
    EXPECT_EQ(runInWindow({"-H", "-B", "-D" + db_, "-Lx"}), 100);
    const QString yedekler = dir_.path() + QStringLiteral("/Yedekler");
    const QStringList archives = QDir(yedekler).entryList(QDir::Files);
    ASSERT_EQ(archives.size(), 1);
    testenv::Recorder().Clear();
    Param = TParam{};
    TfAna window(
        {{"-H", "-R", "-T", "-L", "-A" + copy}, dir_.path() + QStringLiteral("/arkavo"), true});
    window.show();
    window.Timer1Timer();
    EXPECT_EQ(window.R_Target->text(), copy);
    EXPECT_EQ(window.P_Restore->title(),
              QStringLiteral(" [%1] veri tabanına bilgileri geri yükle ").arg(copy.toUpper()));
    auto* list = window.R_Tables->findChild<QToolButton*>();
    ASSERT_NE(list, nullptr);
    // Without an archive there is nothing to list.
    list->click();
    EXPECT_EQ(testenv::Recorder().Contents(),
              QStringList{QStringLiteral("Önce geri yüklenecek yedekleme dosyasını seçin; "
                                         "tabloları onun içerik kaydından listelenir.")});
    window.R_Dosya->SetText(yedekler + u'/' + archives.front());
    QStringList listed;
    QTimer::singleShot(0, [&listed] {
        auto* picker = qobject_cast<TTablePicker*>(QApplication::activeModalWidget());
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->windowTitle(), QStringLiteral("Geri Yüklenecek Tablolar"));
        for (int i = 0; i < picker->List()->count(); ++i) listed << picker->List()->item(i)->text();
        picker->List()->item(1)->setCheckState(Qt::Checked);
        picker->accept();
    });
    list->click();
    EXPECT_EQ(listed, (QStringList{"stok", "stok_log"}));
    EXPECT_EQ(window.R_Tables->Text(), QStringLiteral("stok_log"));

    testenv::Recorder().Clear();
    window.BitBtn1->click();
    EXPECT_FALSE(window.isVisible());
    const QStringList shown = testenv::Recorder().Contents();
    ASSERT_EQ(shown.size(), 1) << shown.join(u'\n').toStdString();
    EXPECT_TRUE(shown[0].startsWith(
        QStringLiteral("%1 veri tabanı geri yükleme işlemi tamamlanmıştır.\r\nYedekteki %2 veri "
                       "tabanı %1 adıyla geri yüklendi; %2 veri tabanına dokunulmadı.\r\nYalnızca "
                       "şu tablolar geri yüklendi: stok_log;")
            .arg(copy, db_)))
        << shown[0].toStdString();
    // The trigger of stok, which was not restored, writes the table.
    EXPECT_TRUE(
        shown[0].contains(QStringLiteral("TRIGGER stok_ekle stok_log tablosunu adlandırıyor")))
        << shown[0].toStdString();
    EXPECT_EQ(dbtest::Scalar(*admin_, QStringLiteral("SELECT GROUP_CONCAT(TABLE_NAME) FROM "
                                                     "information_schema.TABLES WHERE "
                                                     "TABLE_SCHEMA = '%1'")
                                          .arg(copy)),
              QStringLiteral("stok_log"));
    EXPECT_EQ(e2e::snapshot(*admin_, db_), before);
    EXPECT_EQ(ui::Application::ExitCode(), 0);
    admin_->ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(copy));
}

}  // namespace
