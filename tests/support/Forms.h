#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

namespace formstest {

// Runs `act` on the modal dialog that the code under test is about to open,
// once it is open, so that no test blocks on it. A dialog still open after
// five seconds is rejected, so a broken test fails instead of hanging.
inline void WhenModal(std::function<void(QDialog&)> act) {
    auto* poll = new QTimer;
    auto* started = new QElapsedTimer;
    started->start();
    QObject::connect(poll, &QTimer::timeout, [poll, started, act = std::move(act)] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        const bool late = started->elapsed() > 5000;
        if (!dialog && !late) return;
        poll->stop();
        poll->deleteLater();
        delete started;
        if (dialog && !late) act(*dialog);
        if (dialog && late) dialog->reject();
    });
    poll->start(5);
}

// Lets queued events run for a moment.
inline void Settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

}  // namespace formstest
