/*
 * Implements the conversion of field values and the state machine that edits one record over hooks
 * a realisation supplies. Opening fills the definitions, binds fields to them and enters browse
 * state; Insert or Edit then fills a buffer with one value per field, SetValue converts into it,
 * and Post reorders it by definition for InternalPost. Reads go through FieldValue, which picks
 * the buffer, the calculated values or the stored record by state. The buffer, its flags and the
 * calculated values are all indexed by a field's position, so they must match the field list in
 * size. Data sources and datasets unlink each other when either is destroyed.
 */
#include "platform/db/DataSet.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <algorithm>

#include "platform/rtl/Conversions.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/ScopeGuard.h"

namespace {

// ftUnknown counts as text so that a string assigned to such a field is kept as it is and not
// parsed.
bool IsTextType(TFieldType type) {
    return type == TFieldType::ftString || type == TFieldType::ftMemo ||
           type == TFieldType::ftUnknown;
}

bool IsBinaryType(TFieldType type) {
    return type == TFieldType::ftBytes || type == TFieldType::ftBlob;
}

// Latin-1 keeps every byte of a text made from bytes; a text with a character
// beyond it cannot have come from bytes and goes whole as UTF-8.
QByteArray TextBytes(const QString& text) {
    // For example "é" (U+00E9) becomes the single byte E9, while "é€" holds U+20AC and becomes
    // five UTF-8 bytes, two of them for the "é".
    const bool eightBit =
        std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xFF; });
    return eightBit ? text.toLatin1() : text.toUtf8();
}

// Being noreturn, it can end a function that returns a value, as in ToDateTime and AsBoolean.
[[noreturn]] void CannotConvert(const QVariant& value, const char* to) {
    throw EConvertError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                            .arg(QString::fromLatin1(value.typeName()), QLatin1String(to)));
}

// The words are tried before the number, so "true" and "2" both give true and "0" gives false. The
// error quotes the text untrimmed.
bool TextToBoolean(const QString& text) {
    const QString t = rtl::Trim(text);
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
    if (const auto number = rtl::TryStrToFloat(t)) return *number != 0;
    throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(text));
}

// A plain date becomes midnight of that day. A time or a number takes the route through a double
// below. Strings do not get here from Convert, which sends them to FromText first.
QDateTime ToDateTime(const QVariant& value) {
    switch (value.metaType().id()) {
        case QMetaType::QDateTime:
            return value.toDateTime();
        case QMetaType::QDate:
            return QDateTime(value.toDate(), QTime(0, 0));
        default:
            break;
    }
    if (rtl::VarIsDate(value) || rtl::VarIsOrdinal(value) || rtl::VarIsFloat(value))
        return rtl::ToQDateTime(rtl::VarAsDouble(value));
    CannotConvert(value, "Date");
}

// Empty text is null for each type handled here, binary ones included, so the parsers never see
// it. Both callers keep text types away, because for those an empty string is a value of its own.
QVariant FromText(const QString& text, TFieldType type) {
    if (text.isEmpty()) return rtl::NullVariant();
    switch (type) {
        case TFieldType::ftInteger:
            return rtl::StrToInt(text);
        case TFieldType::ftLargeint:
            return QVariant::fromValue<qint64>(rtl::StrToInt64(text));
        case TFieldType::ftBoolean:
            return TextToBoolean(text);
        case TFieldType::ftFloat:
        case TFieldType::ftBCD:
            return rtl::StrToFloat(text);
        case TFieldType::ftDate:
            return rtl::ToQDateTime(rtl::StrToDate(text)).date();
        case TFieldType::ftTime:
            return rtl::ToQDateTime(rtl::StrToTime(text)).time();
        case TFieldType::ftDateTime:
            return rtl::ToQDateTime(rtl::StrToDateTime(text));
        case TFieldType::ftBytes:
        case TFieldType::ftBlob:
            return TextBytes(text);
        default:
            return text;
    }
}

}  // namespace

// --- TField ------------------------------------------------------------------------

TField::TField(TDataSet& owner, const TFieldDef& def, TFieldKind kind)
    : dataSet_(&owner), name_(def.Name), type_(def.DataType), size_(def.Size), kind_(kind) {}

// A negative stored width means unset, so an explicit 0 is honoured. Unset, a string field of size
// 40 gives 40 and a memo gives 10.
int TField::DisplayWidth() const {
    if (displayWidth_ >= 0) return displayWidth_;
    return (type_ == TFieldType::ftString && size_ > 0) ? size_ : 10;
}

