// The backup's housekeeping on the real executable against the real server:
// the retention of old archives, the disk guard, the job log and the line
// for the system's journal.
#include <QDateTime>

#include "app/store/ArchiveName.h"
#include "support/E2e.h"
#include "support/ProductDb.h"

namespace {

using e2e::Install;
using e2e::RunResult;

// The archive of `database` as a backup made `days` ago would have named it.
QString madeDaysAgo(const QString& database, int days) {
    return ArchiveName::OfScript(
        ArchiveName::ScriptName(database, QDateTime::currentDateTime().addDays(-days)));
}

class Housekeeping : public testing::Test {
  protected:
    QString productDb(const char* stem) { return dbs_.Make(stem); }
    // Runs `statements` ("%1": the database `db`) on the admin session.
    void run(const QString& db, std::initializer_list<const char*> statements) {
        for (const char* sql : statements) admin_->ExecSQL(QString::fromUtf8(sql).arg(db));
    }
    static void plant(const QString& folder, const QStringList& names) {
        for (const QString& name : names) {
            QFile f(folder + u'/' + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
            f.write("eski yedek");
        }
    }
    // The lines of Logs/Backup.Log, each split into its fields. What the
    // notes say of the server's binary log is left out (the binary log's
    // own tests look at it): the retention's notes remain.
    static QList<QStringList> backupLog(const Install& install) {
        QFile f(install.Path() + QStringLiteral("/Logs/Backup.Log"));
        QList<QStringList> lines;
        if (!f.open(QIODevice::ReadOnly)) return lines;
        const QString text = QString::fromUtf8(f.readAll());
        EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
        for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            QStringList fields = line.split(u'|');
            if (fields.size() == 10) fields[9] = e2e::RetentionNotes(fields[9]);
            lines << fields;
        }
        return lines;
    }

