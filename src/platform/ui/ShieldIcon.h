#pragma once

#include <QIcon>

namespace ui {

// The shield of the information and question dialogs, as the system the
// program first ran on draws it: an escutcheon in four quarters, blue and
// gold, that marks a message as the system's own and says neither "done"
// nor "wrong". Drawn, not loaded (the styles draw no shield off Windows), at
// the sizes a dialog asks for at every scale.
QIcon ShieldIcon();

}  // namespace ui
