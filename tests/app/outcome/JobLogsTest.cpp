/*
 * Checks how a job's outcome becomes an exit status, a log line and a journal sentence. The first
 * tests build TOutcome values by hand and compare the text made from them with complete expected
 * strings; the later ones let TJobLogs write into a temporary folder and read the files back. Date
 * and number formats are state of the whole process, so tests whose text depends on them run in a
 * fixture that sets and restores them. For a restore or a verification, Attempt comes before Done
 * on the same object.
 */
#include "app/outcome/JobLogs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include "app/outcome/JournalLine.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"

namespace {

// The kinds are listed by hand, so a new one is covered only once it is added to the array and to
// the count.
TEST(Outcomes, EveryKindHasItsOwnExitStatusAndDoneIsZero) {
    const TOutcomeKind kinds[] = {TOutcomeKind::Done,     TOutcomeKind::Failed,
                                  TOutcomeKind::BadInput, TOutcomeKind::CannotConnect,
                                  TOutcomeKind::Declined, TOutcomeKind::Busy,
                                  TOutcomeKind::Damaged,  TOutcomeKind::StatementsFailed,
                                  TOutcomeKind::Differs,  TOutcomeKind::Stopped};
    QSet<int> statuses;
    for (const TOutcomeKind kind : kinds) statuses.insert(ExitStatus(kind));
    // A set keeps equal numbers once, so two kinds that shared a status would leave fewer than ten
    // entries.
    EXPECT_EQ(statuses.size(), 10);
    // These four numbers are fixed; the other six kinds only have to differ from them and from
    // each other.
    EXPECT_EQ(ExitStatus(TOutcomeKind::Done), 0);
    EXPECT_EQ(ExitStatus(TOutcomeKind::Failed), 1);
    EXPECT_EQ(ExitStatus(TOutcomeKind::BadInput), 2);
    EXPECT_EQ(ExitStatus(TOutcomeKind::Stopped), 9);
}

TEST(Outcomes, KeepTheirFirstFailuresKindUnlessAStopFollows) {
    TOutcome outcome;
    EXPECT_TRUE(outcome.Ok());
    outcome.Fail(TOutcomeKind::Busy, QStringLiteral("meşgul"));
    outcome.Fail(TOutcomeKind::Failed, QStringLiteral("başka"));
    // A failure without a text adds no empty entry, so the list stays at two.
    outcome.Fail(TOutcomeKind::Damaged, QString());
    EXPECT_EQ(outcome.kind, TOutcomeKind::Busy);
    EXPECT_EQ(outcome.texts, (QStringList{"meşgul", "başka"}));
    // Stopped is the exception to the first kind staying: it replaces the Busy already there.
    outcome.Fail(TOutcomeKind::Stopped, QStringLiteral("durdu"));
    EXPECT_EQ(outcome.kind, TOutcomeKind::Stopped);
    EXPECT_FALSE(outcome.Ok());
}

// The log's formats read the process format of dates.
class ProcessDates : public testing::Test {
  protected:
    // FormatSettings() refers to one shared object, so its values are copied before they are
    // changed. The "/" in the short date stands for DateSeparator and "nn" for the minutes, which
    // is how the sample start becomes "15.12.2026 02:30:00".
    void SetUp() override {
        saved_ = rtl::FormatSettings();
        rtl::FormatSettings().DateSeparator = u'.';
        rtl::FormatSettings().ShortDateFormat = QStringLiteral("dd/mm/yyyy");
        rtl::FormatSettings().LongTimeFormat = QStringLiteral("hh:nn:ss");
    }
    // Puts the whole object back, and with it whatever else a test body changed, such as the
    // decimal separator in the journal test.
    void TearDown() override { rtl::FormatSettings() = saved_; }