    e2e::ProductDbs dbs_;
    TMyConnection* admin_ = &dbs_.Admin();
};

// Archives of the database made 1, 2, 5, 10 and 40 days ago, of a database
// whose name it begins (planted only), and files that are no archive of it.
struct Planted {
    QStringList own;     // index i: made kDaysAgo[i] days ago
    QStringList others;  // never removed
};
const int kDaysAgo[] = {1, 2, 5, 10, 40};

Planted plantFor(const QString& db) {
    Planted p;
    for (int days : kDaysAgo) p.own << madeDaysAgo(db, days);
    p.others << madeDaysAgo(db + QStringLiteral("b"), 40)  // db is a prefix of this one's database
             << madeDaysAgo(QStringLiteral("x") + db, 40) << db + QStringLiteral("_eski.zip")
             << db + QStringLiteral("_01012020.zip")
             << db + QStringLiteral("_31022020_000000_000.zip")  // no such day
             << madeDaysAgo(db, 40) + QStringLiteral(".part")    // a download cut off
             << madeDaysAgo(db, 40) + QStringLiteral("~");
    return p;
}

struct KeepCase {
    const char* name;
    const char* settings;      // the [backup] section
    std::vector<int> removed;  // indexes into kDaysAgo
};

class Retention : public Housekeeping, public testing::WithParamInterface<KeepCase> {};

TEST_P(Retention, RemovesOnlyOldArchivesOfTheDatabaseBeyondEveryLimitAndLogsThem) {
    const QString db = productDb("selvira_e2e_keep");
    Install install;
    install.AppendConf(QStringLiteral("[backup]\n") + QString::fromUtf8(GetParam().settings));
    const Planted planted = plantFor(db);
    plant(install.Yedekler(), planted.own + planted.others);

    const RunResult r = install.Run({"-E", "-B", "-D" + db, "-Lx"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();

    QStringList removed;
    for (int i : GetParam().removed) removed << planted.own[i];
    QStringList left = install.Backups();
    QStringList expected = planted.own + planted.others;
    for (const QString& name : removed) expected.removeAll(name);
    for (const QString& name : expected) EXPECT_TRUE(left.removeOne(name)) << name.toStdString();
    ASSERT_EQ(left.size(), 1) << left.join(u' ').toStdString();  // the new archive
    const QString archive = left.front();
    EXPECT_EQ(ArchiveName::Parse(archive)->database, db);
    e2e::ExpectArchiveTests(install.Yedekler() + u'/' + archive);

    const QList<QStringList> log = backupLog(install);
    ASSERT_EQ(log.size(), 1);
    ASSERT_EQ(log[0].size(), 10) << log[0].join(u'|').toStdString();
    EXPECT_EQ(log[0][4], archive);
    EXPECT_EQ(log[0][7],
              removed.isEmpty() ? QStringLiteral("-") : removed.join(QStringLiteral(", ")));
    EXPECT_EQ(log[0][8], QStringLiteral("tamam"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Retention,
    testing::Values(
        KeepCase{"None", "", {}}, KeepCase{"KeepLast3", "KeepLast=3\n", {2, 3, 4}},
        KeepCase{"KeepDays7", "KeepDays=7\n", {3, 4}},
        // Both: only what is beyond both goes, whichever limit is the wider.
        KeepCase{"KeepLast2KeepDays7", "KeepLast=2\nKeepDays=7\n", {3, 4}},
        KeepCase{"KeepLast5KeepDays3", "KeepLast=5\nKeepDays=3\n", {4}},
        // A key given again: its last value holds.
        KeepCase{"KeepLast30AppendedUnderKeepLast1", "KeepLast=1\nKeepLast=30\n", {}},
        KeepCase{"KeepLast1AppendedUnderKeepLast30", "KeepLast=30\nKeepLast=1\n", {0, 1, 2, 3, 4}}),
    [](const testing::TestParamInfo<KeepCase>& info) { return std::string(info.param.name); });

TEST_F(Housekeeping, AFailedBackupRemovesNothing) {
    const QString db = productDb("selvira_e2e_keepfail");
    Install install;
    install.AppendConf(QStringLiteral("[backup]\nKeepLast=1\nKeepDays=1\n"));
    const Planted planted = plantFor(db);
    plant(install.Yedekler(), planted.own);

    // The server cannot be reached from a network namespace of its own.
    const RunResult r = install.Run({"-E", "-B", "-D" + db, "-Lx"}, {"unshare", "-n", "--"});
    EXPECT_NE(r.status, 0);
    QStringList expected = planted.own;
    expected.sort();
    EXPECT_EQ(install.Backups(), expected);
    const QList<QStringList> log = backupLog(install);
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0][3], db);
    EXPECT_EQ(log[0][4], QStringLiteral("-"));
    EXPECT_EQ(log[0][7], QStringLiteral("-"));
    EXPECT_TRUE(log[0][8].startsWith(QStringLiteral("HATA: "))) << log[0][8].toStdString();
}

TEST_F(Housekeeping, ABadRetentionSettingStopsTheBackupBeforeAnythingIsWritten) {
    const QString db = productDb("selvira_e2e_keepbad");
    Install install;
    install.AppendConf(QStringLiteral("[backup]\nKeepLast=son yedi\n"));
    const RunResult r = install.Run({"-E", "-B", "-D" + db, "-Lx"});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(e2e::Count(r.err, QStringLiteral("Hata - arkavo.conf dosyasındaki [backup] KeepLast "
                                               "değeri geçersiz: 'son yedi'. 1 ya da daha büyük "
                                               "bir tam sayı olmalıdır.")),
              1)
        << r.err.toStdString();
    EXPECT_TRUE(QDir(install.Yedekler())
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
}

TEST_F(Housekeeping, EachRunLeavesOneLineWithItsArchiveSizeAndOutcome) {
    const QString db = productDb("selvira_e2e_log");
    Install install;
    for (int run = 0; run < 2; ++run) {
        const RunResult r = install.Run({"-E", "-B", "-D" + db, "-Lx"});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
    }
    const QStringList archives = install.Backups();
    ASSERT_EQ(archives.size(), 2);
    const QList<QStringList> log = backupLog(install);
    ASSERT_EQ(log.size(), 2);
    const QRegularExpression duration(QStringLiteral("^\\d+\\.\\d{3}$"));
    for (int i = 0; i < 2; ++i) {
        const QStringList& f = log[i];
        ASSERT_EQ(f.size(), 10) << f.join(u'|').toStdString();
        EXPECT_FALSE(f[0].isEmpty());
        EXPECT_GE(f[1], f[0]);
        EXPECT_TRUE(duration.match(f[2]).hasMatch()) << f[2].toStdString();
        EXPECT_EQ(f[3], db);
        EXPECT_EQ(f[4], archives[i]);  // the names sort as the runs came
        EXPECT_EQ(f[5], QString::number(QFileInfo(install.Yedekler() + u'/' + archives[i]).size()));
        EXPECT_EQ(f[6], QStringLiteral("-"));
        EXPECT_EQ(f[7], QStringLiteral("-"));
        EXPECT_EQ(f[8], QStringLiteral("tamam"));
        EXPECT_EQ(f[9], QStringLiteral("-"));
    }
}

TEST_F(Housekeeping, ABackupWhoseLogCannotBeWrittenKeepsItsArchiveAndSaysSo) {
    const QString db = productDb("selvira_e2e_nolog");
    Install install(true, /*logs=*/false);
    const RunResult r = install.Run({"-E", "-B", "-D" + db, "-Lx"});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(e2e::Count(r.err, QStringLiteral("Hata - Yedekleme günlüğü (") + install.Path() +
                                    QStringLiteral("/Logs/Backup.Log) yazılamadı: IOError: 3.")),
              1)
        << r.err.toStdString();
    ASSERT_EQ(install.Backups().size(), 1);
    e2e::ExpectArchiveTests(install.Yedekler() + u'/' + install.Backups().front());
}

struct JournalCase {
    const char* name;
    const char* stream;  // JOURNAL_STREAM: "self" for the stream of the program's
                         // standard output; empty: not set
    bool line;
};

class JournalLine : public Housekeeping, public testing::WithParamInterface<JournalCase> {};

// Only where standard output is the stream systemd names does a successful
// run write its line; a terminal, cron or an inherited name stay silent.
TEST_P(JournalLine, IsWrittenOnlyToTheJournalsOwnStream) {
    const QString db = productDb("selvira_e2e_journal");
    Install install;
    const QString stream = QString::fromUtf8(GetParam().stream);
    const QString script =
        stream == QLatin1String("self")
            ? QStringLiteral("JOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/1) exec \"$@\"")
        : stream.isEmpty() ? QStringLiteral("unset JOURNAL_STREAM; exec \"$@\"")
                           : QStringLiteral("JOURNAL_STREAM=%1 exec \"$@\"").arg(stream);
    const QStringList wrapper = {"sh", "-c", script, "sh"};

    const RunResult r = install.Run({"-E", "-B", "-D" + db, "-Lx"}, wrapper);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    if (GetParam().line) {
        const QRegularExpression line(
            QStringLiteral("^Yedekleme tamamlandı: 1 arşiv, \\d+(,\\d)? (bayt|KB|MB)\\.\\n$"));
        EXPECT_TRUE(line.match(r.out).hasMatch()) << r.out.toStdString();
    } else {
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }

    // A failed run writes no line even to the journal.
    const RunResult failed = install.Run({"-E", "-B", "-Dselvira_e2e_yok_" + db, "-Lx"}, wrapper);
    EXPECT_NE(failed.status, 0);
    EXPECT_TRUE(failed.out.isEmpty()) << failed.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, JournalLine,
                         testing::Values(JournalCase{"Journal", "self", true},
                                         JournalCase{"Terminal", "", false},
                                         JournalCase{"InheritedName", "8:123456", false},
                                         JournalCase{"Garbage", "journal", false}),
                         [](const testing::TestParamInfo<JournalCase>& info) {
                             return std::string(info.param.name);
                         });

// An archive stamped a year ahead counts as made when its file was written;
// one whose file is ahead too cannot be dated and stays. The log says so.
TEST_F(Housekeeping, AnArchiveStampedInTheFutureIsDatedByItsFile) {
    const QString db = productDb("selvira_e2e_future");
    Install install;
    install.AppendConf(QStringLiteral("[backup]\nKeepLast=2\nKeepDays=7\n"));
    const QStringList own = {madeDaysAgo(db, 1), madeDaysAgo(db, 2)};
    const QString writtenLongAgo = madeDaysAgo(db, -365);
    const QString aheadToo = madeDaysAgo(db, -400);
    plant(install.Yedekler(), own + QStringList{writtenLongAgo, aheadToo});
    const auto touch = [&](const QString& name, int days) {
        QFile f(install.Yedekler() + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(days),
                                  QFileDevice::FileModificationTime));
    };
    touch(writtenLongAgo, -40);
    touch(aheadToo, 30);

    const RunResult r = install.Run({"-E", "-B", "-D" + db, "-Lx"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    QStringList left = install.Backups();
    for (const QString& name : own + QStringList{aheadToo})
        EXPECT_TRUE(left.removeOne(name)) << name.toStdString();
    EXPECT_EQ(left.size(), 1) << left.join(u' ').toStdString();  // the new archive

    const QList<QStringList> log = backupLog(install);
    ASSERT_EQ(log.size(), 1);
    ASSERT_EQ(log[0].size(), 10) << log[0].join(u'|').toStdString();
    EXPECT_EQ(log[0][7], writtenLongAgo);
    EXPECT_TRUE(
        log[0][9].startsWith(writtenLongAgo + QStringLiteral(": adındaki tarih ileride; yaşı "
                                                             "dosyanın tarihinden (")))
        << log[0][9].toStdString();
    EXPECT_TRUE(log[0][9].endsWith(QStringLiteral(") hesaplandı / ") + aheadToo +
                                   QStringLiteral(" silinmedi: adındaki tarih de dosyanın tarihi "
                                                  "de ileride, yaşı belirlenemedi")))
        << log[0][9].toStdString();
}

// A database whose name holds "|": the log's fields stay in their places
// and give the name back.
TEST_F(Housekeeping, ABarInTheDatabasesNameForgesNoFieldOfTheLog) {
    const QString db = productDb("selvira_e2e_bar") + QStringLiteral("|sahte|tamam");
    dbs_.Make(db, 1);
    Install install;
    const RunResult r = install.Run({"-E", "-B", "-D" + db, "-Lx"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    ASSERT_EQ(install.Backups().size(), 1);
    const QString archive = install.Backups().front();
    EXPECT_FALSE(archive.contains(u'|')) << archive.toStdString();
    EXPECT_EQ(ArchiveName::Parse(archive)->database, db);

    const QList<QStringList> log = backupLog(install);
    ASSERT_EQ(log.size(), 1);
    ASSERT_EQ(log[0].size(), 10) << log[0].join(u'|').toStdString();
    const auto decoded = [](QString field) {
        return field.replace(QStringLiteral("%7C"), QStringLiteral("|"))
            .replace(QStringLiteral("%25"), QStringLiteral("%"));
    };
    EXPECT_EQ(decoded(log[0][3]), db);
    EXPECT_EQ(decoded(log[0][4]), archive);
    EXPECT_EQ(log[0][8], QStringLiteral("tamam"));
}

// Two databases whose names older versions wrote alike: selvira_..._x and
// selvira_.../x. The new names differ; archives made under the older name
// go by the database their record names.
class SharedNames : public Housekeeping {
  protected:
    void SetUp() override {
        Housekeeping::SetUp();
        stem_ = QStringLiteral("selvira_e2e_q%1").arg(QCoreApplication::applicationPid());
        underscore_ = stem_ + QStringLiteral("_x");
        slash_ = stem_ + QStringLiteral("/x");
        for (const QString& db : {underscore_, slash_}) dbs_.Make(db, 1);
    }
    // Backs `db` up and gives its new archive the name a backup made `days`
    // ago would have had, under the older rule of names when `older`.
    QString backUp(const Install& install, const QString& db, int days, bool older = false) {
        const QStringList before = install.Backups();
        const RunResult r = install.Run({"-E", "-B", "-D" + db, "-Lx"});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        QStringList made = install.Backups();
        for (const QString& name : before) made.removeOne(name);
        EXPECT_EQ(made.size(), 1);
        if (made.size() != 1) return QString();
        const QString name = madeDaysAgo(older ? QString(db).replace(u'/', u'_') : db, days);
        EXPECT_TRUE(QFile::rename(install.Yedekler() + u'/' + made.front(),
                                  install.Yedekler() + u'/' + name));
        return name;
    }

    QString stem_, underscore_, slash_;
};

TEST_F(SharedNames, RetentionAndVerificationTakeOnlyArchivesOfExactlyTheirDatabase) {
    Install install;
    const QString own3 = backUp(install, underscore_, 3);
    const QString own2 = backUp(install, underscore_, 2);
    const QString older = backUp(install, slash_, 1, true);  // named like underscore_'s
    ASSERT_EQ(ArchiveName::Parse(older)->database, underscore_);

    // The newest archive of underscore_ is its own, not the one named like it.
    const RunResult verify = install.Run({"-E", "-V", "-D" + underscore_, "-L"});
    EXPECT_EQ(verify.status, 0) << verify.err.toStdString();
    QFile verifyLog(install.Path() + QStringLiteral("/Logs/Verify.Log"));
    ASSERT_TRUE(verifyLog.open(QIODevice::ReadOnly));
    const QString verified = QString::fromUtf8(verifyLog.readAll());
    EXPECT_TRUE(verified.contains(u'/' + own2)) << verified.toStdString();
    EXPECT_FALSE(verified.contains(older)) << verified.toStdString();

    // slash_'s backup keeps one archive: its older one goes, none of
    // underscore_'s does.
    install.AppendConf(QStringLiteral("[backup]\nKeepLast=1\n"));
    const RunResult slash = install.Run({"-E", "-B", "-D" + slash_, "-Lx"});
    ASSERT_EQ(slash.status, 0) << slash.err.toStdString();
    QStringList left = install.Backups();
    EXPECT_TRUE(left.removeOne(own3));
    EXPECT_TRUE(left.removeOne(own2));
    ASSERT_EQ(left.size(), 1) << left.join(u' ').toStdString();
    const QString slashNew = left.front();
    EXPECT_TRUE(slashNew.startsWith(QString(slash_).replace(u'/', QStringLiteral("%2F")) + u'_'))
        << slashNew.toStdString();

    // And underscore_'s keeps one of its own, leaving slash_'s.
    const RunResult underscore = install.Run({"-E", "-B", "-D" + underscore_, "-Lx"});
    ASSERT_EQ(underscore.status, 0) << underscore.err.toStdString();
    left = install.Backups();
    EXPECT_TRUE(left.removeOne(slashNew));
    ASSERT_EQ(left.size(), 1) << left.join(u' ').toStdString();
    EXPECT_EQ(ArchiveName::Parse(left.front())->database, underscore_);

    const QList<QStringList> log = backupLog(install);
    ASSERT_EQ(log.size(), 5);
    EXPECT_EQ(log[3][3], slash_);
    EXPECT_EQ(log[3][7], older);
    EXPECT_EQ(log[4][7], own2 + QStringLiteral(", ") + own3);
}

// Small file systems of a run's own (a tmpfs in a mount namespace): the
// guard estimates from the database's last archive, watches the disk while
// the archive grows, and can be switched off.
class SmallDisk : public Housekeeping {
  protected:
    // Runs a backup of `db` with Yedekler on a tmpfs of `size`, holding
    // `planted` (files of Yedekler copied in first); `out` gets what the run
    // left in the folder, the job locks' folder aside.
    RunResult backUpOn(const Install& install, const QString& db, const char* size,
                       const QStringList& planted = {}) {
        const QString script = QStringLiteral(
            "set -e; mkdir \"$1/hold\"; for f in \"$1\"/Yedekler/*; do if [ -e \"$f\" ]; then "
            "mv \"$f\" \"$1/hold/\"; fi; done; mount -t tmpfs -o size=%1 tmpfs \"$1\"/Yedekler; "
            "for f in %2; do cp \"$1/hold/$f\" \"$1/Yedekler/\"; done; shift; "
            "set +e; \"$@\"; status=$?; ls -A \"$0\" | grep -v '^\\.arkavo-jobs$'; exit $status");
        QStringList quoted;
        for (const QString& p : planted) quoted << u'\'' + p + u'\'';
        return install.Run({"-E", "-B", "-D" + db, "-Lx"},
                           {"unshare", "-m", "--", "sh", "-c",
                            script.arg(QString::fromUtf8(size), quoted.join(u' ')),
                            install.Yedekler(), install.Path()});
    }
    static void restoreHeld(const Install& install) {
        e2e::Tool(QStringLiteral("sh"),
                  {"-c",
                   "for f in \"$0\"/hold/*; do if [ -e \"$f\" ]; then mv \"$f\" \"$0/Yedekler/\"; "
                   "fi; done; rmdir \"$0/hold\"",
                   install.Path()});
    }
};

// A backup folder that cannot take the archive of some 4 MB of rows that do
// not compress, estimated from the database's last archive: the run is
// refused before anything is written, and the old archive that the
// retention would let go stays.
TEST_F(SmallDisk, ANearlyFullBackupFolderIsRefusedBeforeAnythingIsWrittenOrRemoved) {
    const QString db = productDb("selvira_e2e_nearlyfull");
    run(db, {"CREATE TABLE `%1`.rastgele (b BLOB)",
             "INSERT INTO `%1`.rastgele SELECT RANDOM_BYTES(1024) FROM seq_1_to_4096",
             "ANALYZE TABLE `%1`.rastgele"});
    Install install;
    install.AppendConf(QStringLiteral("[backup]\nKeepLast=1\n"));
    const QString old = madeDaysAgo(db, 40);
    e2e::Tool(QStringLiteral("sh"),
              {"-c", "head -c 200000 /dev/urandom > \"$0\"", install.Yedekler() + u'/' + old});

    const RunResult r = backUpOn(install, db, "256k", {old});
    EXPECT_NE(r.status, 0);
    const QRegularExpression message(
        QStringLiteral("Malesef yedekleme işlemi gerçekleştirilemedi. \\r?\\nHata - '") +
        QRegularExpression::escape(install.Yedekler()) +
        QStringLiteral("' klasörünün bulunduğu diskte yedek için yeterli boş alan yok: boş alan "
                       "\\d+(,\\d)? (bayt|KB), yedeğin tahmini boyutu \\d+(,\\d)? (KB|MB)\\. "
                       "Yedekleme başlatılmadı"));
    EXPECT_TRUE(message.match(r.err).hasMatch()) << r.err.toStdString();
    EXPECT_EQ(r.out, old + u'\n');  // the folder as the run left it
    restoreHeld(install);
    const QList<QStringList> log = backupLog(install);
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0][3], db);
    EXPECT_EQ(log[0][4], QStringLiteral("-"));
    EXPECT_TRUE(log[0][8].startsWith(QStringLiteral("HATA: Hata - '") + install.Yedekler()))
        << log[0][8].toStdString();
}

// Rows the server's statistics count at many times their archive's size:
// refused on a disk of 1 MB until the last archive tells the real size, or
// the guard is switched off.
TEST_F(SmallDisk, TheLastArchiveTellsTheSizeBetterThanTheStatistics) {
    const QString db = productDb("selvira_e2e_guardlast");
    run(db, {"CREATE TABLE `%1`.tekrar (b VARCHAR(2000))",
             "INSERT INTO `%1`.tekrar SELECT REPEAT('a', 2000) FROM seq_1_to_4000",
             "ANALYZE TABLE `%1`.tekrar"});

    Install install;
    const RunResult refused = backUpOn(install, db, "1m");
    EXPECT_NE(refused.status, 0);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("yeterli boş alan yok: boş alan")))
        << refused.err.toStdString();
    EXPECT_EQ(refused.out, QString());
    restoreHeld(install);

    // The last archive, made where there is room: a small one.
    const RunResult made = install.Run({"-E", "-B", "-D" + db, "-Lx"});
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    ASSERT_EQ(install.Backups().size(), 1);
    const QString last = install.Backups().front();
    ASSERT_LT(QFileInfo(install.Yedekler() + u'/' + last).size(), 200 * 1024);
    const RunResult fits = backUpOn(install, db, "1m", {last});
    EXPECT_EQ(fits.status, 0) << fits.err.toStdString();
    EXPECT_EQ(fits.out.split(u'\n', Qt::SkipEmptyParts).size(), 2) << fits.out.toStdString();
    restoreHeld(install);

    QFile::remove(install.Yedekler() + u'/' + last);
    install.AppendConf(QStringLiteral("[backup]\nDiskGuard=0\n"));
    const RunResult unguarded = backUpOn(install, db, "1m");
    EXPECT_EQ(unguarded.status, 0) << unguarded.err.toStdString();
    EXPECT_EQ(unguarded.out.split(u'\n', Qt::SkipEmptyParts).size(), 1)
        << unguarded.out.toStdString();
    restoreHeld(install);
}

// Statistics that still count a table just loaded as empty (here: not
// recalculated): the backup starts, and stops before the disk is full; with
// the guard off it fails when the disk fills. Either way nothing is left.
TEST_F(SmallDisk, ABackupThatOutgrowsTheDiskStopsBeforeItIsFull) {
    const QString db = productDb("selvira_e2e_guardwatch");
    run(db, {"CREATE TABLE `%1`.rastgele (b BLOB) STATS_PERSISTENT=1 STATS_AUTO_RECALC=0",
             "ANALYZE TABLE `%1`.rastgele",
             "INSERT INTO `%1`.rastgele SELECT RANDOM_BYTES(1024) FROM seq_1_to_16384"});
    Install install;
    const RunResult stopped = backUpOn(install, db, "6m");
    EXPECT_NE(stopped.status, 0);
    const QRegularExpression watched(
        QStringLiteral("Malesef yedekleme işlemi gerçekleştirilemedi. \\r?\\nHata - '") +
        QRegularExpression::escape(install.Yedekler()) +
        QStringLiteral("' klasörünün bulunduğu diskte yedek için yeterli boş alan yok: yedekleme, "
                       "disk dolmadan durduruldu \\(arşivin yazılan kısmı \\d+(,\\d)? (KB|MB), "
                       "kalan boş alan \\d+(,\\d)? (bayt|KB|MB)\\)\\."));
    EXPECT_TRUE(watched.match(stopped.err).hasMatch()) << stopped.err.toStdString();
    EXPECT_EQ(stopped.out, QString());  // no partial archive
    restoreHeld(install);

    install.AppendConf(QStringLiteral("[backup]\nDiskGuard=0\n"));
    const RunResult full = backUpOn(install, db, "6m");
    EXPECT_NE(full.status, 0);
    EXPECT_TRUE(full.err.contains(QStringLiteral("No space left on device")))
        << full.err.toStdString();
    EXPECT_EQ(full.out, QString());
    restoreHeld(install);

    const QList<QStringList> log = backupLog(install);
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0][8].contains(QStringLiteral("disk dolmadan durduruldu")))
        << log[0][8].toStdString();
}

}  // namespace
