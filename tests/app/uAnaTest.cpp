/*
 * Drives the main window's start-up as a command line would: a window is built from a parameter
 * list, its timer handler is called directly, and the results are read back from the controls, the
 * global Param, the recorded messages and the application's end request. Param, the message
 * recorder and the application state are shared by the whole process, so the fixture resets them
 * before a test. Jobs are replaced by recorders except in the last test, which runs the real
 * restore up to the point where it stops. Parameter tables cover the command line's checks, and
 * smaller groups cover the moment panel, focus order, layout, backup status and a restore from a
 * cloud service.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "app/BrowseEdit.h"
#include "app/MomentPanel.h"
#include "app/store/ArchiveName.h"
#include "app/uAna.h"
#include "platform/rtl/Config.h"
#include "platform/ui/Application.h"
#include "support/TestEnv.h"

namespace {

// The executable's path decides where the backups are: the window is given this path, and the
// tests expect the folder "Yedekler" beside it as the backup folder. Tests that need real files
// pass a path inside a temporary folder instead.
const QString kExe = QStringLiteral("/opt/arkavo/arkavo");
const QString kYdk = QStringLiteral("/opt/arkavo/Yedekler");

// The window with its jobs replaced by recorders: the start-up is what is
// under test here; the jobs have end-to-end tests of their own.
class StartupWindow : public TfAna {
  public:
    // The defaults describe the usual run, with an operator present. A test overrides the flag to
    // see an unattended run, or the path to place the backup folder somewhere real.
    explicit StartupWindow(const QStringList& params, bool operatorPresent = true,
                           const QString& exe = kExe)
        : TfAna({params, exe, operatorPresent}) {}
    // Job names in the order they ran. Comparing the whole list with one entry also fails when a
    // job starts twice, which a plain flag would miss.
    QStringList jobs;

  protected:
    // The base method isn't called, so a recorded job changes nothing in the window. Whatever
    // state the buttons and panels show afterwards was set by the code around the job.
    void RunBackup() override { jobs << QStringLiteral("backup"); }
    void RunRestore() override { jobs << QStringLiteral("restore"); }
};

// Holds the reset that makes the tests independent of their order. A window must be built in the
// test body, after SetUp, because building it and running its handler read and change the global
// state reset here.
class Startup : public testing::Test {
  protected:
    void SetUp() override {
        Param = TParam{};
        testenv::Recorder().Clear();
        ui::Application::ResetForTests();
    }
    // A window local to the test body is already destroyed when this runs, so nothing of it can
    // ask for the end again. Param and the recorded messages are left as they are until the next
    // SetUp.
    void TearDown() override { ui::Application::ResetForTests(); }

    static QStringList messages() { return testenv::Recorder().Contents(); }
};

// Each parameter's message, and the line after it that says where the
// parameters are explained.
const QString kHint = QStringLiteral("\r\nParametrelerin açıklaması için: arkavo --help");
// These texts are compared whole, line breaks included. They must stay below kHint: constants of
// one source file that need run-time construction are built in the order of their definition, so a
// message placed above it would append a string that isn't built yet.
const QString kMsg1 =
    QStringLiteral("1. parametere Otomatik İşlem: -E[vet]/-H[ayır] olabilir.") + kHint;
const QString kMsg2 = QStringLiteral("2. parametere Görev: -B[ackup]/-R[estore] olabilir.") + kHint;
const QString kMsg3 =
    QStringLiteral("3. parametere Vt: -T veya -D[atabase]DbName olabilir.") + kHint;
const QString kMsg4 = QStringLiteral(
                          "4. parametere Lokasyon: -L[okal]DosyaAdı/-C[loud]HizmetAdı olabilir."
                          "\r\r\nHizmet Adı: DropBox/GoogleDrive") +
                      kHint;

// The digit in these names is the position of the rejected parameter, which the message states
// too. "-Z" comes after the four fixed parameters, so it is the fifth when it follows them
// directly and the sixth when another choice stands in between.
const QString kMsgZ5Task =
    QStringLiteral("5. parametere An: -Z yalnızca geri yüklemede (-R) kullanılır.") + kHint;
const QString kMsgZ6Form = QStringLiteral(
                               "6. parametere An: -Z (arşivlenmiş günlükteki son olaya kadar) ya "
                               "da -Z\"05.03.2024 14:23:01\" biçiminde bir an olabilir.") +
                           kHint;
// The position belongs to the repeated "-Z": the first one, in fifth place, is accepted and the
// second one, in sixth place, is reported.
const QString kMsgZ6Once = QStringLiteral("6. parametere: -Z bir kez verilebilir.") + kHint;
const QString kMsgZ5Cloud = QStringLiteral(
                                "5. parametere An: bir ana geri yükleme bu makinedeki "
                                "arşivlenmiş ikili günlükle yapılır; -C ile değil, -L ile "
                                "kullanılır.") +
                            kHint;

// Looks at the window before the timer handler has run, so these are the values of the
// construction alone. The timer has to be active already, since it is what starts the parameter
// checks in a real run.
TEST_F(Startup, WindowHasItsCaptionSizeAndControls) {
    StartupWindow w({});
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Arkavo v3"));
    EXPECT_EQ(w.size(), QSize(646, 400));
    EXPECT_EQ(w.P_Backup->geometry(), QRect(240, 18, 393, 118));
    EXPECT_EQ(w.P_Restore->geometry(), QRect(240, 142, 393, 144));
    // The restore panel's choices: another name, and the tables.
    QStringList captions;
    // The list is compared in order and must hold these three labels alone, so a label added to
    // the panel has to be added here. The large "GERİ YÜKLE" label isn't in it, as it is no child
    // of the panel.
    for (const QLabel* label : w.P_Restore->findChildren<QLabel*>()) captions << label->text();
    EXPECT_EQ(captions, (QStringList{"Dosya Adı", "Farklı adla:", "Tablolar:"}));
    EXPECT_EQ(w.R_Target->placeholderText(), QStringLiteral("boş: yedekteki adıyla"));
    EXPECT_EQ(w.R_Tables->Edit()->placeholderText(), QStringLiteral("boş: tüm tablolar"));
    // A box's geometry is relative to the panel, the panel's to the window, so the box is moved by
    // the panel's position before the two are compared. A box at (10, 50) in the panel, for
    // example, lies at (250, 192) in the window, as the panel starts at (240, 142).
    for (const QWidget* box :
         {static_cast<QWidget*>(w.R_Target), static_cast<QWidget*>(w.R_Tables)})
        EXPECT_TRUE(
            w.P_Restore->geometry().contains(box->geometry().translated(w.P_Restore->pos())));
    EXPECT_EQ(w.BitBtn1->text(), QStringLiteral("BAŞLAT"));
    EXPECT_EQ(w.BitBtn2->text(), QStringLiteral("KAPAT"));
    EXPECT_EQ(w.lGeriYukle->text(), QStringLiteral("GERİ YÜKLE"));
    EXPECT_FALSE(w.B_Yol->isEnabled());
    EXPECT_TRUE(w.B_Dosya->isReadOnly());
    EXPECT_TRUE(w.R_Dosya->isEnabled());
    EXPECT_EQ(w.Timer1->interval(), 100);
    EXPECT_TRUE(w.Timer1->isActive());
    ASSERT_NE(w.OrvikUtil(), nullptr);
}

// With "-E" the job runs inside the timer handler, without a click. Both buttons stay disabled, so
// that the run can't be started a second time or closed from the window.
TEST_F(Startup, AutomaticBackupOfOneDatabaseStartsAtOnceWithButtonsDisabled) {
    StartupWindow w({"-E", "-B", "-Dselvira_db", "-Lx"});
    // Called directly, without an event loop, so the 100 ms timer itself doesn't fire in between.
    // The handler has to stop the timer, or the start-up would be repeated at the next interval.
    w.Timer1Timer();
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(w.jobs, QStringList{"backup"});
    EXPECT_FALSE(w.BitBtn1->isEnabled());
    EXPECT_FALSE(w.BitBtn2->isEnabled());
    EXPECT_FALSE(w.Timer1->isActive());
    // A "-D" parameter is split: "-Dselvira_db" gives the switch "-D" and the name "selvira_db".
    // The name keeps its case here, while the caption shows it in capitals.
    EXPECT_EQ(Param.DbParam, QStringLiteral("-D"));
    EXPECT_EQ(Param.DbAd, QStringLiteral("selvira_db"));
    EXPECT_EQ(Param.ydkYol, kYdk);
    EXPECT_EQ(w.B_Yol->Text(), kYdk);
    // The name carries the time of the run, so only its form can be checked: the database, then
    // groups of eight, six and three digits, as in "selvira_db_05032024_142301_007.sql".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^selvira_db_\\d{8}_\\d{6}_\\d{3}\\.sql$"))
                    .match(w.B_Dosya->text())
                    .hasMatch())
        << w.B_Dosya->text().toStdString();
    EXPECT_EQ(w.B_Dosya->cursorPosition(), w.B_Dosya->text().size());
    EXPECT_EQ(w.P_Backup->title(),
              QStringLiteral(" [SELVIRA_DB] veri tabanından bilgileri yedekle "));
    EXPECT_FALSE(w.P_Restore->isEnabled());
    EXPECT_EQ(w.lGeriYukle->palette().color(QPalette::WindowText), QColor(128, 128, 128));
    EXPECT_EQ(Param.LokasyonAd, QString());  // -L means nothing to a backup
}

// With "-H" the handler prepares the window and stops there. The recorded job must come from the
// click, which is why the list is checked to be empty first.
TEST_F(Startup, InteractiveRunWaitsForStartAndStartRunsTheJob) {
    StartupWindow w({"-H", "-B", "-Dselvira_db", "-Lx"});
    w.Timer1Timer();
    EXPECT_TRUE(w.jobs.isEmpty());
    EXPECT_TRUE(w.BitBtn1->isEnabled());
    EXPECT_TRUE(w.BitBtn2->isEnabled());
    // click() runs the handler before it returns, and does nothing on a disabled button. The job
    // recorded next therefore also shows that the button was usable.
    w.BitBtn1->click();
    EXPECT_EQ(w.jobs, QStringList{"backup"});
    EXPECT_FALSE(w.P_Restore->isEnabled());
}

// "-T" names no database, so the name has to come from the archive:
// "selvira_db_05032024_142301_007.zip" gives "selvira_db". The bare file name in the parameter is
// completed with the backup folder's path.
TEST_F(Startup, RestoreBoxIsFilledFromTheFourthParameterAndNamesTheDatabase) {
    StartupWindow w({"-H", "-R", "-T", "-Lselvira_db_05032024_142301_007.zip"});
    w.Timer1Timer();
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(w.R_Dosya->Text(), kYdk + QStringLiteral("/selvira_db_05032024_142301_007.zip"));
    EXPECT_EQ(Param.DbAd, QStringLiteral("selvira_db"));
    EXPECT_EQ(w.P_Restore->title(),
              QStringLiteral(" [SELVIRA_DB] veri tabanına bilgileri geri yükle "));
    EXPECT_EQ(w.R_Dosya->InitialDir(), kYdk);
    EXPECT_EQ(w.R_Dosya->Filter(), QStringLiteral("Yedek Dosyaları|*.zip"));
    EXPECT_FALSE(w.P_Backup->isEnabled());
    EXPECT_EQ(Param.LokasyonParam, QStringLiteral("-L"));
    w.BitBtn1->click();
    EXPECT_EQ(w.jobs, QStringList{"restore"});
}

// With no database to name, the part before the first underscore is empty and the file name starts
// with the underscore itself. The caption must then switch to its wording for all databases.
TEST_F(Startup, AllSchemasBackupLeavesTheNameEmpty) {
    StartupWindow w({"-H", "-B", "-T", "-Lx"});
    w.Timer1Timer();
    EXPECT_EQ(Param.DbAd, QString());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^_\\d{8}_\\d{6}_\\d{3}\\.sql$"))
                    .match(w.B_Dosya->text())
                    .hasMatch());
    EXPECT_EQ(w.P_Backup->title(), QStringLiteral(" Tüm veri tabanlarından bilgileri yedekle "));
}

// One row of the caption table. The name becomes part of the test's name, so it must be unique in
// the table and made of letters and digits, as googletest requires.
struct CaptionCase {
    const char* name;
    QStringList params;
    QString caption;  // of the panel the job uses
};

class PanelCaption : public Startup, public testing::WithParamInterface<CaptionCase> {};

// The panel of the job names its database, and reads well without one.
TEST_P(PanelCaption, NamesTheDatabaseOrReadsWellWithoutOne) {
    const CaptionCase& c = GetParam();
    StartupWindow w(c.params);
    w.Timer1Timer();
    // The second parameter tells which panel the job uses. Reading it by index needs at least two
    // parameters in a row of the table.
    const bool backup = c.params[1] == QLatin1String("-B");
    EXPECT_EQ((backup ? w.P_Backup : w.P_Restore)->title(), c.caption);
    // Both panels are checked, not just the one in use: an empty database name must not leave a
    // pair of empty brackets in either title.
    EXPECT_FALSE(w.P_Backup->title().contains(QLatin1String("[]")));
    EXPECT_FALSE(w.P_Restore->title().contains(QLatin1String("[]")));
}

// The last argument names the tests after their rows, so a failure shows "RestoreWithoutAnArchive"
// instead of an index.
INSTANTIATE_TEST_SUITE_P(
    Table, PanelCaption,
    testing::Values(CaptionCase{"OneDatabase",
                                {"-H", "-B", "-Dselvira_db", "-Lx"},
                                " [SELVIRA_DB] veri tabanından bilgileri yedekle "},
                    CaptionCase{"AllDatabases",
                                {"-H", "-B", "-T", "-Lx"},
                                " Tüm veri tabanlarından bilgileri yedekle "},
                    CaptionCase{"RestoreOfAnArchive",
                                {"-H", "-R", "-T", "-Lselvira_db_05032024_142301_007.zip"},
                                " [SELVIRA_DB] veri tabanına bilgileri geri yükle "},
                    CaptionCase{"RestoreWithoutAnArchive",
                                {"-H", "-R", "-T", "-L"},
                                " Veri tabanına bilgileri geri yükle "}),
    [](const testing::TestParamInfo<CaptionCase>& info) { return info.param.name; });

// The window carries the program's icon at the sizes window managers ask for.
TEST_F(Startup, WindowCarriesTheProgramsIcon) {
    StartupWindow w({});
    const QIcon icon = w.windowIcon();
    for (const int side : {16, 32, 64, 256})
        EXPECT_TRUE(icon.availableSizes().contains(QSize(side, side))) << side;
    // The colours below are read at fixed points of the 64 by 64 image, so its size is asserted
    // first; in an image of another size the same points would lie elsewhere in the drawing.
    // qRgb() gives a fully opaque colour, so the comparisons also require the box and its slot to
    // be opaque.
    const QImage image = icon.pixmap(QSize(64, 64)).toImage();
    ASSERT_EQ(image.size(), QSize(64, 64));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);                 // a transparent corner
    EXPECT_EQ(image.pixel(20, 47), qRgb(0x28, 0x46, 0x6e));  // the box below the drum
    EXPECT_EQ(image.pixel(30, 51), qRgb(0xe8, 0xf0, 0xf8));  // its slot
}

// One command line and what it must leave behind. The messages are listed in the order they are
// shown, and an empty list means that the parameters pass; the expected end request and exit
// status follow from that, so they have no fields of their own.
struct ParamCase {
    QStringList params;
    QStringList messages;
    // The switch as stored: "-D" without its name for a database, but the whole text in the other
    // cases, such as "-Tmore" or a rejected "-Lfoo".
    QString dbParam;
    QString dbAd;
    QString lokasyonAd;
    QString restoreBox;  // relative to the backup folder; empty: box stays empty
};

class ParameterChecks : public Startup, public testing::WithParamInterface<ParamCase> {};

// Checks the stored values after a failure as well: a rejected parameter doesn't stop the others
// from being read. With "-e" in first place, for example, the database "x" is still stored.
TEST_P(ParameterChecks, ReadsAndChecksTheFourParameters) {
    const ParamCase& c = GetParam();
    StartupWindow w(c.params);
    w.Timer1Timer();
    EXPECT_EQ(messages(), c.messages);
    EXPECT_EQ(Param.DbParam, c.dbParam);
    EXPECT_EQ(Param.DbAd, c.dbAd);
    EXPECT_EQ(Param.LokasyonAd, c.lokasyonAd);
    EXPECT_EQ(w.R_Dosya->Text(), c.restoreBox.isEmpty() ? QString() : kYdk + u'/' + c.restoreBox);
    // A failed check asks the application to end and no job starts by itself.
    EXPECT_EQ(ui::Application::Terminated(), !c.messages.isEmpty());
    EXPECT_EQ(ui::Application::ExitCode() != 0, !c.messages.isEmpty());
    // The first shown message is read with front(), which needs a list that isn't empty, so this
    // stays inside the condition.
    if (!c.messages.isEmpty()) {
        EXPECT_TRUE(w.jobs.isEmpty());
        EXPECT_EQ(testenv::Recorder().Shown().front().instruction, QStringLiteral("Dikkat!"));
    }
}

// The switches are case-sensitive, so "-e" is rejected where "-E" passes. An empty command line
// gives four messages, as a missing parameter fails like a wrong one. "-Lx" leaves the location
// empty for a backup, while "-CDropBox" is stored as "dropbox". A bare "-L" passes for a restore
// and leaves the archive box empty. The "-Zdün" row has "-Abaska" before it, which makes the bad
// moment the sixth parameter.
INSTANTIATE_TEST_SUITE_P(
    Table, ParameterChecks,
    testing::Values(
        ParamCase{{}, {kMsg1, kMsg2, kMsg3, kMsg4}, "", "", "", ""},
        ParamCase{{"-e", "-B", "-Dx", "-Lx"}, {kMsg1}, "-D", "x", "", ""},
        ParamCase{{"-H", "-B", "-Lfoo", "-Lx"}, {kMsg3}, "-Lfoo", "", "", ""},
        ParamCase{{"-E", "-B", "-Dx", "-Qx"}, {kMsg4}, "-D", "x", "", ""},
        // "-T" and more text passes the check but keeps the whole text
        ParamCase{{"-H", "-B", "-Tmore", "-Lx"}, {}, "-Tmore", "", "", ""},
        // the database keeps its case; only the location is lower-cased
        ParamCase{{"-H", "-R", "-DSelvira_X", "-LArsiv.ZIP"},
                  {},
                  "-D",
                  "Selvira_X",
                  "arsiv.zip",
                  "arsiv.zip"},
        ParamCase{{"-H", "-B", "-T", "-CDropBox"}, {}, "-T", "", "dropbox", ""},
        // after the four, "-Z": a moment of a restore, from this machine's log
        ParamCase{{"-H", "-R", "-Dx", "-L", "-Z05.03.2024 14:23:01"}, {}, "-D", "x", "", ""},
        ParamCase{{"-H", "-B", "-Dx", "-Lx", "-Z"}, {kMsgZ5Task}, "-D", "x", "", ""},
        ParamCase{{"-H", "-R", "-Dx", "-Lx.zip", "-Abaska", "-Zdün"},
                  {kMsgZ6Form},
                  "-D",
                  "x",
                  "x.zip",
                  "x.zip"},
        ParamCase{{"-H", "-R", "-Dx", "-CDropBox", "-Z"}, {kMsgZ5Cloud}, "-D", "x", "dropbox", ""},
        ParamCase{{"-H", "-R", "-Dx", "-L", "-Z", "-Z"}, {kMsgZ6Once}, "-D", "x", "", ""}));

// "-Z" gives the restore's moment panel its target; without it the panel
// leaves the log alone, and a window without an archived log has none.
TEST_F(Startup, TheMomentOnTheCommandLineIsTheRestoresTarget) {
    // The expected target has three states: no value means that the log isn't replayed, a default
    // TReplayTarget means a replay up to the last archived event, and one with a moment set means
    // a replay up to that moment.
    struct Case {
        const char* name;
        QStringList params;
        bool panel;
        std::optional<TReplayTarget> target;
    };
    TReplayTarget at;
    at.moment = QDateTime(QDate(2024, 3, 5), QTime(14, 23, 1));
    TReplayTarget minute;
    // QTime without seconds means second zero, so "-Z05.03.2024 14:23" must give the same target
    // as 14:23:00.
    minute.moment = QDateTime(QDate(2024, 3, 5), QTime(14, 23));
    const Case cases[] = {
        {"a moment", {"-H", "-R", "-Dselvira_db", "-L", "-Z05.03.2024 14:23:01"}, true, at},
        {"without its seconds",
         {"-E", "-R", "-Dselvira_db", "-L", "-Z05.03.2024 14:23"},
         true,
         minute},
        {"the latest", {"-H", "-R", "-Dselvira_db", "-L", "-Z"}, true, TReplayTarget{}},
        {"none", {"-H", "-R", "-Dselvira_db", "-Lx.zip"}, false, std::nullopt},
    };
    // SetUp runs once for the test, not once for a pass of this loop, so its three resets are
    // repeated here. Without them a message or database name from one case would be seen in the
    // next. The window is local to the pass and is gone before the next reset.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Param = TParam{};
        testenv::Recorder().Clear();
        ui::Application::ResetForTests();
        StartupWindow w(c.params);
        w.Timer1Timer();
        EXPECT_TRUE(messages().isEmpty()) << messages().join(u'\n').toStdString();
        // Asserted, and followed by the early continue, because the lines below use the panel
        // through its pointer, which is null when no "-Z" was given and no log is there.
        ASSERT_EQ(w.P_An != nullptr, c.panel);
        if (!w.P_An) continue;
        EXPECT_EQ(w.P_An->Target(), c.target);
        // The window is never shown here, so isVisible() would be false in any case. isVisibleTo()
        // asks whether the panel would appear once the window does.
        EXPECT_TRUE(w.P_An->isVisibleTo(&w));
        // Below the restore panel; the bar and the buttons moved down with it.
        EXPECT_GE(w.P_An->y(), w.P_Restore->geometry().bottom());
        EXPECT_GE(w.progBar->y(), w.P_An->geometry().bottom());
        EXPECT_GE(w.height(), w.BitBtn1->geometry().bottom());
    }
}

// Uses the panel alone, without a window or the fixture. The steps build on each other: a step
// starts from the target the previous one left, so their order matters.
TEST(MomentPanel, TheFieldSaysTheLatestAndAStatementGivesJustBeforeIt) {
    TMomentPanel panel(nullptr);
    // Off until asked for: the archive as it is.
    EXPECT_FALSE(panel.Target());
    EXPECT_EQ(panel.Z_An->text(), QStringLiteral("en son"));
    EXPECT_EQ(panel.Z_Hedef->text(),
              QStringLiteral("İkili günlük işlenmez: veri tabanı yedekteki haline döner."));
    panel.Z_Isle->setChecked(true);
    // Switching the replay on without choosing a moment gives a target that exists but holds no
    // moment. That differs from the empty result above, which means no replay.
    EXPECT_EQ(panel.Target(), TReplayTarget{});
    EXPECT_EQ(panel.Z_Hedef->text(), QStringLiteral("Hedef: arşivlenmiş günlükteki son olay."));

    TDestructiveStatement drop;
    drop.time = QDateTime(QDate(2026, 3, 5), QTime(15, 42, 7));
    drop.kind = QStringLiteral("DROP");
    drop.text = QStringLiteral("DROP TABLE `cari`");
    drop.chain = QStringLiteral("05032026_020000_001");
    drop.file = QStringLiteral("binlog.000012");
    drop.offset = 4567;
    // A copy of the first statement, so both lie in the same chain and log file. The second is a
    // minute earlier, 15:41:07 against 15:42:07, and its offset 1200 fits that by lying before
    // 4567.
    TDestructiveStatement del = drop;
    del.time = drop.time.addSecs(-60);
    del.kind = QStringLiteral("DELETE");
    del.text = QStringLiteral("DELETE FROM fatura");
    del.rows = 301;
    del.offset = 1200;
    // Switched off again, so that the button pressed below has to switch the replay on by itself.
    panel.Z_Isle->setChecked(false);
    panel.ShowStatements({drop, del}, QStringLiteral("-"));
    // Asserted because topLevelItem() returns null for an index that doesn't exist. The rows keep
    // the order they were passed in, so row 0 is the DROP and row 1 the DELETE with its row count.
    ASSERT_EQ(panel.Z_Komutlar->topLevelItemCount(), 2);
    EXPECT_EQ(panel.Z_Komutlar->topLevelItem(0)->text(0), QStringLiteral("05.03.2026 15:42:07"));
    EXPECT_EQ(panel.Z_Komutlar->topLevelItem(1)->text(1),
              QStringLiteral("DELETE FROM fatura (301 satır)"));
    // The button is a widget set into the third column, not text of the item, so it is fetched by
    // item and column. The cast gives null when something else, or nothing, is there.
    auto* button = qobject_cast<QPushButton*>(
        panel.Z_Komutlar->itemWidget(panel.Z_Komutlar->topLevelItem(1), 2));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QStringLiteral("Bundan hemen önce"));
    // Its button turns the replay on, up to just before it.
    button->click();
    EXPECT_TRUE(panel.Z_Isle->isChecked());
    // The target is the point before this statement, not the statement's second, even though the
    // field shows that second. Events of 15:41:07 that come before the DELETE are therefore still
    // replayed, whereas a target given as a moment leaves out the whole second, as the label says
    // further down.
    EXPECT_EQ(panel.Target(), del.JustBefore());
    EXPECT_EQ(panel.Z_An->dateTime(), del.time);
    EXPECT_EQ(
        panel.Z_Hedef->text(),
        QStringLiteral("Hedef: 05.03.2026 15:41:07 anındaki DELETE komutundan hemen öncesi."));
    // A moment set in the field is the target then.
    panel.Z_An->setDateTime(drop.time);
    TReplayTarget moment;
    moment.moment = drop.time;
    EXPECT_EQ(panel.Target(), moment);
    EXPECT_EQ(panel.Z_Hedef->text(),
              QStringLiteral("Hedef: 05.03.2026 15:42:07 anı (o saniyenin ve sonrasının olayları "
                             "işlenmez)."));
    // A moment set while the replay is off asks for it.
    panel.Z_Isle->setChecked(false);
    panel.Z_An->setDateTime(del.time);
    EXPECT_TRUE(panel.Z_Isle->isChecked());
    // Stepping up from "en son" starts at the current minute, not in 2000.
    panel.Z_An->SetMoment(std::nullopt);
    panel.Z_An->stepBy(1);
    // A time cut to its minute lies up to 59 seconds behind the clock, and the minute may turn
    // while the test runs. Two minutes leave room for both and are still far from the year 2000.
    EXPECT_LE(std::abs(panel.Z_An->dateTime().secsTo(QDateTime::currentDateTime())), 120);
}

// A restore's choices after the four parameters fill the restore panel's
// boxes; each is checked: its form, once each, a restore's only. A choice
// that fails its check starts no job, so that no typing error restores over
// the archive's own database.
struct ChoiceCase {
    // One command line with choices after the fourth parameter. The message is given without the
    // hint, which the test appends. The last three fields are compared only when the message is
    // empty.
    QStringList params;
    QString message;  // empty: none
    QString target;
    QString tables;
    QString caption;
};

class RestoreChoices : public Startup, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(RestoreChoices, FillTheRestorePanelOrFailTheirCheck) {
    const ChoiceCase& c = GetParam();
    StartupWindow w(c.params);
    w.Timer1Timer();
    EXPECT_EQ(messages(), c.message.isEmpty() ? QStringList() : QStringList{c.message + kHint});
    EXPECT_EQ(ui::Application::Terminated(), !c.message.isEmpty());
    // A job is expected only from an automatic run whose choices pass: "-H" waits for the start
    // button, and a failed check must keep even an "-E" run from starting.
    EXPECT_EQ(w.jobs, c.message.isEmpty() && c.params[0] == QLatin1String("-E")
                          ? QStringList{"restore"}
                          : QStringList());
    // After a failure the contents of the boxes aren't specified, so the comparison ends here.
    if (!c.message.isEmpty()) return;
    EXPECT_EQ(w.R_Target->text(), c.target);
    EXPECT_EQ(w.R_Tables->Text(), c.tables);
    EXPECT_EQ(w.P_Restore->title(), c.caption);
}

// "-A" and "-S" may come in either order, and the table list keeps its text, including the space
// in "cari, olay". The caption names the database that will be written: the new name with "-A",
// otherwise the archive's own, as in the row with "-S" alone. A lower-case "-a" and an "-A"
// without a name fail with the same message about the form. A repeated "-A" is reported at the
// place of the second one, the sixth.
INSTANTIATE_TEST_SUITE_P(
    Table, RestoreChoices,
    testing::Values(ChoiceCase{{"-H", "-R", "-T", "-Lselvira_db_05032024_142301_007.zip",
                                "-Aselvira_kopya"},
                               {},
                               "selvira_kopya",
                               "",
                               " [SELVIRA_KOPYA] veri tabanına bilgileri geri yükle "},
                    ChoiceCase{{"-E", "-R", "-T", "-Lselvira_db_05032024_142301_007.zip",
                                "-Scari, olay", "-Aselvira_q/x"},
                               {},
                               "selvira_q/x",
                               "cari, olay",
                               " [SELVIRA_Q/X] veri tabanına bilgileri geri yükle "},
                    ChoiceCase{{"-H", "-R", "-T", "-Lselvira_db_05032024_142301_007.zip", "-Scari"},
                               {},
                               "",
                               "cari",
                               " [SELVIRA_DB] veri tabanına bilgileri geri yükle "},
                    ChoiceCase{{"-E", "-R", "-T", "-Lx.zip", "-aselvira_kopya"},
                               "5. parametere Farklı Ad / Tablolar: -A[dıyla]YeniAd veya "
                               "-S[adece]Tablo1,Tablo2 olabilir.",
                               "",
                               "",
                               ""},
                    ChoiceCase{{"-E", "-R", "-T", "-Lx.zip", "-A"},
                               "5. parametere Farklı Ad / Tablolar: -A[dıyla]YeniAd veya "
                               "-S[adece]Tablo1,Tablo2 olabilir.",
                               "",
                               "",
                               ""},
                    ChoiceCase{{"-E", "-R", "-T", "-Lx.zip", "-Ax", "-Ay"},
                               "6. parametere: -A bir kez verilebilir.",
                               "",
                               "",
                               ""},
                    ChoiceCase{{"-E", "-B", "-Dx", "-Lx", "-Ay"},
                               "5. parametere: -A yalnızca geri yüklemede (-R) verilebilir.",
                               "",
                               "",
                               ""},
                    ChoiceCase{{"-E", "-V", "-Dx", "-L", "-Scari"},
                               "5. parametere: -S yalnızca geri yüklemede (-R) verilebilir.",
                               "",
                               "",
                               ""}));

// With a display, the checks run in the timer's handler inside the message
// loop and each message is a modal dialog with a loop of its own: the end
// request of the first failed check must not cut the later ones short.
TEST_F(Startup, EveryBadParameterShowsItsMessageWhenTheyRunInTheMessageLoop) {
    testenv::Recorder().RunModalLoops(true);
    // The handler isn't called here. The window's own timer fires once the loop below runs, which
    // puts the checks inside the message loop as in a real run.
    StartupWindow w({});
    QTimer safety;  // ends the loop should the application never ask to
    safety.setSingleShot(true);
    // The status 99 differs from the expected 2, so a loop ended by this timer fails the
    // comparison instead of passing as a normal end.
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    safety.start(10000);
    // The loop ended at the end request, with a bad parameter's status.
    EXPECT_EQ(QCoreApplication::exec(), 2);
    EXPECT_EQ(messages(), (QStringList{kMsg1, kMsg2, kMsg3, kMsg4}));
    EXPECT_TRUE(testenv::Recorder().Vanished().isEmpty());
    EXPECT_TRUE(ui::Application::Terminated());
    EXPECT_TRUE(w.jobs.isEmpty());
}

// The four parameters are valid, so the one message comes from the missing operator: a run that
// waits for a click could never start. The end request and a non-zero status let the caller see
// that nothing was done.
TEST_F(Startup, InteractiveRunWithoutAnOperatorEndsWithAMessage) {
    StartupWindow w({"-H", "-B", "-Dx", "-Lx"}, /*operatorPresent=*/false);
    w.Timer1Timer();
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(ui::Application::Terminated());
    EXPECT_NE(ui::Application::ExitCode(), 0);
}

