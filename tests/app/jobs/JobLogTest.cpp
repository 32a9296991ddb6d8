#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/jobs/JobLog.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

namespace {

// The Logs folder is left out of SetUp because one test needs it to be missing; the others call
// makeLogs first.
class RestoreLog : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The writers get a folder that ends in a slash, while dir_.path() has none.
        folder_ = (dir_.path() + u'/').toUtf8();
    }
    QString logPath() const { return dir_.path() + QStringLiteral("/Logs/Restore.Log"); }
    void makeLogs() { ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("Logs"))); }
    // Numbering starts at 1, so the first line left in the file tells how many old ones were
    // dropped.
    void writeLines(int n) {
        QFile f(logPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 1; i <= n; ++i) f.write(QByteArray("old ") + QByteArray::number(i) + "\r\n");
    }
    // Splitting "a\r\nb\r\n" at '\n' gives "a\r", "b\r" and an empty tail; the tail is removed and
    // each '\r' cut off, leaving "a" and "b". An empty file splits into one empty item and so
    // gives an empty list.
    QList<QByteArray> lines() const {
        QFile f(logPath());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        EXPECT_TRUE(all.isEmpty() || all.endsWith("\r\n"));
        QList<QByteArray> out = all.split('\n');
        out.removeLast();
        for (auto& l : out) {
            EXPECT_TRUE(l.endsWith('\r'));
            l.chop(1);
        }
        return out;
    }
    // Gives 0 when nothing is thrown, the number from a message such as "IOError: 3", and -1 for
    // an Exception with another text, so a wrong message can't pass for a number.
    static int ioError(const std::function<void()>& f) {
        try {
            f();
        } catch (const Exception& e) {
            const auto m =
                QRegularExpression(QStringLiteral("^IOError: (\\d+)$")).match(e.Message());
            return m.hasMatch() ? m.captured(1).toInt() : -1;
        }
        return 0;
    }

    // Deletes the folder with its logs when the fixture is destroyed.
    QTemporaryDir dir_;
    QByteArray folder_;
};

// The '/' in the date format stands for DateSeparator, so 5 March 2024 comes out as 05.03.2024.
// The clock is fixed at 14:23:01.007, and the 7 milliseconds do not show in the line.
TEST_F(RestoreLog, FirstLineCreatesTheFileWithTheDateTimeTextOfTheProcessFormat) {
    const rtl::TFormatSettings saved = rtl::FormatSettings();
    rtl::FormatSettings().DateSeparator = u'.';
    rtl::FormatSettings().ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    rtl::FormatSettings().LongTimeFormat = QStringLiteral("hh:nn:ss");
    rtl::SetClock([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 23, 1, 7)); });
    makeLogs();
    WriteRestoreLog(folder_, QStringLiteral("/yedek/selvira_db_05032024_142301_007.zip"));
    // Clock and format go back before the check, so a failed comparison leaves nothing changed for
    // later tests.
    rtl::SetClock(nullptr);
    rtl::FormatSettings() = saved;
    EXPECT_EQ(lines(),
              QList<QByteArray>{"05.03.2024 14:23:01|/yedek/selvira_db_05032024_142301_007.zip"});
}

TEST_F(RestoreLog, AnEmptyPathStillWritesALineEndingWithTheBar) {
    makeLogs();
    WriteRestoreLog(folder_, QString());
    // An assertion, because the next line indexes the first item.
    ASSERT_EQ(lines().size(), 1);
    EXPECT_TRUE(lines()[0].endsWith('|'));
}

TEST_F(RestoreLog, APathWithABarStaysOneFieldThatGivesThePathBack) {
    makeLogs();
    const QString path = QStringLiteral("/yedek/a|HATA: sahte|b%7C_05032024_142301_007.zip");
    WriteRestoreLog(folder_, path);
    ASSERT_EQ(lines().size(), 1);
    const QStringList fields = QString::fromUtf8(lines()[0]).split(u'|');
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[1], QStringLiteral("/yedek/a%7CHATA: sahte%7Cb%257C_05032024_142301_007.zip"));
    EXPECT_EQ(QString(fields[1])
                  .replace(QStringLiteral("%7C"), QStringLiteral("|"))
                  .replace(QStringLiteral("%25"), QStringLiteral("%")),
              path);
    EXPECT_EQ(LogFields(QString::fromUtf8(lines()[0])).value(1), path);
}

