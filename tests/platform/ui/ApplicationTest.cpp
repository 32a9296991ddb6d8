#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLocale>
#include <QPushButton>

#include "platform/ui/Application.h"

namespace {

// Qt's own dialogs and buttons speak Turkish, and widgets use the Turkish
// locale (Debian's Qt translations, installed by setup.sh).
TEST(Turkish, QtTextsAndTheWidgetsLocaleAreTurkish) {
    const QLocale before;
    ASSERT_TRUE(ui::Application::UseTurkish());
    QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Yes);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("İptal"));
    EXPECT_EQ(box.button(QDialogButtonBox::Yes)->text().remove(u'&'), QStringLiteral("Evet"));
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
    EXPECT_EQ(QWidget().locale().language(), QLocale::Turkish);
    QLocale::setDefault(before);
}

}  // namespace
