#pragma once

// A cloud service for the tests of cloud copies: a WebDAV server the test
// runs on 127.0.0.1 (rclone serve webdav, with a user and a password) over a
// temporary folder, and the rclone remote "dropbox" that reaches it.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include "support/E2e.h"

namespace webdav {

inline const QString kUser = QStringLiteral("arkavo");
inline const QString kPassword = QStringLiteral("Gizli-Parola-19");

inline int FreePort() {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}

// A WebDAV server over a temporary folder, up from construction to Stop().
class TServer {
  public:
    TServer() : port_(FreePort()) {
        EXPECT_TRUE(dir_.isValid());
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start(QStringLiteral("rclone"),
                      {"serve", "webdav", "--config", "/dev/null", "--addr",
                       QStringLiteral("127.0.0.1:%1").arg(port_), "--user", kUser, "--pass",
                       kPassword, dir_.path()});
        for (int i = 0; i < 100; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
            if (probe.waitForConnected(100)) return;
            QThread::msleep(100);
        }
        ADD_FAILURE() << "the WebDAV server did not start: " << server_.readAll().toStdString();
    }
    ~TServer() { Stop(); }

    void Stop() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.terminate();
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished();
        }
    }
    int Port() const { return port_; }
    QString Root() const { return dir_.path(); }
    QString Folder() const { return dir_.path() + QStringLiteral("/Arkavo"); }
    QStringList Archives() const { return QDir(Folder()).entryList(QDir::Files, QDir::Name); }

  private:
    QTemporaryDir dir_;
    int port_;
    QProcess server_;
};

// Writes the rclone configuration `path` with the remote "dropbox" on the
// server at `port`, its `password` stored as rclone stores passwords.
inline void WriteRcloneConfig(const QString& path, int port, const QString& password) {
    const QString obscured = e2e::Tool(QStringLiteral("rclone"), {"obscure", password}).trimmed();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[dropbox]\ntype = webdav\nurl = http://127.0.0.1:%1/\nvendor = "
                           "other\nuser = %2\npass = %3\n")
                .arg(port)
                .arg(kUser, obscured)
                .toUtf8());
}

}  // namespace webdav
