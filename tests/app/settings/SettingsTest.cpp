/*
 * Checks that arkavo.conf is read into TSettings with the right defaults, values and error
 * messages, and that the documentation lists the same settings as the code. The table's cases each
 * write a file, point the process at it and call ReadSettings with the jobs whose settings are
 * wanted; the result carries both the values and the problems found. The last tests walk
 * SettingRows(), the table behind the reading, and compare it with the README and the example file
 * in the source tree.
 */
#include "app/settings/Settings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include "platform/rtl/Config.h"
#include "support/TestEnv.h"

namespace {

QString readText(const QString& path) {
    QFile f(path);
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failure the caller goes on with an empty text.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(f.readAll());
}

// arkavo.conf in a folder of its own for one test.
class SettingsFile : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    // The path belongs to the whole process and the folder is deleted with the fixture, so without
    // this a later test would look for a file that is gone.
    void TearDown() override { rtl::SetConfigPath(QString()); }
    // Replaces the file and makes it the one that is read. A failed ASSERT leaves only this
    // helper, not the test that called it.
    void write(const QByteArray& text) {
        const QString path = dir_.path() + QStringLiteral("/arkavo.conf");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        // The path is set after the file is closed, when nothing of the text is still waiting in a
        // buffer.
        rtl::SetConfigPath(path);
    }

    QTemporaryDir dir_;
};

// A TSettings that no file has touched must already hold usable values, since a missing or empty
// setting leaves them as they are.
TEST(Settings, TheDefaultsAreTheTablesAndKeepEveryArchive) {
    const TSettings s;
    EXPECT_TRUE(s.retention.KeepsAll());
    EXPECT_TRUE(s.diskGuard);
    // No value means that the file gave no number of sessions, which is different from any number
    // it could give.
    EXPECT_EQ(s.sessions, std::nullopt);
    EXPECT_TRUE(s.verify);
    EXPECT_FALSE(s.binaryLog);
    EXPECT_EQ(s.cloud.Folder, QStringLiteral("Arkavo"));
    EXPECT_EQ(s.cloud.RcloneConfig, QString());
    EXPECT_EQ(s.cloud.TimeoutSeconds, 3600);
    // The same default reached without a TSettings; both ways have to agree.
    EXPECT_EQ(TCloudSettings::Defaults().TimeoutSeconds, 3600);
    EXPECT_TRUE(s.notify.mailTo.isEmpty());
    EXPECT_EQ(s.notify.mailOn, TMailOn::Failure);
    // These defaults also take part in the check of the two ages: a file with CritHours=24 alone
    // is refused, because the warning would stay at 26 and has to be the smaller one.
    EXPECT_EQ(s.status.warnHours, 26);
    EXPECT_EQ(s.status.critHours, 50);
}

// One file, the jobs that read it and what must come of it.
struct ReadCase {
    // For the reader of the table only: the names have blanks and commas, which GoogleTest
    // refuses, so the tests are called by their index.
    const char* name;
    // Null means that there is no file, while an empty text writes an empty one; both leave the
    // defaults.
    const char* text;  // arkavo.conf
    // Flags joined with "|". A setting is checked only if its row belongs to one of them, so the
    // same bad line can be an error for one job and go unnoticed by another.
    unsigned uses;
    // The complete messages in the order they are expected; empty when the file is good.
    std::vector<const char*> problems;
    // What the values then hold; null: no check.
    bool (*holds)(const TSettings& s);
};

class ReadSettingsOf : public SettingsFile, public testing::WithParamInterface<ReadCase> {};

