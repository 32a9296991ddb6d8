#pragma once

#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

// Small modal dialogs built in code, the dimmed background of a modal form,
// and screen lengths. Run on the user-interface thread; the dialogs re-enter
// the event loop while they are open.
namespace OrvikUtils {

// Modal results of the input dialogs.
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;

// Asks for a choice from `AList` in a drop-down list, nothing chosen at first,
// below the word-wrapped `APrompt`, with the buttons "Tamam" (default, mrOk)
// and "Vazgeç" (Escape, mrCancel); the caption is `ACaption`. Sized in dialog
// units of the dialog's font and centred on the application's main window
// (on the screen when there is none). Closing it otherwise counts as
// "Vazgeç". `deger` receives the chosen text (empty when none was chosen), or
// is emptied on cancel. Returns the modal result.
int InputCombo(const QString& ACaption, const QString& APrompt, QString& deger,
               const QStringList& AList);

// The same with an empty one-line edit box; `deger` receives the typed text.
int InputEdit(const QString& ACaption, const QString& APrompt, QString& deger);

// Runs `AForm` modally over a black, half-transparent, frameless overlay
// that covers `AParent`'s client area (the main window when it is null; no
// overlay when there is none) and removes the overlay afterwards. Returns
// `AForm`'s result code (QDialog::exec).
int ShowObviousModal(QDialog& AForm, QWidget* AParent = nullptr);

// Lengths on the primary screen at its logical dots per inch (96 without
// a screen).
double CMToPixel(double cm);
double PixelToCM(int pixelcount);

}  // namespace OrvikUtils
