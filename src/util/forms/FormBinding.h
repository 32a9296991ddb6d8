#pragma once

#include <QString>
#include <QWidget>

#include "platform/db/DataSet.h"
#include "platform/rtl/Exception.h"

// Copies the current record of a dataset onto a form's controls and back.
// Binding convention: a control whose object name equals a field's name
// (compared without regard to case; the first in child order) shows that
// field; controls without such a field and fields without such a control
// are left alone. The control's class decides how the value travels, its
// Tag (util/ComponentTag.h) whether a list-like control carries the item's
// text or a number:
//
//   QLabel               a picture, kept in the field as JPEG bytes; a
//                        label that shows text is a caption and left alone
//   editable QComboBox   its text
//   QListWidget          Tag 0: the current item's text; Tag != 0: the
//                        integer of its Qt::UserRole data
//   QCheckBox,
//   QRadioButton         "-1" checked, "0" clear; checked when the field
//                        reads as true
//   any other control    Tag != 0 and a QComboBox: the current index;
//                        otherwise its edit value: the widget's user
//                        property (QLineEdit text, QSpinBox and
//                        QDoubleSpinBox value, QDateEdit date, QTimeEdit
//                        time, QDateTimeEdit date and time, QPlainTextEdit
//                        text, a non-editable QComboBox's current text), the
//                        plain text of a QTextEdit. A date edit that shows
//                        its special value text at its minimum stands for
//                        null. A control with no edit value is left alone.
//
// Run on the user-interface thread. Errors of the dataset (closed, not in
// edit or insert state, a text that does not convert) pass to the caller.

// A list read with no current item.
class EListError : public Exception {
  public:
    using Exception::Exception;
};

namespace OrvikUtils {

// Form to record, field by field in field order. The dataset must be in edit
// or insert state; nothing is posted. A list box or a Tag != 0 combo box
// without a current item raises EListError "List index out of bounds (-1)".
// A QLabel without a picture clears its field. `lockVal` is not used.
void EkrandanAlanlara(QWidget& aForm, TDataSet& mQ, const QString& lockVal = QString());

// Record to form, field by field. A picture label is cleared and, when its
// field is not null, shows the field's bytes as an image (nothing when they
// are none). A list box selects the item whose text or integer matches, or
// none. Nothing is posted. `lockVal` is not used.
void AlanlardanEkrana(QWidget& aForm, TDataSet& mQ, const QString& lockVal = QString());

}  // namespace OrvikUtils