// The whole list of problems is compared, so a message that is missing, added or out of place
// fails the case, and Ok() must be true exactly when the list is empty.
TEST_P(ReadSettingsOf, TheJobsSettingsAreCheckedWhole) {
    // The branch tells null from an empty text; the else path names a file that was never written.
    if (GetParam().text)
        write(GetParam().text);
    else
        rtl::SetConfigPath(dir_.path() + QStringLiteral("/yok.conf"));
    const TSettingsRead read = ReadSettings(GetParam().uses);
    QStringList expected;
    for (const char* p : GetParam().problems) expected << QString::fromUtf8(p);
    EXPECT_EQ(read.problems, expected);
    EXPECT_EQ(read.Ok(), expected.isEmpty());
    // Values can be checked beside problems too: after a bad MailTo, for example, the list of
    // recipients must be empty.
    if (GetParam().holds) {
        EXPECT_TRUE(GetParam().holds(read.values));
    }
}

// Some rules hold across the table. Blanks around a value are dropped, and an empty value keeps
// the default. When a key comes twice the last one counts, even if its section was left and opened
// again: KeepLast=1 and later KeepLast=30 give 30. Each bad value has a message of its own that
// quotes it, in the order of the settings' table and not of the file, so KeepLast is named before
// KeepDays although the file has them the other way round.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadSettingsOf,
    testing::Values(
        ReadCase{"nothing",
                 "",
                 kEveryJob | kCloudService,
                 {},
                 [](const TSettings& s) {
                     // An empty file read for all the jobs and the cloud gives the same values as
                     // an untouched TSettings.
                     return s.retention.KeepsAll() && s.diskGuard && s.verify && !s.binaryLog &&
                            !s.sessions && s.cloud.TimeoutSeconds == 3600;
                 }},
        ReadCase{"empty limits",
                 "[backup]\nKeepLast=\nKeepDays= \n",
                 kBackupJob,
                 {},
                 [](const TSettings& s) { return s.retention.KeepsAll(); }},
        ReadCase{"limits",
                 "[backup]\nKeepLast=7\nKeepDays= 30 \n",
                 kBackupJob,
                 {},
                 [](const TSettings& s) {
                     // The file has " 30 " with blanks on both sides, which still reads as the
                     // number 30.
                     return s.retention.KeepLast == 7 && s.retention.KeepDays == 30;
                 }},
        ReadCase{"a limit of 0",
                 "[backup]\nKeepLast=0\n",
                 kBackupJob,
                 {"Hata - arkavo.conf dosyasındaki [backup] KeepLast değeri geçersiz: '0'. 1 ya "
                  "da daha büyük bir tam sayı olmalıdır."},
                 nullptr},
        ReadCase{"words for days",
                 "[backup]\nKeepLast=7\nKeepDays=bir ay\n",
                 kBackupJob,
                 {"Hata - arkavo.conf dosyasındaki [backup] KeepDays değeri geçersiz: 'bir ay'. "
                  "1 ya da daha büyük bir tam sayı olmalıdır."},
                 nullptr},
        ReadCase{"negative days",
                 "[backup]\nKeepDays=-3\n",
                 kBackupJob,
                 {"Hata - arkavo.conf dosyasındaki [backup] KeepDays değeri geçersiz: '-3'. 1 "
                  "ya da daha büyük bir tam sayı olmalıdır."},
                 nullptr},
        ReadCase{"the guard off",
                 "[backup]\nDiskGuard=0\n",
                 kBackupJob,
                 {},
                 [](const TSettings& s) { return !s.diskGuard; }},
        ReadCase{"the guard empty",
                 "[backup]\nDiskGuard=\n",
                 kBackupJob,
                 {},
                 [](const TSettings& s) { return s.diskGuard; }},
        ReadCase{"the guard off, then on",
                 "[backup]\nDiskGuard=0\nDiskGuard= 1 \n",
                 kBackupJob,
                 {},
                 [](const TSettings& s) { return s.diskGuard; }},
        ReadCase{"the guard in words",
                 "[backup]\nDiskGuard=hayır\n",
                 kBackupJob,
                 {"Hata - arkavo.conf dosyasındaki [backup] DiskGuard değeri geçersiz: 'hayır'. 0 "
                  "(boş alan denetimi yok) ya da 1 (boş alan denetimi var) olmalıdır."},
                 nullptr},
        ReadCase{"a key given twice, in a section that comes again",
                 "[backup]\nKeepLast=1\n[restore]\nSessions=2\n[backup]\nKeepLast=30\n",
                 kBackupJob | kRestoreJob,
                 {},
                 [](const TSettings& s) { return s.retention.KeepLast == 30 && s.sessions == 2; }},
        ReadCase{"sessions in words",
                 "[restore]\nSessions=iki\n",
                 kRestoreJob,
                 {"Hata - arkavo.conf dosyasındaki [restore] Sessions değeri geçersiz: 'iki'. 1 "
                  "ya da daha büyük bir tam sayı olmalıdır."},
                 nullptr},
        ReadCase{"the check and the log",
                 "[restore]\nVerify=2\nBinaryLog=evet\n",
                 kRestoreJob,
                 {"Hata - arkavo.conf dosyasındaki [restore] Verify değeri geçersiz: '2'. 0 "
                  "(denetim yok) ya da 1 (denetim var) olmalıdır.",
                  "Hata - arkavo.conf dosyasındaki [restore] BinaryLog değeri geçersiz: 'evet'. 0 "
                  "(geri yükleme sunucunun ikili günlüğüne yazılmaz) ya da 1 (yazılır) "
                  "olmalıdır."},
                 nullptr},
        ReadCase{"a verification takes the sessions, not the restore's check",
                 "[restore]\nSessions=0\nVerify=2\nBinaryLog=evet\n",
                 kVerifyJob,
                 {"Hata - arkavo.conf dosyasındaki [restore] Sessions değeri geçersiz: '0'. 1 ya "
                  "da daha büyük bir tam sayı olmalıdır."},
                 nullptr},
        ReadCase{"another job's bad setting is not read",
                 "[restore]\nSessions=iki\n",
                 kBackupJob,
                 {},
                 nullptr},
        ReadCase{"the cloud's",
                 "[cloud]\nFolder=/Yedek/Arkavo/\nRcloneConfig=/etc/arkavo/rclone.conf\n"
                 "Timeout=90\n",
                 kBackupJob | kCloudService,
                 {},
                 [](const TSettings& s) {
                     // The folder loses its outer slashes and keeps the inner one:
                     // "/Yedek/Arkavo/" becomes "Yedek/Arkavo". The path of the rclone file keeps
                     // its leading slash. With "/" alone nothing would be left, and the next case
                     // shows that the default folder then stays.
                     return s.cloud.Folder == QLatin1String("Yedek/Arkavo") &&
                            s.cloud.RcloneConfig == QLatin1String("/etc/arkavo/rclone.conf") &&
                            s.cloud.TimeoutSeconds == 90;
                 }},
        ReadCase{"a folder of slashes keeps the default",
                 "[cloud]\nFolder=/\n",
                 kCloudService,
                 {},
                 [](const TSettings& s) { return s.cloud.Folder == QLatin1String("Arkavo"); }},
        ReadCase{"a timeout in words",
                 "[cloud]\nTimeout=bir saat\n",
                 kRestoreJob | kCloudService,
                 {"Hata - arkavo.conf dosyasındaki [cloud] Timeout değeri geçersiz: 'bir saat'. "
                  "Saniye cinsinden pozitif bir tam sayı olmalıdır."},
                 nullptr},
        ReadCase{"a backup without the cloud does not read its settings",
                 "[cloud]\nTimeout=abc\n",
                 kBackupJob,
                 {},
                 nullptr},
        ReadCase{"several bad values, each named, in the table's order",
                 "[cloud]\nTimeout=abc\n[backup]\nKeepDays=x\nKeepLast=y\n",
                 kBackupJob | kCloudService,
                 {"Hata - arkavo.conf dosyasındaki [backup] KeepLast değeri geçersiz: 'y'. 1 ya "
                  "da daha büyük bir tam sayı olmalıdır.",
                  "Hata - arkavo.conf dosyasındaki [backup] KeepDays değeri geçersiz: 'x'. 1 ya "
                  "da daha büyük bir tam sayı olmalıdır.",
                  "Hata - arkavo.conf dosyasındaki [cloud] Timeout değeri geçersiz: 'abc'. "
                  "Saniye cinsinden pozitif bir tam sayı olmalıdır."},
                 nullptr},
        ReadCase{"the mail's defaults: nobody",
                 "",
                 kMailAlert,
                 {},
                 [](const TSettings& s) {
                     // Mails() takes whether the job failed. Without recipients it says no even
                     // for a failure.
                     return s.notify.mailTo.isEmpty() && s.notify.mailOn == TMailOn::Failure &&
                            s.notify.sendmail.isEmpty() && !s.notify.Mails(true);
                 }},
        ReadCase{"the mail's",
                 "[notify]\nMailTo=bt@ornek.com.tr, ayse@ornek.com.tr, BT@ornek.com.tr\n"
                 "MailOn= Always \nSendmail=/usr/sbin/sendmail\n",
                 kMailAlert,
                 {},
                 [](const TSettings& s) {
                     // The third address differs from the first only in case and is dropped. "
                     // Always " is taken with its blanks and its capital, and then a job that
                     // succeeded is mailed as well.
                     return s.notify.mailTo ==
                                QStringList{"bt@ornek.com.tr", "ayse@ornek.com.tr"} &&
                            s.notify.mailOn == TMailOn::Always &&
                            s.notify.sendmail == QLatin1String("/usr/sbin/sendmail") &&
                            s.notify.Mails(false);
                 }},
        ReadCase{"only failures are mailed by default",
                 "[notify]\nMailTo=bt@ornek.com.tr\nMailOn=failure\n",
                 kMailAlert,
                 {},
                 [](const TSettings& s) { return s.notify.Mails(true) && !s.notify.Mails(false); }},
        ReadCase{"the mail's bad values",
                 "[notify]\nMailTo=Bilgi İşlem <bt@ornek.com.tr>\nMailOn=sometimes\n"
                 "Sendmail=msmtp\n",
                 kMailAlert,
                 {"Hata - arkavo.conf dosyasındaki [notify] MailTo değeri geçersiz: 'Bilgi İşlem "
                  "<bt@ornek.com.tr>'. virgülle ayrılmış posta adresleri olmalıdır "
                  "(ad@alan.adi biçiminde; ad, köşeli ayraç, tırnak olmadan).",
                  "Hata - arkavo.conf dosyasındaki [notify] MailOn değeri geçersiz: 'sometimes'. "
                  "failure (yalnızca başarısız işler) ya da always (her iş) olmalıdır.",
                  "Hata - arkavo.conf dosyasındaki [notify] Sendmail değeri geçersiz: 'msmtp'. "
                  "sendmail programının tam yolu olmalıdır (örneğin /usr/sbin/sendmail)."},
                 [](const TSettings& s) { return s.notify.mailTo.isEmpty(); }},
        // The mail's settings are the mail's: a bad one stops the mail, not the job.
        ReadCase{"no job reads the mail's settings",
                 "[notify]\nMailTo=a@x.tr;b@y.tr\nMailOn=never\n",
                 kEveryJob | kCloudService,
                 {},
                 nullptr},
        ReadCase{"the status task's defaults",
                 "",
                 kStatusTask,
                 {},
                 [](const TSettings& s) {
                     return s.status.warnHours == 26 && s.status.critHours == 50;
                 }},
        ReadCase{"the status task's ages",
                 "[status]\nWarnHours=12\nCritHours= 170\n",
                 kStatusTask,
                 {},
                 [](const TSettings& s) {
                     // Both ages are good by themselves and the warning comes first. In the cases
                     // below, a pair in the wrong order is reported under WarnHours, but only if
                     // both could be read: with WarnHours=x and CritHours=10 the message about "x"
                     // stands alone, without a second one about the order.
                     return s.status.warnHours == 12 && s.status.critHours == 170;
                 }},
        ReadCase{"no hours",
                 "[status]\nWarnHours=0\nCritHours=iki gün\n",
                 kStatusTask,
                 {"Hata - arkavo.conf dosyasındaki [status] WarnHours değeri geçersiz: '0'. 1 ya "
                  "da daha büyük bir tam sayı (saat) olmalıdır.",
                  "Hata - arkavo.conf dosyasındaki [status] CritHours değeri geçersiz: 'iki gün'. "
                  "1 ya da daha büyük bir tam sayı (saat) olmalıdır."},
                 nullptr},
        ReadCase{"a warning after the critical state",
                 "[status]\nCritHours=24\n",
                 kStatusTask,
                 {"Hata - arkavo.conf dosyasındaki [status] WarnHours değeri geçersiz: '26'. "
                  "CritHours değerinden (24) küçük olmalıdır."},
                 nullptr},
        ReadCase{"one bad age is named once",
                 "[status]\nWarnHours=x\nCritHours=10\n",
                 kStatusTask,
                 {"Hata - arkavo.conf dosyasındaki [status] WarnHours değeri geçersiz: 'x'. 1 ya "
                  "da daha büyük bir tam sayı (saat) olmalıdır."},
                 nullptr},
        ReadCase{"a job does not read the status task's",
                 "[status]\nWarnHours=x\n",
                 kEveryJob,
                 {},
                 nullptr},
        ReadCase{"a file that cannot be read has the defaults",
                 nullptr,
                 kEveryJob,
                 {},
                 [](const TSettings& s) { return s.diskGuard && s.verify; }}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::to_string(info.index); });

