// The backup's housekeeping on the real executable against the real server:
// the retention of old archives, the disk guard, the job log and the line
// for the system's journal.
#include <QDateTime>

#include "app/jobs/ArchiveName.h"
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
    void SetUp() override { admin_ = dbtest::OpenSession(QString(), true); }
    void TearDown() override {
        for (const QString& db : dropAtEnd_)
            admin_->ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(db));
    }
    QString productDb(const char* stem) {
        const QString db = QStringLiteral("%1_%2")
                               .arg(QLatin1String(stem))
                               .arg(QCoreApplication::applicationPid());
        e2e::createProductDb(*admin_, db, 1);
        dropAtEnd_ << db;
        return db;
    }
    static void plant(const QString& folder, const QStringList& names) {
        for (const QString& name : names) {
            QFile f(folder + u'/' + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
            f.write("eski yedek");
        }
    }
    // The lines of Logs/Backup.Log, each split into its fields.
    static QList<QStringList> backupLog(const Install& install) {
        QFile f(install.Path() + QStringLiteral("/Logs/Backup.Log"));
        QList<QStringList> lines;
        if (!f.open(QIODevice::ReadOnly)) return lines;
        const QString text = QString::fromUtf8(f.readAll());
        EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
        for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            lines << line.split(u'|');
        return lines;
    }

    std::unique_ptr<TMyConnection> admin_;
    QStringList dropAtEnd_;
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
    ASSERT_EQ(log[0].size(), 9) << log[0].join(u'|').toStdString();
    EXPECT_EQ(log[0][4], archive);
    EXPECT_EQ(log[0][7],
              removed.isEmpty() ? QStringLiteral("-") : removed.join(QStringLiteral(", ")));
    EXPECT_EQ(log[0][8], QStringLiteral("tamam"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Retention,
    testing::Values(KeepCase{"None", "", {}}, KeepCase{"KeepLast3", "KeepLast=3\n", {2, 3, 4}},
                    KeepCase{"KeepDays7", "KeepDays=7\n", {3, 4}},
                    // Both: only what is beyond both goes, whichever limit is the wider.
                    KeepCase{"KeepLast2KeepDays7", "KeepLast=2\nKeepDays=7\n", {3, 4}},
                    KeepCase{"KeepLast5KeepDays3", "KeepLast=5\nKeepDays=3\n", {4}}),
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
        ASSERT_EQ(f.size(), 9) << f.join(u'|').toStdString();
        EXPECT_FALSE(f[0].isEmpty());
        EXPECT_GE(f[1], f[0]);
        EXPECT_TRUE(duration.match(f[2]).hasMatch()) << f[2].toStdString();
        EXPECT_EQ(f[3], db);
        EXPECT_EQ(f[4], archives[i]);  // the names sort as the runs came
        EXPECT_EQ(f[5], QString::number(QFileInfo(install.Yedekler() + u'/' + archives[i]).size()));
        EXPECT_EQ(f[6], QStringLiteral("-"));
        EXPECT_EQ(f[7], QStringLiteral("-"));
        EXPECT_EQ(f[8], QStringLiteral("tamam"));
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

// A backup folder on a small file system of its own (a tmpfs in a mount
// namespace of the run's own) that cannot take the archive of some 4 MB of
// rows that do not compress: the run is refused before anything is written,
// and the old archive that the retention would let go stays.
TEST_F(Housekeeping, ANearlyFullBackupFolderIsRefusedBeforeAnythingIsWrittenOrRemoved) {
    const QString db = productDb("selvira_e2e_nearlyfull");
    admin_->ExecSQL(QStringLiteral("CREATE TABLE `%1`.rastgele (b BLOB)").arg(db));
    admin_->ExecSQL(
        QStringLiteral("INSERT INTO `%1`.rastgele SELECT RANDOM_BYTES(1024) FROM seq_1_to_4096")
            .arg(db));
    admin_->ExecSQL(QStringLiteral("ANALYZE TABLE `%1`.rastgele").arg(db));
    Install install;
    install.AppendConf(QStringLiteral("[backup]\nKeepLast=1\n"));
    const QString old = madeDaysAgo(db, 40);

    const QString script = QStringLiteral(
        "set -e; mount -t tmpfs -o size=256k tmpfs \"$1\"/Yedekler; "
        "echo eski > \"$1\"/Yedekler/%1; shift; "
        "set +e; \"$@\"; status=$?; ls -A \"$0\"; exit $status");
    const RunResult r = install.Run(
        {"-E", "-B", "-D" + db, "-Lx"},
        {"unshare", "-m", "--", "sh", "-c", script.arg(old), install.Yedekler(), install.Path()});
    EXPECT_NE(r.status, 0);
    const QRegularExpression message(
        QStringLiteral("Malesef yedekleme işlemi gerçekleştirilemedi. \\r?\\nHata - '") +
        QRegularExpression::escape(install.Yedekler()) +
        QStringLiteral("' klasörünün bulunduğu diskte yedek için yeterli boş alan yok: boş alan "
                       "\\d+(,\\d)? (bayt|KB), yedeğin tahmini boyutu \\d+(,\\d)? MB\\. "
                       "Yedekleme başlatılmadı"));
    EXPECT_TRUE(message.match(r.err).hasMatch()) << r.err.toStdString();
    EXPECT_EQ(r.out, old + u'\n');  // the folder as the run left it
    const QList<QStringList> log = backupLog(install);
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0][3], db);
    EXPECT_EQ(log[0][4], QStringLiteral("-"));
    EXPECT_TRUE(log[0][8].startsWith(QStringLiteral("HATA: Hata - '") + install.Yedekler()))
        << log[0][8].toStdString();
}

}  // namespace