// A caption of "unchanged" is a marker, not a database name: it says that the panel's title must
// stay as the test set it.
struct ArchiveNameCase {
    const char* file;
    const char* dbAd;
    const char* caption;  // between the brackets
};

class RestoreBoxNames : public Startup, public testing::WithParamInterface<ArchiveNameCase> {};

// Sets the box's text without running the timer handler, so the name must be derived by the change
// of the text itself. The folder in front leaves no trace in the expected names.
TEST_P(RestoreBoxNames, DerivesTheDatabaseFromTheArchiveName) {
    StartupWindow w({});
    // Gives the title a known text first, so that a name without a database can be told from one
    // that sets a caption again.
    w.P_Restore->setTitle(QStringLiteral("unchanged"));
    w.R_Dosya->SetText(QStringLiteral("/some/where/") + QString::fromUtf8(GetParam().file));
    EXPECT_EQ(Param.DbAd, QString::fromUtf8(GetParam().dbAd));
    const QString caption = QString::fromUtf8(GetParam().caption);
    EXPECT_EQ(w.P_Restore->title(),
              caption == QLatin1String("unchanged")
                  ? caption
                  : QStringLiteral(" [") + caption +
                        QStringLiteral("] veri tabanına bilgileri geri yükle "));
}

// Rows with an empty database name are files that don't follow the archive form: "backup.zip" has
// no underscore, and "a__b.zip" has nothing between its two. Both must leave the database empty
// and the title untouched.
INSTANTIATE_TEST_SUITE_P(
    Table, RestoreBoxNames,
    testing::Values(ArchiveNameCase{"selvira_db_05032024_142301_007.zip", "selvira_db", "DB"},
                    ArchiveNameCase{"DB.ZIP", "selvira_db", "Selvira"},
                    ArchiveNameCase{"selvira_db.zip", "selvira_db.zip", "DB.ZIP"},
                    ArchiveNameCase{"backup.zip", "", "unchanged"},
                    ArchiveNameCase{"a__b.zip", "", "unchanged"}));