// A setting of a job whose row says how it is checked has a message that
// says what it must be; the others are not held (a secret, the library's).
TEST(Settings, EveryRowThatAJobTakesSaysWhatItsValueMustBe) {
    // Names are compared in lower case, so two rows that differ only in case count as the same
    // setting.
    QSet<QString> seen;
    for (const TSettingRow& row : SettingRows()) {
        const QString name = u'[' + QString(row.section) + QStringLiteral("] ") + QString(row.key);
        EXPECT_FALSE(seen.contains(name.toLower())) << name.toStdString();
        seen.insert(name.toLower());
        // The addresses are compared, so the search has to return the row of the table itself and
        // not a copy.
        EXPECT_EQ(FindSetting(row.section, row.key), &row);
        // Text and secrets are the two types without a rule for their value.
        const bool checked = row.type != TSettingType::Text && row.type != TSettingType::Secret;
        // Rows that no job takes, and secrets, are left out of the checks below.
        if (row.uses != kNoJob && row.type != TSettingType::Secret) {
            // A row that a job takes needs a place to put its value.
            EXPECT_NE(row.store, nullptr) << name.toStdString();
            // This works both ways: a checked type must have its hint, and a free text must not
            // have one, since nothing could ever show it.
            EXPECT_EQ(!row.mustBe.isEmpty(), checked) << name.toStdString();
            // An empty value stands for the default and must be accepted by each of these rows,
            // which is what lets a file say "KeepLast=" without an error.
            EXPECT_TRUE(ParseSetting(row, QString())) << "its default: " << name.toStdString();
        }
    }
}

