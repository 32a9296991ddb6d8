#include "util/forms/FormDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <cmath>
#include <memory>

namespace {

// The application's main window: the active plain window, else the first
// visible one.
QWidget* MainForm() {
    QWidget* active = QApplication::activeWindow();
    if (active && active->windowType() == Qt::Window) return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowType() == Qt::Window) return w;
    return nullptr;
}

int MulDiv(int number, int numerator, int denominator) {
    return static_cast<int>(std::lround(static_cast<double>(number) * numerator / denominator));
}

// Dialog units of a font: x from the average width of the 52 letters, y from
// their height.
struct DialogUnits {
    int x;
    int y;
    explicit DialogUnits(const QFont& font) {
        static const QString letters =
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        const QFontMetrics metrics(font);
        x = metrics.horizontalAdvance(letters) / 52;
        y = metrics.height();
    }
    int X(int units) const { return MulDiv(units, x, 4); }
    int Y(int units) const { return MulDiv(units, y, 8); }
};

// The common frame of the input dialogs: caption, prompt and buttons.
class InputDialog {
  public:
    InputDialog(const QString& caption, const QString& prompt)
        : dialog_(std::make_unique<QDialog>(nullptr, Qt::Dialog | Qt::WindowTitleHint |
                                                         Qt::WindowCloseButtonHint |
                                                         Qt::MSWindowsFixedSizeDialogHint)),
          units_(dialog_->font()) {
        dialog_->setWindowTitle(caption);
        dialog_->setAttribute(Qt::WA_DeleteOnClose, false);
        prompt_ = new QLabel(prompt, dialog_.get());
        prompt_->setTextFormat(Qt::PlainText);
        prompt_->setWordWrap(true);
        const int width = units_.X(224);
        prompt_->setGeometry(units_.X(8), units_.Y(8), width, prompt_->heightForWidth(width));
    }

    QDialog& Dialog() { return *dialog_; }
    const DialogUnits& Units() const { return units_; }
    // The top of the control below the prompt.
    int BelowPrompt() const { return prompt_->geometry().bottom() + 1 + 5; }
    int PromptLeft() const { return prompt_->x(); }
    int PromptWidth() const { return prompt_->width(); }

    // Places "Tamam" and "Vazgeç" at `top` and sizes the dialog to them.
    void AddButtons(int top, int okLeft, int cancelLeft, int width) {
        const int height = units_.Y(14);
        auto* ok = new QPushButton(QStringLiteral("Tamam"), dialog_.get());
        ok->setDefault(true);
        ok->setGeometry(okLeft, top, width, height);
        QObject::connect(ok, &QPushButton::clicked, dialog_.get(), &QDialog::accept);
        auto* cancel = new QPushButton(QStringLiteral("Vazgeç"), dialog_.get());
        cancel->setGeometry(cancelLeft, top, width, height);
        QObject::connect(cancel, &QPushButton::clicked, dialog_.get(), &QDialog::reject);
        dialog_->setFixedSize(units_.X(240), top + height + 13);
    }

    // Shows the dialog modally, centred on the main window; mrOk or mrCancel.
    int Run() {
        if (QWidget* main = MainForm())
            dialog_->move(main->geometry().center() - dialog_->rect().center());
        return dialog_->exec() == QDialog::Accepted ? OrvikUtils::mrOk : OrvikUtils::mrCancel;
    }

  private:
    std::unique_ptr<QDialog> dialog_;
    DialogUnits units_;
    QLabel* prompt_ = nullptr;
};

}  // namespace

namespace OrvikUtils {

int InputCombo(const QString& ACaption, const QString& APrompt, QString& deger,
               const QStringList& AList) {
    InputDialog input(ACaption, APrompt);
    const DialogUnits& u = input.Units();
    auto* list = new QComboBox(&input.Dialog());
    list->addItems(AList);
    list->setCurrentIndex(-1);
    list->setGeometry(input.PromptLeft(), input.BelowPrompt(), u.X(224), list->sizeHint().height());
    // The prompt keeps its full width whatever its text, so the buttons
    // measured from it stay inside the dialog.
    const int width = input.PromptWidth();
    input.AddButtons(list->geometry().bottom() + 1 + 15, width - u.X(110), width - u.X(55),
                     u.X(50));
    const int result = input.Run();
    deger = result == mrOk ? list->currentText() : QString();
    return result;
}

int InputEdit(const QString& ACaption, const QString& APrompt, QString& deger) {
    InputDialog input(ACaption, APrompt);
    const DialogUnits& u = input.Units();
    auto* edit = new QLineEdit(&input.Dialog());
    const int width = u.X(224);
    edit->setGeometry(input.PromptLeft(), input.BelowPrompt(), width, edit->sizeHint().height());
    constexpr int kStandardButtonWidth = 75;
    input.AddButtons(edit->geometry().bottom() + 1 + 15, width - 2 * u.X(50) - 14, width - u.X(50),
                     kStandardButtonWidth);
    const int result = input.Run();
    deger = result == mrOk ? edit->text() : QString();
    return result;
}

int ShowObviousModal(QDialog& AForm, QWidget* AParent) {
    QWidget* parent = AParent ? AParent : MainForm();
    std::unique_ptr<QWidget> overlay;
    if (parent) {
        // A tool window of the parent's window stays above it; the modal form
        // shown after it comes on top of both.
        overlay = std::make_unique<QWidget>(parent->window(), Qt::Tool | Qt::FramelessWindowHint);
        overlay->setObjectName(QStringLiteral("obviousModalOverlay"));
        overlay->setAttribute(Qt::WA_ShowWithoutActivating);
        QPalette black = overlay->palette();
        black.setColor(QPalette::Window, Qt::black);
        overlay->setPalette(black);
        overlay->setAutoFillBackground(true);
        overlay->setWindowOpacity(128 / 255.0);
        overlay->setGeometry(QRect(parent->mapToGlobal(QPoint(0, 0)), parent->size()));
        overlay->show();
        overlay->raise();
    }
    return AForm.exec();
}

double CMToPixel(double cm) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return cm / 2.54 * (screen ? screen->logicalDotsPerInch() : 96.0);
}

double PixelToCM(int pixelcount) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return 2.54 / (screen ? screen->logicalDotsPerInch() : 96.0) * pixelcount;
}

}  // namespace OrvikUtils
