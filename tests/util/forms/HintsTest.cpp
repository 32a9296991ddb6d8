/*
 * Checks which balloon hint is showing, where it points and when it gives way to another.
 * OrvikHint keeps a hint that is already up until hintTimerTimer has ended it, while
 * OrvikHintVGrid replaces it at once. The balloons are children of the fixture's utils, which also
 * holds the timer, so the tests read hint state from there and use the window only to host the
 * target widgets.
 */
#include "util/forms/Hints.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include "support/Forms.h"

using OrvikUtils::hintCtl;

namespace {

class Hints : public testing::Test {
  protected:
    void SetUp() override {
        window.setGeometry(50, 60, 500, 400);
        window.show();
    }
    void TearDown() override {
        // Ends a hint that is still waiting by calling the timer's handler directly, without
        // sitting out HidePause.
        if (utils.hintTimer->isActive()) OrvikUtils::hintTimerTimer(utils);
    }
    // Counts hint objects, hidden ones included, so a replaced hint that was merely hidden would
    // show up here.
    int Balloons() const { return static_cast<int>(utils.findChildren<TBalloonHint*>().size()); }

    // A table of 3 rows and 3 columns on the window.
    QTableView* Table() {
        // The window owns both model and view; setModel does not take ownership, so the model
        // needs this parent to be freed.
        auto* model = new QStandardItemModel(3, 3, &window);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                model->setItem(r, c, new QStandardItem(QStringLiteral("%1,%2").arg(r).arg(c)));
        auto* table = new QTableView(&window);
        table->setModel(model);
        table->setGeometry(10, 10, 400, 200);
        table->show();
        return table;
    }

    // Members are destroyed in reverse order, so the window and its widgets go before utils.
    TfOrvikUtils utils;
    QWidget window;
};

TEST_F(Hints, ASecondHintWithinThePauseIsNotShown) {
    auto* edit = new QLineEdit(&window);
    edit->setGeometry(20, 30, 200, 24);
    edit->show();
    OrvikUtils::OrvikHint(utils, edit, -1, QStringLiteral("ilk"));
    OrvikUtils::OrvikHint(utils, edit, -1, QStringLiteral("ikinci"));
    ASSERT_EQ(Balloons(), 1);
    TBalloonHint* hint = hintCtl(utils);
    EXPECT_EQ(hint->Text(), QStringLiteral("ilk"));
    EXPECT_TRUE(hint->isVisible());
    EXPECT_TRUE(utils.hintTimer->isActive());
    EXPECT_EQ(utils.hintTimer->interval(), TBalloonHint::HidePause);
    // For this 200 by 24 box the point is at half height, 12, and 5 pixels left of the centre: 100
    // - 5 = 95.
    EXPECT_EQ(hint->Anchor(), edit->mapToGlobal(QPoint(95, 12)));

    // The timer hides and frees the hint; then a new one may show.
    utils.hintTimer->start(1);
    // Runs the event loop so the timer can fire, in up to 200 rounds of 5 ms, about a second, and
    // stops as soon as the hint is gone.
    for (int i = 0; i < 200 && hintCtl(utils); ++i) {
        QTimer wait;
        wait.setSingleShot(true);
        wait.start(5);
        while (wait.isActive()) QCoreApplication::processEvents();
    }
    EXPECT_EQ(hintCtl(utils), nullptr);
    EXPECT_FALSE(utils.hintTimer->isActive());
    OrvikUtils::OrvikHint(utils, edit, -1, QStringLiteral("ikinci"));
    ASSERT_NE(hintCtl(utils), nullptr);
    EXPECT_EQ(hintCtl(utils)->Text(), QStringLiteral("ikinci"));
}

TEST_F(Hints, AVerticalGridHintReplacesTheOneShowing) {
    QTableView* grid = Table();
    const QAbstractItemModel* m = grid->model();
    OrvikUtils::OrvikHintVGrid(utils, grid, m->index(0, 0), QModelIndex(), -1,
                               QStringLiteral("ilk"));
    OrvikUtils::OrvikHintVGrid(utils, grid, m->index(0, 0), m->index(2, 0), 0,
                               QStringLiteral("ikinci"));
    // Checked without running events, so the first balloon must already be deleted and not just
    // scheduled for deletion.
    ASSERT_EQ(Balloons(), 1);
    EXPECT_EQ(hintCtl(utils)->Text(), QStringLiteral("ikinci"));
    // With 0 as the last number the row comes from the second index, here 2. The current cell
    // lands in column 1 although both indexes are in column 0.
    EXPECT_EQ(grid->currentIndex(), m->index(2, 1));
    EXPECT_EQ(
        hintCtl(utils)->Anchor(),
        grid->viewport()->mapToGlobal(grid->visualRect(m->index(2, 1)).topLeft() + QPoint(10, 8)));

    // With -2 the row comes from the first index instead, so the current cell becomes row 1,
    // column 1.
    OrvikUtils::OrvikHintVGrid(utils, grid, m->index(1, 0), m->index(2, 0), -2,
                               QStringLiteral("son"));
    EXPECT_EQ(grid->currentIndex(), m->index(1, 1));
    EXPECT_EQ(Balloons(), 1);
}

TEST_F(Hints, ATableHintPointsAtTheMiddleOfTheFocusedCell) {
    QTableView* table = Table();
    // Sets the row beforehand: the hint call supplies column 2 and keeps the current row, 1.
    table->setCurrentIndex(table->model()->index(1, 0));
    OrvikUtils::OrvikHint(utils, table, 2, QStringLiteral("hücre"));
    const QModelIndex cell = table->model()->index(1, 2);
    EXPECT_EQ(table->currentIndex(), cell);
    const QRect r = table->visualRect(cell);
    // visualRect is in viewport coordinates, hence the viewport's mapToGlobal. Subtracting half
    // the height rounds an odd height downwards on screen: 31 gives 31 - 15 = 16, not 15.
    EXPECT_EQ(hintCtl(utils)->Anchor(),
              table->viewport()->mapToGlobal(
                  QPoint(r.x() + r.width() / 2, r.y() + r.height() - r.height() / 2)));
}

TEST_F(Hints, ButtonsAnchorNearTheirLeftEdge) {
    auto* tool = new QToolButton(&window);
    tool->setGeometry(20, 300, 40, 30);
    auto* push = new QPushButton(&window);
    push->setGeometry(100, 300, 80, 30);
    tool->show();
    push->show();
    OrvikUtils::OrvikHint(utils, tool, -1, QStringLiteral("araç"));
    EXPECT_EQ(hintCtl(utils)->Anchor(), tool->mapToGlobal(QPoint(10, 15)));
    // Ends the first hint by hand; otherwise the next OrvikHint call would leave it up and the
    // anchor would still be the tool button's.
    OrvikUtils::hintTimerTimer(utils);
    OrvikUtils::OrvikHint(utils, push, -1, QStringLiteral("düğme"));
    EXPECT_EQ(hintCtl(utils)->Anchor(), push->mapToGlobal(QPoint(0, 15)));
}

}  // namespace
