// What a backup says of the server's binary log in Logs/Backup.Log: on a
// server that writes none, once until that changes; on one that writes it,
// the archive's place in it every time.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/jobs/BinaryLog.h"
#include "app/store/ArchiveName.h"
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
    const auto backup = [&](int run) {
        jobtest::RecordingReport report;
        const TOutcome outcome = parts.Backup(settings, report, [&](TBackupJob& job) {
            return job.RunOne(
                db.Name(), settings.backupFolder,
                ArchiveName::ScriptName(db.Name(), QDateTime::currentDateTime().addSecs(run)));
        });
        EXPECT_TRUE(outcome.Ok()) << outcome.texts.join(u'\n').toStdString();
        EXPECT_EQ(outcome.backup.logPlaces.size(), logging ? 1 : 0);
        EXPECT_EQ(outcome.texts.value(0).contains(QStringLiteral("\r\nİkili günlükteki yeri: ")),
                  logging);
    };
    const QString path = dir.path() + QStringLiteral("/Logs/Backup.Log");
    const auto notes = [&path] {
        QFile log(path);
        EXPECT_TRUE(log.open(QIODevice::ReadOnly));
        QStringList fields;
        for (const QString& line :
             QString::fromUtf8(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            fields << line.section(u'|', 9);
        return fields;
    };
    backup(0);
    backup(1);
    if (logging) {
        for (const QString& note : notes())
            EXPECT_TRUE(note.startsWith(QStringLiteral("ikili günlük: binlog.")))
                << note.toStdString();
        return;
    }
    EXPECT_EQ(notes(), (QStringList{BinaryLog::NotLoggingNote(), QStringLiteral("-")}));
    // Once the log last said where an archive stood, a server that writes
    // no log any more is said again.
    {
        QFile log(path);
        ASSERT_TRUE(log.open(QIODevice::Append));
        log.write(
            "05.03.2026 02:30:00|05.03.2026 02:30:01|1.000|x|x.zip|10|-|-|tamam|ikili "
            "günlük: binlog.000012, konum 4567\r\n");
    }
    backup(2);
    EXPECT_EQ(notes().last(), BinaryLog::NotLoggingNote());
}

}  // namespace
