#pragma once

class QAbstractButton;

namespace ui {

// Makes Return and Enter press `button` while it has the keyboard focus, as
// desktop users expect of every button (Qt's own buttons answer only Space
// there, or Return only as a dialog's default button). Escape and the other
// keys keep their meaning. The key handling lives as long as the button.
void ClickOnReturn(QAbstractButton* button);

}  // namespace ui
