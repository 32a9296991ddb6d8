/*
 * Runs the form binding in both directions on an in-memory dataset: AlanlardanEkrana shows the
 * fields in the controls, and EkrandanAlanlara writes the controls into the fields. A test defines
 * its record with Record(), adds controls named after the fields, and then changes one side to see
 * the other follow. What a control carries depends on its class and, for lists and combo boxes, on
 * its Tag. Writing needs the insert state in which Record() leaves the dataset; showing does not.
 */
#include "util/forms/FormBinding.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextEdit>

#include "platform/db/MemoryDataSet.h"
#include "support/ProcessFormat.h"

using OrvikUtils::AlanlardanEkrana;
using OrvikUtils::EkrandanAlanlara;

namespace {

// A form and a one-record dataset with the fields the test names.
class FormBinding : public TurkishProcessFormat {
  protected:
    // Opens the dataset with these fields and one inserted record holding
    // `values`, left in insert state.
    void Record(std::initializer_list<std::pair<TFieldDef, QVariant>> fields) {
        // The definitions have to be complete before the dataset is opened.
        for (const auto& f : fields) data.AddFieldDef(f.first);
        data.Open();
        data.Insert();
        int i = 0;
        // Fields are numbered in the order their definitions were added, so a second pass over the
        // same list pairs each value with its field.
        for (const auto& f : fields) data.Fields(i++).SetValue(f.second);
    }
    // Creates a control as a child of the form, which deletes it later. A tag of 0 is not set at
    // all, so such a control has no Tag property.
    template <class W>
    W* Control(const char* name, int tag = 0) {
        auto* w = new W(&form);
        w->setObjectName(QString::fromLatin1(name));
        if (tag != 0) w->setProperty("Tag", tag);
        return w;
    }
    TField& F(const char* name) { return data.FieldByName(QString::fromLatin1(name)); }

