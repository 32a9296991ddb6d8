/*
 * Works out a screen point for a grid cell or control, stands a balloon's tip on it and removes
 * the balloon when the form's timer fires. Both hint functions hand their anchor to Show, which
 * links and starts the timer and creates the balloon as the form's child. The running timer is the
 * sign that a hint is up: OrvikHint then does nothing, while OrvikHintVGrid clears the old hint
 * first. hintTimerTimer undoes what Show did.
 */
#include "util/forms/Hints.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The call-out: its height, and the distance of its tip from the left edge.
constexpr int kCalloutHeight = 10;
constexpr int kCalloutTipX = 16;
constexpr int kCalloutBase = 12;

// The middle of a rectangle: left + width / 2, bottom - height / 2, with the
// bottom edge just outside it.
QPoint Middle(const QRect& r) {
    // The halves round differently: a 21 by 21 rectangle at (0, 0) gives (10, 11). An empty one
    // gives its own corner.
    return {r.x() + r.width() / 2, r.y() + r.height() - r.height() / 2};
}

QPoint TableAnchor(QTableView* table, int gridCol) {
    int column = gridCol;
    // If every column is hidden, the search ends at columnCount; the sibling index is then invalid
    // and the anchor stays at the viewport's corner.
    if (column < 0) {
        column = 0;
        while (column < table->model()->columnCount() && table->isColumnHidden(column)) ++column;
    }
    QRect cell(0, 0, 0, 0);
    const QModelIndex current = table->currentIndex();
    if (current.isValid() && !table->isRowHidden(current.row())) {
        const QModelIndex focused = current.siblingAtColumn(column);
        if (focused.isValid()) {
            // NoUpdate moves the current cell without changing the selection.
            table->selectionModel()->setCurrentIndex(focused, QItemSelectionModel::NoUpdate);
            cell = table->visualRect(focused);
        }
    }
    return table->viewport()->mapToGlobal(QPoint(0, 0)) + Middle(cell);
}

QPoint AnchorOf(QObject* obje, int gridCol) {
    if (auto* table = qobject_cast<QTableView*>(obje); table && table->model())
        return TableAnchor(table, gridCol);
    // A table without a model also comes down here, matches none of the three classes and ends at
    // the mouse position.
    auto* control = qobject_cast<QWidget*>(obje);
    if (!control) return QCursor::pos();
    const QPoint origin = control->mapToGlobal(QPoint(0, 0));
    const QPoint middle = Middle(control->rect());
    if (qobject_cast<QLineEdit*>(control)) return {origin.x() + 95, origin.y() + middle.y()};
    if (qobject_cast<QToolButton*>(control)) return {origin.x() + 10, origin.y() + middle.y()};
    if (qobject_cast<QPushButton*>(control)) return {origin.x(), origin.y() + middle.y()};
    return QCursor::pos();
}

void Show(TfOrvikUtils& form, const QString& mesaj, const QPoint& anchor) {
    static const char* const kLinked = "hintTimerLinked";
    // The property marks the timer as linked. Without it each hint would add a connection, and one
    // timeout would run the handler several times.
    if (!form.hintTimer->property(kLinked).toBool()) {
        QObject::connect(form.hintTimer, &QTimer::timeout, &form,
                         [&form] { OrvikUtils::hintTimerTimer(form); });
        form.hintTimer->setProperty(kLinked, true);
    }
    auto* balloon = new TBalloonHint(mesaj, &form);
    form.hintTimer->setInterval(TBalloonHint::HidePause);
    form.hintTimer->start();
    balloon->ShowAt(anchor);
}

}  // namespace

TBalloonHint::TBalloonHint(const QString& text, QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint), label_(new QLabel(text, this)) {
    setObjectName(QStringLiteral("hintCtl"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setMaximumWidth(360);
    label_->setForegroundRole(QPalette::ToolTipText);
    auto* layout = new QVBoxLayout(this);
    // The top margin, 10 + 6 = 16, keeps the text below the call-out.
    layout->setContentsMargins(10, kCalloutHeight + 6, 10, 6);
    layout->addWidget(label_);
}

QString TBalloonHint::Text() const {
    return label_->text();
}

void TBalloonHint::ShowAt(const QPoint& anchor) {
    // The balloon takes the size of its text before it is shown. An anchor of (200, 100) puts the
    // window at (184, 100).
    adjustSize();
    move(anchor - QPoint(kCalloutTipX, 0));
    show();
    raise();
}

QPoint TBalloonHint::Anchor() const {
    return pos() + QPoint(kCalloutTipX, 0);
}

void TBalloonHint::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(0.5, kCalloutHeight + 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(body, 6, 6);
    QPainterPath callout;
    // The triangle (16, 0.5), (14, 11.5), (26, 11.5) reaches 1 below the body's top edge at 10.5,
    // so the shapes overlap and united() yields one outline with no line between them.
    callout.moveTo(kCalloutTipX, 0.5);
    callout.lineTo(kCalloutTipX - 2, body.top() + 1);
    callout.lineTo(kCalloutTipX - 2 + kCalloutBase, body.top() + 1);
    callout.closeSubpath();
    path = path.united(callout);
    painter.setBrush(palette().color(QPalette::ToolTipBase));
    painter.setPen(palette().color(QPalette::ToolTipText));
    painter.drawPath(path);
}

namespace OrvikUtils {

void OrvikHint(TfOrvikUtils& form, QObject* obje, int gridCol, const QString& mesaj) {
    // Returning before AnchorOf also leaves the table's current cell where it was.
    if (form.hintTimer->isActive()) return;
    Show(form, mesaj, AnchorOf(obje, gridCol));
}

void OrvikHintVGrid(TfOrvikUtils& form, QAbstractItemView* obje, const QModelIndex& gridRow,
                    const QModelIndex& grCol, int rCol, const QString& mesaj) {
    // This processes pending events, so it comes before the cell's position is measured.
    if (form.hintTimer->isActive()) hintTimerTimer(form);
    QPoint anchor = QCursor::pos();
    if (obje) {
        const QModelIndex cell = (rCol == -1 || rCol == -2) ? gridRow.siblingAtColumn(1)
                                                            : grCol.siblingAtColumn(1 + rCol);
        QRect r(0, 0, 0, 0);
        if (cell.isValid()) {
            // Scrolling comes first because visualRect depends on the scroll position. An invalid
            // cell skips this and leaves the anchor at (10, 8) in the viewport.
            obje->scrollTo(cell);
            obje->setCurrentIndex(cell);
            r = obje->visualRect(cell);
        }
        anchor = obje->viewport()->mapToGlobal(r.topLeft() + QPoint(10, 8));
    }
    Show(form, mesaj, anchor);
}

void hintTimerTimer(TfOrvikUtils& form) {
    // Stopped before the events below run, so a handler among them finds no active hint.
    form.hintTimer->stop();
    if (TBalloonHint* balloon = hintCtl(form)) {
        balloon->hide();
        delete balloon;
    }
    QCoreApplication::processEvents();
}

TBalloonHint* hintCtl(const TfOrvikUtils& form) {
    // Searches by class, not by object name.
    return form.findChild<TBalloonHint*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace OrvikUtils