// The first archive that names a database fixes it. "selvira_one_1.zip" sets "selvira_one", and
// choosing "selvira_two_1.zip" afterwards doesn't replace it.
TEST_F(Startup, RestoreBoxNamesTheDatabaseOnlyOnce) {
    StartupWindow w({});
    w.R_Dosya->SetText(QStringLiteral("/x/selvira_one_1.zip"));
    w.R_Dosya->SetText(QStringLiteral("/x/selvira_two_1.zip"));
    EXPECT_EQ(Param.DbAd, QStringLiteral("selvira_one"));
}

TEST_F(Startup, WindowOpensCentredOnTheScreen) {
    StartupWindow w({});
    w.show();
    const QRect screen = w.screen()->availableGeometry();
    // The window must be shown first, as its frame gets its place then. QRect::center() rounds to
    // whole pixels, so a width of 646 starting at 0 has its centre at 322; the tolerance, the sum
    // of both axes' distances, allows one pixel of rounding on each.
    EXPECT_LE((w.frameGeometry().center() - screen.center()).manhattanLength(), 2)
        << w.frameGeometry().center().x() << "," << w.frameGeometry().center().y();
}

// The labels keep their places; their width follows their text in the bold
// font they get here (the fonts setup.sh installs), which is wider than the
// one the design was measured with.
TEST_F(Startup, BoldLabelsAreWideEnoughForTheirText) {
    StartupWindow w({});
    for (QLabel* label : {w.lYedek, w.lGeriYukle}) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_TRUE(label->font().bold());
        // The positions are pinned together with the width, so a label may grow to the right but
        // must not move to make room for its text.
        EXPECT_EQ(label->pos(), label == w.lYedek ? QPoint(90, 101) : QPoint(90, 118));
        EXPECT_GE(label->contentsRect().width(),
                  label->fontMetrics().horizontalAdvance(label->text()));
    }
}

