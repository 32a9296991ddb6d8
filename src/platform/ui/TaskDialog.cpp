#include "platform/ui/TaskDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/ui/ButtonKeys.h"
#include "platform/ui/ShieldIcon.h"

namespace ui {

namespace {

// The narrowest a dialog gets: about the width of a task dialog of the
// system the program first ran on, in logical pixels.
constexpr int kMinimumWidth = 360;

QIcon iconFor(TaskDialogIcon icon, const QStyle* style) {
    switch (icon) {
        // The styles draw no shield off Windows; the program draws its own.
        case TaskDialogIcon::Shield:
            return ShieldIcon();
        case TaskDialogIcon::Error:
            return style->standardIcon(QStyle::SP_MessageBoxCritical);
        case TaskDialogIcon::Information:
            return style->standardIcon(QStyle::SP_MessageBoxInformation);
        case TaskDialogIcon::Warning:
            return style->standardIcon(QStyle::SP_MessageBoxWarning);
        case TaskDialogIcon::None:
            break;
    }
    return {};
}

// The width of the widest line of `text` set in one line, as the label
// breaks it (CR LF, CR and LF each end a line).
int widestLine(const QString& text, const QFontMetrics& metrics) {
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(u'\r', u'\n');
    int widest = 0;
    for (const QString& line : lines.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

QRect screenArea(const QWidget* owner) {
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

TaskDialog::TaskDialog(const TaskDialogRequest& request) : QDialog(request.owner) {
    setWindowTitle(request.title);
    setModal(true);
    if (request.alwaysOnTop) setWindowFlag(Qt::WindowStaysOnTopHint, true);

    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    QLabel* icon = nullptr;
    if (request.icon != TaskDialogIcon::None) {
        icon = new QLabel(this);
        const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
        icon->setPixmap(
            iconFor(request.icon, style()).pixmap(QSize(side, side), devicePixelRatioF()));
        icon->setAlignment(Qt::AlignTop);
        top->addWidget(icon);
    }
    auto* texts = new QVBoxLayout;
    if (!request.instruction.isEmpty()) {
        auto* instruction = new QLabel(request.instruction, this);
        QFont f = instruction->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.2);
        instruction->setFont(f);
        texts->addWidget(instruction);
    }
    auto* content = new QLabel(request.content, this);
    content->setWordWrap(true);
    content->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(content);
    top->addLayout(texts, 1);
    outer->addLayout(top);

    if (request.marquee) {
        auto* bar = new QProgressBar(this);
        bar->setRange(0, 0);  // a running marquee
        bar->setTextVisible(false);
        outer->addWidget(bar);
    }

    auto* bottom = new QHBoxLayout;
    if (!request.verificationText.isEmpty()) {
        verify_ = new QCheckBox(request.verificationText, this);
        bottom->addWidget(verify_);
    }
    bottom->addStretch(1);
    for (int i = 0; i < request.buttons.size(); ++i) {
        auto* button = new QPushButton(request.buttons[i], this);
        // No button is the default: Return presses the one with the focus,
        // the one the request names when the dialog opens.
        button->setAutoDefault(false);
        button->setDefault(false);
        ClickOnReturn(button);
        if (i == std::clamp(request.focusButton, 0, int(request.buttons.size()) - 1))
            button->setFocus(Qt::OtherFocusReason);
        const int result = 100 + i;
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        bottom->addWidget(button);
    }
    outer->addLayout(bottom);

    // Each line of the text on a line of its own where it fits: the label
    // is as wide as its widest line, between the dialog's least width and
    // two thirds of the screen (in the screen's logical pixels, so at any
    // scale), and wraps longer lines there. Two thirds is the most Qt gives
    // a window it sizes itself; and the layout, not a fixed least width,
    // bounds the dialog, so that it is never narrower than its text.
    const QMargins margins = outer->contentsMargins();
    int besideText = margins.left() + margins.right();
    if (icon) besideText += icon->sizeHint().width() + top->spacing();
    const int widest = widestLine(request.content, content->fontMetrics()) + 1;
    const int most =
        std::max(kMinimumWidth, screenArea(request.owner).width() * 2 / 3) - besideText;
    content->setMinimumWidth(std::clamp(widest, kMinimumWidth - besideText, most));
    outer->setSizeConstraint(QLayout::SetMinimumSize);

    if (request.escapeButton >= 0 && request.escapeButton < request.buttons.size())
        escapeResult_ = 100 + request.escapeButton;

    if (request.autoCloseMs > 0) {
        autoClose_ = new QTimer(this);
        autoClose_->setSingleShot(true);
        autoClose_->setInterval(request.autoCloseMs);
        connect(autoClose_, &QTimer::timeout, this, [this] { done(0); });
    }
    if (request.beep) QApplication::beep();
}

void TaskDialog::reject() {
    if (escapeResult_ > 0)
        done(escapeResult_);
    else
        QDialog::reject();
}

void TaskDialog::showEvent(QShowEvent* event) {
    // Return answers with the focused button, so its focus mark shows from
    // the start, not only after the first Tab.
    setAttribute(Qt::WA_KeyboardFocusChange);
    // Qt gives a window it sizes itself at most two thirds of the screen's
    // height; a long text may need more, up to the whole screen.
    if (!event->spontaneous() && layout()) {
        layout()->activate();
        const int needed = layout()->totalHeightForWidth(width());
        const int most =
            screenArea(parentWidget()).height() - (frameGeometry().height() - height());
        if (needed > height()) resize(width(), std::min(needed, most));
    }
    QDialog::showEvent(event);
}

TaskDialogResult TaskDialog::Run() {
    if (autoClose_) autoClose_->start();
    const int result = exec();
    return {result, verify_ && verify_->isChecked()};
}

}  // namespace ui
