#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>

#include "support/TestEnv.h"

namespace mail {

// The sink's script: a real SMTP server and Python's reading of a mail.
inline QString SinkScript() {
    return testenv::SourceDir() + QStringLiteral("/tests/support/mail-sink.py");
}

// Debian's own Python, which has python3-aiosmtpd, whatever else is on PATH.
inline QString Python() {
    return QStringLiteral("/usr/bin/python3");
}

// What Python's email package reads in `mail`: its headers decoded, its
// text, its defects (see mail-sink.py).
inline QJsonObject Parse(const QByteArray& mail) {
    QTemporaryFile file;
    EXPECT_TRUE(file.open());
    file.write(mail);
    file.flush();
    QProcess p;
    p.start(Python(), {SinkScript(), QStringLiteral("parse"), file.fileName()});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// A mail's text as a reader shows it, with "\n" line ends.
inline QString Body(const QJsonObject& seen) {
    return seen.value(QLatin1String("body"))
        .toString()
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// A real SMTP server on a free port of 127.0.0.1 (mail-sink.py, on
// python3-aiosmtpd) that keeps every message it receives, and msmtp, the
// sendmail interface the tests use, pointed at it: its configuration lies
// in ConfigHome()/msmtp/config, where msmtp looks when $XDG_CONFIG_HOME is
// ConfigHome() (UseInThisProcess: for this process and what it starts).
class Rig {
  public:
    Rig() {
        EXPECT_TRUE(dir_.isValid());
        QDir(dir_.path()).mkpath(QStringLiteral("box"));
        QDir(dir_.path()).mkpath(QStringLiteral("config/msmtp"));
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server_.start(Python(), {SinkScript(), QStringLiteral("serve"), Box()});
        EXPECT_TRUE(server_.waitForStarted(30000));
        EXPECT_TRUE(server_.waitForReadyRead(60000)) << "the SMTP server did not start";
        port_ = server_.readLine().trimmed().toInt();
        EXPECT_GT(port_, 0);
        QFile config(ConfigHome() + QStringLiteral("/msmtp/config"));
        EXPECT_TRUE(config.open(QIODevice::WriteOnly));
        config.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        config.write(QStringLiteral("account default\nhost 127.0.0.1\nport %1\nfrom "
                                    "arkavo@sink.test\nauth off\ntls off\ntimeout 20\n")
                         .arg(port_)
                         .toUtf8());
    }
    ~Rig() { Stop(); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // Stops the server: a mail sent afterwards finds nobody on its port.
    void Stop() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.terminate();
        if (!server_.waitForFinished(10000)) {
            server_.kill();
            server_.waitForFinished();
        }
    }

    QString ConfigHome() const { return dir_.path() + QStringLiteral("/config"); }
    void UseInThisProcess() const { qputenv("XDG_CONFIG_HOME", ConfigHome().toUtf8()); }
    // Where the server keeps what it received.
    QString Box() const { return dir_.path() + QStringLiteral("/box"); }

    // What the server received, in its order: each message as mail-sink.py
    // describes it, with its envelope.
    QList<QJsonObject> Messages() const {
        QList<QJsonObject> messages;
        for (int n = 1; QFile::exists(Box() + QStringLiteral("/%1.json").arg(n)); ++n) {
            QFile f(Box() + QStringLiteral("/%1.json").arg(n));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            messages << QJsonDocument::fromJson(f.readAll()).object();
        }
        return messages;
    }
    // The messages as received, byte for byte.
    QList<QByteArray> Raw() const {
        QList<QByteArray> raw;
        for (int n = 1; QFile::exists(Box() + QStringLiteral("/%1.eml").arg(n)); ++n) {
            QFile f(Box() + QStringLiteral("/%1.eml").arg(n));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            raw << f.readAll();
        }
        return raw;
    }

  private:
    QTemporaryDir dir_;
    QProcess server_;
    int port_ = 0;
};

}  // namespace mail