    QWidget form;
    TMemoryDataSet data;
};

TEST_F(FormBinding, ControlsOfOtherClassesExchangeTheirEditValue) {
    Record({{{QStringLiteral("ad"), TFieldType::ftString, 20}, QStringLiteral("vida")},
            {{QStringLiteral("adet"), TFieldType::ftInteger, 0}, 10},
            {{QStringLiteral("fiyat"), TFieldType::ftFloat, 0}, 1.25},
            {{QStringLiteral("tarih"), TFieldType::ftDate, 0}, QDate(2024, 12, 31)},
            {{QStringLiteral("aciklama"), TFieldType::ftMemo, 0}, QStringLiteral("iki\nsatır")},
            {{QStringLiteral("notlar"), TFieldType::ftMemo, 0}, QStringLiteral("<b>düz</b>")},
            {{QStringLiteral("birim"), TFieldType::ftString, 10}, QStringLiteral("kutu")},
            {{QStringLiteral("kod"), TFieldType::ftString, 10}, QStringLiteral("42")}});
    auto* ad = Control<QLineEdit>("AD");  // names compare without case
    auto* adet = Control<QSpinBox>("adet");
    auto* fiyat = Control<QDoubleSpinBox>("fiyat");
    auto* tarih = Control<QDateEdit>("tarih");
    auto* aciklama = Control<QPlainTextEdit>("aciklama");
    auto* notlar = Control<QTextEdit>("notlar");
    auto* birim = Control<QComboBox>("birim");  // Tag 0, not editable: its text
    birim->addItems({QStringLiteral("adet"), QStringLiteral("kutu")});
    auto* kod = Control<QSpinBox>("kod");  // a number control on a text field

    AlanlardanEkrana(form, data);
    EXPECT_EQ(ad->text(), QStringLiteral("vida"));
    EXPECT_EQ(adet->value(), 10);
    EXPECT_DOUBLE_EQ(fiyat->value(), 1.25);
    EXPECT_EQ(tarih->date(), QDate(2024, 12, 31));
    EXPECT_EQ(aciklama->toPlainText(), QStringLiteral("iki\nsatır"));
    // The tags must appear as typed. Had the edit taken the text as HTML, its plain text would be
    // just "düz".
    EXPECT_EQ(notlar->toPlainText(), QStringLiteral("<b>düz</b>"));
    EXPECT_EQ(birim->currentText(), QStringLiteral("kutu"));
    // The text "42" becomes a number on the way in, and 43 is written back as text below.
    EXPECT_EQ(kod->value(), 42);

    ad->setText(QStringLiteral("somun"));
    adet->setValue(11);
    fiyat->setValue(2.5);
    tarih->setDate(QDate(2025, 1, 2));
    aciklama->setPlainText(QStringLiteral("tek"));
    notlar->setPlainText(QStringLiteral("a < b"));
    birim->setCurrentIndex(0);
    kod->setValue(43);
    EkrandanAlanlara(form, data);
    EXPECT_EQ(F("ad").AsString(), QStringLiteral("somun"));
    EXPECT_EQ(F("adet").Value(), QVariant(11));
    EXPECT_EQ(F("fiyat").Value(), QVariant(2.5));
    EXPECT_EQ(F("tarih").Value(), QVariant(QDate(2025, 1, 2)));
    EXPECT_EQ(F("aciklama").AsString(), QStringLiteral("tek"));
    // The plain text is stored, neither an HTML document nor an escaped form of the less-than
    // sign.
    EXPECT_EQ(F("notlar").AsString(), QStringLiteral("a < b"));
    EXPECT_EQ(F("birim").AsString(), QStringLiteral("adet"));
    EXPECT_EQ(F("kod").AsString(), QStringLiteral("43"));
    EXPECT_EQ(data.State(), TDataSetState::dsInsert);  // nothing posted
}

TEST_F(FormBinding, ANullDateShowsTheEditsEmptyValueAndReadsBackAsNull) {
    Record({{{QStringLiteral("tarih"), TFieldType::ftDate, 0}, QDate(2024, 1, 1)}});
    auto* tarih = Control<QDateEdit>("tarih");
    // Qt shows this text in place of the date while the edit is at its minimum. A date edit cannot
    // be empty, so the minimum date stands for null.
    tarih->setSpecialValueText(QStringLiteral(" "));
    // Shows a real date first, so that the step to the minimum below is caused by the cleared
    // field.
    AlanlardanEkrana(form, data);
    F("tarih").Clear();
    AlanlardanEkrana(form, data);
    EXPECT_EQ(tarih->date(), tarih->minimumDate());
    // Puts a date back into the field, so that the null checked below can come only from the form.
    F("tarih").SetValue(QDate(2024, 1, 1));
    EkrandanAlanlara(form, data);
    EXPECT_TRUE(F("tarih").IsNull());
}

TEST_F(FormBinding, AListBoxCarriesTheItemTextOrWithATagItsNumber) {
    Record({{{QStringLiteral("renk"), TFieldType::ftString, 10}, QStringLiteral("mavi")},
            {{QStringLiteral("renk_id"), TFieldType::ftInteger, 0}, 30}});
    auto* byText = Control<QListWidget>("renk");
    auto* byNumber = Control<QListWidget>("renk_id", 1);
    // The numbers 10, 20 and 30 differ from the rows 0, 1 and 2, so a mix-up of row and number
    // would show. The value 30 has to select row 2.
    for (auto [name, id] : {std::pair{"kırmızı", 10}, {"yeşil", 20}, {"mavi", 30}}) {
        for (QListWidget* list : {byText, byNumber}) {
            auto* item = new QListWidgetItem(QString::fromUtf8(name), list);
            item->setData(Qt::UserRole, id);
        }
    }
    AlanlardanEkrana(form, data);
    EXPECT_EQ(byText->currentRow(), 2);
    EXPECT_EQ(byNumber->currentRow(), 2);

    byText->setCurrentRow(0);
    // Row 1 holds the number 20, and that is what the field receives, not the row.
    byNumber->setCurrentRow(1);
    EkrandanAlanlara(form, data);
    EXPECT_EQ(F("renk").AsString(), QStringLiteral("kırmızı"));
    EXPECT_EQ(F("renk_id").AsInteger(), 20);

    // A value with no item selects none; reading a list without a current
    // item raises the list's index error.
    F("renk").SetAsString(QStringLiteral("mor"));
    AlanlardanEkrana(form, data);
    EXPECT_EQ(byText->currentRow(), -1);
    try {
        // The other list still has a current item, since 20 matches its second row, so the error
        // comes from the list without one.
        EkrandanAlanlara(form, data);
        FAIL() << "read a list without a current item";
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("List index out of bounds (-1)"));
    }
}