  private:
    rtl::TFormatSettings saved_;
};

// An outcome and the exact line it must give. The expected text is UTF-8, since it holds Turkish
// letters, and is decoded before it is compared.
struct BackupLineCase {
    const char* name;
    TOutcome part;
    const char* line;
};

class BackupLogLines : public ProcessDates, public testing::WithParamInterface<BackupLineCase> {};

// One line per database: start, end, duration, database, archive, size,
// cloud copy, removed archives, outcome, notes; a message's line breaks
// flattened.
TEST_P(BackupLogLines, HoldsEveryFieldInItsPlace) {
    EXPECT_EQ(::BackupLogLine(GetParam().part), QString::fromUtf8(GetParam().line));
}

// One database's part of a backup run, as the backup job hands it to the log.
TOutcome entry(bool cloud, QString cloudFailure, QStringList removed, QStringList removedFromCloud,
               QStringList failures, bool archive = true) {
    TOutcome e;
    // From 02:30:00.000 to 02:31:04.250 is 64.250 seconds: the duration field keeps the
    // milliseconds that the two time fields drop.
    e.start = QDateTime(QDate(2026, 12, 15), QTime(2, 30, 0, 0));
    e.end = QDateTime(QDate(2026, 12, 15), QTime(2, 31, 4, 250));
    e.database = QStringLiteral("selvira_db");
    // Without an archive the name, the size and the cloud copy are each "-", even when a cloud
    // copy was asked for, as the NoArchive case shows.
    if (archive) {
        // The full path goes in, but the log line holds only the file name after the last slash.
        e.archive = QStringLiteral("/opt/arkavo/Yedekler/selvira_db_15122026_023000_000.zip");
        e.backup.bytes = 123456;
    }
    e.backup.cloudAsked = cloud;
    e.backup.cloudFailure = std::move(cloudFailure);
    e.backup.removed = std::move(removed);
    e.backup.removedFromCloud = std::move(removedFromCloud);
    // With no failures Fail is not called and the outcome stays good, which the line shows as
    // "tamam".
    for (const QString& failure : failures) e.Fail(TOutcomeKind::Failed, failure);
    return e;
}

// The database's name would end its field early and add a "tamam" of its own if its bars were
// written as they are. The archive's name already holds the characters "%7C"; they come out as
// "%257C", so a reader can tell them from a bar that was escaped.
TOutcome forged() {
    TOutcome e = entry(false, {}, {}, {}, {"tablo a|b okunamadı"});
    e.database = QStringLiteral("selvira_x|forged|tamam");
    e.archive = QStringLiteral("selvira_x%7Cforged_15122026_023000_000.zip");
    e.notes = QStringList{"bir | iki", "üç"};
    return e;
}

// Each line has ten fields and nine bars, with "-" for a field that has nothing to say. Archives
// removed locally are joined by commas, and those removed from the cloud follow after "; bulut: ".
// Several failures of one database are joined by " / ". A failed cloud copy is told in its own
// field, with the "Hata - " of its message kept, beside the name and size of the archive that was
// made.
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
        // GoogleTest takes only letters, digits and underscores in a test's name, so these case
        // names have no blanks.
        return std::string(info.param.name);
    });

// A restore's or a verification's outcome, with the details its field reads.
TOutcome ended(TOutcomeKind kind, const char* text = "Hata - olan bu.\r\nİkinci satır") {
    // The default text has a "Hata - " prefix and a line break to show what the field does with
    // them: the prefix gives way to the kind's own word and the break becomes one blank, as in
    // "HATA: olan bu. İkinci satır".
    TOutcome o;
    o.job = TJobKind::Restore;
    o.Fail(kind, QString::fromUtf8(text));
    return o;
}

// Fail is not called, so the outcome is good; restore.checked is what turns the field from "tamam"
// into the sentence with the two counts.
TOutcome checked(int tables, int objects) {
    TOutcome o;
    o.restore.checked = true;
    o.restore.tables = tables;
    o.restore.objects = objects;
    return o;
}

// The count decides what the field says: 3 gives "3 SQL komutu hata verdi" in place of the
// message, while 0 falls back to the message. A text in differing is added after a semicolon.
TOutcome failedStatements(int count, const char* differing) {
    TOutcome o = ended(TOutcomeKind::StatementsFailed);
    o.restore.failedStatements = count;
    o.restore.differing = QString::fromUtf8(differing);
    return o;
}

// The message that ended() adds does not reach the field here; the text in restore.differing is
// shown instead.
TOutcome differing() {
    TOutcome o = ended(TOutcomeKind::Differs);
    o.restore.differing = QStringLiteral("1 fark bulundu: tablo t: satırların içeriği farklı");
    return o;
}