// Lines in the file before the call, lines after it, and the oldest line that must remain.
struct LimitCase {
    int before;
    int after;
    const char* first;
};

class RestoreLogLimit : public RestoreLog, public testing::WithParamInterface<LimitCase> {};

// With 498 lines the new one makes 499 and nothing is dropped. With 499 "old 1" goes and the count
// stays 499. With 600 also just one line goes, so an overlong log keeps its length instead of
// being cut down to the limit.
TEST_P(RestoreLogLimit, DropsOnlyTheOldestLineOncePerCall) {
    makeLogs();
    writeLines(GetParam().before);
    WriteRestoreLog(folder_, QStringLiteral("new.zip"));
    const auto l = lines();
    EXPECT_EQ(l.size(), GetParam().after);
    EXPECT_EQ(l.front(), QByteArray(GetParam().first));
    EXPECT_TRUE(l.back().endsWith("|new.zip"));
}

INSTANTIATE_TEST_SUITE_P(Table, RestoreLogLimit,
                         testing::Values(LimitCase{498, 499, "old 1"}, LimitCase{499, 499, "old 2"},
                                         LimitCase{600, 600, "old 2"}));

// The writer must not create the folder itself; error 3 reports the missing path.
TEST_F(RestoreLog, MissingLogsFolderIsIOError3AndWritesNothing) {
    EXPECT_EQ(ioError([&] { WriteRestoreLog(folder_, QStringLiteral("x.zip")); }), 3);
    EXPECT_FALSE(QFile::exists(logPath()));
}

TEST_F(RestoreLog, DeniedAccessIsIOError5) {
    if (geteuid() == 0) {
        // root passes permission bits; a folder in the log's place denies the open all the same
        makeLogs();
        ASSERT_TRUE(QDir().mkpath(logPath()));
    } else {
        // Mode 0500 takes away the right to write in the folder, so the log can't be created
        // there.
        makeLogs();
        ::chmod(QFile::encodeName(dir_.path() + QStringLiteral("/Logs")).constData(), 0500);
    }
    EXPECT_EQ(ioError([&] { WriteRestoreLog(folder_, QStringLiteral("x.zip")); }), 5);
}

// A full disk is the system's own number (ENOSPC), also when it shows only
// as the buffered line is written at the close.
TEST_F(RestoreLog, AFullDiskIsTheSystemsOwnErrorNumber) {
    // Linux opens /dev/full normally but fails every write to it with ENOSPC, which gives a full
    // disk without filling one.
    EXPECT_EQ(ioError([&] { AppendLogLine("/dev/full", QStringLiteral("x")); }), ENOSPC);
}

struct BackupLineCase {
    const char* name;
    TBackupLogEntry entry;
    const char* line;
};

class BackupLogLines : public testing::TestWithParam<BackupLineCase> {};

// One line per database: start, end, duration, database, archive, size,
// cloud copy, removed archives, outcome, notes; a message's line breaks
// flattened.
TEST_P(BackupLogLines, HoldsEveryFieldInItsPlace) {
    // No clock is set here, since the times come from the entry itself.
    const rtl::TFormatSettings saved = rtl::FormatSettings();
    rtl::FormatSettings().DateSeparator = u'.';
    rtl::FormatSettings().ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    rtl::FormatSettings().LongTimeFormat = QStringLiteral("hh:nn:ss");
    const QString line = ::BackupLogLine(GetParam().entry);
    rtl::FormatSettings() = saved;
    EXPECT_EQ(line, QString::fromUtf8(GetParam().line));
}