TEST_F(FormBinding, AComboBoxWithATagCarriesItsIndex) {
    Record({{{QStringLiteral("tur"), TFieldType::ftInteger, 0}, 2}});
    // Unlike a tagged list box, which uses the number stored with the item, a tagged combo box
    // uses the position: 2 is "c".
    auto* tur = Control<QComboBox>("tur", 1);
    tur->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    AlanlardanEkrana(form, data);
    EXPECT_EQ(tur->currentIndex(), 2);
    tur->setCurrentIndex(1);
    EkrandanAlanlara(form, data);
    EXPECT_EQ(F("tur").AsInteger(), 1);
    // With no current item there is no index to store, and the call raises the list error instead
    // of writing -1.
    tur->setCurrentIndex(-1);
    EXPECT_THROW(EkrandanAlanlara(form, data), EListError);
}

TEST_F(FormBinding, CheckBoxesAndRadioButtonsWriteMinusOneOrZero) {
    // True is -1, so the text field needs room for two characters. Text and integer fields take
    // the same two values.
    Record({{{QStringLiteral("aktif"), TFieldType::ftString, 2}, QStringLiteral("-1")},
            {{QStringLiteral("secili"), TFieldType::ftInteger, 0}, 0},
            {{QStringLiteral("kdv"), TFieldType::ftInteger, 0}, -1}});
    auto* aktif = Control<QCheckBox>("aktif");
    auto* secili = Control<QCheckBox>("secili");
    auto* kdv = Control<QRadioButton>("kdv");
    AlanlardanEkrana(form, data);
    EXPECT_TRUE(aktif->isChecked());
    EXPECT_FALSE(secili->isChecked());
    EXPECT_TRUE(kdv->isChecked());

    aktif->setChecked(false);
    secili->setChecked(true);
    // Qt lets this button be unchecked because it is the form's only radio button. With a sibling
    // under the same parent, the checked one would refuse.
    kdv->setChecked(false);
    EkrandanAlanlara(form, data);
    EXPECT_EQ(F("aktif").AsString(), QStringLiteral("0"));
    EXPECT_EQ(F("secili").AsString(), QStringLiteral("-1"));
    EXPECT_EQ(F("kdv").AsInteger(), 0);
}

TEST_F(FormBinding, APictureTravelsThroughTheBlobAsJpeg) {
    Record({{{QStringLiteral("resim"), TFieldType::ftBlob, 0}, QVariant()},
            {{QStringLiteral("baslik"), TFieldType::ftString, 10}, QStringLiteral("ürün")}});
    auto* resim = Control<QLabel>("resim");
    // A label takes part only as a picture. This one shares its name with a field, yet neither its
    // caption nor the field's value may change.
    auto* baslik = Control<QLabel>("baslik");  // a caption, not a picture
    baslik->setText(QStringLiteral("Başlık"));
    QImage image(16, 8, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 30));
    resim->setPixmap(QPixmap::fromImage(image));

    EkrandanAlanlara(form, data);
    const QByteArray jpeg = F("resim").AsBytes();
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8"));  // a JPEG stream
    EXPECT_EQ(F("baslik").AsString(), QStringLiteral("ürün"));

    // Empties the label so that the picture seen next must have been decoded from the field.
    resim->clear();
    AlanlardanEkrana(form, data);
    const QImage shown = resim->pixmap().toImage();
    ASSERT_EQ(shown.size(), QSize(16, 8));
    const QColor middle = shown.pixelColor(8, 4);
    // JPEG is lossy, so the colour is compared within 12 steps, at a point away from the edges.
    EXPECT_NEAR(middle.red(), 200, 12);
    EXPECT_NEAR(middle.green(), 30, 12);
    EXPECT_EQ(baslik->text(), QStringLiteral("Başlık"));

    // No picture: the field is emptied, and a null field clears the picture.
    resim->clear();
    EkrandanAlanlara(form, data);
    EXPECT_TRUE(F("resim").IsNull());
    // Gives the label a picture again, so that the null field has something to clear.
    resim->setPixmap(QPixmap::fromImage(image));
    AlanlardanEkrana(form, data);
    EXPECT_TRUE(resim->pixmap().isNull());
}

TEST_F(FormBinding, ReadingTheFormNeedsEditOrInsertState) {
    Record({{{QStringLiteral("ad"), TFieldType::ftString, 20}, QStringLiteral("vida")}});
    // Posting leaves insert state, so the write below must raise an error.
    data.Post();
    Control<QLineEdit>("ad")->setText(QStringLiteral("somun"));
    EXPECT_THROW(EkrandanAlanlara(form, data), EDatabaseError);
    AlanlardanEkrana(form, data);  // showing works in browse state
    // The typed "somun" is replaced by the stored value, which shows that the failed write left
    // the field as it was.
    EXPECT_EQ(form.findChild<QLineEdit*>()->text(), QStringLiteral("vida"));
}

}  // namespace
