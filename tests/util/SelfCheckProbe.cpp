// selfcheck_probe <name> <hold-ms>: takes the single-instance name, says
// "started" on standard output and holds the name for <hold-ms>.
#include <QApplication>
#include <QThread>
#include <cstdio>

#include "platform/ui/MessagePresenter.h"
#include "util/OrvikUtils.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::SetPresenter(std::make_unique<ui::ConsolePresenter>());
    if (argc < 3) return 2;
    TOrvikUtil::SelfCheckRun(QString::fromUtf8(argv[1]));
    std::puts("started");
    std::fflush(stdout);
    QThread::msleep(static_cast<unsigned long>(QByteArray(argv[2]).toULong()));
    return 0;
}
