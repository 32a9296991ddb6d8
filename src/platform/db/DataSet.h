#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtGlobal>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/Exception.h"

// The small dataset contract the form and record helpers work on: named,
// typed fields over a current record, the states browse, edit and insert, and
// Insert/Edit/Post/Cancel/Refresh. Two realisations: TMyQuery (a MySQL query
// that posts to its one base table) and TMemoryDataSet.
//
// Values are variants (platform/rtl/Conversions.h): a NULL is the null
// variant, otherwise each field type keeps one kind of value (see TFieldType).
// Every operation runs on one thread (the user-interface thread).

// A misuse of a dataset: closed, not in edit or insert state, an unknown
// field, or a query that cannot write its rows back.
class EDatabaseError : public Exception {
  public:
    using Exception::Exception;
};

// The kind of value a field holds, with the variant it keeps.
enum class TFieldType {
    ftUnknown,   // whatever was assigned
    ftString,    // QString
    ftInteger,   // int (32 bits)
    ftLargeint,  // qint64
    ftBoolean,   // bool
    ftFloat,     // double
    ftBCD,       // double (an exact decimal column, read as a number)
    ftDate,      // QDate
    ftTime,      // QTime
    ftDateTime,  // QDateTime
    ftBytes,     // QByteArray (a short binary string)
    ftBlob,      // QByteArray
    ftMemo,      // QString (long text)
};

enum class TFieldKind {
    fkData,        // stored with the record
    fkCalculated,  // never stored or posted; holds what was assigned while a record is edited
};

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

struct TFieldDef {
    QString Name;
    TFieldType DataType = TFieldType::ftUnknown;
    int Size = 0;  // characters of a string, bytes of a byte string; 0 for other types
};

class TDataSet;
class TDataSource;

// One field of a dataset: its definition, how forms present it, and the
// value it has in the current record. A field belongs to its dataset and
// lives until the dataset clears its fields or, for the fields a dataset
// creates by itself when it opens without fields of its own, until it
// closes.
class TField {
  public:
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    const QString& FieldName() const { return name_; }
    TFieldType DataType() const { return type_; }
    int Size() const { return size_; }
    TFieldKind FieldKind() const { return kind_; }
    // Position among the dataset's fields.
    int Index() const { return index_; }
    TDataSet& DataSet() const { return *dataSet_; }

    // Presentation, kept for the forms that show the field.
    bool Visible = true;
    QString EditMask;
    // The caption; the field name unless one was set.
    QString DisplayLabel() const { return displayLabel_.isEmpty() ? name_ : displayLabel_; }
    void SetDisplayLabel(const QString& label) { displayLabel_ = label; }
    // Characters shown; the size of a string field, 10 for others, unless set.
    int DisplayWidth() const;
    void SetDisplayWidth(int width) { displayWidth_ = width; }

    // The value in the current record: in edit and insert state the edited
    // value, in browse state the stored one (null without a current record).
    // Reading raises EDatabaseError when the dataset is closed.
    QVariant Value() const;
    bool IsNull() const;
    // Assigning needs edit or insert state (EDatabaseError "Dataset not in
    // edit or insert mode"). The value is converted to the field's type: a
    // text as by SetAsString, numbers and dates by value; EConvertError when
    // it does not convert. Null and empty variants make the field null.
    void SetValue(const QVariant& value);
    void Clear();

    // Text: empty for null; numbers and dates in the process format.
    // Assigning an empty text to a field that is not a string makes it null;
    // any other text must read as the field's type (a Boolean reads "True",
    // "False" or a number, non-zero being true).
    QString AsString() const;
    void SetAsString(const QString& text);
    // 0, 0.0, false and empty for null. EConvertError when the value does
    // not convert.
    std::int32_t AsInteger() const;
    void SetAsInteger(std::int32_t value);
    double AsFloat() const;
    void SetAsFloat(double value);
    bool AsBoolean() const;
    void SetAsBoolean(bool value);
    // The bytes of a binary field; the text of another field as Latin-1, or
    // as UTF-8 when it holds a character beyond U+00FF.
    QByteArray AsBytes() const;
    void SetAsBytes(const QByteArray& value);

    // `value` converted to this field's type (see SetValue).
    QVariant Convert(const QVariant& value) const;

  private:
    friend class TDataSet;
    TField(TDataSet& owner, const TFieldDef& def, TFieldKind kind);

    TDataSet* dataSet_;
    QString name_;
    TFieldType type_;
    int size_;
    TFieldKind kind_;
    QString displayLabel_;
    int displayWidth_ = -1;
    int index_ = 0;
    int bind_ = -1;  // the field definition a data field reads while open
};

// The values a realisation writes when a record is posted, by field
// definition: each with the flag whether it was assigned since Edit/Insert.
struct TPostValue {
    QVariant Value;
    bool Modified = false;
};

