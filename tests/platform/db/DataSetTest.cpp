/*
 * Drives an in-memory dataset through the general dataset interface, with no database server
 * involved. The first tests define fields, open the dataset and take it through inserts, edits,
 * posts and cancels, checking the state and the order of the records on the way. The later ones
 * put text into single fields and check the stored value and what is read back. The expected texts
 * use a decimal comma and day.month.year dates, so the fixtures build on the one that sets the
 * process format. Field definitions come before Open, and a field takes a value only after Insert
 * or Edit.
 */
#include "platform/db/DataSet.h"

#include <gtest/gtest.h>

#include <QDate>

#include "platform/db/MemoryDataSet.h"
#include "platform/rtl/Conversions.h"
#include "support/ProcessFormat.h"

namespace {

using FieldConversions = TurkishProcessFormat;

// A stock list: id, name, amount.
void Define(TDataSet& ds) {
    ds.AddFieldDef({QStringLiteral("id"), TFieldType::ftInteger, 0});
    ds.AddFieldDef({QStringLiteral("ad"), TFieldType::ftString, 20});
    ds.AddFieldDef({QStringLiteral("tutar"), TFieldType::ftFloat, 0});
}

// Needs an open dataset and leaves it in the browse state. The amount is left unassigned on
// purpose, because the first test checks that such a field reads as null.
void Add(TDataSet& ds, int id, const QString& name) {
    ds.Insert();
    ds.FieldByName(QStringLiteral("id")).SetAsInteger(id);
    ds.FieldByName(QStringLiteral("ad")).SetAsString(name);
    ds.Post();
}

// Walks the dataset itself, so the cursor is left at the end. A caller that then wants to work on
// a certain record has to move there again.
QStringList Names(TDataSet& ds) {
    QStringList names;
    for (ds.First(); !ds.Eof(); ds.Next()) names << ds.FieldByName(QStringLiteral("ad")).AsString();
    return names;
}

using DataSetStates = FieldConversions;

TEST_F(DataSetStates, InsertEditPostAndCancelMoveBetweenTheStates) {
    TMemoryDataSet ds;
    Define(ds);
    EXPECT_EQ(ds.State(), TDataSetState::dsInactive);
    ds.Open();
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_TRUE(ds.Eof());
    ASSERT_EQ(ds.FieldCount(), 3);

    Add(ds, 1, QStringLiteral("vida"));
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("tutar")).IsNull());  // never assigned

    // An insert goes before the current record and becomes current.
    Add(ds, 2, QStringLiteral("somun"));
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(Names(ds), (QStringList{QStringLiteral("somun"), QStringLiteral("vida")}));

    // Names has left the cursor at the end of the list, so the edit below first has to go back to
    // "somun".
    ds.First();
    ds.Edit();
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
    ds.FieldByName(QStringLiteral("ad")).SetAsString(QStringLiteral("pul"));
    // A new value can be read back at once, before any Post. Cancel then drops it and the stored
    // "somun" shows again.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ad")).AsString(), QStringLiteral("pul"));
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ad")).AsString(), QStringLiteral("somun"));

    // Moving on with a changed record posts it, as the framework does.
    ds.Edit();
    ds.FieldByName(QStringLiteral("ad")).SetAsString(QStringLiteral("pul"));
    ds.Next();
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Names(ds), (QStringList{QStringLiteral("pul"), QStringLiteral("vida")}));

    ds.Close();
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_EQ(ds.FieldCount(), 0);  // its own fields go with it
}

// With no record to edit, Edit starts a new one, so the state is dsInsert and not dsEdit.
TEST_F(DataSetStates, EditOnAnEmptyDataSetInserts) {
    TMemoryDataSet ds;
    Define(ds);
    ds.Open();
    ds.Edit();
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
}

TEST_F(DataSetStates, MisuseRaisesDatabaseErrors) {
    TMemoryDataSet ds;
    Define(ds);
    // Opening would create the fields from the definitions, but the first check needs one while
    // the dataset is still closed.
    ds.CreateField(ds.FieldDefs()[0]);
    EXPECT_THROW(ds.Fields(0).Value(), EDatabaseError);  // closed
    ds.Open();
    EXPECT_THROW(ds.Fields(0).SetAsInteger(1), EDatabaseError);  // browse state
    EXPECT_THROW(ds.Post(), EDatabaseError);
    EXPECT_THROW(ds.FieldByName(QStringLiteral("yok")), EDatabaseError);
    // The failure comes from the dataset being open: the next test adds an equally undefined field
    // to a closed one, and there the call succeeds.
    EXPECT_THROW(ds.CreateField({QStringLiteral("x"), TFieldType::ftString, 1}), EDatabaseError);
}

// CreateField takes the unknown name without complaint. The match against the definitions happens
// in Open, which must fail as a whole and leave the dataset inactive.
TEST_F(DataSetStates, PersistentFieldsMustMatchADefinition) {
    TMemoryDataSet ds;
    Define(ds);
    ds.CreateField({QStringLiteral("yok"), TFieldType::ftString, 5});
    try {
        ds.Open();
        FAIL() << "opened with an unknown field";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Field 'yok' not found"));
    }
    EXPECT_FALSE(ds.Active());
}