// The settings a documentation lists: "section/Key".
using TDocumented = QSet<QString>;

// Gives names such as "backup/KeepLast" in the table's own spelling. Unlike the test above, the
// comparison with the documents is sensitive to case, so they have to spell a key the same way.
TDocumented SettingsOfTheTable() {
    TDocumented rows;
    for (const TSettingRow& row : SettingRows())
        rows.insert(QString(row.section) + u'/' + QString(row.key));
    return rows;
}

// The settings of the README's block under "values taken verbatim": its
// "[section]" lines and "Key=<...>" lines.
TDocumented SettingsOfTheReadme() {
    // The README is read from the source tree when the test runs, so the tree has to be there and
    // not just the built program.
    const QString readme = readText(testenv::SourceDir() + QStringLiteral("/README.md"));
    const qsizetype start = readme.indexOf(QStringLiteral("values taken verbatim"));
    EXPECT_GE(start, 0);
    TDocumented documented;
    QString section;
    // Four blanks at the start mark a code block in Markdown, so names in the running text are not
    // picked up.
    const QRegularExpression sectionLine(QStringLiteral("^    \\[(\\w+)\\]"));
    // Only a key followed by "<", the start of a placeholder, counts; a line that shows a real
    // value is passed over.
    const QRegularExpression keyLine(QStringLiteral("^    (\\w+)=<"));
    bool inBlock = false;
    // The first piece is the rest of the line with the searched words, so the walk starts on the
    // line after it.
    for (const QString& line : readme.mid(start).split(u'\n').mid(1)) {
        // Text at the margin is skipped until the first section has been seen; after that it ends
        // the block, so later code blocks of the README are not read. Blank lines between sections
        // do neither.
        if (!line.trimmed().isEmpty() && !line.startsWith(QLatin1String("    "))) {
            if (inBlock) break;
            continue;
        }
        if (const QRegularExpressionMatch m = sectionLine.match(line); m.hasMatch()) {
            inBlock = true;
            // The section holds for the keys that follow, until the next section line.
            section = m.captured(1);
        } else if (const QRegularExpressionMatch k = keyLine.match(line); k.hasMatch()) {
            documented.insert(section + u'/' + k.captured(1));
        }
    }
    return documented;
}

