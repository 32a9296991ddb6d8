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

TaskDialog::TaskDialog(const TaskDialogSpec& spec) : QDialog(spec.owner) {
    setWindowTitle(spec.title);
    setModal(true);
    if (spec.alwaysOnTop) setWindowFlag(Qt::WindowStaysOnTopHint, true);

    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    if (spec.icon != TaskDialogIcon::None) {
        auto* icon = new QLabel(this);
        const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
        icon->setPixmap(style()->standardIcon(pixmapFor(spec.icon)).pixmap(side, side));
        icon->setAlignment(Qt::AlignTop);
        top->addWidget(icon);
    }
    auto* texts = new QVBoxLayout;
    if (!spec.instruction.isEmpty()) {
        auto* instruction = new QLabel(spec.instruction, this);
        QFont f = instruction->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.2);
        instruction->setFont(f);
        texts->addWidget(instruction);
    }
    auto* content = new QLabel(spec.content, this);
    content->setWordWrap(true);
    content->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(content);
    top->addLayout(texts, 1);
    outer->addLayout(top);

    if (spec.marquee) {
        auto* bar = new QProgressBar(this);
        bar->setRange(0, 0);  // a running marquee
        bar->setTextVisible(false);
        outer->addWidget(bar);
    }

    auto* bottom = new QHBoxLayout;
    if (!spec.verificationText.isEmpty()) {
        verify_ = new QCheckBox(spec.verificationText, this);
        bottom->addWidget(verify_);
    }
    bottom->addStretch(1);
    for (int i = 0; i < spec.buttons.size(); ++i) {
        auto* button = new QPushButton(spec.buttons[i], this);
        button->setAutoDefault(false);
        button->setDefault(false);
        const int result = 100 + i;
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        bottom->addWidget(button);
    }
    outer->addLayout(bottom);

    if (spec.autoCloseMs > 0) {
        autoClose_ = new QTimer(this);
        autoClose_->setSingleShot(true);
        autoClose_->setInterval(spec.autoCloseMs);
        connect(autoClose_, &QTimer::timeout, this, [this] { done(0); });
    }
    if (spec.beep) QApplication::beep();
}

TaskDialogResult TaskDialog::Run() {
    if (autoClose_) autoClose_->start();
    const int result = exec();
    return {result, verify_ && verify_->isChecked()};
}

}  // namespace ui
