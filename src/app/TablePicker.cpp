/*
 * Shows the tables as a list of check boxes and reads the choice straight from the boxes. The
 * constructor builds the list and ties the two buttons to accept() and reject(); Chosen() gathers
 * the result afterwards and keeps no copy of its own.
 */
#include "app/TablePicker.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/ButtonKeys.h"

TTablePicker::TTablePicker(const QStringList& tables, const QStringList& chosen, QWidget* parent)
    : QDialog(parent), list_(new QListWidget(this)) {
    setWindowTitle(QStringLiteral("Geri Yüklenecek Tablolar"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(
        QStringLiteral("Yedekten geri yüklenecek tabloları seçin. Hiçbiri seçilmezse tüm "
                       "veri tabanı geri yüklenir."),
        this);
    label->setWordWrap(true);
    layout->addWidget(label);
    for (const QString& table : tables) {
        auto* item = new QListWidgetItem(table, list_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The names must match exactly, with case. A name in `chosen` that is not among `tables`
        // gets no row, so Chosen() does not return it.
        item->setCheckState(chosen.contains(table) ? Qt::Checked : Qt::Unchecked);
    }
    list_->setMinimumSize(320, 240);
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("Tamam"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("Vazgeç"), QDialogButtonBox::RejectRole);
    ui::ClickOnReturn(ok);
    ui::ClickOnReturn(cancel);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Space toggles the current table's box, Return takes the choice.
    list_->setCurrentRow(0);
    list_->setFocus();
}

// Reads the boxes as they stand, also after a reject, so the caller must look at the dialog's
// result first. With tables a, b, c and the boxes c and a ticked it gives a, c.
QStringList TTablePicker::Chosen() const {
    QStringList chosen;
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->checkState() == Qt::Checked) chosen << list_->item(i)->text();
    return chosen;
}
