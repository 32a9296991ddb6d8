/*
 * Exercises the record copying, structure copying and refresh helpers on in-memory datasets, so no
 * database is involved. The fixture posts one record before each of its tests; the copy tests read
 * that record and write it back to the source or into a target of their own. The refresh test
 * builds a small widget tree of data sources and counts how often their datasets are refreshed.
 */
#include "util/DataSets.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "platform/db/MemoryDataSet.h"
#include "platform/rtl/Conversions.h"

namespace {

// A memory dataset with a stock record: id, name, and a calculated caption.
class StockRecord : public testing::Test {
  protected:
    // The fields are created before Open, and the row goes through Insert, assignment and Post, so
    // a test starts on one stored record: 7, "vida" and no caption.
    void SetUp() override {
        TField& id = source.CreateField({QStringLiteral("id"), TFieldType::ftInteger, 0});
        id.SetDisplayLabel(QStringLiteral("Numara"));
        id.SetDisplayWidth(6);
        TField& ad = source.CreateField({QStringLiteral("ad"), TFieldType::ftString, 20});
        // Visible and EditMask are compared after a structure copy; these settings would show if
        // the copy dropped them.
        ad.Visible = false;
        ad.EditMask = QStringLiteral(">ccc");
        source.CreateField({QStringLiteral("etiket"), TFieldType::ftString, 30},
                           TFieldKind::fkCalculated);
        source.Open();
        source.Insert();
        source.Fields(0).SetAsInteger(7);
        source.Fields(1).SetAsString(QStringLiteral("vida"));
        source.Post();
    }

    TMemoryDataSet source;
};

TEST_F(StockRecord, CopyOneRecordHoldsTheValuesInFieldOrder) {
    const QVariantList values = OrvikUtils::CopyOneRecord(source);
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(values[0], QVariant(7));
    EXPECT_EQ(values[1], QVariant(QStringLiteral("vida")));
    // The calculated field is never assigned, so its value is Null, yet it still takes its place
    // in the list.
    EXPECT_TRUE(rtl::VarIsNull(values[2]));
}

TEST_F(StockRecord, DuplicateCurrentRecordLeavesTheCopyInInsertState) {
    OrvikUtils::DuplicateCurrentRecord(source);
    EXPECT_EQ(source.State(), TDataSetState::dsInsert);
    EXPECT_EQ(source.Fields(0).AsInteger(), 7);
    // The copied id is changed before posting, so the two records differ. The count of 2 below
    // shows that the original was not overwritten.
    source.Fields(0).SetAsInteger(8);
    source.Post();
    EXPECT_EQ(source.RecordCount(), 2);
    EXPECT_EQ(source.Fields(1).AsString(), QStringLiteral("vida"));
}

TEST_F(StockRecord, CopyFieldStructureGivesTheTargetTheSameFields) {
    TMemoryDataSet target;
    // The target starts open with an unrelated field. Three fields afterwards, not four, show that
    // the old definition was replaced.
    target.AddFieldDef({QStringLiteral("eski"), TFieldType::ftFloat, 0});
    target.Open();
    OrvikUtils::CopyFieldStructure(source, target);
    EXPECT_FALSE(target.Active());
    ASSERT_EQ(target.FieldCount(), 3);
    ASSERT_EQ(target.FieldDefs().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const TField& from = source.Fields(i);
        const TField& to = target.Fields(i);
        EXPECT_EQ(to.FieldName(), from.FieldName());
        EXPECT_EQ(to.DataType(), from.DataType());
        EXPECT_EQ(to.Size(), from.Size());
        EXPECT_EQ(to.FieldKind(), from.FieldKind());
        EXPECT_EQ(to.Visible, from.Visible);
        EXPECT_EQ(to.DisplayLabel(), from.DisplayLabel());
        EXPECT_EQ(to.DisplayWidth(), from.DisplayWidth());
        EXPECT_EQ(to.EditMask, from.EditMask);
    }
    EXPECT_EQ(target.Fields(0).DisplayLabel(), QStringLiteral("Numara"));
    EXPECT_EQ(target.Fields(2).FieldKind(), TFieldKind::fkCalculated);

    // The copied structure takes the copied record.
    target.Open();
    OrvikUtils::CopyRecord2DataSet(source, target);
    EXPECT_EQ(target.State(), TDataSetState::dsInsert);  // not posted
    target.Post();
    EXPECT_EQ(target.Fields(0).AsInteger(), 7);
    EXPECT_EQ(target.Fields(1).AsString(), QStringLiteral("vida"));
}

TEST_F(StockRecord, CopyRecord2DataSetRaisesTheBoundsErrorForAWiderTarget) {
    TMemoryDataSet target;
    // Four fields face three source values, so index 3 lies past the end. The error must come
    // before the insert, or the target would be left in insert state.
    for (const char* name : {"a", "b", "c", "d"})
        target.AddFieldDef({QString::fromLatin1(name), TFieldType::ftString, 10});
    target.Open();
    EXPECT_THROW(OrvikUtils::CopyRecord2DataSet(source, target), EVariantBoundsError);
    EXPECT_EQ(target.State(), TDataSetState::dsBrowse);  // nothing inserted
    EXPECT_EQ(target.RecordCount(), 0);

    // A narrower target takes the leading values.
    TMemoryDataSet narrow;
    narrow.AddFieldDef({QStringLiteral("no"), TFieldType::ftString, 10});
    narrow.Open();
    OrvikUtils::CopyRecord2DataSet(source, narrow);
    // The integer 7 becomes the text "7" in the string field, and the two values with no field to
    // go to are dropped.
    EXPECT_EQ(narrow.Fields(0).AsString(), QStringLiteral("7"));
}

// A memory dataset that counts its refreshes.
class CountingDataSet : public TMemoryDataSet {
  public:
    CountingDataSet() {
        AddFieldDef({QStringLiteral("id"), TFieldType::ftInteger, 0});
        Open();
    }
    int refreshes = 0;

  protected:
    // Counts the request in place of a real refresh, so a test can tell one call from none.
    void InternalRefresh() override { ++refreshes; }
};

TEST(RefreshDataSet, RefreshesBrowsingSourcesWithoutTagOnly) {
    QWidget form;
    // Declared after its parent, the panel is destroyed first and detaches itself. In the other
    // order the form would try to delete an object on the stack.
    QWidget panel(&form);
    CountingDataSet browsing, tagged, editing;
    auto* a = new TDataSource(&panel);  // nested in a panel
    a->SetDataSet(&browsing);
    auto* b = new TDataSource(&form);
    b->SetDataSet(&tagged);
    // The dataset is browsing like the first one, so the Tag of 1 is what keeps it from being
    // refreshed.
    b->setProperty("Tag", 1);
    auto* c = new TDataSource(&form);
    c->SetDataSet(&editing);
    // A record being entered must survive the call, hence the check of its state at the end.
    editing.Insert();
    new TDataSource(&form);  // no dataset: passed over

    OrvikUtils::RefreshDataSet(form);
    EXPECT_EQ(browsing.refreshes, 1);
    EXPECT_EQ(tagged.refreshes, 0);
    EXPECT_EQ(editing.refreshes, 0);
    EXPECT_EQ(editing.State(), TDataSetState::dsInsert);
}

}  // namespace
