#pragma once

#include <QObject>
#include <QVariantList>

#include "platform/db/DataSet.h"
#include "platform/rtl/Exception.h"

// Copies of records and field layouts between datasets, and the refresh of a
// form's datasets. Run them on the thread that owns the datasets. Errors of
// the datasets (closed, not editing, a value that does not convert) pass to
// the caller.

// A record copy asked for more values than the source has.
class EVariantBoundsError : public Exception {
  public:
    using Exception::Exception;
};

namespace OrvikUtils {

// Inserts a new record holding the current record's values, field by field,
// and leaves it in insert state for the caller to adjust and post.
void DuplicateCurrentRecord(TDataSet& aDataSet);

// The current record's values in field order (nulls as null variants).
QVariantList CopyOneRecord(const TDataSet& DataSet);

// Inserts a record into `dsTarget` whose field i gets the value of the
// source's field i, for every target field; the record is not posted. Extra
// source fields are left out. When the target has more fields than the
// source, raises EVariantBoundsError before anything is inserted.
void CopyRecord2DataSet(const TDataSet& dsSource, TDataSet& dsTarget);

// Gives `Target` the field layout of `Source`: closes it, clears its fields
// and field definitions, then adds per source field a definition of the same
// name, type and size and a field of the same kind (data or calculated) with
// the source field's visibility, display label, display width and edit
// mask. The target is left closed. Nothing happens when both are the same.
void CopyFieldStructure(const TDataSet& Source, TDataSet& Target);

// Refreshes the datasets of a form: every data source (TDataSource itself,
// no subclass) among the form's descendants, in child order, whose Tag is 0
// and whose dataset is in browse state.
void RefreshDataSet(QObject& target);

}  // namespace OrvikUtils