// The boxes with a browse button are as high as the plain box beside them,
// and every edit box reads black on white when it is disabled.
TEST_F(Startup, EditBoxesFillTheirHeightAndReadBlackOnWhiteWhenDisabled) {
    // Shown before measuring, because the edit and the button inside a browse box get their final
    // heights from the layout when the window appears.
    StartupWindow w({});
    w.show();
    for (TBrowseEdit* box : {w.B_Yol, w.R_Dosya, w.R_Tables}) {
        EXPECT_EQ(box->height(), 26);
        EXPECT_EQ(box->Edit()->height(), 26);
        EXPECT_EQ(box->findChild<QToolButton*>()->height(), 26);
    }
    for (QLineEdit* edit :
         {w.B_Yol->Edit(), w.B_Dosya, w.R_Dosya->Edit(), w.R_Target, w.R_Tables->Edit()}) {
        // Reads the colours of the palette's disabled group directly, so the boxes needn't be
        // disabled for the check.
        EXPECT_EQ(edit->palette().color(QPalette::Disabled, QPalette::Text), QColor(Qt::black));
        EXPECT_EQ(edit->palette().color(QPalette::Disabled, QPalette::Base), QColor(Qt::white));
    }
}

// The first entry is the focus once the handler has run, and one Tab is sent for each entry after
// it. A list that ends with its first entry shows that the tab order is a closed ring.
struct FocusCase {
    const char* name;
    QStringList params;
    QStringList order;  // the focus when the window is prepared, then after each Tab
};

