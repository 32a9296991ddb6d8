/*
 * Holds records as rows of variants, with one cursor that reading, moving and posting share. The
 * cursor runs from 0 to the row count, where the latter means end of data.
 */
#include "platform/db/MemoryDataSet.h"

#include "platform/rtl/Conversions.h"

// Closes while this class's overrides and rows still exist; a base destructor could no longer
// reach them.
TMemoryDataSet::~TMemoryDataSet() {
    Close();
}

void TMemoryDataSet::InternalOpen() {
    if (FieldDefs().empty()) {
        for (int i = 0; i < FieldCount(); ++i) {
            const TField& field = Fields(i);
            if (field.FieldKind() == TFieldKind::fkData)
                MutableFieldDefs().push_back(
                    TFieldDef{field.FieldName(), field.DataType(), field.Size()});
        }
    }
    if (FieldDefs().empty())
        throw EDatabaseError(QStringLiteral("A memory dataset needs fields to open"));
    rows_.clear();
    cursor_ = 0;
}

void TMemoryDataSet::InternalClose() noexcept {
    rows_.clear();
    cursor_ = 0;
}

qint64 TMemoryDataSet::InternalRecNo() const {
    // With three rows, cursor 1 gives 2 and the end gives 3; an empty set gives 0.
    return InternalEof() ? static_cast<qint64>(rows_.size()) : static_cast<qint64>(cursor_) + 1;
}

void TMemoryDataSet::InternalNext() {
    if (cursor_ < rows_.size()) ++cursor_;
}

QVariant TMemoryDataSet::GetFieldData(int def) const {
    return rows_[cursor_][static_cast<size_t>(def)];
}

void TMemoryDataSet::InternalPost(const std::vector<TPostValue>& values, bool inserting) {
    std::vector<QVariant> row;
    if (inserting) {
        row.assign(values.size(), rtl::NullVariant());
    } else {
        row = rows_[cursor_];
    }
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i].Modified) row[i] = values[i].Value;
    // Inserts before the current row, or appends at the end; the cursor then stands on the new
    // row.
    if (inserting)
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(cursor_), std::move(row));
    else
        rows_[cursor_] = std::move(row);
}
