/*
 * Message dialogs pass through one process-wide presenter, which answers with a button number by
 * asking the user, writing to standard error or replaying a script. Presenter() fills the empty
 * slot on first use, and SetPresenter swaps its content.
 */
#include "platform/ui/MessagePresenter.h"

#include <algorithm>

#include <QEventLoop>
#include <QTextStream>
#include <QTimer>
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

TaskDialogResult TaskDialogPresenter::Execute(const TaskDialogRequest& request) {
    TaskDialog dialog(request);
    return dialog.Run();
}

TaskDialogResult ConsolePresenter::Execute(const TaskDialogRequest& request) {
    QString text;
    if (!request.instruction.isEmpty()) text += request.instruction + u' ';
    text += consoleText(request.content);
    std::fputs(text.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    if (request.buttons.isEmpty()) return {0, false};
    // An index out of range is pulled to the nearest button: with three buttons, a focusButton of
    // 5 becomes 2 and the answer is 102.
    return {100 + std::clamp(request.focusButton, 0, int(request.buttons.size()) - 1), false};
}

TaskDialogResult RecordingPresenter::Execute(const TaskDialogRequest& request) {
    if (modalLoops_) {
        QEventLoop loop;
        bool answered = false;
        // The timer can fire only while the loop runs. If exec returns at once, answered stays
        // false and the message counts as vanished, leaving the queued answers untouched.
        QTimer::singleShot(0, &loop, [&] {
            answered = true;
            loop.quit();
        });
        loop.exec(QEventLoop::DialogExec);
        if (!answered) {
            vanished_.append(request);
            return {0, false};
        }
    }
    shown_.append(request);
    if (!answers_.isEmpty()) return answers_.takeFirst();
    if (request.buttons.isEmpty()) return {0, false};
    return {100 + std::clamp(request.focusButton, 0, int(request.buttons.size()) - 1), false};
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
    // The caller now owns the old presenter, so references obtained earlier from Presenter() last
    // only as long as the returned pointer. Setting null makes the next Presenter() call create a
    // console presenter.
    auto old = std::move(slot());
    slot() = std::move(presenter);
    return old;
}

}  // namespace ui
