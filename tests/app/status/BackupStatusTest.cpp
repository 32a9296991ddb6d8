/*
 * Builds temporary program folders of archives and log lines and checks the status worked out from
 * them: the state, the exit code and the exact Turkish or English text. Folder writes archives and
 * log lines at ages counted back from kNow, compute turns them into a TStatusReport, and report
 * turns that into text, so a case mostly needs names and ages. A folder must be filled before
 * compute is called, because each call reads the logs and archives afresh. SaidRecords takes the
 * place of the archives' own records where a test must control them, and the settings cases enter
 * through StatusCommand::Current instead of compute.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/housekeeping/JobLock.h"
#include "app/housekeeping/JobLog.h"
#include "app/status/BackupStatus.h"
#include "app/status/StatusCommand.h"
#include "app/store/ArchiveName.h"
#include "app/store/ArchiveStore.h"
#include "platform/rtl/DateTime.h"
#include "support/SettingsFile.h"

namespace {

// The fake clock of every case: the morning after a night's backup.
const QDateTime kNow(QDate(2026, 12, 16), QTime(8, 0, 0));

// The logs hold whole seconds, so two runs that end within one second carry equal times and only
// the order of their lines tells them apart.
QString logTime(const QDateTime& t) {
    return t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// Goes through the product's own naming, so the database and the time can be read back from the
// file name. A literal stamp in the tests would have to be kept in step with that form by hand.
QString archiveOf(const QString& database, const QDateTime& made) {
    return ArchiveName::OfScript(ArchiveName::ScriptName(database, made));
}

// A program folder as the jobs leave it: archives in Yedekler, lines in Logs.
class Folder {
  public:
    // EXPECT and not ASSERT, since a fatal assertion returns from its function with a value and
    // cannot be used in a constructor.
    Folder() {
        EXPECT_TRUE(dir_.isValid());
        EXPECT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("Yedekler")));
        EXPECT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("Logs")));
    }
    // Ends in a slash, as TStatusSources::Read and StatusCommand::Current are given it throughout
    // these tests. Yedekler() has none, so its callers add their own.
    QString Path() const { return dir_.path() + u'/'; }
    QString Yedekler() const { return dir_.path() + QStringLiteral("/Yedekler"); }

    // An archive of `database` made `hours` before kNow, of `size` bytes.
    QString Archive(const QString& database, double hours, int size = 1900000) {
        // The age lives in the name's stamp: 5.5 hours become 19800 seconds, so 16.12.2026
        // 02:30:00. The file's own modification time is the real time of the test run and has
        // nothing to do with kNow. The cast drops fractions of a second.
        const QString name = archiveOf(database, kNow.addSecs(qint64(-hours * 3600)));
        QFile f(Yedekler() + u'/' + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // Only the length matters, never the content: these files are no real zip archives, so no
        // record can be read from them. The default 1900000 bytes show as 1,8 MB, as 1900000 /
        // 1048576 is about 1.81.
        f.write(QByteArray(size, 'x'));
        return name;
    }
    // The backup log's line of a run that ended `hours` before kNow.
    void Backup(const QString& database, double hours, const QString& archive,
                const QString& outcome = QStringLiteral("tamam")) {
        // `hours` dates the end of the run, and the start is put four seconds earlier to agree
        // with the duration field 4.000. An empty `archive` stands for a run that made none: the
        // archive and the size are then both logged as "-". The line alone creates no file, so a
        // good run needs Archive() too.
        const QDateTime end = kNow.addSecs(qint64(-hours * 3600));
        Log("Backup.Log", {logTime(end.addSecs(-4)), logTime(end), QStringLiteral("4.000"),
                           database, archive.isEmpty() ? QStringLiteral("-") : archive,
                           archive.isEmpty() ? QStringLiteral("-") : QStringLiteral("1900000"),
                           QStringLiteral("-"), QStringLiteral("-"), outcome, QStringLiteral("-")});
    }
    // Leaves two lines with the same time, a bare one and one that adds the note, so the reader
    // has to take the outcome from the line that has it. The archive is logged with its full path
    // here, while Backup() logs the bare name.
    void Verify(const QString& archive, double hours, const QString& note) {
        const QString when = logTime(kNow.addSecs(qint64(-hours * 3600)));
        const QString path = Yedekler() + u'/' + archive;
        Log("Verify.Log", {when, path});
        Log("Verify.Log", {when, path, note});
    }
    // The target is logged as one text, remote and archive name together, and the report is
    // expected to show it unchanged, as in dropbox:Arkavo/<archive>.
    void Cloud(const QString& archive, double hours, const QString& outcome) {
        Log("Cloud.Log", {logTime(kNow.addSecs(qint64(-hours * 3600))), QStringLiteral("gönderme"),
                          QStringLiteral("dropbox:Arkavo/") + archive, outcome});
    }
    // Lines are appended, so the order of the calls in a test is the order in the log.
    // AFailureInTheSameSecondAfterTheNewestCounts depends on that.
    void Log(const char* log, const QStringList& fields) {
        AppendLogLine(
            QFile::encodeName(dir_.path() + QStringLiteral("/Logs/") + QLatin1String(log)),
            LogLine(fields));
    }

  private:
    // Removes the whole folder when the Folder goes, and makes Folder impossible to copy. That is
    // why the helpers and the cases take it by reference.
    QTemporaryDir dir_;
};

// The table's ages: 26 and 50 hours.
const TStatusSettings kAges = TStatusSettings::Defaults();

// An empty `only` asks for all databases; a name narrows the judgement to that one. The report is
// returned by value and is still used after `archives` is gone.
TStatusReport compute(const Folder& folder, const QString& only = QString()) {
    TLocalFolder archives(folder.Yedekler());
    return ComputeStatus(TStatusSources::Read(folder.Path()), archives, kNow, kAges, only);
}

// Judges and words the status with the same kNow and kAges, so the ages in the text and the limits
// after the bar fit the state. `exitCode` is filled only when the caller passes a place for it.
QString report(const Folder& folder, const QString& only = QString(),
               TStatusLanguage language = TStatusLanguage::Turkish, int* exitCode = nullptr) {
    const TStatusReport r = compute(folder, only);
    const TStatusSettings& settings = kAges;
    if (exitCode) *exitCode = r.ExitCode();
    return StatusText(r, kNow, settings, language);
}

// One row of the table below. `name` becomes part of the test's name, so it may hold only letters,
// digits and underscores and must be unique; `make` fills an empty folder; `firstLine` is UTF-8.
struct Case {
    const char* name;
    std::function<void(Folder&)> make;
    int exitCode;
    const char* firstLine;
};

class States : public testing::TestWithParam<Case> {};

// Compares the first line alone, which carries the verdict and the figures; the lines for each
// database are covered by the StatusLines tests. On failure the whole text is printed, so the
// lines below help to explain a wrong verdict.
TEST_P(States, GiveTheExitCodeAndTheFirstLine) {
    const Case& c = GetParam();
    Folder folder;
    c.make(folder);
    int exitCode = -1;
    const QString text = report(folder, {}, TStatusLanguage::Turkish, &exitCode);
    EXPECT_EQ(exitCode, c.exitCode) << text.toStdString();
    EXPECT_EQ(text.section(u'\n', 0, 0), QString::fromUtf8(c.firstLine)) << text.toStdString();
}

// After the bar each database has its age in seconds, then the warning and the critical limit and
// 0. With the default ages the limits are 26 * 3600 = 93600 and 50 * 3600 = 180000.
INSTANTIATE_TEST_SUITE_P(
    Backups, States,
    testing::Values(
        Case{"Fresh",
             [](Folder& f) {
                 // Archive() runs first, as its result is an argument, so the log line names a
                 // file that exists. The age in words is cut to whole hours, 5.5 giving "5 saat",
                 // while the figure keeps all 19800 seconds.
                 f.Backup(QStringLiteral("selvira_db"), 5.5,
                          f.Archive(QStringLiteral("selvira_db"), 5.5));
             },
             0,
             "ARKAVO OK - selvira_db yedeği güncel, 5 saat önce alındı | "
             "'selvira_db'=19800s;93600;180000;0"},
        Case{"FreshOfTwo",
             [](Folder& f) {
                 // With several good databases the summary gives the oldest of their newest
                 // backups: 5.5 hours here, not 0.75.
                 f.Archive(QStringLiteral("selvira_a"), 5.5);
                 f.Archive(QStringLiteral("selvira_b"), 0.75);
                 // At 900 hours this archive would be far past the critical limit, so the expected
                 // OK shows that it is left out altogether.
                 f.Archive(QStringLiteral("baska_db"), 900);  // no product database
             },
             0,
             "ARKAVO OK - 2 veri tabanının yedeği güncel, en eskisi 5 saat önce alındı | "
             "'selvira_a'=19800s;93600;180000;0 'selvira_b'=2700s;93600;180000;0"},
        // A "%1" in a name is the name's own, not a place for a number.
        Case{"APercentSignInTheNameStaysAsItIs",
             [](Folder& f) { f.Archive(QStringLiteral("selvira_%1x"), 2); }, 0,
             "ARKAVO OK - selvira_%1x yedeği güncel, 2 saat önce alındı | "
             "'selvira_%1x'=7200s;93600;180000;0"},
        Case{"OldIsAWarning", [](Folder& f) { f.Archive(QStringLiteral("selvira_db"), 30); }, 1,
             "ARKAVO WARNING - selvira_db: son başarılı yedeği 30 saat önce | "
             "'selvira_db'=108000s;93600;180000;0"},
        Case{"OlderIsCritical",
             [](Folder& f) {
                 // The newest archive alone sets the age: 75 hours, that is 270000 seconds or 3
                 // days 3 hours. The one of 200 hours changes nothing.
                 f.Archive(QStringLiteral("selvira_db"), 75);
                 f.Archive(QStringLiteral("selvira_db"), 200);
             },
             2,
             "ARKAVO CRITICAL - selvira_db: son başarılı yedeği 3 gün 3 saat önce | "
             "'selvira_db'=270000s;93600;180000;0"},
        Case{"AFailureAfterTheNewestIsAWarning",
             [](Folder& f) {
                 // At 24 hours the good backup is still under the limit of 26, so the warning can
                 // only come from the later failure. The age shown stays that of the good archive,
                 // 86400 seconds.
                 f.Backup(QStringLiteral("selvira_db"), 24,
                          f.Archive(QStringLiteral("selvira_db"), 24));
                 f.Backup(QStringLiteral("selvira_db"), 2, QString(),
                          QStringLiteral("HATA: disk dolu"));
             },
             1,
             "ARKAVO WARNING - selvira_db: son yedekleme başarısız (16.12.2026 06:00) | "
             "'selvira_db'=86400s;93600;180000;0"},
        Case{"AFailureBeforeTheNewestIsForgotten",
             [](Folder& f) {
                 // The failure ended 26.5 hours ago and the good backup 2 hours ago, so the later
                 // success clears it.
                 f.Backup(QStringLiteral("selvira_db"), 26.5, QString(),
                          QStringLiteral("HATA: disk dolu"));
                 f.Backup(QStringLiteral("selvira_db"), 2,
                          f.Archive(QStringLiteral("selvira_db"), 2));
             },
             0,
             "ARKAVO OK - selvira_db yedeği güncel, 2 saat önce alındı | "
             "'selvira_db'=7200s;93600;180000;0"},
        Case{"AFailureInTheSameSecondAfterTheNewestCounts",
             [](Folder& f) {
                 // Both runs end at 06:00:00, so their times cannot decide which came last. The
                 // failure stands lower in the log and therefore counts; swapping these two calls
                 // would change what is tested.
                 f.Backup(QStringLiteral("selvira_db"), 2,
                          f.Archive(QStringLiteral("selvira_db"), 2));
                 f.Backup(QStringLiteral("selvira_db"), 2, QString(),
                          QStringLiteral("HATA: veri tabanı bulunamadı"));
             },
             1,
             "ARKAVO WARNING - selvira_db: son yedekleme başarısız (16.12.2026 06:00) | "
             "'selvira_db'=7200s;93600;180000;0"},
        Case{"MissingIsCritical",
             [](Folder& f) {
                 // selvira_b has no archive and is known only from its failed line in Backup.Log.
                 // Without an age its figure is "U", and the healthy selvira_a appears only after
                 // the bar.
                 f.Archive(QStringLiteral("selvira_a"), 3);
                 f.Backup(QStringLiteral("selvira_b"), 3, QString(),
                          QStringLiteral("HATA: 'selvira_b' veri tabanı bulunamadı."));
             },
             2,
             "ARKAVO CRITICAL - selvira_b: hiç yedeği yok, son yedekleme başarısız (16.12.2026 "
             "05:00) | 'selvira_a'=10800s;93600;180000;0 'selvira_b'=U"},
        Case{"NothingAtAllIsCritical", [](Folder&) {}, 2,
             "ARKAVO CRITICAL - hiçbir veri tabanının yedeği yok (Yedekler'de arşiv, "
             "Logs/Backup.Log'da yedekleme yok)"},
        Case{"ARefusedRunOfEverySchemaWarnsOfEach",
             [](Folder& f) {
                 // Both archives are 24 hours old and fine by age. The refused run has "-T" where
                 // the database's name would stand, and its failure is charged to every database
                 // found here, not reported as a database called "-T".
                 f.Archive(QStringLiteral("selvira_a"), 24);
                 f.Archive(QStringLiteral("selvira_b"), 24);
                 f.Backup(QStringLiteral("-T"), 1, QString(),
                          QStringLiteral("HATA: yeterli boş alan yok"));
             },
             1,
             "ARKAVO WARNING - selvira_a: son yedekleme başarısız (16.12.2026 07:00); selvira_b: "
             "son yedekleme başarısız (16.12.2026 07:00) | 'selvira_a'=86400s;93600;180000;0 "
             "'selvira_b'=86400s;93600;180000;0"},
        Case{"AFailedVerificationOfTheNewestIsAWarning",
             [](Folder& f) {
                 // Verified 4 hours ago, after the archive was made 6 hours ago. The backup is
                 // young enough, so the failed verification alone raises the state to a warning.
                 f.Verify(f.Archive(QStringLiteral("selvira_db"), 6), 4,
                          QStringLiteral("DOĞRULANAMADI: 1 fark"));
             },
             1,
             "ARKAVO WARNING - selvira_db: en yeni yedeğinin doğrulaması başarısız | "
             "'selvira_db'=21600s;93600;180000;0"},
        Case{"TheWorstComesFirst",
             [](Folder& f) {
                 // One database for each state: 30 hours is a warning, 60 critical, 1 fine. The
                 // words name the troubled ones with the worst first, so selvira_b precedes
                 // selvira_a, while the figures after the bar stay in the order of names and
                 // include selvira_c.
                 f.Archive(QStringLiteral("selvira_a"), 30);
                 f.Archive(QStringLiteral("selvira_b"), 60);
                 f.Archive(QStringLiteral("selvira_c"), 1);
             },
             2,
             "ARKAVO CRITICAL - selvira_b: son başarılı yedeği 2 gün 12 saat önce; selvira_a: "
             "son başarılı yedeği 30 saat önce | 'selvira_a'=108000s;93600;180000;0 "
             "'selvira_b'=216000s;93600;180000;0 'selvira_c'=3600s;93600;180000;0"}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Gives selvira_a an older archive that was verified and uploaded and a newest one that was
// neither, so each part of its line has to pick the right archive. selvira_b is the plain case:
// one archive, verified, with nothing in the backup or cloud log.
TEST(StatusLines, SayPerDatabaseTheNewestBackupItsVerificationTheLastFailureAndTheCloudCopy) {
    Folder f;
    const QString older = f.Archive(QStringLiteral("selvira_a"), 48);
    const QString newest = f.Archive(QStringLiteral("selvira_a"), 6, 1900000);
    f.Verify(older, 40, QStringLiteral("doğrulandı: 3 tablo ve 5 nesne yedekle aynı"));
    f.Cloud(older, 47.9, QStringLiteral("tamam"));
    f.Cloud(newest, 5.9, QStringLiteral("HATA: ağ yok"));
    // The run failed at its cloud step but left an archive. That archive still counts as the last
    // good backup, yet the failure is shown and makes the state a warning. It ended 5.9 hours
    // before 08:00, so at 02:06.
    f.Backup(QStringLiteral("selvira_a"), 5.9, newest, QStringLiteral("HATA: bulut: ağ yok"));
    const QString verified = f.Archive(QStringLiteral("selvira_b"), 6, 800);
    f.Verify(verified, 1, QStringLiteral("doğrulandı: 1 tablo ve 1 nesne yedekle aynı"));
    // The text ends in a line break, which would otherwise yield an empty fourth piece. What is
    // left is the summary and one line for each database.
    const QStringList lines = report(f).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    // The last verified archive and the cloud copy are both the older one: verified 40 hours ago,
    // on 14.12. at 16:00, and uploaded 47.9 hours ago, on 14.12. at 08:06. Both names go into one
    // arg() call, which fills the places in a single pass.
    EXPECT_EQ(lines[1],
              QStringLiteral("selvira_a: WARNING - son başarılı yedek 6 saat önce (16.12.2026 "
                             "02:00, 1,8 MB, %1); doğrulanmadı (son doğrulanan: %2, 14.12.2026 "
                             "16:00); son hata 16.12.2026 02:06: bulut: ağ yok; bulutta: "
                             "dropbox:Arkavo/%2 (14.12.2026 08:06)")
                  .arg(newest, older));
    // 800 bytes are given as bytes and not as a fraction of a larger unit.
    EXPECT_EQ(lines[2], QStringLiteral("selvira_b: OK - son başarılı yedek 6 saat önce (16.12.2026 "
                                       "02:00, 800 bayt, %1); doğrulandı 16.12.2026 07:00")
                            .arg(verified));
    // The same in English, where the locale asks for it.
    const QStringList english =
        report(f, {}, TStatusLanguage::English).split(u'\n', Qt::SkipEmptyParts);
    // Cuts off the figures after the bar, so only the wording and the date form, year first in
    // English, are compared.
    EXPECT_EQ(english[0].section(QStringLiteral(" | "), 0, 0),
              QStringLiteral("ARKAVO WARNING - selvira_a: the last backup failed (2026-12-16 "
                             "02:06)"));
    EXPECT_EQ(english[2],
              QStringLiteral("selvira_b: OK - last good backup 6 hours ago (2026-12-16 02:00, 800 "
                             "bytes, %1); verified 2026-12-16 07:00")
                  .arg(verified));
}

// The locks are taken in this very process, so the number expected in the text is the test's own.
// Both have to be held while report() runs, hence the inner block that ends their life before the
// last checks.
TEST(StatusLines, NameAJobThatHoldsTheDatabaseNow) {
    Folder f;
    f.Archive(QStringLiteral("selvira_db"), 2);
    const QString archive = f.Archive(QStringLiteral("selvira_b"), 2);
    {
        TJobLock backup(f.Yedekler(), QStringLiteral("selvira_db"), QStringLiteral("backup"));
        ASSERT_TRUE(backup.Taken());
        backup.Progress(45);
        // A restore without -D holds its archive's name until it knows the database.
        const TJobLock restore(f.Yedekler(), archive, QStringLiteral("restore"));
        ASSERT_TRUE(restore.Taken());
        // The start is read back from the lock, since the lock is not given kNow and its time
        // cannot be known beforehand. The report shows it to the minute only.
        const std::optional<TJobHolder> held = TJobLock::Holder(f.Yedekler(), archive);
        ASSERT_TRUE(held);
        const QString since = held->start.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
        const QString text = report(f);
        const qint64 pid = QCoreApplication::applicationPid();
        // "%45" is the progress as Turkish writes a percentage, but arg() would also take it for a
        // place. It survives because arg() fills the lowest number first and just two values are
        // given, for %1 and %2; a third arg() would overwrite it.
        EXPECT_TRUE(text.contains(
            QStringLiteral("; şu anda bir yedekleme sürüyor (süreç %1, başlangıç %2, %45)\n")
                .arg(pid)
                .arg(since)))
            << text.toStdString();
        // No progress was set on this lock, so the text ends after the start without a percentage.
        // The line break in the expected text makes sure of that.
        EXPECT_TRUE(text.contains(
            QStringLiteral("; şu anda bir geri yükleme sürüyor (süreç %1, başlangıç %2)\n")
                .arg(pid)
                .arg(since)))
            << text.toStdString();
    }
    // The lock's file stays, empty, once the job is gone.
    ASSERT_TRUE(QFileInfo::exists(TJobLock::FileOf(f.Yedekler(), QStringLiteral("selvira_db"))));
    // Both job messages contain this word, so one check covers the backup and the restore.
    EXPECT_FALSE(report(f).contains(QStringLiteral("sürüyor")));
}

// selvira_b is 90 hours old and would make the whole folder critical. Asked for selvira_a alone,
// the report must neither judge by it nor list its figure.
TEST(StatusChoice, OneDatabaseAloneIsJudgedByItsOwnBackups) {
    Folder f;
    f.Archive(QStringLiteral("selvira_a"), 2);
    f.Archive(QStringLiteral("selvira_b"), 90);
    int exitCode = -1;
    EXPECT_EQ(report(f, QStringLiteral("selvira_a"), TStatusLanguage::Turkish, &exitCode)
                  .section(u'\n', 0, 0),
              QStringLiteral("ARKAVO OK - selvira_a yedeği güncel, 2 saat önce alındı | "
                             "'selvira_a'=7200s;93600;180000;0"));
    EXPECT_EQ(exitCode, 0);
    // A database without anything here is missing, whatever its name.
    EXPECT_EQ(report(f, QStringLiteral("muhasebe"), TStatusLanguage::Turkish, &exitCode)
                  .section(u'\n', 0, 0),
              QStringLiteral("ARKAVO CRITICAL - muhasebe: hiç yedeği yok | 'muhasebe'=U"));
    // The same variable held 0 from the call before, so 2 also shows that it was filled anew.
    EXPECT_EQ(exitCode, 2);
}

// The backup folder whose records say what the test says (none of its
// archives has a real one), counting how often one is asked for.
class SaidRecords final : public TLocalFolder {
  public:
    // `said` is the answer for whichever archive is asked about; an empty optional stands for an
    // archive without a readable record.
    SaidRecords(const QString& folder, std::optional<QString> said)
        : TLocalFolder(folder), said_(std::move(said)) {}
    std::optional<QString> RecordedDatabase(const ArchiveName::TFile& file) override {
        ++asked;
        // Keeps the last archive asked about only; a test that expects several lookups would need
        // a list.
        askedOf = file.name;
        return said_;
    }
    int asked = 0;
    QString askedOf;

  private:
    std::optional<QString> said_;
};

// The name on disk reads as selvira_q_x, while the backup log ties it to selvira_q/x, so two
// databases come into question and the record has to decide.
TEST(StatusChoice, AnArchiveUnderANameAnotherDatabaseMayCarryGoesByItsRecord) {
    // selvira_q/x's archive under the name older versions gave it, which
    // would also be selvira_q_x's.
    Folder f;
    const QString older = QStringLiteral("selvira_q_x_16122026_020000_000.zip");
    QFile(f.Yedekler() + u'/' + older).open(QIODevice::WriteOnly);
    // Puts selvira_q/x among the known databases. The stamp in the name, 02:00 on 16.12., is the
    // same 6 hours before kNow.
    f.Backup(QStringLiteral("selvira_q/x"), 6, older);
    const TStatusSources sources = TStatusSources::Read(f.Path());
    for (const std::optional<QString>& record :
         {std::optional<QString>(QStringLiteral("selvira_q/x")), std::optional<QString>()}) {
        // A new object for each round, so the count of lookups starts at zero again.
        SaidRecords archives(f.Yedekler(), record);
        const TStatusReport r = ComputeStatus(sources, archives, kNow, kAges);
        // Fatal, because the lines below read the first element.
        ASSERT_EQ(r.databases.size(), 1u);  // no database of the name alone
        EXPECT_EQ(r.databases[0].database, QStringLiteral("selvira_q/x"));
        // Told by its record, it is selvira_q/x's; untold, nobody's.
        EXPECT_EQ(r.databases[0].archive, record ? older : QString());
        EXPECT_EQ(r.state, record ? TStatusState::Ok : TStatusState::Critical);
        // Read once for both databases the name may be of.
        EXPECT_EQ(archives.asked, 1);
        EXPECT_EQ(archives.askedOf, older);
    }
}

// An underscore might stand for a slash, but no database with such a name is known here, so the
// names settle it. The records would claim both archives for selvira_db; that they do no harm
// shows they are not used.
TEST(StatusChoice, NoRecordIsReadWhereNoOtherDatabaseMayCarryTheName) {
    Folder f;
    f.Backup(QStringLiteral("selvira_db"), 6, f.Archive(QStringLiteral("selvira_db"), 6));
    f.Archive(QStringLiteral("selvira_b"), 3);
    SaidRecords archives(f.Yedekler(), QStringLiteral("selvira_db"));
    const TStatusReport r = ComputeStatus(TStatusSources::Read(f.Path()), archives, kNow, kAges);
    EXPECT_EQ(r.state, TStatusState::Ok);
    EXPECT_EQ(r.databases.size(), 2u);
    EXPECT_EQ(archives.asked, 0);
}

// The name says three days after kNow, which cannot be true of a backup already made, so its
// file's time is taken: 3 hours ago.
TEST(StatusChoice, AnArchiveStampedAheadIsDatedByItsFile) {
    Folder f;
    const QString ahead = archiveOf(QStringLiteral("selvira_db"), kNow.addDays(3));
    QFile file(f.Yedekler() + u'/' + ahead);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();  // written: its time is set now
    // Qt sets a file's time only while the file is open. Nothing is written this time, so closing
    // it does not move the time again.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(file.setFileTime(kNow.addSecs(-3 * 3600), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_TRUE(report(f).startsWith(
        QStringLiteral("ARKAVO OK - selvira_db yedeği güncel, 3 saat önce alındı")));
}

class StatusSettings : public testing::Test {
  protected:
    void conf(const QByteArray& text) { settings_.Write(text); }
    Folder f_;
    testenv::SettingsFile settings_;
};

// Runs the way through StatusCommand::Current, with one archive of 3 hours judged under changing
// limits. Each row expects its own settings alone: "WarnHours=60" is refused against the default
// 50, not against the 3 of an earlier row.
TEST_F(StatusSettings, TheAgesComeFromTheSettingsFile) {
    f_.Archive(QStringLiteral("selvira_db"), 3);
    struct Case {
        const char* status;
        int exitCode;
        const char* firstLine;
    };
    // In the third row the age equals the critical limit, 10800 seconds on both sides, and is
    // already critical. The last two rows hold settings that cannot be used: these give exit code
    // 3 and a message in place of a judgement, without figures.
    for (const Case& c : {
             Case{"", 0,
                  "ARKAVO OK - selvira_db yedeği güncel, 3 saat önce alındı | "
                  "'selvira_db'=10800s;93600;180000;0"},
             Case{"WarnHours=2\nCritHours=4\n", 1,
                  "ARKAVO WARNING - selvira_db: son başarılı yedeği 3 saat önce | "
                  "'selvira_db'=10800s;7200;14400;0"},
             Case{"WarnHours=1\nCritHours=3\n", 2,
                  "ARKAVO CRITICAL - selvira_db: son başarılı yedeği 3 saat önce | "
                  "'selvira_db'=10800s;3600;10800;0"},
             Case{"WarnHours=gece\n", 3,
                  "ARKAVO UNKNOWN - Hata - arkavo.conf dosyasındaki [status] WarnHours değeri "
                  "geçersiz: 'gece'. 1 ya da daha büyük bir tam sayı (saat) olmalıdır."},
             Case{"WarnHours=60\n", 3,
                  "ARKAVO UNKNOWN - Hata - arkavo.conf dosyasındaki [status] WarnHours değeri "
                  "geçersiz: '60'. CritHours değerinden (50) küçük olmalıdır."},
         }) {
        conf(QByteArray("[status]\n") + c.status);
        // Returns the report along with the time and the settings it was judged by, and the text
        // below is made from those, so the limits printed are the ones in force. Bad settings also
        // come back as a report and do not throw.
        const StatusCommand::TCurrent current = StatusCommand::Current(f_.Path(), QString(), kNow);
        const QString text =
            StatusText(current.report, current.now, current.settings, TStatusLanguage::Turkish);
        EXPECT_EQ(current.report.ExitCode(), c.exitCode) << c.status;
        EXPECT_EQ(text.section(u'\n', 0, 0), QString::fromUtf8(c.firstLine)) << c.status;
    }
}

// The temporary folder has no Yedekler at all, unlike in NothingAtAllIsCritical, where it exists
// but is empty. Not being able to look is exit code 3, having looked and found nothing is 2. The
// full text is compared, so no further lines may follow.
TEST(StatusFolder, ABackupFolderThatCannotBeReadIsUnknown) {
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    TLocalFolder archives(folder + QStringLiteral("Yedekler"));
    const TStatusReport r = ComputeStatus(TStatusSources::Read(folder), archives, kNow, kAges);
    EXPECT_EQ(r.ExitCode(), 3);
    EXPECT_EQ(StatusText(r, kNow, kAges, TStatusLanguage::Turkish),
              QStringLiteral("ARKAVO UNKNOWN - '%1Yedekler' klasörü bulunamadı.\n").arg(folder));
}

// StatusLine gives one line without a line break, exit code or figures, and with the state's name
// in Turkish.
TEST(StatusWindow, TheLineSaysTheStateInTurkishWithoutTheAges) {
    Folder f;
    f.Archive(QStringLiteral("selvira_db"), 30);
    EXPECT_EQ(StatusLine(compute(f), kNow, kAges),
              QStringLiteral("Yedek durumu: UYARI - selvira_db: son başarılı yedeği 30 saat önce"));
    // The temporary Folder lives until the end of this statement, long enough for compute to read
    // it.
    EXPECT_EQ(StatusLine(compute(Folder()), kNow, kAges),
              QStringLiteral("Yedek durumu: KRİTİK - hiçbir veri tabanının yedeği yok"));
    // What goes well in few words: the line is short.
    Folder fresh;
    fresh.Archive(QStringLiteral("selvira_db"), 5.5);
    EXPECT_EQ(StatusLine(compute(fresh), kNow, kAges),
              QStringLiteral("Yedek durumu: TAMAM - selvira_db: son yedeği 5 saat önce"));
    // With two good databases the line gives the count and the oldest age, 7 hours rather than
    // 5.5.
    fresh.Archive(QStringLiteral("selvira_b"), 7);
    EXPECT_EQ(StatusLine(compute(fresh), kNow, kAges),
              QStringLiteral("Yedek durumu: TAMAM - 2 veri tabanı, en eski yedek 7 saat önce"));
}

// 0.01 hours are 36 seconds, under a whole minute. Both the short line and the full text must use
// words instead of a zero, in either language.
TEST(StatusAges, ABackupOfTheLastMinuteWasMadeJustNowNotZeroMinutesAgo) {
    Folder f;
    f.Archive(QStringLiteral("selvira_db"), 0.01);  // 36 seconds
    EXPECT_EQ(StatusLine(compute(f), kNow, kAges),
              QStringLiteral("Yedek durumu: TAMAM - selvira_db: son yedeği az önce"));
    EXPECT_TRUE(report(f).startsWith(
        QStringLiteral("ARKAVO OK - selvira_db yedeği güncel, az önce alındı | ")));
    EXPECT_TRUE(report(f, {}, TStatusLanguage::English)
                    .startsWith(QStringLiteral("ARKAVO OK - selvira_db backed up just now | ")));
    Folder minutes;
    // Half an hour is 1800 seconds: below one hour the age is given in minutes.
    minutes.Archive(QStringLiteral("selvira_db"), 0.5);
    EXPECT_EQ(StatusLine(compute(minutes), kNow, kAges),
              QStringLiteral("Yedek durumu: TAMAM - selvira_db: son yedeği 30 dakika önce"));
}

}  // namespace
