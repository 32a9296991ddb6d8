#include "platform/ui/TaskDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace ui {

namespace {

QStyle::StandardPixmap pixmapFor(TaskDialogIcon icon) {
    switch (icon) {
        case TaskDialogIcon::Error: return QStyle::SP_MessageBoxCritical;
        case TaskDialogIcon::Shield: return QStyle::SP_VistaShield;
        case TaskDialogIcon::Information: return QStyle::SP_MessageBoxInformation;
        case TaskDialogIcon::Warning: return QStyle::SP_MessageBoxWarning;
        case TaskDialogIcon::None: break;
    }
    return QStyle::SP_CustomBase;
}

}  // namespace

TaskDialog::TaskDialog(const TaskDialogRequest& request) : QDialog(request.owner) {
    setWindowTitle(request.title);
    setModal(true);
    if (request.alwaysOnTop) setWindowFlag(Qt::WindowStaysOnTopHint, true);

    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    if (request.icon != TaskDialogIcon::None) {
        auto* icon = new QLabel(this);
        const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
        icon->setPixmap(style()->standardIcon(pixmapFor(request.icon)).pixmap(side, side));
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
        button->setAutoDefault(false);
        button->setDefault(false);
        const int result = 100 + i;
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        bottom->addWidget(button);
    }
    outer->addLayout(bottom);

    if (request.autoCloseMs > 0) {
        autoClose_ = new QTimer(this);
        autoClose_->setSingleShot(true);
        autoClose_->setInterval(request.autoCloseMs);
        connect(autoClose_, &QTimer::timeout, this, [this] { done(0); });
    }
    if (request.beep) QApplication::beep();
}

TaskDialogResult TaskDialog::Run() {
    if (autoClose_) autoClose_->start();
    const int result = exec();
    return {result, verify_ && verify_->isChecked()};
}

}  // namespace ui
