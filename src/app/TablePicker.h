#pragma once

#include <QDialog>
#include <QStringList>

class QListWidget;

// The window's list of an archive's tables to restore: each with a check
// box, those already in the restore's table box checked. "Tamam" takes the
// checked ones (none: every table), "Vazgeç" leaves the box as it was.
class TTablePicker : public QDialog {
    Q_OBJECT
  public:
    // `tables`: the archive's, as its record names them (as text); `chosen`:
    // those checked at first.
    TTablePicker(const QStringList& tables, const QStringList& chosen, QWidget* parent);

    // The checked tables, in the list's order.
    QStringList Chosen() const;
    QListWidget* List() const { return list_; }

  private:
    QListWidget* list_;
};
