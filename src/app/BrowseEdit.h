#pragma once

#include <QLineEdit>
#include <QWidget>
#include <functional>

class QToolButton;

// An edit box with a browse button: a folder box, a file-name box, or a box
// whose button asks a chooser of the caller's. The text is the chosen path
// (or what the chooser gave); `textChanged` fires for every change, typed,
// chosen or set by the program.
class TBrowseEdit : public QWidget {
    Q_OBJECT
  public:
    enum class Kind { Folder, File, Choice };

    TBrowseEdit(Kind kind, QWidget* parent);

    QString Text() const { return edit_->text(); }
    void SetText(const QString& text) { edit_->setText(text); }
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const { return edit_->isReadOnly(); }
    // Puts the caret after the last character.
    void CaretToEnd() { edit_->setCursorPosition(static_cast<int>(edit_->text().size())); }

    // The browse dialog: its title ("Dosya Yolunu Belirleyin"), start folder
    // and, for a file box, its filter in the form "Yedek Dosyaları|*.zip".
    void SetDialogTitle(const QString& title) { dialogTitle_ = title; }
    void SetInitialDir(const QString& dir) { initialDir_ = dir; }
    void SetFilter(const QString& filter) { filter_ = filter; }
    QString DialogTitle() const { return dialogTitle_; }
    QString InitialDir() const { return initialDir_; }
    QString Filter() const { return filter_; }

    // Kind::Choice: what the button does with the box's text; its result
    // becomes the text unless it is empty (nothing chosen).
    void SetChooser(std::function<QString(const QString& text)> chooser) {
        chooser_ = std::move(chooser);
    }

    QLineEdit* Edit() const { return edit_; }

  signals:
    void textChanged(const QString& text);

  private:
    void browse();

    Kind kind_;
    QLineEdit* edit_;
    QToolButton* button_;
    QString dialogTitle_;
    QString initialDir_;
    QString filter_;
    std::function<QString(const QString&)> chooser_;
};
