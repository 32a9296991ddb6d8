/*
 * Turns a plain Return or Enter press on a button into a click, through an event filter that is a
 * child of the button it watches.
 */
#include "platform/ui/ButtonKeys.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace ui {

namespace {

class ReturnClicks final : public QObject {
  public:
    explicit ReturnClicks(QAbstractButton* button) : QObject(button), button_(button) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != button_ || event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the numeric pad carries KeypadModifier, so it is masked out before the test for
        // modifiers.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || mods != Qt::NoModifier)
            return false;
        if (!key->isAutoRepeat() && button_->isEnabled()) button_->click();
        return true;
    }

  private:
    QAbstractButton* button_;
};

}  // namespace

void ClickOnReturn(QAbstractButton* button) {
    button->installEventFilter(new ReturnClicks(button));
}

}  // namespace ui
