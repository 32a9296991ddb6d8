/*
 * Looks a child up by exact caption and Tag; mdiChildFind then restores and activates what
 * mdiChildHandle returns.
 */
#include "util/forms/MdiChildren.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include "util/ComponentTag.h"

namespace {

int ChildTag(const QMdiSubWindow& child) {
    const QWidget* form = child.widget();
    // Testing that the property exists, not its value, lets a form's own Tag of 0 count instead of
    // falling back to the subwindow's.
    if (form && form->property("Tag").isValid()) return OrvikUtils::Tag(*form);
    return OrvikUtils::Tag(child);
}

}  // namespace

namespace OrvikUtils {

QMdiSubWindow* mdiChildHandle(QMdiArea& mForm, const QString& fcaption, int ftag) {
    for (QMdiSubWindow* child : mForm.subWindowList(QMdiArea::CreationOrder))
        if (child->windowTitle() == fcaption && ChildTag(*child) == ftag) return child;
    return nullptr;
}

bool mdiChildFind(QMdiArea& mForm, const QString& fcaption, int ftag) {
    QMdiSubWindow* child = mdiChildHandle(mForm, fcaption, ftag);
    if (!child) return false;
    child->showNormal();
    mForm.setActiveSubWindow(child);
    child->raise();
    return true;
}

}  // namespace OrvikUtils
