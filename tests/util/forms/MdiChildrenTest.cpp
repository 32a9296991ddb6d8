/*
 * Looks up MDI children by caption and tag, first with mdiChildHandle, which returns the
 * subwindow, then with mdiChildFind, which also restores and activates it.
 */
#include "util/forms/MdiChildren.h"

#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>

#include "support/Forms.h"

namespace {

TEST(MdiChildren, AreFoundByCaptionAndTag) {
    QMdiArea area;
    area.resize(600, 400);
    area.show();
    auto add = [&](const char* caption, int tag) {
        auto* form = new QWidget;
        form->setWindowTitle(QString::fromUtf8(caption));
        // Tag 0 is left unset, so the "Stok" lookup shows that a missing property matches 0.
        if (tag != 0) form->setProperty("Tag", tag);
        QMdiSubWindow* child = area.addSubWindow(form);
        child->show();
        return child;
    };
    QMdiSubWindow* cari1 = add("Cari", 1);
    QMdiSubWindow* cari2 = add("Cari", 2);
    QMdiSubWindow* stok = add("Stok", 0);

    EXPECT_EQ(OrvikUtils::mdiChildHandle(area, QStringLiteral("Cari"), 2), cari2);
    EXPECT_EQ(OrvikUtils::mdiChildHandle(area, QStringLiteral("Stok"), 0), stok);
    EXPECT_EQ(OrvikUtils::mdiChildHandle(area, QStringLiteral("Cari"), 3), nullptr);
    // A child with tag 1 exists, so only the lower-case caption can make this fail to match.
    EXPECT_EQ(OrvikUtils::mdiChildHandle(area, QStringLiteral("cari"), 1), nullptr);

    // Starts with the target minimised and another child active, so both changes below must come
    // from mdiChildFind.
    cari1->showMinimized();
    area.setActiveSubWindow(stok);
    formstest::Settle();
    ASSERT_EQ(area.activeSubWindow(), stok);
    ASSERT_TRUE(cari1->isMinimized());
    EXPECT_TRUE(OrvikUtils::mdiChildFind(area, QStringLiteral("Cari"), 1));
    formstest::Settle();
    EXPECT_FALSE(cari1->isMinimized());
    EXPECT_EQ(area.activeSubWindow(), cari1);
    // A failed search must leave the active child as it was.
    EXPECT_FALSE(OrvikUtils::mdiChildFind(area, QStringLiteral("Yok"), 0));
    EXPECT_EQ(area.activeSubWindow(), cari1);
}

}  // namespace
