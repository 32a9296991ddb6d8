/*
 * Takes one row through a full round trip with a real server behind the dataset: query to
 * controls, edited controls to fields, fields to the table, and back again. Controls are matched
 * to columns by object name. The stored row is checked through the admin connection, so the result
 * does not rest on what the query still holds in memory.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QSpinBox>

#include "support/Db.h"
#include "util/forms/FormBinding.h"

namespace {

// A data-entry form over a real table: the record goes onto the form, the
// operator changes it, and the form's values are posted to the server.
TEST(FormBindingOnTheServer, AnEditedFormIsPostedToTheTable) {
    dbtest::ScratchDatabase db("formpost");
    db.Admin().ExecSQL(QStringLiteral(
        "CREATE TABLE urun (id INT PRIMARY KEY, ad VARCHAR(20), adet INT, aktif TINYINT, "
        "resim MEDIUMBLOB)"));
    db.Admin().ExecSQL(QStringLiteral("INSERT INTO urun VALUES (1, 'vida', 10, -1, NULL)"));
    auto session = dbtest::OpenSession(db.Name(), true);
    TMyQuery query(session.get());
    query.SetSQL(QStringLiteral("SELECT id, ad, adet, aktif, resim FROM urun"));
    query.Open();

    QWidget form;
    // The id column gets no control. The form owns the controls and deletes them.
    auto* ad = new QLineEdit(&form);
    ad->setObjectName(QStringLiteral("ad"));
    auto* adet = new QSpinBox(&form);
    adet->setObjectName(QStringLiteral("adet"));
    auto* aktif = new QCheckBox(&form);
    aktif->setObjectName(QStringLiteral("aktif"));
    auto* resim = new QLabel(&form);
    resim->setObjectName(QStringLiteral("resim"));

    OrvikUtils::AlanlardanEkrana(form, query);
    EXPECT_EQ(ad->text(), QStringLiteral("vida"));
    EXPECT_EQ(adet->value(), 10);
    EXPECT_TRUE(aktif->isChecked());

    ad->setText(QStringLiteral("şerit"));
    adet->setValue(12);
    aktif->setChecked(false);
    QImage image(24, 12, QImage::Format_RGB32);
    image.fill(Qt::blue);
    resim->setPixmap(QPixmap::fromImage(image));
    // The fields can be written only in edit state, and nothing reaches the table before Post.
    query.Edit();
    OrvikUtils::EkrandanAlanlara(form, query);
    query.Post();

    // Unchecked is stored as 0, and FFD8 are the two bytes that open a JPEG stream.
    EXPECT_EQ(dbtest::Scalar(db.Admin(), QStringLiteral("SELECT CONCAT_WS('|', ad, adet, aktif, "
                                                        "HEX(LEFT(resim, 2))) FROM urun")),
              QStringLiteral("şerit|12|0|FFD8"));

    // Read back from the server, the picture shows again.
    query.Open();
    // Otherwise the picture set earlier would satisfy the size check by itself.
    resim->clear();
    OrvikUtils::AlanlardanEkrana(form, query);
    EXPECT_EQ(resim->pixmap().size(), QSize(24, 12));
}

}  // namespace
