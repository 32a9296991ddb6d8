/*
 * Drives real dialogs and checks their answers, keys, focus, icon and layout, then the central
 * exception handler, the console presenter and the wait cursor. Run() blocks in an event loop, so
 * a test first queues its action with whenShown; the action then runs inside that loop and closes
 * the dialog. The layout tests use show() instead and measure the dialog without a loop. The
 * exception tests read from testenv::Recorder what was shown to the user.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "platform/rtl/Exception.h"
#include "platform/ui/Application.h"
#include "platform/ui/TaskDialog.h"
#include "support/TestEnv.h"

namespace {

// Acts on the dialog once it is shown modally.
template <class F>
void whenShown(F action) {
    // The zero timer fires once an event loop runs, here the one started by Run(), so whenShown
    // has to be called before Run(). The search stops at the first visible task dialog.
    QTimer::singleShot(0, [action] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<ui::TaskDialog*>(w); d && d->isVisible()) return action(d);
    });
}

// Leaves the focus and escape buttons unset; tests about a safe answer add them to this request.
ui::TaskDialogRequest threeButtons() {
    ui::TaskDialogRequest request;
    request.title = QStringLiteral("Arkavo v3");
    request.instruction = QStringLiteral("Dikkat!");
    request.content = QStringLiteral("Devam?");
    request.icon = ui::TaskDialogIcon::Shield;
    request.buttons = {QStringLiteral("Evet"), QStringLiteral("Hayır"), QStringLiteral("İptal")};
    return request;
}

TEST(TaskDialog, ButtonsAreNumberedFrom100AndNoneIsTheDefault) {
    whenShown([](ui::TaskDialog* d) {
        const auto buttons = d->findChildren<QPushButton*>();
        ASSERT_EQ(buttons.size(), 3);
        for (auto* b : buttons) EXPECT_FALSE(b->isDefault());
        // Index 1 of the three buttons, so the result is 100 + 1 = 101.
        buttons[1]->click();
    });
    ui::TaskDialog dialog(threeButtons());
    EXPECT_EQ(dialog.Run().modalResult, 101);
}

TEST(TaskDialog, ReportsTheCheckBoxAndShowsTheMarquee) {
    ui::TaskDialogRequest request = threeButtons();
    request.verificationText = QStringLiteral("Bir daha sorma");
    request.marquee = true;
    whenShown([](ui::TaskDialog* d) {
        auto* bar = d->findChild<QProgressBar*>();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->maximum(), 0);  // a running marquee has no range
        // Has to be ticked before the click, because the click ends the dialog.
        d->findChild<QCheckBox*>()->setChecked(true);
        d->findChildren<QPushButton*>().front()->click();
    });
    ui::TaskDialog dialog(request);
    const ui::TaskDialogResult r = dialog.Run();
    EXPECT_EQ(r.modalResult, 100);
    EXPECT_TRUE(r.verified);
}

struct KeyCase {
    const char* name;
    int focus;  // the button given the focus first; -1: the focus the dialog opens with
    Qt::Key key;
    int expected;
};

class DialogKeys : public testing::TestWithParam<KeyCase> {};

// Return presses the button with the focus, the first one when the dialog
// opens (even with a check box before it); Escape closes without a button.
TEST_P(DialogKeys, ReturnPressesTheFocusedButton) {
    const KeyCase& c = GetParam();
    ui::TaskDialogRequest request = threeButtons();
    request.verificationText = QStringLiteral("Bir daha sorma");
    whenShown([c](ui::TaskDialog* d) {
        const auto buttons = d->findChildren<QPushButton*>();
        if (c.focus < 0)
            EXPECT_EQ(d->focusWidget(), buttons.front());
        else
            buttons[c.focus]->setFocus();
        // A real key goes to the widget with the focus; the dialog itself takes the event if no
        // widget has it.
        QWidget* target = d->focusWidget() ? d->focusWidget() : d;
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        // sendEvent delivers at once, so a dialog still visible here ignored the key. Without this
        // call Run() would go on waiting.
        if (d->isVisible()) d->done(-1);  // the key did nothing
    });
    ui::TaskDialog dialog(request);
    EXPECT_EQ(dialog.Run().modalResult, c.expected);
}

// The expected result is 100 plus the index of the focused button, so the third gives 102. The
// Escape case focuses a button as well, to show that the answer is 0 and not that button's number.
INSTANTIATE_TEST_SUITE_P(Table, DialogKeys,
                         testing::Values(KeyCase{"FirstHasTheFocus", -1, Qt::Key_Return, 100},
                                         KeyCase{"FocusedThird", 2, Qt::Key_Return, 102},
                                         KeyCase{"KeypadEnter", 1, Qt::Key_Enter, 101},
                                         KeyCase{"Escape", 1, Qt::Key_Escape, 0}),
                         [](const testing::TestParamInfo<KeyCase>& info) {
                             return info.param.name;
                         });

struct SafeAnswerCase {
    const char* name;
    Qt::Key key;  // sent to the focus; Qt::Key_unknown: the close box instead
};

class SafeAnswer : public testing::TestWithParam<SafeAnswerCase> {};

// A question may name its safe answer: that button has the focus when the
// dialog opens, its focus mark shows before any key was pressed, and Return,
// Escape and the close box all give it.
TEST_P(SafeAnswer, HasTheVisibleFocusAndIsTheAnswerOfEscapeAndTheCloseBox) {
    const SafeAnswerCase& c = GetParam();
    ui::TaskDialogRequest request = threeButtons();
    request.buttons = {QStringLiteral("Evet"), QStringLiteral("Hayır")};
    // Both are indexes into the buttons, so each of the three ways out must give 100 + 1 = 101.
    // Without an escape button, as in DialogKeys, Escape gives 0.
    request.focusButton = 1;
    request.escapeButton = 1;
    whenShown([c](ui::TaskDialog* d) {
        const auto buttons = d->findChildren<QPushButton*>();
        ASSERT_EQ(buttons.size(), 2);
        EXPECT_EQ(d->focusWidget(), buttons[1]);
        d->activateWindow();  // focus marks are drawn in the active window only
        QCoreApplication::processEvents();
        // One picture is taken with the focus and one without; if they are equal, the user cannot
        // see which button Return would press.
        const QImage focused = buttons[1]->grab().toImage();
        buttons[0]->setFocus();
        EXPECT_NE(buttons[1]->grab().toImage(), focused) << "no focus mark is drawn";
        // The comparison moved the focus away. Without this line Return would press the first
        // button and give 100.
        buttons[1]->setFocus();
        if (c.key == Qt::Key_unknown) {
            // close() sends the dialog a close event, just as the close box of the window does.
            d->close();
        } else {
            QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
            QCoreApplication::sendEvent(d->focusWidget(), &press);
        }
        if (d->isVisible()) d->done(-1);  // the key did nothing
    });
    ui::TaskDialog dialog(request);
    EXPECT_EQ(dialog.Run().modalResult, 101);
}

INSTANTIATE_TEST_SUITE_P(Table, SafeAnswer,
                         testing::Values(SafeAnswerCase{"Return", Qt::Key_Return},
                                         SafeAnswerCase{"Escape", Qt::Key_Escape},
                                         SafeAnswerCase{"CloseBox", Qt::Key_unknown}),
                         [](const testing::TestParamInfo<SafeAnswerCase>& info) {
                             return info.param.name;
                         });

// The information and question dialogs show the shield their operations
// name, drawn rather than the empty space the styles give off Windows: the
// quartered shield, blue and gold, with no mark of success (a white tick)
// or of failure on it.
TEST(TaskDialog, ShieldIconIsTheQuarteredShieldWithoutATick) {
    // The dialog is never shown here; its labels exist as soon as it is constructed.
    ui::TaskDialog dialog(threeButtons());
    QImage image;
    // The icon is recognised as the label that has a pixmap, since the text labels have none.
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        if (!label->pixmap().isNull()) image = label->pixmap().toImage();
    ASSERT_FALSE(image.isNull());
    int painted = 0, white = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // The comparison adds 1 or 0, so this counts the pixels that are more than half
            // opaque. The shield must cover over a third of the image, which an empty or nearly
            // empty icon would not.
            painted += qAlpha(p) > 128;
            white += qAlpha(p) > 128 && qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200;
        }
    EXPECT_GT(painted, image.width() * image.height() / 3);
    EXPECT_EQ(white, 0);
    // Positions are fractions of the image's size, so the samples fit an icon of any resolution:
    // in an image 32 pixels wide, 0.3 gives column 9.
    auto at = [&](double x, double y) {
        return QColor(image.pixel(int(x * image.width()), int(y * image.height())));
    };
    // One colour fills the upper left and lower right quarters, the other the remaining two, so
    // each is sampled on both sides of the shield.
    for (const QColor blue : {at(0.3, 0.3), at(0.65, 0.6)})
        EXPECT_GT(blue.blue(), blue.red() + 60) << blue.name().toStdString();
    for (const QColor gold : {at(0.7, 0.3), at(0.35, 0.6)}) {
        EXPECT_GT(gold.red(), 180) << gold.name().toStdString();
        EXPECT_LT(gold.blue(), 100) << gold.name().toStdString();
    }
}

struct WidthCase {
    const char* name;
    QString content;
    bool oneLine;  // the content fits on one line
};

class DialogWidth : public testing::TestWithParam<WidthCase> {};

// Dialogs are at least 360 pixels wide, give a sentence its own line where
// it fits rather than breaking it after a hyphen, and stay on the screen.
TEST_P(DialogWidth, FitsItsTextBetween360PixelsAndTheScreen) {
    ui::TaskDialogRequest request = threeButtons();
    request.content = GetParam().content;
    ui::TaskDialog dialog(request);
    dialog.show();
    const QLabel* content = nullptr;
    // Finds the label by its exact text, so the dialog must pass the content on unchanged.
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        if (label->text() == request.content) content = label;
    ASSERT_NE(content, nullptr);
    EXPECT_GE(dialog.width(), 360);
    // frameGeometry includes the window's frame, which width() leaves out.
    EXPECT_LE(dialog.frameGeometry().width(), dialog.screen()->availableGeometry().width());
    if (GetParam().oneLine) {
        // The label must be as wide as the whole text set on one line, otherwise the text would
        // wrap.
        EXPECT_GE(content->contentsRect().width(),
                  content->fontMetrics().horizontalAdvance(request.content));
    }
    dialog.hide();
}

INSTANTIATE_TEST_SUITE_P(
    Table, DialogWidth,
    testing::Values(
        WidthCase{"Short", QStringLiteral("Devam?"), true},
        WidthCase{
            "Sentence",
            QStringLiteral("Hata - Lütfen geri yüklemek istediğiniz yedekleme dosyasını seçiniz."),
            true},
        WidthCase{"Long", QStringLiteral("Çok uzun bir hata iletisi, ").repeated(80), false}),
    [](const testing::TestParamInfo<WidthCase>& info) { return info.param.name; });

class DialogFits : public testing::TestWithParam<WidthCase> {};

// Nothing of a dialog is cut off: its text, icon and buttons lie inside it,
// the text has the height its lines need, and the dialog stays on the
// screen. CTest runs these cases again at 125%, 150% and 200% scale.
TEST_P(DialogFits, ShowsAllOfItsTextAtAnyScale) {
    ui::TaskDialogRequest request = threeButtons();
    request.content = GetParam().content;
    request.icon = ui::TaskDialogIcon::Error;
    ui::TaskDialog dialog(request);
    dialog.show();
    // Lets pending layout and resize events take effect before anything is measured.
    QCoreApplication::processEvents();
    const QRect inside = dialog.rect();
    for (const QWidget* child : dialog.findChildren<QWidget*>()) {
        if (!child->isVisible()) continue;
        // A child's own position is relative to its direct parent, which may be a nested widget,
        // so it is mapped to the dialog first.
        const QRect place(child->mapTo(&dialog, QPoint(0, 0)), child->size());
        EXPECT_TRUE(inside.contains(place))
            << child->metaObject()->className() << " at " << place.x() << "," << place.y() << " "
            << place.width() << "x" << place.height() << " in " << inside.width() << "x"
            << inside.height();
    }
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->text() != request.content) continue;
        // heightForWidth tells the height the wrapped text needs at the label's present width; a
        // lower label would cut off its last lines.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        if (GetParam().oneLine) {
            EXPECT_GE(label->contentsRect().width(),
                      label->fontMetrics().horizontalAdvance(request.content));
        }
    }
    EXPECT_LE(dialog.frameGeometry().width(), dialog.screen()->availableGeometry().width());
    EXPECT_LE(dialog.frameGeometry().height(), dialog.screen()->availableGeometry().height());
    dialog.hide();
}

// The Question and Parameter texts contain line breaks of their own, so the one-line check does
// not apply to them.
INSTANTIATE_TEST_SUITE_P(
    Table, DialogFits,
    testing::Values(
        WidthCase{"Short", QStringLiteral("Devam?"), true},
        WidthCase{"Question",
                  QStringLiteral("Geri yükleme işlemi devam ediyor. İşlem şimdi durdurulursa veri "
                                 "tabanı eksik yüklenmiş olarak kalır.\r\nGeri yükleme işlemini "
                                 "durdurmak istiyor musunuz?"),
                  false},
        WidthCase{"Parameter",
                  QStringLiteral("4. parametere Lokasyon: -L[okal]DosyaAdı/-C[loud]HizmetAdı "
                                 "olabilir.\r\r\nHizmet Adı: DropBox/GoogleDrive"),
                  false},
        WidthCase{"Long", QStringLiteral("Çok uzun bir hata iletisi, ").repeated(40), false}),
    [](const testing::TestParamInfo<WidthCase>& info) { return info.param.name; });

TEST(TaskDialog, ClosesItselfAfterItsTimeOut) {
    ui::TaskDialogRequest request = threeButtons();
    request.autoCloseMs = 50;
    ui::TaskDialog dialog(request);
    // No action is queued, so only the timeout can end Run(). The result is the one for closing
    // without a button.
    EXPECT_EQ(dialog.Run().modalResult, 0);
}

// The recorder and the application's exit code are shared by all tests of the process. The test
// for the silent abort expects exit code 0 and would fail if an earlier error were still
// remembered.
class CentralExceptionHandler : public testing::Test {
  protected:
    void SetUp() override {
        testenv::Recorder().Clear();
        ui::Application::ResetForTests();
    }
    void TearDown() override { ui::Application::ResetForTests(); }
};

TEST_F(CentralExceptionHandler, ShowsTheMessageInAnErrorBoxAndKeepsRunning) {
    EXPECT_FALSE(ui::Application::Guard([] { throw Exception(QStringLiteral("Tablo yok")); }));
    ASSERT_EQ(testenv::Recorder().Shown().size(), 1);
    EXPECT_EQ(testenv::Recorder().Shown()[0].content, QStringLiteral("Tablo yok"));
    EXPECT_EQ(testenv::Recorder().Shown()[0].icon, ui::TaskDialogIcon::Error);
    EXPECT_NE(ui::Application::ExitCode(), 0);
    // Guard returns true when the function finishes without an exception, and it still works after
    // an earlier failure.
    EXPECT_TRUE(ui::Application::Guard([] {}));
}

TEST_F(CentralExceptionHandler, SilentAbortShowsNothing) {
    // The result is false as for an error, because the guarded code did not finish, but there is
    // no box and the exit code stays 0.
    EXPECT_FALSE(ui::Application::Guard([] { Abort(); }));
    EXPECT_TRUE(testenv::Recorder().Shown().isEmpty());
    EXPECT_EQ(ui::Application::ExitCode(), 0);
}

TEST_F(CentralExceptionHandler, ForeignExceptionsShowTheirText) {
    ui::Application::Guard([] { throw std::runtime_error("disk dolu"); });
    EXPECT_EQ(testenv::Recorder().Contents(), QStringList{QStringLiteral("disk dolu")});
}

TEST_F(CentralExceptionHandler, TellsTheMessageItWouldShow) {
    const auto told = [](auto&& raise) -> std::optional<QString> {
        try {
            raise();
        } catch (...) {
            // Takes no argument and works on the exception being handled at this moment, so it
            // must be called inside the catch block.
            return ui::Application::ExceptionMessage();
        }
        // Reached only if nothing was thrown; none of the expectations below matches this text.
        return QStringLiteral("nothing raised");
    };
    EXPECT_EQ(told([] { throw Exception(QStringLiteral("Tablo yok")); }),
              QStringLiteral("Tablo yok"));
    EXPECT_EQ(told([] { throw std::runtime_error("disk dolu"); }), QStringLiteral("disk dolu"));
    // An int carries no message, so a fixed text takes its place.
    EXPECT_EQ(told([] { throw 7; }), QStringLiteral("Unknown exception"));
    // No value at all, rather than an empty text, means that there is nothing to show.
    EXPECT_EQ(told([] { Abort(); }), std::nullopt);
    EXPECT_TRUE(testenv::Recorder().Shown().isEmpty());  // telling shows nothing
}

TEST(ConsolePresenter, WritesTheTextAndTakesTheFocusedButton) {
    ui::ConsolePresenter console;
    testing::internal::CaptureStderr();
    const ui::TaskDialogResult r = console.Execute(threeButtons());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.modalResult, 100);
    // Instruction and content are joined by a space and end with a newline; the title and the
    // button texts are not written.
    EXPECT_EQ(err, "Dikkat! Devam?\n");

    ui::TaskDialogRequest safe = threeButtons();
    safe.focusButton = 1;  // what Return would press in the dialog
    testing::internal::CaptureStderr();
    // The result is 100 plus the index of the focus button; in the first call, where none was
    // named, it was the first button.
    EXPECT_EQ(console.Execute(safe).modalResult, 101);
    // Ends the capture started above, which GoogleTest requires before another one can begin.
    testing::internal::GetCapturedStderr();
}

TEST(Cursor, HourGlassIsSetAndReset) {
    ui::Application::SetCursor(ui::TCursor::crHourGlass);
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    ui::Application::SetCursor(ui::TCursor::crDefault);
    // The default cursor has to take the override away, not add an arrow on top: Qt keeps
    // overrides on a stack and returns null only when it is empty.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
