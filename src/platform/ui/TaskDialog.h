#pragma once

#include <QDialog>

#include "platform/ui/MessagePresenter.h"

class QCheckBox;
class QTimer;

namespace ui {

// A modal message dialog with title, bold instruction line, icon, content,
// custom buttons numbered from 100, an optional check box, an optional running
// marquee and an optional self-closing time-out.
class TaskDialog final : public QDialog {
    Q_OBJECT
  public:
    explicit TaskDialog(const TaskDialogRequest& request);

    // Shows the dialog modally and returns the pressed button (0 when it
    // closed itself, or by Escape or its close box without an escape button)
    // and the check box state.
    TaskDialogResult Run();

  protected:
    void reject() override;
    void showEvent(QShowEvent* event) override;

  private:
    int escapeResult_ = 0;
    QCheckBox* verify_ = nullptr;
    QTimer* autoClose_ = nullptr;
};

}  // namespace ui