// No definitions are added here, so Open derives them from the fields. Of the two fields only "id"
// yields a definition, because the calculated one has no place in the stored record.
TEST_F(DataSetStates, CalculatedFieldsAreNeverStored) {
    TMemoryDataSet ds;
    ds.CreateField({QStringLiteral("id"), TFieldType::ftInteger, 0});
    ds.CreateField({QStringLiteral("hesap"), TFieldType::ftString, 10}, TFieldKind::fkCalculated);
    ds.Open();  // the structure comes from the data field
    ASSERT_EQ(ds.FieldDefs().size(), 1u);
    ds.Insert();
    ds.Fields(0).SetAsInteger(7);
    ds.Fields(1).SetAsString(QStringLiteral("geçici"));
    // The calculated value can be read while the record is being inserted. Post keeps the 7 of the
    // data field and loses this text, so the field is null afterwards.
    EXPECT_EQ(ds.Fields(1).AsString(), QStringLiteral("geçici"));
    ds.Post();
    EXPECT_EQ(ds.Fields(0).AsInteger(), 7);
    EXPECT_TRUE(ds.Fields(1).IsNull());
}

// The inner block ends the dataset's life before the source's. The source must then hold a null
// pointer, since the old one would point at a destroyed object.
TEST_F(DataSetStates, ADataSourceForgetsADestroyedDataSet) {
    TDataSource source;
    {
        TMemoryDataSet ds;
        source.SetDataSet(&ds);
        EXPECT_EQ(source.DataSet(), &ds);
    }
    EXPECT_EQ(source.DataSet(), nullptr);
}

// One conversion: `in` is assigned as text, `value` is what the field must then hold, and `out` is
// the text it must give back. The two texts can differ: a boolean takes "-1" and returns "True".
struct TextCase {
    TFieldType type;
    const char* in;
    QVariant value;
    const char* out;
};

class FieldText : public FieldConversions, public testing::WithParamInterface<TextCase> {};

TEST_P(FieldText, ReadsAndWritesTheProcessFormat) {
    const TextCase& c = GetParam();
    TMemoryDataSet ds;
    ds.AddFieldDef({QStringLiteral("f"), c.type, 10});
    ds.Open();
    ds.Insert();
    TField& f = ds.Fields(0);
    f.SetAsString(QString::fromUtf8(c.in));
    EXPECT_EQ(f.Value(), c.value);
    EXPECT_EQ(f.AsString(), QString::fromUtf8(c.out));
}

// Empty text becomes null in an integer field but stays an empty string in a string field. The
// large integer, 9000000000, does not fit in 32 bits, so it would expose a narrowing conversion.
INSTANTIATE_TEST_SUITE_P(
    Table, FieldText,
    testing::Values(TextCase{TFieldType::ftInteger, "-1", QVariant(-1), "-1"},
                    TextCase{TFieldType::ftInteger, "", rtl::NullVariant(), ""},
                    TextCase{TFieldType::ftLargeint, "9000000000",
                             QVariant::fromValue<qint64>(9000000000), "9000000000"},
                    TextCase{TFieldType::ftFloat, "12,5", QVariant(12.5), "12,5"},
                    TextCase{TFieldType::ftBoolean, "-1", QVariant(true), "True"},
                    TextCase{TFieldType::ftBoolean, "false", QVariant(false), "False"},
                    TextCase{TFieldType::ftDate, "31.12.2024", QVariant(QDate(2024, 12, 31)),
                             "31.12.2024"},
                    TextCase{TFieldType::ftString, "", QVariant(QString()), ""},
                    TextCase{TFieldType::ftBlob, "ab", QVariant(QByteArray("ab")), "ab"}));

// Neither text can be read as its field's type. The conversion has to fail before the record is
// touched, which is why Modified is still false after both attempts.
TEST_F(FieldConversions, ATextOfTheWrongFormRaisesAConversionError) {
    TMemoryDataSet ds;
    ds.AddFieldDef({QStringLiteral("n"), TFieldType::ftInteger, 0});
    ds.AddFieldDef({QStringLiteral("b"), TFieldType::ftBoolean, 0});
    ds.Open();
    ds.Insert();
    EXPECT_THROW(ds.Fields(0).SetAsString(QStringLiteral("on iki")), EConvertError);
    EXPECT_THROW(ds.Fields(1).SetAsString(QStringLiteral("belki")), EConvertError);
    EXPECT_FALSE(ds.Modified());
}

// The text itself is stored, and its truth is worked out only on reading: "-1" counts as true and
// "0" as false.
TEST_F(FieldConversions, AStringFieldReadsMinusOneAsTrue) {
    TMemoryDataSet ds;
    ds.AddFieldDef({QStringLiteral("s"), TFieldType::ftString, 2});
    ds.Open();
    ds.Insert();
    ds.Fields(0).SetAsString(QStringLiteral("-1"));
    EXPECT_TRUE(ds.Fields(0).AsBoolean());
    ds.Fields(0).SetAsString(QStringLiteral("0"));
    EXPECT_FALSE(ds.Fields(0).AsBoolean());
}

}  // namespace
