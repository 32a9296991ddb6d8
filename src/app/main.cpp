#include <QApplication>

#include "platform/ui/Application.h"
#include "platform/ui/MessagePresenter.h"

int main(int argc, char** argv) {
    const bool display = ui::Application::PrepareDisplay();
    QApplication app(argc, argv);
    if (!display) ui::SetPresenter(std::make_unique<ui::ConsolePresenter>());
    else ui::SetPresenter(std::make_unique<ui::TaskDialogPresenter>());
    return ui::Application::ExitCode();
}
