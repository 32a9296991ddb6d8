#pragma once

#include <QObject>
#include <QVariant>

namespace OrvikUtils {

// The integer a form gives a component to tell the helpers how to treat it:
// the dynamic property "Tag" (component.setProperty("Tag", 1)); 0 when the
// component has none.
inline int Tag(const QObject& component) {
    return component.property("Tag").toInt();
}

}  // namespace OrvikUtils
