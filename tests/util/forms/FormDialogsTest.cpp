/*
 * Drives modal input dialogs, a dimming overlay and screen unit conversions through OrvikUtils.
 * Each dialog test hands WhenModal a callback before it makes the blocking call, since that call
 * returns only after the callback has ended the dialog. The callback plays the user, and its
 * captured locals carry what it saw out to the assertions that follow.
 */
#include "util/forms/FormDialogs.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "support/Forms.h"

using formstest::WhenModal;

namespace {

// Matches the whole visible caption, case included, and gives nullptr when no button has it.
// Callers use the result directly, so the captions here must stay in step with the dialogs.
QPushButton* Button(QDialog& dialog, const QString& text) {
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

TEST(InputCombo, CancelledReturnsTwoAndEmptiesTheValue) {
    // Starts non-empty so that the final check proves the call cleared it.
    QString deger = QStringLiteral("eski");
    WhenModal([](QDialog& d) {
        // Picks an entry before cancelling, which shows that the choice is dropped and not merely
        // absent.
        d.findChild<QComboBox*>()->setCurrentIndex(1);
        Button(d, QStringLiteral("Vazgeç"))->click();
    });
    EXPECT_EQ(OrvikUtils::InputCombo(QStringLiteral("Seçim"), QStringLiteral("Birim?"), deger,
                                     {QStringLiteral("adet"), QStringLiteral("kutu")}),
              2);
    EXPECT_EQ(deger, QString());
}

TEST(InputCombo, ConfirmedWithoutAChoiceReturnsOneAndEmptyText) {
    QString deger = QStringLiteral("eski");
    // Confirms without touching the list. No entry is preselected, so the result is empty text and
    // not the first entry, "adet".
    WhenModal([](QDialog& d) { Button(d, QStringLiteral("Tamam"))->click(); });
    EXPECT_EQ(OrvikUtils::InputCombo(QStringLiteral("Seçim"), QStringLiteral("Birim?"), deger,
                                     {QStringLiteral("adet"), QStringLiteral("kutu")}),
              1);
    EXPECT_EQ(deger, QString());
}

TEST(InputCombo, ShowsItsCaptionPromptAndListAndReturnsTheChoice) {
    QString deger;
    QStringList seen;
    bool inside = false;
    WhenModal([&](QDialog& d) {
        auto* list = d.findChild<QComboBox*>();
        seen << d.windowTitle() << d.findChild<QLabel*>()->text()
             << QString::number(list->currentIndex()) << QString::number(list->count());
        // The flag is false until the callback runs, then stays true only while each button lies
        // within the dialog. A button's geometry() is relative to its parent widget, so comparing
        // it with d.rect() suits buttons placed directly on the dialog.
        inside = true;
        for (QPushButton* b : d.findChildren<QPushButton*>())
            inside = inside && d.rect().contains(b->geometry());
        EXPECT_TRUE(Button(d, QStringLiteral("Tamam"))->isDefault());
        list->setCurrentIndex(1);
        Button(d, QStringLiteral("Tamam"))->click();
    });
    EXPECT_EQ(OrvikUtils::InputCombo(QStringLiteral("Seçim"), QStringLiteral("Birim?"), deger,
                                     {QStringLiteral("adet"), QStringLiteral("kutu")}),
              OrvikUtils::mrOk);
    EXPECT_EQ(deger, QStringLiteral("kutu"));
    // Index -1 means that nothing is selected on opening; 2 is the number of entries passed in.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Seçim"), QStringLiteral("Birim?"),
                                 QStringLiteral("-1"), QStringLiteral("2")}));
    EXPECT_TRUE(inside);
}

TEST(InputEdit, ReturnsTheTypedTextOrNothingOnEscape) {
    QString deger = QStringLiteral("eski");
    // A marker that differs from an empty string, so the later check can pass only if the callback
    // really read the box.
    QString initial = QStringLiteral("?");
    WhenModal([&](QDialog& d) {
        auto* edit = d.findChild<QLineEdit*>();
        initial = edit->text();
        edit->setText(QStringLiteral("yeni değer"));
        Button(d, QStringLiteral("Tamam"))->click();
    });
    EXPECT_EQ(OrvikUtils::InputEdit(QStringLiteral("Giriş"), QStringLiteral("Ad?"), deger), 1);
    EXPECT_EQ(deger, QStringLiteral("yeni değer"));
    EXPECT_EQ(initial, QString());  // the box starts empty

    // The variable still holds "yeni değer" from the first half, so an empty result shows that
    // rejecting clears the old value and ignores the typed "x".
    WhenModal([](QDialog& d) {
        d.findChild<QLineEdit*>()->setText(QStringLiteral("x"));
        d.reject();  // Escape or the window's close button
    });
    EXPECT_EQ(OrvikUtils::InputEdit(QStringLiteral("Giriş"), QStringLiteral("Ad?"), deger), 2);
    EXPECT_EQ(deger, QString());
}

TEST(ShowObviousModal, DimsTheParentWhileTheFormRuns) {
    QWidget parent;
    parent.setGeometry(100, 120, 400, 300);
    parent.show();
    QDialog form;
    QWidget* overlay = nullptr;
    QRect overlayRect;
    double opacity = 0;
    QColor colour;
    WhenModal([&](QDialog& d) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("obviousModalOverlay") && w->isVisible())
                overlay = w;
        // Copies the properties while the form is still running, because the overlay may be gone
        // once the call returns. Afterwards the pointer is only compared with nullptr.
        if (overlay) {
            overlayRect = overlay->geometry();
            opacity = overlay->windowOpacity();
            colour = overlay->palette().color(QPalette::Window);
        }
        // 7 is neither QDialog::Accepted (1) nor QDialog::Rejected (0), so getting it back shows
        // that the form's own result code is passed through.
        d.done(7);
    });
    EXPECT_EQ(OrvikUtils::ShowObviousModal(form, &parent), 7);
    ASSERT_NE(overlay, nullptr);
    // A top-level widget's geometry is in screen coordinates, so the parent's client origin has to
    // be mapped to the screen before comparing.
    EXPECT_EQ(overlayRect, QRect(parent.mapToGlobal(QPoint(0, 0)), parent.size()));
    // Qt keeps window opacity in steps of 1/255, so 0.5 can read back as 127/255, about 0.498.
    EXPECT_NEAR(opacity, 0.5, 0.01);
    EXPECT_EQ(colour, QColor(Qt::black));
    // Lets pending events run before looking for leftovers. The search goes by object name, since
    // the saved pointer may no longer be valid.
    formstest::Settle();
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_NE(w->objectName(), QLatin1String("obviousModalOverlay"));
}

TEST(ScreenUnits, CentimetresAndPixelsFollowTheScreensDotsPerInch) {
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
    // 2.54 cm is one inch, so the result must equal the dots per inch, for example 96 pixels at 96
    // dpi.
    EXPECT_DOUBLE_EQ(OrvikUtils::CMToPixel(2.54), dpi);
    EXPECT_DOUBLE_EQ(OrvikUtils::PixelToCM(static_cast<int>(dpi)),
                     2.54 / dpi * static_cast<int>(dpi));
    // The cast drops a fraction of a pixel, so the round trip may be off by up to one pixel's
    // width. At 96 dpi, 10 cm is 377.95 pixels, cut to 377, which is about 9.975 cm: 0.025 off
    // against a tolerance of 0.026.
    EXPECT_NEAR(OrvikUtils::PixelToCM(static_cast<int>(OrvikUtils::CMToPixel(10))), 10, 2.54 / dpi);
}

}  // namespace