// The times lie 64.250 seconds apart: 02:30:00.000 to 02:31:04.250. Without an archive, name and
// size keep their defaults, which the line shows as '-'.
TBackupLogEntry entry(bool cloud, QString cloudFailure, QStringList removed,
                      QStringList removedFromCloud, QStringList failures, bool archive = true) {
    TBackupLogEntry e;
    e.start = QDateTime(QDate(2026, 12, 15), QTime(2, 30, 0, 0));
    e.end = QDateTime(QDate(2026, 12, 15), QTime(2, 31, 4, 250));
    e.database = QStringLiteral("selvira_db");
    if (archive) {
        e.archive = QStringLiteral("selvira_db_15122026_023000_000.zip");
        e.size = 123456;
    }
    e.cloud = cloud;
    e.cloudFailure = std::move(cloudFailure);
    e.removed = std::move(removed);
    e.removedFromCloud = std::move(removedFromCloud);
    e.failures = std::move(failures);
    return e;
}

TBackupLogEntry forged() {
    TBackupLogEntry e = entry(false, {}, {}, {}, {"tablo a|b okunamadı"});
    e.database = QStringLiteral("selvira_x|forged|tamam");
    e.archive = QStringLiteral("selvira_x%7Cforged_15122026_023000_000.zip");
    e.notes = QStringList{"bir | iki", "üç"};
    return e;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BackupLogLines,
    testing::Values(
        BackupLineCase{"Local", entry(false, {}, {}, {}, {}),
                       "15.12.2026 02:30:00|15.12.2026 02:31:04|64.250|selvira_db|"
                       "selvira_db_15122026_023000_000.zip|123456|-|-|tamam|-"},
        BackupLineCase{"CloudAndRemovals",
                       entry(true, {}, {"a_01122026_023000_000.zip", "a_30112026_023000_000.zip"},
                             {"a_01122026_023000_000.zip"}, {}),
                       "15.12.2026 02:30:00|15.12.2026 02:31:04|64.250|selvira_db|"
                       "selvira_db_15122026_023000_000.zip|123456|tamam|"
                       "a_01122026_023000_000.zip, a_30112026_023000_000.zip; bulut: "
                       "a_01122026_023000_000.zip|tamam|-"},
        BackupLineCase{"CloudFailed",
                       entry(true,
                             "Hata - 'dropbox' bulut hizmetine bağlanılamadı.\r\nAğ "
                             "bağlantısını kontrol edip tekrar deneyiniz.",
                             {}, {}, {"ilk\r\nikinci", "üçüncü"}),
                       "15.12.2026 02:30:00|15.12.2026 02:31:04|64.250|selvira_db|"
                       "selvira_db_15122026_023000_000.zip|123456|HATA: Hata - 'dropbox' bulut "
                       "hizmetine bağlanılamadı. Ağ bağlantısını kontrol edip tekrar deneyiniz.|-|"
                       "HATA: ilk ikinci / üçüncü|-"},
        BackupLineCase{"NoArchive", entry(true, {}, {}, {}, {"selvira_db: dump failed"}, false),
                       "15.12.2026 02:30:00|15.12.2026 02:31:04|64.250|selvira_db|-|-|-|-|"
                       "HATA: selvira_db: dump failed|-"},
        // A name cannot forge a field: "|" inside one is "%7C", "%" is "%25".
        BackupLineCase{"BarsInNamesAndNotes", forged(),
                       "15.12.2026 02:30:00|15.12.2026 02:31:04|64.250|selvira_x%7Cforged%7Ctamam|"
                       "selvira_x%257Cforged_15122026_023000_000.zip|123456|-|-|"
                       "HATA: tablo a%7Cb okunamadı|bir %7C iki / üç"}),
    [](const testing::TestParamInfo<BackupLineCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(RestoreLog, BackupLogGoesToBackupLogByTheSameRule) {
    makeLogs();
    WriteBackupLog(folder_, entry(false, {}, {}, {}, {}));
    QFile f(dir_.path() + QStringLiteral("/Logs/Backup.Log"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    EXPECT_EQ(all.count("\r\n"), 1);
    EXPECT_TRUE(all.endsWith("|tamam|-\r\n"));
    EXPECT_FALSE(QFile::exists(logPath()));
}

}  // namespace