class FirstFocus : public Startup, public testing::WithParamInterface<FocusCase> {};

// The window opens with a fixed focus and a fixed tab order in both panels,
// BAŞLAT first where a job is prepared, with its focus mark showing: "Tab,
// Return" does the same in every run.
TEST_P(FirstFocus, IsFixedWithAFixedTabOrder) {
    const FocusCase& c = GetParam();
    StartupWindow w(c.params);
    // Focus needs an active window, and activation arrives as an event, so events are processed
    // before the handler runs. They are processed once more afterwards, so that the focus it sets
    // has settled before it is read.
    w.show();
    w.activateWindow();
    QCoreApplication::processEvents();
    w.Timer1Timer();
    QCoreApplication::processEvents();
    // Turns a widget into a readable name for the comparison. A widget that isn't expected gives
    // its object name with a question mark, so that a failure shows where the focus went.
    auto name = [&w](const QWidget* widget) {
        if (widget == w.BitBtn1) return QStringLiteral("BAŞLAT");
        if (widget == w.BitBtn2) return QStringLiteral("KAPAT");
        if (widget == w.R_Dosya->Edit()) return QStringLiteral("arşiv");
        if (widget == w.R_Dosya->findChild<QToolButton*>()) return QStringLiteral("…");
        if (widget == w.R_Target) return QStringLiteral("ad");
        if (widget == w.R_Tables->Edit()) return QStringLiteral("tablolar");
        if (widget == w.R_Tables->findChild<QToolButton*>()) return QStringLiteral("tablolar…");
        return widget ? widget->objectName() + QStringLiteral("?") : QStringLiteral("(none)");
    };
    EXPECT_TRUE(w.testAttribute(Qt::WA_KeyboardFocusChange));  // the focus mark is drawn
    QStringList order{name(QApplication::focusWidget())};
    // Stops when the focus is lost, as there would be no widget to send the key to. The recorded
    // list is then shorter than the expected one or ends in "(none)", and the comparison fails.
    for (int i = 1; i < c.order.size() && QApplication::focusWidget(); ++i) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        // Sent straight to the focused widget, which moves the focus before sendEvent() returns.
        // The new focus can be read on the next line without running the event loop.
        QCoreApplication::sendEvent(QApplication::focusWidget(), &tab);
        order << name(QApplication::focusWidget());
    }
    EXPECT_EQ(order, c.order) << order.join(QStringLiteral(", ")).toStdString();
}

