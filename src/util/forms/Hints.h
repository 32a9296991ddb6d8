#pragma once

#include <QModelIndex>
#include <QPoint>
#include <QString>
#include <QWidget>

#include "util/OrvikUtils.h"

class QAbstractItemView;
class QLabel;

// A balloon hint: the text in a rounded box with a call-out at its top left
// whose tip stands on the anchor point. It never takes the focus.
class TBalloonHint : public QWidget {
    Q_OBJECT
  public:
    // How long a hint stays, in milliseconds.
    static constexpr int HidePause = 2500;

    // A hidden balloon with `text`, owned by `owner` (it is a window of its
    // own all the same).
    TBalloonHint(const QString& text, QWidget* owner);

    QString Text() const;
    // Shows the balloon with the call-out's tip at `anchor` (screen
    // coordinates).
    void ShowAt(const QPoint& anchor);
    // Where the call-out's tip stands, in screen coordinates.
    QPoint Anchor() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QLabel* label_;
};

// Balloon hints that point at a grid cell or a control. The hint in view
// and the timer that hides it live on the utility form: the balloon is the
// form's child `hintCtl`, the timer its `hintTimer`, which runs exactly while
// a hint shows. Run on the user-interface thread.
namespace OrvikUtils {

// Shows `mesaj` for 2500 ms unless a hint already shows (then nothing
// happens). The anchor follows the kind of `obje`:
//   QTableView    the middle of the cell of the current row in column
//                 `gridCol` (the first visible column when it is negative),
//                 which becomes the current column; the view's top left when
//                 there is no current row
//   QLineEdit     95 pixels right of its left edge, half-way down
//   QToolButton   10 pixels right of its left edge, half-way down
//   QPushButton   its left edge, half-way down
//   anything else the mouse position
void OrvikHint(TfOrvikUtils& form, QObject* obje, int gridCol, const QString& mesaj);

// The same for a vertical grid: a two-column QTableView or QTreeView whose
// rows are the record's fields, captions in column 0 and values from column
// 1 on. A hint that shows is hidden first, so the new one replaces it. With
// `rCol` -1 or -2 the value cell of `gridRow`'s row is made current; with
// any other `rCol`, the value cell `rCol` (0 = column 1) of `grCol`'s row.
// The anchor is that cell's top left corner moved by (10, 8).
void OrvikHintVGrid(TfOrvikUtils& form, QAbstractItemView* obje, const QModelIndex& gridRow,
                    const QModelIndex& grCol, int rCol, const QString& mesaj);

// The timer's handler: stops the timer, hides and frees the hint, and lets
// the application process its pending events.
void hintTimerTimer(TfOrvikUtils& form);

// The hint in view, or nullptr.
TBalloonHint* hintCtl(const TfOrvikUtils& form);

}  // namespace OrvikUtils
