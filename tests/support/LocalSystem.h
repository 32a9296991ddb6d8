#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QThread>

// Pieces of the local system the tests of the system helpers set up for
// themselves: environment variables, a waiting loop and an X display.

// Sets (or, with a null value, removes) an environment variable for its
// lifetime and puts back what was there before.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// Polls `condition` every 10 ms for at most `ms` milliseconds.
template <class F>
bool eventually(F condition, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    for (;;) {
        if (condition()) return true;
        if (t.elapsed() > ms) return false;
        QThread::msleep(10);
    }
}

// An X server without a screen of its own (Xvfb), started on a display
// number it chooses itself and stopped with the object. `name()` is empty
// when it could not be started; the test then fails.
class XvfbDisplay {
  public:
    XvfbDisplay(int width, int height) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty()) return;
        // -displayfd 1: Xvfb writes the number it took to its standard output
        // once it accepts connections. -br: a black screen. -noreset: the
        // server does not reset when its last client leaves, so the next
        // test's connection is not refused while it does.
        server_.start(program,
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(width).arg(height),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-br"),
                       QStringLiteral("-noreset")});
        if (!server_.waitForStarted(5000)) return;
        QByteArray out;
        while (!out.contains('\n') && server_.waitForReadyRead(10000))
            out += server_.readAllStandardOutput();
        const QByteArray number = out.trimmed();
        if (!number.isEmpty()) name_ = ":" + number;
    }
    ~XvfbDisplay() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.terminate();
        if (!server_.waitForFinished(5000)) server_.kill();
        server_.waitForFinished(5000);
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    const QByteArray& name() const { return name_; }

  private:
    QProcess server_;
    QByteArray name_;
};