// Null is settled first, so it passes unchanged into a field of whatever type. Strings for
// non-text fields are then parsed, which leaves the switch to handle values that are already
// typed, or text going into a text field.
QVariant TField::Convert(const QVariant& value) const {
    if (rtl::VarIsNull(value) || rtl::VarIsEmpty(value)) return rtl::NullVariant();
    if (value.metaType().id() == QMetaType::QString && !IsTextType(type_))
        return FromText(value.toString(), type_);
    switch (type_) {
        case TFieldType::ftUnknown:
            return value;
        case TFieldType::ftString:
        case TFieldType::ftMemo:
            return rtl::VarToStr(value);
        case TFieldType::ftInteger:
            return rtl::VarAsInteger(value);
        case TFieldType::ftLargeint:
            return QVariant::fromValue<qint64>(rtl::VarAsInt64(value));
        case TFieldType::ftBoolean:
            if (value.metaType().id() == QMetaType::Bool) return value.toBool();
            return rtl::VarAsDouble(value) != 0;
        case TFieldType::ftFloat:
        case TFieldType::ftBCD:
            return rtl::VarAsDouble(value);
        case TFieldType::ftDate:
            return ToDateTime(value).date();
        case TFieldType::ftTime:
            return ToDateTime(value).time();
        case TFieldType::ftDateTime:
            return ToDateTime(value);
        case TFieldType::ftBytes:
        case TFieldType::ftBlob:
            // Bytes are kept untouched; another value is stored as the bytes of its text form, not
            // of its binary representation.
            if (value.metaType().id() == QMetaType::QByteArray) return value.toByteArray();
            return TextBytes(rtl::VarToStr(value));
    }
    // Each enumerator returns above, so this is reached only by a value outside the enumeration.
    return value;
}

QVariant TField::Value() const {
    return dataSet_->FieldValue(*this);
}

bool TField::IsNull() const {
    return rtl::VarIsNull(Value());
}

void TField::SetValue(const QVariant& value) {
    dataSet_->SetFieldValue(*this, value);
}

void TField::Clear() {
    SetValue(rtl::NullVariant());
}

QString TField::AsString() const {
    const QVariant v = Value();
    if (rtl::VarIsNull(v)) return QString();
    // A time field has its own format, so it does not take VarToStr's general rendering of a date
    // value.
    if (type_ == TFieldType::ftTime && rtl::VarIsDate(v))
        return rtl::FormatDateTime(QStringLiteral("tt"), rtl::VarDateValue(v));
    return rtl::VarToStr(v);
}

// Text fields bypass FromText so that an empty text is not turned into null here. For other types
// the parsing happens before SetValue checks the state, so a conversion error comes ahead of the
// "not in edit or insert mode" one.
void TField::SetAsString(const QString& text) {
    SetValue(IsTextType(type_) ? QVariant(text) : FromText(text, type_));
}

std::int32_t TField::AsInteger() const {
    const QVariant v = Value();
    return rtl::VarIsNull(v) ? 0 : rtl::VarAsInteger(v);
}

void TField::SetAsInteger(std::int32_t value) {
    SetValue(value);
}

double TField::AsFloat() const {
    const QVariant v = Value();
    return rtl::VarIsNull(v) ? 0.0 : rtl::VarAsDouble(v);
}

void TField::SetAsFloat(double value) {
    SetValue(value);
}

// Text and untyped fields can hold strings, which are read by the same rules as assigned text; a
// string that is no boolean raises EConvertError.
bool TField::AsBoolean() const {
    const QVariant v = Value();
    if (rtl::VarIsNull(v)) return false;
    if (v.metaType().id() == QMetaType::Bool) return v.toBool();
    if (rtl::VarIsOrdinal(v) || rtl::VarIsFloat(v)) return rtl::VarAsDouble(v) != 0;
    if (rtl::VarIsStr(v)) return TextToBoolean(rtl::VarToStr(v));
    CannotConvert(v, "Boolean");
}

void TField::SetAsBoolean(bool value) {
    SetValue(value);
}

// Other fields go through AsString, so a time field gives the bytes of its formatted text.
QByteArray TField::AsBytes() const {
    const QVariant v = Value();
    if (rtl::VarIsNull(v)) return QByteArray();
    if (v.metaType().id() == QMetaType::QByteArray) return v.toByteArray();
    return TextBytes(AsString());
}

// For a non-binary field each byte becomes one character up to U+00FF, so a text field gives the
// same bytes back through AsBytes. A numeric field then parses that text: the bytes "42" store 42.
void TField::SetAsBytes(const QByteArray& value) {
    SetValue(IsBinaryType(type_) ? QVariant(value) : QVariant(QString::fromLatin1(value)));
}

// --- TDataSet ----------------------------------------------------------------------

TDataSet::TDataSet() = default;

// Clearing the back pointers keeps a source that outlives the dataset from reaching into its freed
// source list later.
TDataSet::~TDataSet() {
    for (TDataSource* source : sources_) source->dataSet_ = nullptr;
}