// The generic dataset. A realisation supplies the records through the
// protected hooks; this class keeps the fields, the state and the record
// being edited.
//
// A dataset without fields of its own creates one field per definition when
// it opens and frees them when it closes. Fields created with CreateField
// stay (persistent fields): opening binds each data field to the definition
// of the same name and fails when there is none.
//
// A realisation closes itself in its own destructor (Close()), as the hooks
// cannot be reached from this class's destructor.
class TDataSet {
  public:
    TDataSet();
    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    // Opens the dataset (reopens it when open) and stands on the first
    // record. Raises what the realisation raises; the dataset is then closed.
    void Open();
    // Drops a pending edit and closes. Never throws.
    void Close() noexcept;
    bool Active() const { return state_ != TDataSetState::dsInactive; }
    TDataSetState State() const { return state_; }

    // --- Fields -------------------------------------------------------------------
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    // EDatabaseError "Field index N out of range" for a bad index.
    TField& Fields(int index) const;
    // By name, compared without regard to case; nullptr / EDatabaseError
    // "Field 'x' not found" when there is none.
    TField* FindField(const QString& name) const;
    TField& FieldByName(const QString& name) const;

    // The field definitions: the record structure a memory dataset opens
    // with, or the columns an open query's result offers. Changing them needs
    // a closed dataset.
    const std::vector<TFieldDef>& FieldDefs() const { return fieldDefs_; }
    void ClearFieldDefs();
    void AddFieldDef(const TFieldDef& def);
    // Frees every field; needs a closed dataset.
    void ClearFields();
    // A persistent field with `def`'s name, type and size; needs a closed
    // dataset. EDatabaseError when a field of that name exists.
    TField& CreateField(const TFieldDef& def, TFieldKind kind = TFieldKind::fkData);

    // --- Records ------------------------------------------------------------------
    // True when there is no current record: past the last, no records, or
    // closed.
    bool Eof() const;
    qint64 RecordCount() const;
    // 1-based number of the current record; at Eof the number of records.
    qint64 RecNo() const;
    // To the first record / the next one (at the last, Eof becomes true).
    // A pending edit is posted first when it changed anything, else
    // dropped. Nothing happens on a closed dataset.
    void First();
    void Next();

    // A new, empty record in insert state; a pending edit is posted first
    // (or dropped when nothing changed). Posting places it before the
    // current record (after the last at Eof) and makes it current.
    void Insert();
    // Edit state on the current record; nothing when already editing or
    // inserting; Insert() on a dataset without records. EDatabaseError
    // "No current record" at Eof.
    void Edit();
    // Writes the edited or inserted record and returns to browse state. A
    // failure leaves the state and the edited values as they were.
    // EDatabaseError when not editing or inserting.
    void Post();
    // Drops the edited values and returns to browse state.
    void Cancel();
    // Whether a field was assigned since Edit/Insert.
    bool Modified() const;
    // Reads the records again (a pending edit is posted first, or dropped
    // when nothing changed) and keeps the position as far as it can. A
    // failure to read them closes the dataset and passes to the caller.
    void Refresh();

  protected:
    // Realisation hooks. InternalOpen fills the field definitions when the
    // realisation takes them from elsewhere and stands on the first record.
    virtual void InternalOpen() = 0;
    virtual void InternalClose() noexcept = 0;
    virtual bool InternalEof() const = 0;
    virtual qint64 InternalRecordCount() const = 0;
    virtual qint64 InternalRecNo() const = 0;
    virtual void InternalFirst() = 0;
    virtual void InternalNext() = 0;
    // The value of definition `def` in the current record (there is one), of
    // the definition's type.
    virtual QVariant GetFieldData(int def) const = 0;
    // Stores the record: `values` has one entry per field definition. An
    // inserted record goes before the current one (after the last at Eof)
    // and becomes current.
    virtual void InternalPost(const std::vector<TPostValue>& values, bool inserting) = 0;
    virtual void InternalRefresh() = 0;

    std::vector<TFieldDef>& MutableFieldDefs() { return fieldDefs_; }
    // Raises EDatabaseError when open (changing the structure).
    void CheckInactive() const;

  private:
    friend class TField;
    friend class TDataSource;

    void CheckActive() const;
    void CheckBrowseMode();
    void BindFields();
    void FreeDefaultFields() noexcept;
    void ResetCalculated();
    QVariant FieldValue(const TField& field) const;
    void SetFieldValue(const TField& field, const QVariant& value);

    TDataSetState state_ = TDataSetState::dsInactive;
    std::vector<TFieldDef> fieldDefs_;
    std::vector<std::unique_ptr<TField>> fields_;
    bool defaultFields_ = false;
    // The record being edited or inserted, by field, and what was assigned.
    std::vector<QVariant> buffer_;
    std::vector<bool> modified_;
    // The calculated fields' values for the current record, by field.
    std::vector<QVariant> calculated_;
    std::vector<TDataSource*> sources_;
};

// Links a dataset to a form: the form's data-bound object, found among its
// children (RefreshDataSet). Carries a "Tag" property like every component.
// The dataset and the source may be destroyed in any order.
class TDataSource : public QObject {
    Q_OBJECT
  public:
    explicit TDataSource(QObject* parent = nullptr);
    ~TDataSource() override;

    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* dataSet);

  private:
    friend class TDataSet;
    TDataSet* dataSet_ = nullptr;
};
