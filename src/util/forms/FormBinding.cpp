/*
 * Copies values between the widgets of a form and the fields of a dataset, pairing them by name
 * without regard to case. Both directions walk the fields, look up the control, and let KindOf
 * decide how its value is read or written; widgets without a special case go through their Qt user
 * property. A non-zero Tag makes list boxes and non-editable combo boxes exchange numbers instead
 * of text. Only field values are touched, so positioning the dataset and storing the record are up
 * to the caller.
 */
#include "util/forms/FormBinding.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QMetaProperty>
#include <QPixmap>
#include <QRadioButton>
#include <QTextEdit>

#include "platform/rtl/Conversions.h"
#include "platform/rtl/DateTime.h"
#include "util/ComponentTag.h"

namespace {

// Other takes in non-editable combo boxes as well as edits, spin boxes and date edits.
enum class ControlKind { Image, Caption, LookupCombo, ListBox, CheckBox, RadioButton, Other };

// The kind depends on the control's present state, not just its class: a label whose text is
// cleared counts as a picture from then on, and a combo box changes kind with its editable flag.
ControlKind KindOf(QWidget* control) {
    // A label that shows text is a caption, not a picture: it has no value.
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->text().isEmpty() ? ControlKind::Image : ControlKind::Caption;
    if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->isEditable())
        return ControlKind::LookupCombo;
    if (qobject_cast<QListWidget*>(control)) return ControlKind::ListBox;
    if (qobject_cast<QCheckBox*>(control)) return ControlKind::CheckBox;
    if (qobject_cast<QRadioButton*>(control)) return ControlKind::RadioButton;
    return ControlKind::Other;
}

// The form's controls by lower-cased object name; the first in child order wins.
QHash<QString, QWidget*> ControlsByName(QWidget& form) {
    QHash<QString, QWidget*> controls;
    for (QWidget* control : form.findChildren<QWidget*>()) {
        // This lower-casing ignores the system locale, so "I" becomes "i" even on a Turkish
        // system. The field names must be folded the same way for the lookup to match.
        const QString name = control->objectName().toLower();
        if (!name.isEmpty() && !controls.contains(name)) controls.insert(name, control);
    }
    return controls;
}

