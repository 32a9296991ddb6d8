/*
 * Joins a line edit and a tool button into one widget whose state is the edit's text. Typing,
 * SetText and browsing all end in that text, and the edit's own signal is passed on as the
 * widget's. A click runs browse, which asks a chooser or a file dialog, depending on the kind.
 */
#include "app/BrowseEdit.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QToolButton>

#include "platform/ui/ButtonKeys.h"

TBrowseEdit::TBrowseEdit(Kind kind, QWidget* parent)
    : QWidget(parent), kind_(kind), edit_(new QLineEdit(this)), button_(new QToolButton(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // The box and its button fill the height the window gives them.
    edit_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(edit_, 1);
    button_->setText(QStringLiteral("…"));
    button_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    ui::ClickOnReturn(button_);
    layout->addWidget(button_);
    connect(edit_, &QLineEdit::textChanged, this, &TBrowseEdit::textChanged);
    connect(button_, &QToolButton::clicked, this, &TBrowseEdit::browse);
}

void TBrowseEdit::SetReadOnly(bool readOnly) {
    edit_->setReadOnly(readOnly);
    button_->setEnabled(!readOnly);
}

void TBrowseEdit::browse() {
    // A path already in the box wins over the initial folder; a chooser gets the text itself.
    const QString start = edit_->text().isEmpty() ? initialDir_ : edit_->text();
    QString chosen;
    if (kind_ == Kind::Choice) {
        // Without a chooser the click changes nothing.
        if (chooser_) chosen = chooser_(edit_->text());
    } else if (kind_ == Kind::Folder) {
        chosen = QFileDialog::getExistingDirectory(this, dialogTitle_, start);
    } else {
        // "Caption|*.ext" as the dialog's own filter form "Caption (*.ext)".
        QString filter = filter_;
        const qsizetype bar = filter.indexOf(u'|');
        if (bar >= 0) filter = filter.left(bar) + QStringLiteral(" (") + filter.mid(bar + 1) + u')';
        chosen = QFileDialog::getOpenFileName(this, dialogTitle_, start, filter);
    }
    // A cancelled dialog gives an empty string, and the old text stays.
    if (!chosen.isEmpty()) {
        edit_->setText(chosen);
        CaretToEnd();
    }
}
