#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class QWidget;

namespace ui {

enum class TaskDialogIcon { None, Error, Shield, Information, Warning };

// What one modal message dialog shows. Custom buttons are numbered from 100 in
// the order given; there is no default button: Return presses the button
// with the focus.
struct TaskDialogRequest {
    QString title;
    QString instruction;  // the bold line above the content; may be empty
    QString content;
    TaskDialogIcon icon = TaskDialogIcon::None;
    QStringList buttons;
    int focusButton = 0;       // index of the button that has the focus when the dialog opens
    int escapeButton = -1;     // index of the button Escape and the close box answer; -1: none (0)
    QString verificationText;  // non-empty: a check box with this text, initially clear
    bool marquee = false;      // a running progress bar
    int autoCloseMs = 0;       // > 0: the dialog closes itself after that many ms
    bool beep = false;         // the plain system beep just before showing
    bool alwaysOnTop = false;
    QWidget* owner = nullptr;  // may be null: shown without an owner
};

struct TaskDialogResult {
    int modalResult = 0;  // 100 + index of the pressed button; 0 when closed otherwise
    bool verified = false;
};

// Shows message dialogs. One presenter serves the whole process (see
// SetPresenter); the operations run on the user-interface thread and return
// only when the message has been dealt with.
class MessagePresenter {
  public:
    virtual ~MessagePresenter() = default;
    virtual TaskDialogResult Execute(const TaskDialogRequest& request) = 0;
};

// The interactive realisation: a modal Qt task dialog.
class TaskDialogPresenter final : public MessagePresenter {
  public:
    TaskDialogResult Execute(const TaskDialogRequest& request) override;
};

// For runs without a display: the instruction and content go to standard
// error, one message per paragraph, and the button with the focus (the
// first unless the request names another) is taken.
class ConsolePresenter final : public MessagePresenter {
  public:
    TaskDialogResult Execute(const TaskDialogRequest& request) override;
};

// For tests: records every dialog and answers from a queue of scripted
// results; with the queue empty it answers with the first button.
class RecordingPresenter final : public MessagePresenter {
  public:
    TaskDialogResult Execute(const TaskDialogRequest& request) override;

    void QueueAnswer(int modalResult, bool verified = false) {
        answers_.append({modalResult, verified});
    }
    const QList<TaskDialogRequest>& Shown() const { return shown_; }
    QStringList Contents() const;

    // With `on`, every message runs a nested event loop as a modal dialog
    // does (events and timers of the application run meanwhile) and is
    // answered from inside it. A message whose loop could not run, so that a
    // real dialog would have vanished unanswered, is recorded in Vanished()
    // instead of Shown() and answers 0.
    void RunModalLoops(bool on) { modalLoops_ = on; }
    const QList<TaskDialogRequest>& Vanished() const { return vanished_; }

    // Forgets what was shown and queued and leaves the modal loops off.
    void Clear() {
        shown_.clear();
        vanished_.clear();
        answers_.clear();
        modalLoops_ = false;
    }

  private:
    QList<TaskDialogRequest> shown_;
    QList<TaskDialogRequest> vanished_;
    QList<TaskDialogResult> answers_;
    bool modalLoops_ = false;
};

// The process's presenter. SetPresenter takes ownership and returns the
// previous one; Presenter() never returns null (a console presenter is made
// when none was set).
MessagePresenter& Presenter();
std::unique_ptr<MessagePresenter> SetPresenter(std::unique_ptr<MessagePresenter> presenter);

}  // namespace ui