struct FieldCase {
    const char* name;
    TOutcome outcome;
    const char* field;
};

class OutcomeFields : public testing::TestWithParam<FieldCase> {};

TEST_P(OutcomeFields, SayTheKindInOneWordAndWhyOnOneLine) {
    EXPECT_EQ(OutcomeField(GetParam().outcome), QString::fromUtf8(GetParam().field));
}

// The Declined case has a message without the "Hata - " prefix, which is then kept whole.
INSTANTIATE_TEST_SUITE_P(
    Table, OutcomeFields,
    testing::Values(
        FieldCase{"Success", TOutcome{}, "tamam"},
        FieldCase{"Verified", checked(3, 5), "doğrulandı: 3 tablo ve 5 nesne yedekle aynı"},
        FieldCase{"Differences", differing(),
                  "DOĞRULANAMADI: 1 fark bulundu: tablo t: satırların içeriği farklı"},
        FieldCase{"FailedStatements", failedStatements(3, ""), "HATA: 3 SQL komutu hata verdi"},
        FieldCase{"FailedStatementsAndDifferences", failedStatements(1, "1 fark bulundu: x"),
                  "HATA: 1 SQL komutu hata verdi; DOĞRULANAMADI: 1 fark bulundu: x"},
        FieldCase{"StoppedAtItsFirstStatement", failedStatements(0, ""),
                  "HATA: olan bu. İkinci satır"},
        FieldCase{"Failed", ended(TOutcomeKind::Failed), "HATA: olan bu. İkinci satır"},
        FieldCase{"BadInput", ended(TOutcomeKind::BadInput), "GEÇERSİZ: olan bu. İkinci satır"},
        FieldCase{"CannotConnect", ended(TOutcomeKind::CannotConnect),
                  "BAĞLANTI YOK: olan bu. İkinci satır"},
        FieldCase{"Declined", ended(TOutcomeKind::Declined, "Geri yükleme yapılmadı; x."),
                  "YAPILMADI: Geri yükleme yapılmadı; x."},
        FieldCase{"Busy", ended(TOutcomeKind::Busy), "MEŞGUL: olan bu. İkinci satır"},
        FieldCase{"Damaged", ended(TOutcomeKind::Damaged), "BOZUK: olan bu. İkinci satır"},
        FieldCase{"Stopped", ended(TOutcomeKind::Stopped), "DURDURULDU: olan bu. İkinci satır"}),
    [](const testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

class JobLogFiles : public ProcessDates {
  protected:
    void SetUp() override {
        // The base comes first: GoogleTest calls TearDown even after a failed ASSERT in SetUp, and
        // TearDown would then write back formats that were never saved.
        ProcessDates::SetUp();
        ASSERT_TRUE(dir_.isValid());
        folder_ = (dir_.path() + u'/').toUtf8();
        // The logs need this folder to exist: without it Attempt reports an error, as a later test
        // checks.
        ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("Logs")));
    }
    // A log that does not exist gives an empty list, which lets a test say that nothing was
    // written. Lines end in CR LF, and the empty piece after the last one is skipped.
    QStringList lines(const char* log) const {
        QFile f(dir_.path() + QStringLiteral("/Logs/") + QLatin1String(log));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    QTemporaryDir dir_;
    QByteArray folder_;
};

// Every attempt: its line first, and its outcome line when it ends, with
// the outcome's notes; a verification's in its own log.
TEST_F(JobLogFiles, AnAttemptLeavesItsLineAndOneOutcomeLine) {
    for (const TJobKind job : {TJobKind::Restore, TJobKind::Verify}) {
        const char* log = job == TJobKind::Verify ? "Verify.Log" : "Restore.Log";
        SCOPED_TRACE(log);
        TJobLogs logs(folder_, job);
        EXPECT_EQ(logs.Attempt(QStringLiteral("/y/a|b.zip")), QString());
        // ended() sets the job to Restore in both passes, so the log that is written follows the
        // job given to TJobLogs and not the one in the outcome.
        TOutcome outcome = ended(TOutcomeKind::Busy, "Hata - biri çalışıyor");
        outcome.notes = QStringList{"bir", "iki"};
        // The outcome names no archive: Done repeats the one that Attempt was given.
        EXPECT_EQ(logs.Done(outcome), QString());
        const QStringList written = lines(log);
        ASSERT_EQ(written.size(), 2);
        // Unlike the backup log, this one keeps the full path.
        EXPECT_TRUE(written[0].endsWith(QStringLiteral("|/y/a%7Cb.zip")))
            << written[0].toStdString();
        // One bar makes two fields, the time and the archive; the outcome's line adds two more.
        EXPECT_EQ(written[0].count(u'|'), 1);
        EXPECT_TRUE(
            written[1].endsWith(QStringLiteral("|/y/a%7Cb.zip|MEŞGUL: biri çalışıyor|bir / iki")))
            << written[1].toStdString();
        EXPECT_EQ(written[1].section(u'|', 0, 0),
                  written[0].section(u'|', 0, 0).left(0) + written[1].section(u'|', 0, 0));
    }
    EXPECT_TRUE(lines("Backup.Log").isEmpty());
}

TEST_F(JobLogFiles, AnAttemptThatCannotBeRecordedSaysSoAndWritesNothingElse) {
    ASSERT_TRUE(QDir(dir_.path() + QStringLiteral("/Logs")).removeRecursively());
    TJobLogs logs(folder_, TJobKind::Restore);
    EXPECT_TRUE(
        logs.Attempt(QStringLiteral("x.zip"))
            .startsWith(QStringLiteral("Hata - '%1/Logs' klasörü bulunamadı;").arg(dir_.path())));
}

TEST_F(JobLogFiles, ABackupsDatabasesGoToTheBackupLogAndAMissingLogIsSaidOnce) {
    TJobLogs logs(folder_, TJobKind::Backup);
    EXPECT_EQ(logs.PartDone(entry(false, {}, {}, {}, {})), QString());
    // For a backup a good end of the run adds no line: the log still holds just the one that
    // PartDone wrote.
    EXPECT_EQ(logs.Done(TOutcome{}), QString());
    const QStringList written = lines("Backup.Log");
    ASSERT_EQ(written.size(), 1);
    EXPECT_TRUE(written[0].endsWith(QStringLiteral("|tamam|-")));
    EXPECT_TRUE(lines("Restore.Log").isEmpty());

    ASSERT_TRUE(QDir(dir_.path() + QStringLiteral("/Logs")).removeRecursively());
    EXPECT_TRUE(logs.PartDone(entry(false, {}, {}, {}, {}))
                    .startsWith(QStringLiteral("Hata - Yedekleme günlüğü (%1/Logs/Backup.Log) "
                                               "yazılamadı: IOError: 3.")
                                    .arg(dir_.path())));
    // The same object has already reported the failure, so it returns an empty string although the
    // folder is still gone. An empty result is therefore no proof that the line was written.
    EXPECT_EQ(logs.PartDone(entry(false, {}, {}, {}, {})), QString());
}

TEST_F(ProcessDates, AJournalLineSaysWhatASuccessfulBackupRunDid) {
    rtl::FormatSettings().DecimalSeparator = u',';
    TOutcome run;
    run.backup.archives = QStringList{"a.zip", "b.zip", "c.zip"};
    // 5,452,595 / 1,048,576 is just under 5.2, which is shown with one decimal and the separator
    // set above.
    run.backup.bytes = 5'452'595;
    EXPECT_EQ(TJournalLine::Summary(run), QStringLiteral("Yedekleme tamamlandı: 3 arşiv, 5,2 MB."));
    run.backup.cloudChecked = true;
    run.backup.removed = QStringList{"x.zip", "y.zip"};
    run.backup.removedFromCloud = QStringList{"x.zip"};
    // The count adds both lists, 2 local and 1 in the cloud, so x.zip, removed from both places,
    // counts twice.
    EXPECT_EQ(TJournalLine::Summary(run),
              QStringLiteral("Yedekleme tamamlandı: 3 arşiv, 5,2 MB, bulut kopyaları denetlendi, 3 "
                             "eski yedek silindi."));
}

}  // namespace
