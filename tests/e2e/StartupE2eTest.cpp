#include <gtest/gtest.h>

#include "e2e/E2eSupport.h"

namespace {

std::pair<int, QString> runHeadless(const QStringList& args) {
    const e2e::Install install;
    const e2e::RunResult r = install.Run(args);
    return {r.status, r.err};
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
