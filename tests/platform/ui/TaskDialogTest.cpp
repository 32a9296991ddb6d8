#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "platform/rtl/Exception.h"
#include "platform/ui/Application.h"
#include "platform/ui/TaskDialog.h"
#include "support/TestEnv.h"

namespace {

// Acts on the dialog once it is shown modally.
template <class F>
void whenShown(F action) {
    QTimer::singleShot(0, [action] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<ui::TaskDialog*>(w); d && d->isVisible()) return action(d);
    });
}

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
        d->findChild<QCheckBox*>()->setChecked(true);
        d->findChildren<QPushButton*>().front()->click();
    });
    ui::TaskDialog dialog(request);
    const ui::TaskDialogResult r = dialog.Run();
    EXPECT_EQ(r.modalResult, 100);
    EXPECT_TRUE(r.verified);
}

TEST(TaskDialog, ClosesItselfAfterItsTimeOut) {
    ui::TaskDialogRequest request = threeButtons();
    request.autoCloseMs = 50;
    ui::TaskDialog dialog(request);
    EXPECT_EQ(dialog.Run().modalResult, 0);
}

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
    EXPECT_TRUE(ui::Application::Guard([] {}));
}

TEST_F(CentralExceptionHandler, SilentAbortShowsNothing) {
    EXPECT_FALSE(ui::Application::Guard([] { Abort(); }));
    EXPECT_TRUE(testenv::Recorder().Shown().isEmpty());
    EXPECT_EQ(ui::Application::ExitCode(), 0);
}

TEST_F(CentralExceptionHandler, ForeignExceptionsShowTheirText) {
    ui::Application::Guard([] { throw std::runtime_error("disk dolu"); });
    EXPECT_EQ(testenv::Recorder().Contents(), QStringList{QStringLiteral("disk dolu")});
}

TEST(ConsolePresenter, WritesTheTextAndTakesTheFirstButton) {
    ui::ConsolePresenter console;
    testing::internal::CaptureStderr();
    const ui::TaskDialogResult r = console.Execute(threeButtons());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.modalResult, 100);
    EXPECT_EQ(err, "Dikkat! Devam?\n");
}

TEST(Cursor, HourGlassIsSetAndReset) {
    ui::Application::SetCursor(ui::TCursor::crHourGlass);
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    ui::Application::SetCursor(ui::TCursor::crDefault);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
