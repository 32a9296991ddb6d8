// How the log archiver (-G) starts, on any server: what it refuses before
// it reads anything.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <QDir>
#include <QFile>

#include "app/binlog/LogChain.h"
#include "app/jobs/BinaryLog.h"
#include "platform/rtl/UniqueFd.h"
#include "support/Db.h"
#include "support/E2e.h"

namespace {

// Runs the installed program as the log archiver and checks that it ends with a failure status and
// the expected Turkish message on standard error. One parameterized body serves the table at the
// end; a row's name both selects the body's special setup and becomes the test's name. A separate
// test covers a server without a binary log, and also looks for the failure in Logs/Binlog.Log.
struct RefusalCase {
    const char* name;
    QStringList args;
    // May hold %1 for the backup folder and %2 for the chains' root, filled in by the test because
    // both paths depend on the installation.
    const char16_t* message;  // the start of what it says on standard error
};

class LogArchiverStart : public testing::TestWithParam<RefusalCase> {};

TEST_P(LogArchiverStart, RefusesWhatItCannotArchive) {
    // The flag is false for the row NoBackupFolder alone, so renaming that row changes its setup.
    e2e::Install install(QString::fromUtf8(GetParam().name) != QLatin1String("NoBackupFolder"));
    // Another archiver writes to this backup folder.
    rtl::UniqueFd held;
    if (QString::fromUtf8(GetParam().name) == QLatin1String("AnotherArchiver")) {
        // O_CREAT below makes the lock file but not its parent folders.
        ASSERT_TRUE(QDir().mkpath(LogChains::Root(install.Yedekler())));
        held = rtl::UniqueFd(::open(QFile::encodeName(LogChains::Root(install.Yedekler()) +
                                                      QStringLiteral("/.arkavo-archiver"))
                                        .constData(),
                                    O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        // The lock lasts while this descriptor stays open, so `held` must outlive the run below.
        // LOCK_NB fails at once instead of hanging if the lock is already taken.
        ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);
    }
    const e2e::RunResult r = install.Run(GetParam().args);
    EXPECT_NE(r.status, 0);
    const QString message = QString::fromUtf16(GetParam().message)
                                .replace(QStringLiteral("%1"), install.Yedekler())
                                .replace(QStringLiteral("%2"), LogChains::Root(install.Yedekler()));
    EXPECT_TRUE(r.err.contains(message)) << r.err.toStdString();
}

// GoogleTest needs these names unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, LogArchiverStart,
    testing::Values(
        RefusalCase{"OneDatabase",
                    {"-E", "-G", "-Dselvira_db", "-Lx"},
                    u"Hata - İkili günlük arşivleyicisi (-G) sunucunun tüm ikili günlüğünü "
                    u"arşivler; üçüncü parametre -T olmalıdır"},
        RefusalCase{"NoBackupFolder",
                    {"-E", "-G", "-T", "-Lx"},
                    u"Hata - '%1' klasörü bulunamadı; ikili günlük arşivlenemez."},
        RefusalCase{"AnotherArchiver",
                    {"-E", "-G", "-T", "-Lx"},
                    u"Hata - '%2' klasörüne başka bir ikili günlük arşivleyicisi yazıyor"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// A server without a binary log has nothing to archive: the archiver says
// what its configuration needs and ends with a failure.
TEST(LogArchiverOnAServer, WithoutABinaryLogSaysWhatTheServerNeeds) {
    const auto session = dbtest::OpenSession();
    // With logging on, the refusal expected below would not apply.
    if (dbtest::Scalar(*session, QStringLiteral("SELECT @@log_bin")) == u"1")
        GTEST_SKIP() << "the server writes a binary log";
    const e2e::Install install;
    const e2e::RunResult r = install.Run({"-E", "-G", "-T", "-Lx"});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Hata - Sunucu ikili günlük (binary log) yazmıyor; "
                                              "arşivlenecek bir günlük yok. ") +
                               BinaryLog::NotLoggingNote()))
        << r.err.toStdString();
    EXPECT_TRUE(
        e2e::Tool(QStringLiteral("cat"), {install.Path() + QStringLiteral("/Logs/Binlog.Log")})
            .contains(QStringLiteral("|HATA: Sunucu ikili günlük")));
}

}  // namespace