// Both restore rows walk the same ring of seven stops and differ in where they start: at the start
// button when an archive is chosen, at the archive box when one is still needed. The backup has
// two stops, as its file boxes take no focus.
INSTANTIATE_TEST_SUITE_P(
    Table, FirstFocus,
    testing::Values(
        FocusCase{"Backup", {"-H", "-B", "-Dselvira_db", "-Lx"}, {"BAŞLAT", "KAPAT", "BAŞLAT"}},
        FocusCase{"RestoreOfAnArchive",
                  {"-H", "-R", "-T", "-Lselvira_db_05032024_142301_007.zip"},
                  {"BAŞLAT", "KAPAT", "arşiv", "…", "ad", "tablolar", "tablolar…", "BAŞLAT"}},
        FocusCase{"RestoreWithoutAnArchive",
                  {"-H", "-R", "-T", "-L"},
                  {"arşiv", "…", "ad", "tablolar", "tablolar…", "BAŞLAT", "KAPAT", "arşiv"}}),
    [](const testing::TestParamInfo<FocusCase>& info) { return info.param.name; });

TEST_F(Startup, ReturnPressesTheFocusedButtonAndEscapeDoesNothing) {
    StartupWindow w({"-H", "-B", "-Dx", "-Lx"});
    w.show();
    w.Timer1Timer();
    // Uses the window's own focusWidget(), which gives the child that was last given the focus
    // even when the window isn't active. The application's focus would need an active window.
    auto press = [&](QPushButton* button, Qt::Key key) {
        button->setFocus();
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(w.focusWidget(), &event);
    };
    // Escape goes to the close button, the likeliest place for it to have an effect. The steps are
    // ordered so that the key that closes the window comes last.
    press(w.BitBtn2, Qt::Key_Escape);
    EXPECT_TRUE(w.isVisible());
    press(w.BitBtn1, Qt::Key_Return);
    EXPECT_EQ(w.jobs, QStringList{"backup"});
    press(w.BitBtn2, Qt::Key_Enter);
    EXPECT_FALSE(w.isVisible());
}

