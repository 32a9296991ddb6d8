/*
 * Drives TOrvikUtil inside the test process and checks what it returns, what it changes in
 * process-wide state, and which dialogs it asks for. The fixture saves the global format settings,
 * empties the dialog recorder and resets the application before each test, so the tests do not
 * depend on their order. Dialog tests call a method and then read the recorded request back; where
 * the result matters, the reply is queued first. The single-instance check needs separate
 * processes, so it runs the probe program three times under one name.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QUuid>

#include "platform/rtl/Conversions.h"
#include "platform/rtl/DateTime.h"
#include "platform/ui/Application.h"
#include "support/TestEnv.h"
#include "util/OrvikUtils.h"

namespace {

class OrvikUtil : public testing::Test {
  protected:
    // The format settings are copied here because constructing a TOrvikUtil overwrites them for
    // the whole process. The recorder must start empty, since later checks address the dialogs by
    // index.
    void SetUp() override {
        saved_ = rtl::FormatSettings();
        testenv::Recorder().Clear();
        ui::Application::ResetForTests();
    }
    void TearDown() override {
        rtl::FormatSettings() = saved_;
        ui::Application::ResetForTests();
    }
    // Needs at least one dialog shown since SetUp, because back() on an empty list is undefined.
    static const ui::TaskDialogRequest& last() { return testenv::Recorder().Shown().back(); }

    rtl::TFormatSettings saved_;
};

TEST_F(OrvikUtil, ConstructionSetsTheFieldsAndTheProcessFormat) {
    // Starting from other values proves that the constructor sets the format itself: the date
    // expected below has dots and puts the day first.
    rtl::FormatSettings().DateSeparator = u'/';
    rtl::FormatSettings().ShortDateFormat = QStringLiteral("m/d/yyyy");
    TOrvikUtil u(QStringLiteral("/opt/arkavo/arkavo"));
    EXPECT_EQ(u.fVersion(), QStringLiteral("1.0"));
    // The program's own name is cut off and the trailing slash stays, so /opt/arkavo/arkavo gives
    // /opt/arkavo/.
    EXPECT_EQ(u.fPath(), QByteArray("/opt/arkavo/"));
    EXPECT_EQ(u.fPortNo(), 8091);
    EXPECT_EQ(u.fdosyaadi(), QStringLiteral("radar.xml"));
    EXPECT_FALSE(u.ffakeBool());
    EXPECT_EQ(u.fSirketNO(), QString());
    bool numeric = false;
    // Only the flag matters here: it turns false for an empty text, for anything but decimal
    // digits, or for a number too large for 64 bits.
    u.fHxH().toULongLong(&numeric);
    EXPECT_TRUE(numeric);
    EXPECT_EQ(rtl::FormatSettings().DecimalSeparator, u',');
    EXPECT_EQ(rtl::FormatSettings().ThousandSeparator, u'.');
    EXPECT_EQ(rtl::DateTimeToStr(rtl::EncodeDate(2024, 12, 31)), QStringLiteral("31.12.2024"));
    EXPECT_EQ(rtl::FormatNumber(1234.5, 2), QStringLiteral("1.234,50"));
    EXPECT_EQ(u.dlg.title, QStringLiteral("Arkavo v3"));
}

struct DialogCase {
    // Selects the method to call; answer and ticked are the simulated reply, and expected is what
    // the method must return for it.
    const char* name;
    int answer;
    bool ticked;
    int expected;
};

class DialogResults : public OrvikUtil, public testing::WithParamInterface<DialogCase> {};

TEST_P(DialogResults, ReturnTheButtonNumberAndTheCheckBoxAdjustment) {
    const DialogCase& c = GetParam();
    TOrvikUtil u(QStringLiteral("/x/arkavo"));
    // The reply has to be queued before the call, which returns only once it has its answer.
    testenv::Recorder().QueueAnswer(c.answer, c.ticked);
    const QString name = QString::fromUtf8(c.name);
    int result = 0;
    // A name matching none of the three comparisons runs MesajVerify_, so a new method needs its
    // own branch here as well as a table row.
    if (name == QLatin1String("Mesaj_"))
        result = u.Mesaj_(nullptr, QStringLiteral("?"));
    else if (name == QLatin1String("MesajEHI_"))
        result = u.MesajEHI_(nullptr, QStringLiteral("?"));
    else if (name == QLatin1String("AskYesNo"))
        result = u.AskYesNo(nullptr, QStringLiteral("?"));
    else
        result = u.MesajVerify_(nullptr, QStringLiteral("?"), QStringLiteral("Bir daha sorma"));
    EXPECT_EQ(result, c.expected);
}

// Without a tick the answer comes back unchanged. A ticked box takes one off the result of
// MesajVerify_: 100 becomes 99 and 101 becomes 100, so 100 stands for two different replies.
INSTANTIATE_TEST_SUITE_P(Table, DialogResults,
                         testing::Values(DialogCase{"Mesaj_", 100, false, 100},
                                         DialogCase{"Mesaj_", 101, false, 101},
                                         DialogCase{"MesajEHI_", 102, false, 102},
                                         DialogCase{"AskYesNo", 101, false, 101},
                                         DialogCase{"MesajVerify_", 100, false, 100},
                                         DialogCase{"MesajVerify_", 100, true, 99},
                                         DialogCase{"MesajVerify_", 101, false, 101},
                                         DialogCase{"MesajVerify_", 101, true, 100}));

TEST_F(OrvikUtil, DialogsShowTheirInstructionIconAndButtons) {
    TOrvikUtil u(QStringLiteral("/x/arkavo"));
    using ui::TaskDialogIcon;
    struct Expect {
        QString instruction;
        TaskDialogIcon icon;
        QStringList buttons;
        bool beep;
    };
    // Rows stand in the order of the calls below and are matched by index, so a new call needs its
    // row at the same place.
    const QList<Expect> expected = {
        {QString(), TaskDialogIcon::Error, {"Kapat"}, false},
        {"Dikkat!", TaskDialogIcon::Error, {"Kapat"}, true},
        {"Dikkat!", TaskDialogIcon::Shield, {"Kapat"}, false},
        {"Dikkat!", TaskDialogIcon::Shield, {"Tamam", "Vazgeç"}, false},
        {"Dikkat!", TaskDialogIcon::Shield, {"Evet", "Hayır", "İptal"}, false},
        {"Dikkat!", TaskDialogIcon::Shield, {"Tamam", "Vazgeç"}, false},
        {"Dikkat!", TaskDialogIcon::Shield, {"Evet", "Hayır"}, false},
    };
    u.mesajTimeOut_(nullptr, QStringLiteral("a"), 3000);
    u.ErrorMesaj_(nullptr, QStringLiteral("b"));
    u.NormalMesaj_(nullptr, QStringLiteral("c"));
    u.Mesaj_(nullptr, QStringLiteral("d"));
    u.MesajEHI_(nullptr, QStringLiteral("e"));
    u.MesajVerify_(nullptr, QStringLiteral("f"), QStringLiteral("v"));
    u.AskYesNo(nullptr, QStringLiteral("g"));
    const auto& shown = testenv::Recorder().Shown();
    // Stops the test on a mismatch, because the loop would otherwise index past the end of the
    // shorter list.
    ASSERT_EQ(shown.size(), expected.size());
    for (int i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[i].instruction, expected[i].instruction);
        EXPECT_EQ(shown[i].icon, expected[i].icon);
        EXPECT_EQ(shown[i].buttons, expected[i].buttons);
        EXPECT_EQ(shown[i].beep, expected[i].beep);
        EXPECT_EQ(shown[i].title, QStringLiteral("Arkavo v3"));
        EXPECT_TRUE(shown[i].alwaysOnTop);
        // Only the yes-or-no question opens on its safe answer, which Escape gives too.
        const bool question = i == shown.size() - 1;
        // Button indexes count from 0, so 1 is "Hayır" in the last row.
        EXPECT_EQ(shown[i].focusButton, question ? 1 : 0);
        EXPECT_EQ(shown[i].escapeButton, question ? 1 : -1);
    }
    EXPECT_TRUE(shown[0].marquee);
    EXPECT_EQ(shown[0].autoCloseMs, 3000);
    EXPECT_EQ(shown[5].verificationText, QStringLiteral("v"));
    EXPECT_TRUE(shown[1].verificationText.isEmpty());
}

TEST_F(OrvikUtil, MessagesLoseOuterBlanksAndLineBreaksButKeepInnerOnes) {
    TOrvikUtil u(QStringLiteral("/x/arkavo"));
    // The blank, line break and tab in front and the blanks and line break behind are dropped,
    // while the line break between the two words stays.
    u.NormalMesaj_(nullptr, QStringLiteral(" \r\n\tBir\r\niki \r\n "));
    EXPECT_EQ(last().content, QStringLiteral("Bir\r\niki"));
}

TEST_F(OrvikUtil, OnlyTheErrorMessageCountsAsAFailureOfTheRun) {
    TOrvikUtil u(QStringLiteral("/x/arkavo"));
    u.NormalMesaj_(nullptr, QStringLiteral("ok"));
    EXPECT_EQ(ui::Application::ExitCode(), 0);
    u.ErrorMesaj_(nullptr, QStringLiteral("hata"));
    EXPECT_NE(ui::Application::ExitCode(), 0);
}

TEST_F(OrvikUtil, TimeOutNoticeWithZeroNeverClosesByItself) {
    TOrvikUtil u(QStringLiteral("/x/arkavo"));
    u.mesajTimeOut_(nullptr, QStringLiteral("x"), 0);
    EXPECT_EQ(last().autoCloseMs, 0);
}

TEST_F(OrvikUtil, WaitProcessesPendingEventsAndReturnsTrue) {
    bool ran = false;
    // A queued call runs only when the event loop handles it, so the flag can turn true only if
    // Wait processes events even for a wait of zero.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { ran = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(TOrvikUtil::Wait(0));
    EXPECT_TRUE(ran);
    const std::uint32_t start = rtl::GetTickCount();
    TOrvikUtil::Bekle(30);
    // The unsigned difference stays right even if the 32-bit tick count wraps between the two
    // readings. A wait of exactly 30 would fail.
    EXPECT_GT(rtl::GetTickCount() - start, 30u);
}

TEST_F(OrvikUtil, NosAsksTheApplicationToEndAndReturns) {
    TOrvikUtil::nos();
    EXPECT_TRUE(ui::Application::Terminated());
}

TEST_F(OrvikUtil, SelfCheckRunLetsOnlyOneInstanceHoldAName) {
    const QString probe =
        QCoreApplication::applicationDirPath() + QStringLiteral("/selfcheck_probe");
    // A fresh name for each run keeps other test runs on the same machine from holding it.
    const QString name =
        QStringLiteral("arkavo-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);

    QProcess first;
    // Holds the name for four seconds, so that the second instance starts while it is still taken.
    first.start(probe, {name, QStringLiteral("4000")});
    // The probe prints only after taking the name, so its output is the signal that the second
    // instance may be started.
    ASSERT_TRUE(first.waitForReadyRead(10000)) << "first instance did not start";
    EXPECT_EQ(first.readAllStandardOutput().trimmed(), QByteArray("started"));

    QProcess second;
    second.start(probe, {name, QStringLiteral("0")});
    ASSERT_TRUE(second.waitForFinished(10000));
    // Code 1 with empty standard output shows that the process ended inside SelfCheckRun, before
    // the probe could print; missing arguments would have given 2.
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError())
                    .contains(QStringLiteral("Bu program çalışıyor! Tekrar çalıştırılamaz.")));
    // Without this the refusal would prove little, as the holder might have been gone already.
    EXPECT_EQ(first.state(), QProcess::Running);

    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
    QProcess third;
    // Once the holder has ended, the same name can be taken again, so nothing stays locked behind
    // it.
    third.start(probe, {name, QStringLiteral("0")});
    ASSERT_TRUE(third.waitForFinished(10000));
    EXPECT_EQ(third.exitCode(), 0);
    EXPECT_EQ(third.readAllStandardOutput().trimmed(), QByteArray("started"));
}

}  // namespace
