#include "app/notify/Sendmail.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(FindSendmail, IsTheSettingElseTheOneOnThePathElseTheTransferAgentsPlace) {
    // A sendmail of its own on a PATH of its own.
    QTemporaryDir dir;
    const QString bin = dir.path() + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    QFile program(bin + QStringLiteral("/sendmail"));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\nexit 0\n");
    program.close();
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8());
    EXPECT_EQ(FindSendmail(QString()), bin + QStringLiteral("/sendmail"));
    EXPECT_EQ(FindSendmail(QStringLiteral("/usr/bin/msmtp")), QStringLiteral("/usr/bin/msmtp"));
    // Without one on the path, the places of the transfer agents, if any.
    qputenv("PATH", (dir.path() + QStringLiteral("/nothing")).toUtf8());
    const QString found = FindSendmail(QString());
    EXPECT_TRUE(found.isEmpty() || found == QLatin1String("/usr/sbin/sendmail") ||
                found == QLatin1String("/usr/lib/sendmail"))
        << found.toStdString();
    qputenv("PATH", path);
}

}  // namespace