// Closing frees the utility object although the window object itself still exists, so code that
// can run after the close must expect a null pointer from OrvikUtil().
TEST_F(Startup, CloseButtonClosesTheWindowAndFreesTheUtilityObject) {
    StartupWindow w({"-H", "-B", "-Dx", "-Lx"});
    w.show();
    w.Timer1Timer();
    w.BitBtn2->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.OrvikUtil(), nullptr);
}

TEST_F(Startup, StatusLineSaysHowTheBackupsStandUntilAJobStarts) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Yedekler")));
    // The name is built with the program's own functions, so that it has the form the status check
    // reads. It is dated 30 hours and one minute back, 108060 seconds; the extra minute keeps the
    // age just above 30 full hours. The file is created now and left empty, so the reported age
    // has to come from the name.
    QFile archive(
        dir.path() + QStringLiteral("/Yedekler/") +
        ArchiveName::OfScript(ArchiveName::ScriptName(
            QStringLiteral("selvira_db"), QDateTime::currentDateTime().addSecs(-30 * 3600 - 60))));
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
    archive.close();
    // The status line must say the same before a backup and before a restore. "-H" keeps the job
    // from starting, which would put its own text in place of the status.
    for (const char* task : {"-B", "-R"}) {
        StartupWindow w({"-H", task, "-Dselvira_db", "-Lx"}, true,
                        dir.path() + QStringLiteral("/arkavo"));
        w.Timer1Timer();
        EXPECT_EQ(w.proglabel->toolTip(),
                  QStringLiteral("Yedek durumu: UYARI - selvira_db: son başarılı yedeği 30 saat "
                                 "önce"))
            << task;
    }
}

