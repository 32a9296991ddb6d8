// The status task of the real executable: "arkavo --status" after real
// backups, as a monitoring system runs it.
#include <QDateTime>

#include "app/store/ArchiveName.h"
#include "support/E2e.h"
#include "support/ProductDb.h"

namespace {

using e2e::Install;
using e2e::RunResult;

TEST(StatusCommand, SaysHowTheBackupsStandInItsFirstLineAndItsExitStatus) {
    e2e::ProductDbs dbs;
    const QString db = dbs.Make("selvira_e2e_durum");
    Install install;
    // Nothing backed up yet: critical, and said so without a server or a window.
    RunResult r = install.Run({"--status", "-D" + db});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, QStringLiteral("ARKAVO CRITICAL - %1: hiç yedeği yok | '%1'=U\n%1: CRITICAL - "
                                    "hiç yedek yok\n")
                         .arg(db));

    ASSERT_EQ(install.Run({"-E", "-B", "-D" + db, "-Lx"}).status, 0);
    r = install.Run({"--status", "-D" + db});
    EXPECT_EQ(r.status, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.startsWith(
        QStringLiteral("ARKAVO OK - %1 yedeği güncel, az önce alındı | '%1'=").arg(db)))
        << r.out.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();

    // The same archive as if it were made 60 hours ago is critical.
    const QString fresh = install.Yedekler() + u'/' + install.Backups().first();
    const QString old = install.Yedekler() + u'/' +
                        ArchiveName::OfScript(ArchiveName::ScriptName(
                            db, QDateTime::currentDateTime().addSecs(-60 * 3600)));
    ASSERT_TRUE(QFile::rename(fresh, old));
    r = install.Run({"--status", "-D" + db});
    EXPECT_EQ(r.status, 2) << r.out.toStdString();
    EXPECT_TRUE(r.out.startsWith(
        QStringLiteral("ARKAVO CRITICAL - %1: son başarılı yedeği 2 gün 12 saat önce | ").arg(db)))
        << r.out.toStdString();
    ASSERT_TRUE(QFile::rename(old, fresh));

    // A backup that fails after it is a warning; English where the locale asks.
    dbs.Admin().ExecSQL(QStringLiteral("DROP DATABASE `%1`").arg(db));
    EXPECT_NE(install.Run({"-E", "-B", "-D" + db, "-Lx"}).status, 0);
    r = install.Run({"--status", "-D" + db},
                    {"env", "-u", "LC_ALL", "-u", "LC_MESSAGES", "LANG=en_US.UTF-8"});
    EXPECT_EQ(r.status, 1) << r.out.toStdString();
    EXPECT_TRUE(
        r.out.startsWith(QStringLiteral("ARKAVO WARNING - %1: the last backup failed (").arg(db)))
        << r.out.toStdString();
    // Parameters it does not take are unknown to a monitoring system.
    EXPECT_EQ(install.Run({"--status", "-T"}).status, 3);
}

}  // namespace
