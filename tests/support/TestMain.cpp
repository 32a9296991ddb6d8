// The main of every test binary: a QApplication on Qt's offscreen platform and
// a recording message presenter, so that no test ever waits on a dialog.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/ui/Application.h"
#include "platform/ui/MessagePresenter.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::SetPresenter(std::make_unique<ui::RecordingPresenter>());
    ui::Application::InstallCentralExceptionHandler();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
