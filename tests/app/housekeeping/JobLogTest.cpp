/*
 * Checks the log of restores, a text file with one line per restore: date and time, a bar, then
 * the path. The fixture gives each test a temporary folder, helpers that fill and read
 * Logs/Restore.Log in it, and one that turns a thrown IOError into its number. The tests cover the
 * form of a line, the escaping of bars, the limit on the number of lines and the errors.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/housekeeping/JobLog.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

namespace {

class RestoreLog : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The folder is passed with its closing slash, as UTF-8 bytes.
        folder_ = (dir_.path() + u'/').toUtf8();
    }
    QString logPath() const { return dir_.path() + QStringLiteral("/Logs/Restore.Log"); }
    // Left to each test, because the writer does not make this folder; without it the call fails
    // with IOError 3.
    void makeLogs() { ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("Logs"))); }
    void writeLines(int n) {
        QFile f(logPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 1; i <= n; ++i) f.write(QByteArray("old ") + QByteArray::number(i) + "\r\n");
    }
    // Gives the lines without their breaks and checks that each ends in CR LF. The split at LF
    // leaves an empty piece after the last break, which is dropped: "a\r\nb\r\n" gives "a" and
    // "b", and an empty file gives no lines.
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
    // Returns 0 when nothing is thrown and -1 for an exception with another message, so neither
    // can pass for an expected number: "IOError: 3" gives 3.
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

    QTemporaryDir dir_;
    QByteArray folder_;
};

TEST_F(RestoreLog, FirstLineCreatesTheFileWithTheDateTimeTextOfTheProcessFormat) {
    // The format settings and the clock belong to the whole process. They are put back before the
    // result is checked, so that later tests see the usual ones.
    const rtl::TFormatSettings saved = rtl::FormatSettings();
    rtl::FormatSettings().DateSeparator = u'.';
    // The slashes stand for the date separator set above, so the fifth of March comes out as
    // 05.03.2024.
    rtl::FormatSettings().ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    rtl::FormatSettings().LongTimeFormat = QStringLiteral("hh:nn:ss");
    rtl::SetClock([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 23, 1, 7)); });
    makeLogs();
    WriteRestoreLog(folder_, QStringLiteral("/yedek/selvira_db_05032024_142301_007.zip"));
    rtl::SetClock(nullptr);
    rtl::FormatSettings() = saved;
    EXPECT_EQ(lines(),
              QList<QByteArray>{"05.03.2024 14:23:01|/yedek/selvira_db_05032024_142301_007.zip"});
}

TEST_F(RestoreLog, AnEmptyPathStillWritesALineEndingWithTheBar) {
    makeLogs();
    WriteRestoreLog(folder_, QString());
    ASSERT_EQ(lines().size(), 1);
    EXPECT_TRUE(lines()[0].endsWith('|'));
}

TEST_F(RestoreLog, APathWithABarStaysOneFieldThatGivesThePathBack) {
    makeLogs();
    // The path holds bars and also a literal "%7C". The percent sign is escaped too, giving
    // "%257C", or reading back would turn that text into a bar.
    const QString path = QStringLiteral("/yedek/a|HATA: sahte|b%7C_05032024_142301_007.zip");
    WriteRestoreLog(folder_, path);
    ASSERT_EQ(lines().size(), 1);
    const QStringList fields = QString::fromUtf8(lines()[0]).split(u'|');
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[1], QStringLiteral("/yedek/a%7CHATA: sahte%7Cb%257C_05032024_142301_007.zip"));
    // The bar has to be undone before the percent sign. The other way round "%257C" would become
    // "%7C" and then a bar that was never in the path.
    EXPECT_EQ(QString(fields[1])
                  .replace(QStringLiteral("%7C"), QStringLiteral("|"))
                  .replace(QStringLiteral("%25"), QStringLiteral("%")),
              path);
    EXPECT_EQ(LogFields(QString::fromUtf8(lines()[0])).value(1), path);
}

struct LimitCase {
    int before;
    int after;
    const char* first;
};

class RestoreLogLimit : public RestoreLog, public testing::WithParamInterface<LimitCase> {};

// A call drops at most one line and adds one. 498 lines grow to 499; 499 lose "old 1" and stay at
// 499; 600 also lose just one and stay at 600, so a log that is too long is not cut down to the
// limit.
TEST_P(RestoreLogLimit, DropsOnlyTheOldestLineOncePerCall) {
    makeLogs();
    writeLines(GetParam().before);
    WriteRestoreLog(folder_, QStringLiteral("new.zip"));
    const auto l = lines();
    EXPECT_EQ(l.size(), GetParam().after);
    // The first line left shows that the drop was made at the old end.
    EXPECT_EQ(l.front(), QByteArray(GetParam().first));
    EXPECT_TRUE(l.back().endsWith("|new.zip"));
}

INSTANTIATE_TEST_SUITE_P(Table, RestoreLogLimit,
                         testing::Values(LimitCase{498, 499, "old 1"}, LimitCase{499, 499, "old 2"},
                                         LimitCase{600, 600, "old 2"}));

TEST_F(RestoreLog, MissingLogsFolderIsIOError3AndWritesNothing) {
    EXPECT_EQ(ioError([&] { WriteRestoreLog(folder_, QStringLiteral("x.zip")); }), 3);
    EXPECT_FALSE(QFile::exists(logPath()));
}

TEST_F(RestoreLog, DeniedAccessIsIOError5) {
    if (geteuid() == 0) {
        // root passes permission bits; a folder in the log's place denies the open all the same
        makeLogs();
        // Makes a folder with the log's own name, which cannot be opened for writing even by root.
        ASSERT_TRUE(QDir().mkpath(logPath()));
    } else {
        makeLogs();
        ::chmod(QFile::encodeName(dir_.path() + QStringLiteral("/Logs")).constData(), 0500);
    }
    EXPECT_EQ(ioError([&] { WriteRestoreLog(folder_, QStringLiteral("x.zip")); }), 5);
}

// A full disk is the system's own number (ENOSPC), also when it shows only
// as the buffered line is written at the close.
TEST_F(RestoreLog, AFullDiskIsTheSystemsOwnErrorNumber) {
    // On Linux /dev/full can be opened, but writing to it fails for want of space, so no disk has
    // to be filled.
    EXPECT_EQ(ioError([&] { AppendLogLine("/dev/full", QStringLiteral("x")); }), ENOSPC);
}

}  // namespace
