/*
 * Moves record values between datasets by field position, not by field name, and also copies field
 * layouts and refreshes datasets. Both record copies take their values from CopyOneRecord before
 * inserting, then write them into the new record and leave posting to the caller.
 * CopyFieldStructure works on the layout alone and carries no records.
 */
#include "util/DataSets.h"

#include "util/ComponentTag.h"

namespace OrvikUtils {

void DuplicateCurrentRecord(TDataSet& aDataSet) {
    // The values are read before Insert, because afterwards the fields stand for the new record.
    const QVariantList values = CopyOneRecord(aDataSet);
    aDataSet.Insert();
    for (int i = 0; i < aDataSet.FieldCount(); ++i) aDataSet.Fields(i).SetValue(values[i]);
}

QVariantList CopyOneRecord(const TDataSet& DataSet) {
    QVariantList values;
    values.reserve(DataSet.FieldCount());
    for (int i = 0; i < DataSet.FieldCount(); ++i) values.append(DataSet.Fields(i).Value());
    return values;
}

void CopyRecord2DataSet(const TDataSet& dsSource, TDataSet& dsTarget) {
    const QVariantList values = CopyOneRecord(dsSource);
    // Checked before inserting so that a failed copy leaves the target as it was.
    if (dsTarget.FieldCount() > values.size())
        throw EVariantBoundsError(
            QStringLiteral("Variant or safe array index out of bounds: the target has %1 fields, "
                           "the source %2")
                .arg(dsTarget.FieldCount())
                .arg(values.size()));
    dsTarget.Insert();
    for (int i = 0; i < dsTarget.FieldCount(); ++i) dsTarget.Fields(i).SetValue(values[i]);
}

void CopyFieldStructure(const TDataSet& Source, TDataSet& Target) {
    // Without this check the clearing below would also empty the source before its fields are
    // read.
    if (&Source == &Target) return;
    Target.Close();
    Target.ClearFields();
    Target.ClearFieldDefs();
    for (int i = 0; i < Source.FieldCount(); ++i) {
        const TField& from = Source.Fields(i);
        const TFieldDef def{from.FieldName(), from.DataType(), from.Size()};
        Target.AddFieldDef(def);
        TField& to = Target.CreateField(def, from.FieldKind());
        to.Visible = from.Visible;
        to.SetDisplayLabel(from.DisplayLabel());
        to.SetDisplayWidth(from.DisplayWidth());
        to.EditMask = from.EditMask;
    }
}

void RefreshDataSet(QObject& target) {
    for (QObject* component : target.findChildren<QObject*>()) {
        // Comparing the meta-object matches the exact class, which qobject_cast would not, and it
        // makes the static_cast below valid.
        if (Tag(*component) != 0 || component->metaObject() != &TDataSource::staticMetaObject)
            continue;
        TDataSet* dataSet = static_cast<TDataSource*>(component)->DataSet();
        if (dataSet && dataSet->State() == TDataSetState::dsBrowse) dataSet->Refresh();
    }
}

}  // namespace OrvikUtils
