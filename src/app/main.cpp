// Wires the program together: "--help", "--version", "--status" and
// "--alert" are answered before anything else; otherwise the application
// object, the message presenter that suits the session (dialogs with a
// display, standard error without), Qt's own texts in Turkish, the main
// window and the utility form, then the message loop.
#include <QApplication>

#include "app/HelpVersion.h"
#include "app/ProgramIcon.h"
#include "app/StopSignals.h"
#include "app/notify/AlertCommand.h"
#include "app/status/StatusCommand.h"
#include "app/uAna.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessagePresenter.h"
#include "util/OrvikUtils.h"

int main(int argc, char** argv) {
    TStopSignals::HoldBack();
    if (const std::optional<int> answered = HelpVersion::Answer(argc, argv)) return *answered;
    if (const std::optional<int> answered = StatusCommand::Answer(
            argc, argv, HelpVersion::LanguageOfLocale() == HelpVersion::TLanguage::English))
        return *answered;
    if (const std::optional<int> answered = AlertCommand::Answer(argc, argv)) return *answered;
    const bool display = ui::Application::PrepareDisplay();
    QApplication app(argc, argv);
    app.setWindowIcon(ProgramIcon());  // the dialogs' too
    ui::Application::UseTurkish();
    if (display)
        ui::SetPresenter(std::make_unique<ui::TaskDialogPresenter>());
    else
        ui::SetPresenter(std::make_unique<ui::ConsolePresenter>());
    ui::Application::InstallCentralExceptionHandler();

    TfAnaStart start;
    start.params = QCoreApplication::arguments().mid(1);
    start.exePath = QCoreApplication::applicationFilePath();
    start.operatorPresent = display;

    int status = 0;
    {
        TfAna fAna(start);
        TfOrvikUtils fOrvikUtils;
        const TStopSignals stopSignals([&fAna](int signal) { fAna.StopBySignal(signal); });
        fAna.show();
        if (!ui::Application::Terminated()) app.exec();
        status = ui::Application::ExitCode();
    }
    return status;
}