void TDataSet::CheckActive() const {
    if (!Active())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void TDataSet::CheckInactive() const {
    if (Active())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
}

// The state stays inactive until the fields are bound, so InternalOpen may change the definitions
// through calls guarded by CheckInactive. If the hook or the binding throws, the guard undoes both
// and the dataset remains closed.
void TDataSet::Open() {
    Close();
    rtl::TScopeGuard closeOnFailure([this] {
        InternalClose();
        FreeDefaultFields();
    });
    InternalOpen();
    BindFields();
    closeOnFailure.Dismiss();
    state_ = TDataSetState::dsBrowse;
    ResetCalculated();
}

// InternalClose runs even when nothing is open, since Open starts with Close, so a realisation's
// hook must bear repeated calls. The state changes first, so the hook already sees a closed
// dataset.
void TDataSet::Close() noexcept {
    state_ = TDataSetState::dsInactive;
    buffer_.clear();
    modified_.clear();
    calculated_.clear();
    InternalClose();
    FreeDefaultFields();
}

// References to automatically created fields end here; persistent fields are left alone.
void TDataSet::FreeDefaultFields() noexcept {
    if (!defaultFields_) return;
    fields_.clear();
    defaultFields_ = false;
}

// Runs on Open and again on Refresh, as the definitions may have changed in between. Automatic
// fields map one to one onto the definitions, persistent ones are matched by name.
void TDataSet::BindFields() {
    if (fields_.empty() || defaultFields_) {
        // When names and types are unchanged, a refresh keeps the existing field objects, so
        // references to them and their presentation settings survive.
        const bool same = defaultFields_ && fields_.size() == fieldDefs_.size() &&
                          std::equal(fields_.begin(), fields_.end(), fieldDefs_.begin(),
                                     [](const std::unique_ptr<TField>& f, const TFieldDef& d) {
                                         return f->name_ == d.Name && f->type_ == d.DataType;
                                     });
        if (!same) {
            fields_.clear();
            for (const TFieldDef& def : fieldDefs_) {
                fields_.push_back(
                    std::unique_ptr<TField>(new TField(*this, def, TFieldKind::fkData)));
                // The index is the field's slot in the edit buffer, the flags and the calculated
                // values.
                fields_.back()->index_ = static_cast<int>(fields_.size()) - 1;
            }
        }
        for (size_t i = 0; i < fields_.size(); ++i) fields_[i]->bind_ = static_cast<int>(i);
        defaultFields_ = true;
        return;
    }
    for (const std::unique_ptr<TField>& field : fields_) {
        field->bind_ = -1;
        // Calculated fields keep -1, which also keeps them out of Post.
        if (field->kind_ == TFieldKind::fkCalculated) continue;
        for (size_t d = 0; d < fieldDefs_.size(); ++d)
            if (fieldDefs_[d].Name.compare(field->name_, Qt::CaseInsensitive) == 0) {
                field->bind_ = static_cast<int>(d);
                // With duplicate column names the first definition wins.
                break;
            }
        // The throw reaches the guard in Open or Refresh, which closes the dataset.
        if (field->bind_ < 0)
            throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(field->name_));
    }
}

TField& TDataSet::Fields(int index) const {
    if (index < 0 || index >= FieldCount())
        throw EDatabaseError(QStringLiteral("Field index %1 out of range").arg(index));
    return *fields_[static_cast<size_t>(index)];
}

// Automatic fields may share a name when the definitions do; the first is returned, and the others
// are reachable only by index.
TField* TDataSet::FindField(const QString& name) const {
    for (const std::unique_ptr<TField>& field : fields_)
        if (field->name_.compare(name, Qt::CaseInsensitive) == 0) return field.get();
    return nullptr;
}

TField& TDataSet::FieldByName(const QString& name) const {
    if (TField* field = FindField(name)) return *field;
    throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
}

void TDataSet::ClearFieldDefs() {
    CheckInactive();
    fieldDefs_.clear();
}

void TDataSet::AddFieldDef(const TFieldDef& def) {
    CheckInactive();
    fieldDefs_.push_back(def);
}

void TDataSet::ClearFields() {
    CheckInactive();
    fields_.clear();
    defaultFields_ = false;
}

TField& TDataSet::CreateField(const TFieldDef& def, TFieldKind kind) {
    CheckInactive();
    if (FindField(def.Name))
        throw EDatabaseError(QStringLiteral("Field '%1' already exists").arg(def.Name));
    fields_.push_back(std::unique_ptr<TField>(new TField(*this, def, kind)));
    fields_.back()->index_ = static_cast<int>(fields_.size()) - 1;
    return *fields_.back();
}

bool TDataSet::Eof() const {
    return !Active() || InternalEof();
}

qint64 TDataSet::RecordCount() const {
    return Active() ? InternalRecordCount() : 0;
}

qint64 TDataSet::RecNo() const {
    return Active() ? InternalRecNo() : 0;
}

