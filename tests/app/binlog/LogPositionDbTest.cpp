// What a backup says of the server's binary log in Logs/Backup.Log: on a
// server that writes none, once until that changes; on one that writes it,
// the archive's place in it every time.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/jobs/ArchiveName.h"
#include "app/jobs/BinaryLog.h"
#include "support/Db.h"
#include "support/Jobs.h"

namespace {

TEST(BackupLogNotes, TheBinaryLogIsNotedOnceWhileTheServerWritesNoneAndThePlaceEveryTime) {
    dbtest::ScratchDatabase db("notlar");
    db.Admin().ExecSQL(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY)"));
    db.Admin().ExecSQL(QStringLiteral("INSERT INTO t VALUES (1)"));
    const bool logging = dbtest::Scalar(db.Admin(), QStringLiteral("SELECT @@log_bin")) == u"1";
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Yedekler")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Logs")));
    TJobSettings settings;
    settings.backupFolder = dir.path() + QStringLiteral("/Yedekler");
    settings.programFolder = QFile::encodeName(dir.path()) + '/';
    settings.automatic = true;
    jobtest::Parts parts;
    for (int run = 0; run < 2; ++run) {
        jobtest::RecordingReport report;
        const TBackupOutcome outcome = parts.Backup(settings, report, [&](TBackupJob& job) {
            return job.RunOne(
                db.Name(), settings.backupFolder,
                ArchiveName::ScriptName(db.Name(), QDateTime::currentDateTime().addSecs(run)));
        });
        ASSERT_TRUE(outcome.Ok()) << outcome.failures.join(u'\n').toStdString();
        EXPECT_EQ(outcome.logPositions.size(), logging ? 1 : 0);
        EXPECT_EQ(outcome.LogPositionText().isEmpty(), !logging);
    }
    QFile log(dir.path() + QStringLiteral("/Logs/Backup.Log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromUtf8(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const QString mark = settings.backupFolder + QStringLiteral("/.arkavo-binlog-off");
    if (logging) {
        for (const QString& line : lines)
            EXPECT_TRUE(line.section(u'|', 9).startsWith(QStringLiteral("ikili günlük: binlog.")))
                << line.toStdString();
        EXPECT_FALSE(QFile::exists(mark));
    } else {
        EXPECT_EQ(lines[0].section(u'|', 9), BinaryLog::NotLoggingNote());
        EXPECT_EQ(lines[1].section(u'|', 9), QStringLiteral("-"));
        EXPECT_TRUE(QFile::exists(mark));
    }
}

}  // namespace
