/*
 * Checks the lock that keeps two jobs off the same database and tells others who holds it. A
 * TJobLock takes the lock when it is made and lets go when it is destroyed, so the scopes in these
 * tests set the order of events. While it is held, its file carries the process, job, start and
 * percentage, which Holder() and Holders() read back.
 */
#include "app/housekeeping/JobLock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

TEST(JobLocks, SayWhoHoldsThemAndHowFarTheJobIsUntilTheyAreLetGo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The name holds an equals sign and a line break, which the file's own key=value lines use as
    // separators, and must still come back unchanged.
    const QString name = QStringLiteral("selvira_ç|a=b%c\nd");
    // A second of slack, so that a start stored with less precision does not seem to lie before
    // it.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    {
        TJobLock lock(dir.path(), name, QStringLiteral("restore"));
        ASSERT_TRUE(lock.Taken());
        std::optional<TJobHolder> holder = TJobLock::Holder(dir.path(), name);
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->pid, QCoreApplication::applicationPid());
        EXPECT_EQ(holder->job, QStringLiteral("restore"));
        EXPECT_EQ(holder->database, name);
        EXPECT_GE(holder->start, before);
        EXPECT_LE(holder->start, QDateTime::currentDateTime());
        // No progress has been told yet.
        EXPECT_EQ(holder->percent, -1);

        lock.Progress(7);
        lock.Progress(42);
        EXPECT_EQ(TJobLock::Holder(dir.path(), name)->percent, 42);
        // Measured at 42. Going to 100 adds a digit but must not change the size, so the number
        // sits in a field of fixed width, as in "percent= 50" below.
        const qint64 size = QFileInfo(TJobLock::FileOf(dir.path(), name)).size();
        lock.Progress(100);
        EXPECT_EQ(TJobLock::Holder(dir.path(), name)->percent, 100);
        EXPECT_EQ(QFileInfo(TJobLock::FileOf(dir.path(), name)).size(), size);  // in place

        // A second job on it is refused and changes nothing the file says.
        {
            // This refused lock is destroyed before the holder is read again, so its end must not
            // release the first one either.
            const TJobLock second(dir.path(), name, QStringLiteral("backup"));
            EXPECT_FALSE(second.Taken());
        }
        holder = TJobLock::Holder(dir.path(), name);
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->job, QStringLiteral("restore"));

        const TJobLock other(dir.path(), QStringLiteral("selvira_b"), QStringLiteral("backup"));
        const std::vector<TJobHolder> all = TJobLock::Holders(dir.path());
        ASSERT_EQ(all.size(), 2u);
        QStringList held = {all[0].database, all[1].database};
        // The order of Holders() is not relied on. Sorted, "b" comes before "ç".
        held.sort();
        EXPECT_EQ(held, (QStringList{QStringLiteral("selvira_b"), name}));
    }
    // Let go: the file stays and says nobody.
    EXPECT_TRUE(QFile::exists(TJobLock::FileOf(dir.path(), name)));
    EXPECT_FALSE(TJobLock::Holder(dir.path(), name));
    EXPECT_TRUE(TJobLock::Holders(dir.path()).empty());
    const TJobLock again(dir.path(), name, QStringLiteral("verify"));
    EXPECT_TRUE(again.Taken());
    EXPECT_EQ(TJobLock::Holder(dir.path(), name)->job, QStringLiteral("verify"));
}

// A file a killed job left full names a process that is gone.
TEST(JobLocks, AFileLeftByAKilledJobNamesNobody) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    { const TJobLock made(dir.path(), QStringLiteral("selvira_a")); }
    // The lock made and dropped above has created the file, which is now filled by hand.
    QFile file(TJobLock::FileOf(dir.path(), QStringLiteral("selvira_a")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // This process number is above the highest that Linux gives out, so no running process can
    // have it.
    file.write(
        "pid=999999999\njob=backup\nstart=2027-01-04T02:30:00.000\npercent= 50\n"
        "database=selvira_a\n");
    file.close();
    EXPECT_FALSE(TJobLock::Holder(dir.path(), QStringLiteral("selvira_a")));
    EXPECT_TRUE(TJobLock(dir.path(), QStringLiteral("selvira_a")).Taken());
}

}  // namespace