// Called after each change of record or fields, so the vector fits the field list and nothing
// carries over from the previous record.
void TDataSet::ResetCalculated() {
    calculated_.assign(fields_.size(), rtl::NullVariant());
}

// A failing Post throws out of here, so the caller neither moves nor drops the edit.
void TDataSet::CheckBrowseMode() {
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
    if (Modified())
        Post();
    else
        Cancel();
}

void TDataSet::First() {
    if (!Active()) return;
    CheckBrowseMode();
    InternalFirst();
    ResetCalculated();
}

void TDataSet::Next() {
    if (!Active()) return;
    CheckBrowseMode();
    InternalNext();
    ResetCalculated();
}

void TDataSet::Insert() {
    CheckActive();
    CheckBrowseMode();
    buffer_.assign(fields_.size(), rtl::NullVariant());
    modified_.assign(fields_.size(), false);
    state_ = TDataSetState::dsInsert;
}

// The empty dataset is tested before Eof, because it has no current record either but should start
// an insert.
void TDataSet::Edit() {
    CheckActive();
    if (state_ != TDataSetState::dsBrowse) return;
    if (InternalRecordCount() == 0) {
        Insert();
        return;
    }
    if (InternalEof()) throw EDatabaseError(QStringLiteral("No current record"));
    // The values are read while the state is still browse, since in edit state FieldValue would
    // read the buffer being filled. A failed read also leaves the dataset unchanged.
    std::vector<QVariant> values;
    values.reserve(fields_.size());
    for (const std::unique_ptr<TField>& field : fields_) values.push_back(FieldValue(*field));
    buffer_ = std::move(values);
    modified_.assign(fields_.size(), false);
    state_ = TDataSetState::dsEdit;
}

void TDataSet::Post() {
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert)
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    // Definitions without a field stay null and unmodified. With definitions id, name, age and
    // persistent fields name, id, buffer slot 0 goes to entry 1, slot 1 to entry 0, and entry 2
    // keeps the default.
    std::vector<TPostValue> values(fieldDefs_.size(), TPostValue{rtl::NullVariant(), false});
    for (size_t i = 0; i < fields_.size(); ++i) {
        const int def = fields_[i]->bind_;
        if (fields_[i]->kind_ == TFieldKind::fkData && def >= 0)
            values[static_cast<size_t>(def)] = TPostValue{buffer_[i], modified_[i]};
    }
    // The buffer is cleared only after the hook returns, so a throw leaves the edit intact for
    // another try.
    InternalPost(values, state_ == TDataSetState::dsInsert);
    Cancel();
    ResetCalculated();
}

void TDataSet::Cancel() {
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
    state_ = TDataSetState::dsBrowse;
    buffer_.clear();
    modified_.clear();
}

bool TDataSet::Modified() const {
    return std::find(modified_.begin(), modified_.end(), true) != modified_.end();
}

// Posting the pending edit lies outside the guard: if it fails, the dataset stays open with the
// edit. Only a failed reading or binding closes it.
void TDataSet::Refresh() {
    CheckActive();
    CheckBrowseMode();
    rtl::TScopeGuard closeOnFailure([this] { Close(); });
    InternalRefresh();
    BindFields();
    closeOnFailure.Dismiss();
    ResetCalculated();
}

// The buffer comes first because it also holds calculated fields during an edit. In browse state a
// stored value is converted only when a persistent field's type differs from its definition's.
QVariant TDataSet::FieldValue(const TField& field) const {
    CheckActive();
    const size_t i = static_cast<size_t>(field.index_);
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) return buffer_[i];
    if (field.kind_ == TFieldKind::fkCalculated) return calculated_[i];
    if (InternalEof() || field.bind_ < 0) return rtl::NullVariant();
    QVariant value = GetFieldData(field.bind_);
    if (fieldDefs_[static_cast<size_t>(field.bind_)].DataType != field.type_)
        value = field.Convert(value);
    return value;
}

// Conversion comes before the flag, so a value that does not convert leaves both the old value and
// the flag alone. Assigning an equal value still counts as a modification.
void TDataSet::SetFieldValue(const TField& field, const QVariant& value) {
    CheckActive();
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert)
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    const size_t i = static_cast<size_t>(field.index_);
    buffer_[i] = field.Convert(value);
    modified_[i] = true;
}

// --- TDataSource -------------------------------------------------------------------

TDataSource::TDataSource(QObject* parent) : QObject(parent) {}

TDataSource::~TDataSource() {
    SetDataSet(nullptr);
}

// Leaves the old dataset's list before joining the new one, so a source is registered once, with
// one dataset at most. Passing nullptr only unlinks, which the destructor relies on.
void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet_ == dataSet) return;
    if (dataSet_) std::erase(dataSet_->sources_, this);
    dataSet_ = dataSet;
    if (dataSet_) dataSet_->sources_.push_back(this);
}
