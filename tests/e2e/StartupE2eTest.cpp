#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "support/TestEnv.h"

namespace {

// Runs the real executable without a display and returns its exit status and
// standard error.
std::pair<int, QString> runHeadless(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    p.start(testenv::BinDir() + QStringLiteral("/arkavo"), args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return {-1, QStringLiteral("timed out")};
    }
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

TEST(Startup, WithoutParametersPrintsTheFourMessagesInOrderAndFails) {
    const auto [status, err] = runHeadless({});
    EXPECT_NE(status, 0);
    const QStringList expected = {
        QStringLiteral("1. parametere Otomatik İşlem: -E[vet]/-H[ayır] olabilir."),
        QStringLiteral("2. parametere Görev: -B[ackup]/-R[estore] olabilir."),
        QStringLiteral("3. parametere Vt: -T veya -D[atabase]DbName olabilir."),
        QStringLiteral("4. parametere Lokasyon: -L[okal]DosyaAdı/-C[loud]HizmetAdı olabilir."),
    };
    qsizetype at = 0;
    for (const QString& m : expected) {
        const qsizetype found = err.indexOf(m, at);
        EXPECT_GE(found, at) << m.toStdString() << "\nin:\n" << err.toStdString();
        if (found >= 0) at = found + m.size();
    }
}

TEST(Startup, InteractiveRunWithoutADisplayEndsAtOnce) {
    const auto [status, err] = runHeadless({"-H", "-B", "-Dselvira_db", "-Lx"});
    EXPECT_NE(status, 0);
    EXPECT_TRUE(err.contains(QStringLiteral("-H"))) << err.toStdString();
}

}  // namespace