// The settings of arkavo.conf.example: its sections and its ";Key=" lines.
TDocumented SettingsOfTheExample() {
    const QString example =
        readText(testenv::SourceDir() + QStringLiteral("/packaging/arkavo.conf.example"));
    TDocumented documented;
    QString section;
    // Section lines start at the margin here, and blanks after the bracket do no harm.
    const QRegularExpression sectionLine(QStringLiteral("^\\[(\\w+)\\]\\s*$"));
    // The semicolon is optional, so a setting counts whether it is commented out or active. A key
    // must follow it directly: a remark such as "; Key=" with a blank is not taken for a setting.
    const QRegularExpression keyLine(QStringLiteral("^;?(\\w+)="));
    for (const QString& line : example.split(u'\n')) {
        if (const QRegularExpressionMatch m = sectionLine.match(line); m.hasMatch())
            section = m.captured(1);
        else if (const QRegularExpressionMatch k = keyLine.match(line); k.hasMatch())
            documented.insert(section + u'/' + k.captured(1));
    }
    return documented;
}

TEST(Settings, TheReadmeAndTheExampleDocumentEveryRowAndNothingElse) {
    const TDocumented rows = SettingsOfTheTable();
    // With an empty table the first loop below would have nothing to look for and would pass.
    ASSERT_FALSE(rows.isEmpty());
    // Both documents are read before the first pass of the loop, so a file that cannot be opened
    // is reported with its path and not under the name set by SCOPED_TRACE.
    for (const auto& [what, documented] :
         {std::pair{"README.md", SettingsOfTheReadme()},
          std::pair{"arkavo.conf.example", SettingsOfTheExample()}}) {
        SCOPED_TRACE(what);
        // The table is looked up in the document first, which finds a new setting that nobody
        // described.
        for (const QString& row : rows)
            EXPECT_TRUE(documented.contains(row)) << "not documented: " << row.toStdString();
        // The other direction finds a description that outlived its setting, or a key that is
        // misspelled in the document.
        for (const QString& setting : documented)
            EXPECT_TRUE(rows.contains(setting)) << "no row: " << setting.toStdString();
    }
}

}  // namespace
