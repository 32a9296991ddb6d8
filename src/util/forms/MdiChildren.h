#pragma once

#include <QString>

class QMdiArea;
class QMdiSubWindow;

// Finding the child windows of an MDI area by caption and Tag. The Tag of a
// child is that of its form (the subwindow's widget), or of the subwindow
// when the form has none (util/ComponentTag.h). Run on the user-interface
// thread.
namespace OrvikUtils {

// The first child, in creation order, whose caption is `fcaption` and whose
// Tag is `ftag`, or nullptr. Touches nothing.
QMdiSubWindow* mdiChildHandle(QMdiArea& mForm, const QString& fcaption, int ftag);

// The same child brought back to its normal size and to the front (made the
// active child); false when there is none.
bool mdiChildFind(QMdiArea& mForm, const QString& fcaption, int ftag);

}  // namespace OrvikUtils