// A restore from a cloud service ("-C<service>"); the service here is an
// rclone alias of a local folder.
class CloudStartup : public Startup {
  protected:
    // The base's reset comes first, then the folders, then the files that go into them. The
    // configuration path is set last, when both configuration files exist.
    void SetUp() override {
        Startup::SetUp();
        ASSERT_TRUE(dir_.isValid());
        for (const char* sub : {"Yedekler", "Logs", "remote/Arkavo"})
            ASSERT_TRUE(QDir(dir_.path()).mkpath(sub));
        // The alias makes "Yerel" stand for the folder "remote", so the service's folder "Arkavo"
        // is remote/Arkavo in the temporary folder. The tests can put archives there as plain
        // files and need no network.
        write(QStringLiteral("rclone.conf"),
              QStringLiteral("[Yerel]\ntype = alias\nremote = %1/remote\n")
                  .arg(dir_.path())
                  .toUtf8());
        write(QStringLiteral("arkavo.conf"),
              QStringLiteral("[cloud]\nRcloneConfig=%1/rclone.conf\n").arg(dir_.path()).toUtf8());
        rtl::SetConfigPath(dir_.path() + QStringLiteral("/arkavo.conf"));
    }
    void TearDown() override {
        // The path is global to the process, while the temporary folder is removed with the
        // fixture after this method. It is taken back here, so that later tests don't look for a
        // file that is gone.
        rtl::SetConfigPath(QString());
        Startup::TearDown();
    }
    // A failed assertion here leaves this helper but not its caller, which goes on without the
    // file. The file is closed when the helper returns, so its bytes are on disk before a window
    // reads them.
    void write(const QString& relative, const QByteArray& bytes) {
        QFile f(dir_.path() + u'/' + relative);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // No file of this name is created: the window needs the path for the folders beside it, not
    // the program itself.
    QString exe() const { return dir_.path() + QStringLiteral("/arkavo"); }

    QTemporaryDir dir_;
};

// The two archives differ by a day in their names, 04.03.2024 and 05.03.2024, and their contents
// tell which one was fetched. The download happens in the timer handler, before a job, so the
// operator sees the archive and its database before pressing start.
TEST_F(CloudStartup, InteractiveRestoreShowsTheServicesNewestArchiveBeforeStart) {
    write(QStringLiteral("remote/Arkavo/selvira_db_04032024_000000_000.zip"), "older");
    write(QStringLiteral("remote/Arkavo/selvira_db_05032024_142301_007.zip"), "newest");
    StartupWindow w({"-H", "-R", "-T", "-CYerel"}, true, exe());
    w.Timer1Timer();

    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'\n').toStdString();
    const QString archive =
        dir_.path() + QStringLiteral("/Yedekler/selvira_db_05032024_142301_007.zip");
    EXPECT_EQ(w.R_Dosya->Text(), archive);
    QFile downloaded(archive);
    ASSERT_TRUE(downloaded.open(QIODevice::ReadOnly));
    EXPECT_EQ(downloaded.readAll(), QByteArray("newest"));
    // The service's name is stored in lower case while the configuration calls it "Yerel", so
    // looking it up must not depend on case.
    EXPECT_EQ(Param.LokasyonAd, QStringLiteral("yerel"));
    EXPECT_EQ(Param.DbAd, QStringLiteral("selvira_db"));
    EXPECT_EQ(w.P_Restore->title(),
              QStringLiteral(" [SELVIRA_DB] veri tabanına bilgileri geri yükle "));
    EXPECT_TRUE(w.jobs.isEmpty());
    EXPECT_TRUE(w.BitBtn1->isEnabled());
    EXPECT_TRUE(w.BitBtn2->isEnabled());
    w.BitBtn1->click();
    EXPECT_EQ(w.jobs, QStringList{"restore"});
}

// "-CDropBox" has a valid form, so the parameter check lets it pass; the failure comes later, when
// the service isn't found among those configured. Even with "-E" this must leave the archive box
// empty and start no job, and the exit status has to report it.
TEST_F(CloudStartup, AutomaticRestoreFromAnUnknownServiceShowsItsMessageAndStartsNoJob) {
    StartupWindow w({"-E", "-R", "-T", "-CDropBox"}, true, exe());
    w.Timer1Timer();
    EXPECT_EQ(messages(), QStringList{"Hata - 'dropbox' adında bir bulut hizmeti tanımlı değil.\r\n"
                                      "Lütfen hizmeti 'rclone config' ile tanımlayınız."});
    EXPECT_EQ(Param.LokasyonAd, QStringLiteral("dropbox"));
    EXPECT_TRUE(w.jobs.isEmpty());
    EXPECT_EQ(w.R_Dosya->Text(), QString());
    EXPECT_NE(ui::Application::ExitCode(), 0);
}

// A restore that stops before it touches the server (no archive chosen, a
// file that is no archive) gives the operator the restore box, its browse
// button and both buttons back, so that another archive can be chosen.
TEST_F(Startup, RestoreThatStopsOnItsChoiceLetsTheOperatorChooseAgain) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkdir(QStringLiteral("Yedekler"));
    QDir(dir.path()).mkdir(QStringLiteral("Logs"));
    // The name has the full archive form, with database, date and time, so that the file's content
    // is what makes the restore stop.
    const QString notAnArchive =
        dir.path() + QStringLiteral("/Yedekler/selvira_x_01012026_000000_000.zip");
    QFile text(notAnArchive);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("no archive\n");
    text.close();

    // The real window class, not the recorder, because the test is about what the restore itself
    // leaves behind when it stops. A bare "-L" leaves the archive box empty, which gives the first
    // of the two stops.
    TfAna w({{"-H", "-R", "-T", "-L"}, dir.path() + QStringLiteral("/arkavo"), true});
    w.show();
    w.Timer1Timer();
    // Run after both stops, so the second one also shows that a window that has stopped once can
    // stop again and still be used.
    auto usable = [&] {
        EXPECT_FALSE(w.R_Dosya->IsReadOnly());
        EXPECT_TRUE(w.R_Dosya->findChild<QToolButton*>()->isEnabled());
        EXPECT_TRUE(w.BitBtn1->isEnabled());
        EXPECT_TRUE(w.BitBtn2->isEnabled());
        EXPECT_TRUE(w.isVisible());
    };
    w.BitBtn1->click();
    EXPECT_EQ(messages(),
              QStringList{QStringLiteral(
                  "Hata - Lütfen geri yüklemek istediğiniz yedekleme dosyasını seçiniz.")});
    usable();

    // Cleared so that the next comparison sees the second stop's message alone. The same window is
    // used on purpose: the operator would choose another file without restarting.
    testenv::Recorder().Clear();
    w.R_Dosya->SetText(notAnArchive);
    w.BitBtn1->click();
    EXPECT_EQ(messages(), QStringList{QStringLiteral(
                              "Hata - seçilen dosya '.zip' uzantılı değil.\r"
                              "Lütfen yedekleme yaptığınız dosyalarından birini seçin")});
    usable();
}

}  // namespace
