#pragma once

#include <QIcon>

// The program's icon (packaging/arkavo.svg: a database drum with an arrow
// into a box), painted at the sizes window managers ask for, so that the
// program needs no image files or image plug-ins to show it.
QIcon ProgramIcon();
