#pragma once

#include <QString>

// Questions about the system, a picture of the screen, and dropping pending
// input. Call them on the user-interface thread.
//
// Linux counterparts:
// - The system's version has no name in the table of the names this family
//   knows (which names Windows versions only), so GetOSVersion is empty, as
//   it is for any version without a name there. There is no user account
//   control: IsUACActive is false.
// - "Word is installed" becomes "a program that opens Word documents is
//   installed": a desktop entry (*.desktop in the applications folders of
//   $XDG_DATA_HOME and $XDG_DATA_DIRS) of type Application, not hidden, that
//   declares application/msword or the Office Open XML word-processing type.
// - The screen is the X display named by DISPLAY, read over XCB.
// - The input queue is Qt's: the key and mouse events posted to the calling
//   thread, and, on the application's thread, those the window system has
//   delivered and the application not yet handled.
namespace OrvikUtils {

// Always empty (see above).
QString GetOSVersion();

// Always false (see above).
bool IsUACActive();

// Whether a word processor that opens Word documents is installed.
bool IsWordInstalled();

// Saves the whole screen as a JPEG picture (quality 70) named `AFilename`,
// with `hata` written on it at x = 10, y = screen height - 100 (the top of
// the text) in the application's default font, black on white. The file is
// replaced only when it was written completely. Needs the application
// object. Raises Exception when there is no display, the screen cannot be
// read or the picture cannot be written; the message says which.
void CaptureScreenToFile(const QString& hata, const QString& AFilename);

// Drop every pending key event (key press, key release, shortcut override)
// or mouse event (move, press, release, double click, wheel) of the calling
// thread. Other pending events are not lost: on the application's thread the
// window system's events are taken in, which also delivers events that
// were already waiting, as one pass of event processing does.
void EmptyKeyQueue();
void EmptyMouseQueue();

}  // namespace OrvikUtils