[[noreturn]] void RaiseListIndex(int index) {
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

// A Tag != 0 control read as a combo box's index, when it is one.
QComboBox* IndexCombo(QWidget* control) {
    // Editable combo boxes do not get this far, since KindOf sorts them out first; their Tag has
    // no effect.
    return OrvikUtils::Tag(*control) != 0 ? qobject_cast<QComboBox*>(control) : nullptr;
}

// A date edit at its minimum showing a special text is the empty date.
bool ShowsEmptyDate(QWidget* control) {
    auto* edit = qobject_cast<QDateTimeEdit*>(control);
    // Without a special text the minimum is taken as a real date, because the user sees it as one.
    return edit && !edit->specialValueText().isEmpty() &&
           edit->dateTime() == edit->minimumDateTime();
}

// Accepts a date, a text or a number, in that order of testing. Null has no case here, so the
// caller deals with it first.
QDateTime DateTimeOf(const TField& field) {
    const QVariant v = field.Value();
    if (rtl::VarIsDate(v)) return rtl::ToQDateTime(rtl::VarDateValue(v));
    if (rtl::VarIsStr(v)) return rtl::ToQDateTime(rtl::StrToDateTime(rtl::VarToStr(v)));
    return rtl::ToQDateTime(rtl::VarAsDouble(v));
}

void ReadEditValue(QWidget* control, TField& field) {
    // Tested before the user property, which for a QTextEdit is its HTML; the field is meant to
    // hold the plain text.
    if (auto* text = qobject_cast<QTextEdit*>(control)) {
        field.SetAsString(text->toPlainText());
        return;
    }
    const QMetaProperty property = control->metaObject()->userProperty();
    // A widget without a user property leaves the field as it was.
    if (!property.isValid()) return;
    // This has to precede the read below, which would store the minimum date as if it had been
    // entered.
    if (ShowsEmptyDate(control)) {
        field.Clear();
        return;
    }
    // For a combo box with Tag 0 the user property is the current text, so the field receives the
    // text and not the index.
    field.SetValue(property.read(control));
}

void WriteEditValue(QWidget* control, const TField& field) {
    if (auto* text = qobject_cast<QTextEdit*>(control)) {
        text->setPlainText(field.AsString());
        return;
    }
    const QMetaProperty property = control->metaObject()->userProperty();
    if (!property.isValid()) return;
    // The property's type selects the field getter, so a text field shown in a spin box is
    // converted by the field and not by the widget.
    switch (property.metaType().id()) {
        case QMetaType::QString:
            property.write(control, field.AsString());
            return;
        case QMetaType::Int:
            property.write(control, field.AsInteger());
            return;
        case QMetaType::Double:
            property.write(control, field.AsFloat());
            return;
        case QMetaType::Bool:
            property.write(control, field.AsBoolean());
            return;
        case QMetaType::QDate:
        case QMetaType::QTime:
        case QMetaType::QDateTime: {
            auto* edit = qobject_cast<QDateTimeEdit*>(control);
            if (field.IsNull()) {
                // Nothing else would show an empty date: the edit's minimum
                // (with its special text, when it has one) stands for it.
                if (edit) edit->setDateTime(edit->minimumDateTime());
                return;
            }
            const QDateTime moment = DateTimeOf(field);
            // The moment is cut down to what the property holds: a date edit takes the day alone,
            // a time edit the time alone.
            if (property.metaType().id() == QMetaType::QDate)
                property.write(control, moment.date());
            else if (property.metaType().id() == QMetaType::QTime)
                property.write(control, moment.time());
            else
                property.write(control, moment);
            return;
        }
        default:
            // Property types not listed above get the raw value, and Qt converts it where it can.
            property.write(control, field.Value());
    }
}

void ReadControl(QWidget* control, TField& field) {
    switch (KindOf(control)) {
        case ControlKind::Image: {
            const QPixmap picture = static_cast<QLabel*>(control)->pixmap();
            // No picture is stored as null, which WriteControl shows as an empty label again.
            if (picture.isNull()) {
                field.Clear();
                return;
            }
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            // The picture is encoded anew, so the stored bytes differ from those it was loaded
            // from, and JPEG keeps no transparency.
            picture.save(&buffer, "JPEG");
            field.SetAsBytes(bytes);
            return;
        }
        case ControlKind::Caption:
            return;
        case ControlKind::LookupCombo:
            // Typed text counts too; it need not be one of the list's entries.
            field.SetAsString(static_cast<QComboBox*>(control)->currentText());
            return;
        case ControlKind::ListBox: {
            auto* list = static_cast<QListWidget*>(control);
            const int row = list->currentRow();
            // A list without a selection raises an error instead of storing null. Fields earlier
            // in the dataset's order have already received their new values by then.
            if (row < 0) RaiseListIndex(row);
            const QListWidgetItem* item = list->item(row);
            // With a Tag the number kept in the item's user data is stored, not the row, so
            // reordering the list does not change its meaning.
            if (OrvikUtils::Tag(*control) != 0)
                field.SetAsInteger(item->data(Qt::UserRole).toInt());
            else
                field.SetAsString(item->text());
            return;
        }
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            // Checked is stored as the text "-1" and unchecked as "0"; WriteControl reads the
            // field back as a boolean.
            field.SetAsString(static_cast<QAbstractButton*>(control)->isChecked()
                                  ? QStringLiteral("-1")
                                  : QStringLiteral("0"));
            return;
        case ControlKind::Other:
            if (QComboBox* combo = IndexCombo(control)) {
                // As with list boxes, "nothing selected" is an error, so -1 is not stored as an
                // index.
                if (combo->currentIndex() < 0) RaiseListIndex(combo->currentIndex());
                field.SetAsInteger(combo->currentIndex());
            } else {
                ReadEditValue(control, field);
            }
            return;
    }
}

void WriteControl(QWidget* control, const TField& field) {
    switch (KindOf(control)) {
        case ControlKind::Image: {
            auto* label = static_cast<QLabel*>(control);
            // Clearing first keeps the previous record's picture from staying visible when the
            // field is null or its bytes cannot be decoded.
            label->setPixmap(QPixmap());
            if (field.IsNull()) return;
            QPixmap picture;
            if (picture.loadFromData(field.AsBytes())) label->setPixmap(picture);
            return;
        }
        case ControlKind::Caption:
            return;
        case ControlKind::LookupCombo:
            static_cast<QComboBox*>(control)->setCurrentText(field.AsString());
            return;
        case ControlKind::ListBox: {
            auto* list = static_cast<QListWidget*>(control);
            // Just the form that is needed is fetched, so a text field is not converted to a
            // number for a list that is searched by text.
            const bool byNumber = OrvikUtils::Tag(*control) != 0;
            const int number = byNumber ? field.AsInteger() : 0;
            const QString text = byNumber ? QString() : field.AsString();
            // The first matching row wins. Without a match this stays -1, which clears the
            // selection, and a later ReadControl on that list raises the list index error.
            int found = -1;
            for (int row = 0; row < list->count() && found < 0; ++row) {
                const QListWidgetItem* item = list->item(row);
                if (byNumber ? item->data(Qt::UserRole).toInt() == number : item->text() == text)
                    found = row;
            }
            list->setCurrentRow(found);
            return;
        }
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            static_cast<QAbstractButton*>(control)->setChecked(field.AsBoolean());
            return;
        case ControlKind::Other:
            if (QComboBox* combo = IndexCombo(control))
                combo->setCurrentIndex(field.AsInteger());
            else
                WriteEditValue(control, field);
            return;
    }
}

}  // namespace

namespace OrvikUtils {

void EkrandanAlanlara(QWidget& aForm, TDataSet& mQ, const QString& /*lockVal*/) {
    const QHash<QString, QWidget*> controls = ControlsByName(aForm);
    for (int i = 0; i < mQ.FieldCount(); ++i) {
        TField& field = mQ.Fields(i);
        // A field without a control of its name yields null here and keeps its value; controls
        // without a field are not visited at all.
        if (QWidget* control = controls.value(field.FieldName().toLower()))
            ReadControl(control, field);
    }
}

// Setting a control can emit its change signals, so connected handlers may run during the loop
// while controls of later fields still show their old values.
void AlanlardanEkrana(QWidget& aForm, TDataSet& mQ, const QString& /*lockVal*/) {
    const QHash<QString, QWidget*> controls = ControlsByName(aForm);
    for (int i = 0; i < mQ.FieldCount(); ++i) {
        const TField& field = mQ.Fields(i);
        if (QWidget* control = controls.value(field.FieldName().toLower()))
            WriteControl(control, field);
    }
}

}  // namespace OrvikUtils
