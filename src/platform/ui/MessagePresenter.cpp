#include "platform/ui/MessagePresenter.h"

#include <QTextStream>
#include <cstdio>

#include "platform/ui/TaskDialog.h"

namespace ui {

namespace {

std::unique_ptr<MessagePresenter>& slot() {
    static std::unique_ptr<MessagePresenter> presenter;
    return presenter;
}

// Console lines end with LF alone: CR LF and lone CR become LF.
QString consoleText(const QString& text) {
    QString s = text;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(u'\r', u'\n');
    return s;
}

}  // namespace

TaskDialogResult TaskDialogPresenter::Execute(const TaskDialogSpec& spec) {
    TaskDialog dialog(spec);
    return dialog.Run();
}

TaskDialogResult ConsolePresenter::Execute(const TaskDialogSpec& spec) {
    QString text;
    if (!spec.instruction.isEmpty()) text += spec.instruction + u' ';
    text += consoleText(spec.content);
    std::fputs(text.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    return {spec.buttons.isEmpty() ? 0 : 100, false};
}

TaskDialogResult RecordingPresenter::Execute(const TaskDialogSpec& spec) {
    shown_.append(spec);
    if (!answers_.isEmpty()) return answers_.takeFirst();
    return {spec.buttons.isEmpty() ? 0 : 100, false};
}

QStringList RecordingPresenter::Contents() const {
    QStringList out;
    for (const auto& s : shown_) out << s.content;
    return out;
}

MessagePresenter& Presenter() {
    auto& p = slot();
    if (!p) p = std::make_unique<ConsolePresenter>();
    return *p;
}

std::unique_ptr<MessagePresenter> SetPresenter(std::unique_ptr<MessagePresenter> presenter) {
    auto old = std::move(slot());
    slot() = std::move(presenter);
    return old;
}

}  // namespace ui
