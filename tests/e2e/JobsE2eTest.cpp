// The backup and restore jobs of the real executable against the real server.
#include "support/E2e.h"
#include "support/ProductDb.h"
#include "support/RoundTrip.h"

namespace {

using e2e::createProductDb;
using e2e::databaseExists;
using e2e::Install;
using e2e::RunResult;
using e2e::snapshot;

// Runs the installed executable's backup and restore jobs against a live server and judges them by
// exit status, standard error, the files left in the backup folder, the log and the databases on
// the server. Tests that need databases make them through the fixture's administrator session, and
// every test starts the program from an Install of its own. Tests that restore a real backup take
// it first, drop the database and only then restore, so a database found afterwards can only have
// come from the restore. Names carry the process id, which keeps test processes running side by
// side apart.
QString uniqueName(const char* stem) {
    return QStringLiteral("%1_%2").arg(QLatin1String(stem)).arg(QCoreApplication::applicationPid());
}

class Jobs : public testing::Test {
  protected:
    void SetUp() override { admin_ = dbtest::OpenSession(QString(), true); }
    // Runs after a failed ASSERT too, so no database stays behind. IF EXISTS is needed because
    // several tests drop their database themselves before a restore that is meant to stop.
    void TearDown() override {
        for (const QString& db : dropAtEnd_)
            admin_->ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(db));
    }
    // Makes the database and notes its name for TearDown, so a test need not clean up after
    // itself. Two calls with one stem in the same process would give the same name, so each call
    // in a test needs its own stem.
    QString productDb(const char* stem, int rows = 3) {
        const QString db = uniqueName(stem);
        createProductDb(*admin_, db, rows);
        dropAtEnd_ << db;
        return db;
    }

    std::unique_ptr<TMyConnection> admin_;
    QStringList dropAtEnd_;
};

TEST_F(Jobs, BackupOfOneDatabaseLeavesOneArchiveWithItsScriptAndRestoreBringsItBack) {
    const QString db = productDb("selvira_e2e_one");
    // Taken before the backup; the restored database is compared with this at the end.
    const QStringList before = snapshot(*admin_, db);
    Install install;

    const RunResult backup = install.Run({"-E", "-B", "-D" + db, "-Lx"});
    ASSERT_EQ(backup.status, 0) << backup.err.toStdString();
    const QStringList files = install.Backups();
    ASSERT_EQ(files.size(), 1) << files.join(u' ').toStdString();
    const QString archive = files.front();
    // With a single file in the folder, this equality says that the file is named for this
    // database.
    EXPECT_EQ(e2e::ArchivesOf(files, db), files) << archive.toStdString();
    const QString entries =
        e2e::Tool(QStringLiteral("unzip"), {"-Z1", install.Yedekler() + u'/' + archive});
    // The script inside is named like its archive: chopped(4) takes off ".zip", so x.zip must list
    // x.sql and nothing else, since a second entry would add a line to the listing.
    EXPECT_EQ(entries.trimmed(), archive.chopped(4) + QStringLiteral(".sql"));
    e2e::ExpectArchiveTests(install.Yedekler() + u'/' + archive);

    admin_->ExecSQL(QStringLiteral("DROP DATABASE `%1`").arg(db));
    // Without this check a DROP that did nothing would let the comparison below pass with no
    // restore at all.
    ASSERT_FALSE(databaseExists(*admin_, db));

    const RunResult restore = install.Run({"-E", "-R", "-T", "-L" + archive});
    ASSERT_EQ(restore.status, 0) << restore.err.toStdString();
    EXPECT_EQ(snapshot(*admin_, db), before);
    EXPECT_EQ(install.Backups(), QStringList{archive});  // the extracted script is gone
    QFile log(install.Log());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Both log lines end in \r\n. Splitting at \n leaves the \r on each line and an empty third
    // piece after the last break, hence three pieces for two lines.
    const QList<QByteArray> lines = log.readAll().split('\n');
    // The attempt's line, the check's, and the final break.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith((u'|' + install.Yedekler() + u'/' + archive).toUtf8() + '\r'));
    EXPECT_TRUE(
        lines[1].contains((u'|' + install.Yedekler() + u'/' + archive).toUtf8() + "|doğrulandı: "))
        << lines[1].toStdString();
}

TEST_F(Jobs, AllSchemasBackupWritesOneArchivePerProductSchema) {
    const QStringList product = {productDb("selvira_e2e_a", 1), productDb("selvira_e2e_b", 1),
                                 productDb("selvira_e2e_c", 1)};
    // A schema whose name lacks the product prefix; the run over all schemas must pass it by.
    const QString other = productDb("t_e2e_other", 1);
    Install install;

    const RunResult r = install.Run({"-E", "-B", "-T", "-Lx"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList files = install.Backups();
    // Looks up each schema's archives by name instead of counting all files, because the server
    // may hold further product schemas that this run backs up too.
    for (const QString& db : product) {
        const QStringList mine = e2e::ArchivesOf(files, db);
        ASSERT_EQ(mine.size(), 1) << db.toStdString();
        const QString entries =
            e2e::Tool(QStringLiteral("unzip"), {"-Z1", install.Yedekler() + u'/' + mine.front()});
        EXPECT_EQ(entries.trimmed(), mine.front().chopped(4) + QStringLiteral(".sql"));
    }
    // filter matches substrings, so no file may carry the other schema's name anywhere in its own,
    // nor may a script lie beside the archives.
    EXPECT_TRUE(files.filter(other).isEmpty());
    EXPECT_TRUE(files.filter(QStringLiteral(".sql")).isEmpty());
}

TEST_F(Jobs, WithoutAServerTheConnectionMessageShowsOnceAndTheRunFails) {
    Install install;
    // The second list is put in front of the program's command line. unshare -n gives the program
    // a network namespace without a working interface, so a TCP connection to the server fails
    // while the server itself stays up for other tests.
    const RunResult r = install.Run({"-E", "-B", "-Dselvira_x", "-Lx"}, {"unshare", "-n", "--"});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(e2e::Count(r.err,
                         QStringLiteral(
                             "'MySQL' sunucusu ile bağlantı kurulamıyor, Sunucu ayarlarını kontrol "
                             "edip tekrar deneyiniz.")),
              1)
        << r.err.toStdString();
    EXPECT_TRUE(install.Backups().isEmpty());
}

TEST_F(Jobs, UnknownDatabaseShowsTheMessageAndWritesNothing) {
    Install install;
    // The name is only built, never created, so the server is reached but the database is not
    // found.
    const RunResult r = install.Run({"-E", "-B", "-D" + uniqueName("t_e2e_missing"), "-Lx"});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(
        e2e::Count(r.err, QStringLiteral("'MySQL' sunucusu üzerinde veri tabanı bulunamadı.")), 1)
        << r.err.toStdString();
    EXPECT_TRUE(install.Backups().isEmpty());
}

TEST_F(Jobs, MissingBackupFolderFailsTheBackup) {
    const QString db = productDb("selvira_e2e_nofolder", 1);
    Install install(/*yedekler=*/false);
    const RunResult r = install.Run({"-E", "-B", "-D" + db, "-Lx"});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Yedekler"))) << r.err.toStdString();
    // The backup must not make the missing folder on its own.
    EXPECT_FALSE(QDir(install.Yedekler()).exists());
}

TEST_F(Jobs, MissingLogsFolderStopsTheRestoreBeforeAnythingRuns) {
    const QString db = productDb("selvira_e2e_nologs", 1);
    Install install;
    // The backup has to come first: it needs the database, and it runs while the Logs folder is
    // still there. Only the restore below meets the missing folder.
    ASSERT_EQ(install.Run({"-E", "-B", "-D" + db, "-Lx"}).status, 0);
    ASSERT_TRUE(QDir(install.Path() + QStringLiteral("/Logs")).removeRecursively());
    admin_->ExecSQL(QStringLiteral("DROP DATABASE `%1`").arg(db));
    const RunResult r = install.Run({"-E", "-R", "-T", "-L" + install.Backups().front()});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("IOError: 3"))) << r.err.toStdString();
    // The database was dropped above, so its absence shows that the restore ran none of the
    // script.
    EXPECT_FALSE(databaseExists(*admin_, db));
}

TEST_F(Jobs, ASessionCountThatIsNoWholeNumberStopsTheRestoreBeforeAnythingRuns) {
    const QString db = productDb("selvira_e2e_sessions", 1);
    Install install;
    ASSERT_EQ(install.Run({"-E", "-B", "-D" + db, "-Lx"}).status, 0);
    admin_->ExecSQL(QStringLiteral("DROP DATABASE `%1`").arg(db));
    // Appended after the backup, so that only the restore reads the bad value.
    install.AppendConf(QStringLiteral("[restore]\nSessions=iki\n"));
    const RunResult r = install.Run({"-E", "-R", "-T", "-L" + install.Backups().front()});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.err.contains(
        QStringLiteral("Hata - arkavo.conf dosyasındaki [restore] Sessions değeri geçersiz: "
                       "'iki'. 1 ya da daha büyük bir tam sayı olmalıdır.")))
        << r.err.toStdString();
    EXPECT_FALSE(databaseExists(*admin_, db));
}

struct RestoreStop {
    const char* location;
    const char* fileContent;  // written into Yedekler under the location's name; null: none
    const char* message;
    int status;           // the exit status of its kind
    const char* outcome;  // the start of the outcome line's field
};

// Takes its sessions and clean-up from Jobs; each row of the table below runs as a test of its
// own.
class RestoreStops : public Jobs, public testing::WithParamInterface<RestoreStop> {};

TEST_P(RestoreStops, ShowTheirMessageLogTheAttemptAndFail) {
    Install install;
    const QString name = QString::fromUtf8(GetParam().location);
    if (GetParam().fileContent) {
        // The file object goes out of scope at the end of this block, which closes the file and
        // flushes its content before the program starts.
        QFile f(install.Yedekler() + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(GetParam().fileContent);
    }
    const RunResult r = install.Run({"-E", "-R", "-T", "-L" + name});
    EXPECT_EQ(r.status, GetParam().status);
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(GetParam().message))) << r.err.toStdString();
    // The attempt's line, and its outcome's.
    const QStringList lines = QString::fromUtf8(roundtrip::ReadAll(install.Log()))
                                  .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    // Fields are counted from 0, so section(2, 2) is the third one, the field that holds the
    // outcome.
    EXPECT_TRUE(lines[1].section(u'|', 2, 2).startsWith(QString::fromUtf8(GetParam().outcome)))
        << lines[1].toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, RestoreStops,
    testing::Values(
        RestoreStop{"", nullptr,
                    "Hata - Lütfen geri yüklemek istediğiniz yedekleme dosyasını seçiniz.", 2,
                    "GEÇERSİZ: Lütfen"},
        RestoreStop{"notlar.zip", "bu bir metin dosyası\n",
                    "Hata - seçilen dosya '.zip' uzantılı değil.", 6, "BOZUK: seçilen dosya"},
        RestoreStop{"yok.zip", nullptr, "Hata - seçilen yedekleme dosyası bulunamadı: yok.zip", 6,
                    "BOZUK: seçilen yedekleme dosyası bulunamadı"}));

// A backup folder without room for the archive: the backup fails with the
// archive's message, and nothing is left in the folder (no archive, no
// temporary file, and no script: none is ever written there).
TEST_F(Jobs, ArchiveThatCannotBeWrittenLeavesNothingAndFails) {
    const QString db = productDb("selvira_e2e_full", 1);
    // Random bytes keep the archive close to the script's size.
    admin_->ExecSQL(QStringLiteral("CREATE TABLE `%1`.rastgele (b BLOB)").arg(db));
    // seq_1_to_1024 is a table of MariaDB's sequence engine with one row per number: 1024 rows of
    // 1024 random bytes make 1 MiB that hardly compresses.
    admin_->ExecSQL(
        QStringLiteral("INSERT INTO `%1`.rastgele SELECT RANDOM_BYTES(1024) FROM seq_1_to_1024")
            .arg(db));
    Install install;
    // The size of the archive, learnt from a first backup.
    ASSERT_EQ(install.Run({"-E", "-B", "-D" + db, "-Lx"}).status, 0);
    // The room given to the second backup is worked out from this size, rounded up to whole
    // 4096-byte pages: 1000000 bytes give 750000, and that becomes 184 pages or 753664 bytes.
    const qint64 archiveSize =
        QFileInfo(install.Yedekler() + u'/' + install.Backups().front()).size();
    ASSERT_GT(archiveSize, 0);
    QFile::remove(install.Yedekler() + u'/' + install.Backups().front());

    // Inside a mount namespace of its own, the backup folder is a small file
    // system: three quarters of the archive fit, more than the disk guard
    // expects of rows that compress as rows usually do, so the guard lets
    // the backup start and the full disk is met as it writes. Afterwards the
    // folder holds nothing but the folder of the job locks.
    const qint64 room = (archiveSize * 3 / 4 / 4096 + 1) * 4096;
    // $0 is the backup folder and $1 the installation; after the shift "$@" is the program's own
    // command line. set -e ends the script if the mount fails, and set +e lets it go on after the
    // failing backup. The listing must happen in here, since the mount is gone once the namespace
    // ends. The backup's status is kept, as grep would otherwise set the exit status.
    const QString script = QStringLiteral(
        "set -e; mount -t tmpfs -o size=%1 tmpfs \"$1\"/Yedekler; shift; "
        "set +e; \"$@\"; status=$?; ls -A \"$0\" | grep -vx .arkavo-jobs; exit $status");
    const RunResult r = install.Run(
        {"-E", "-B", "-D" + db, "-Lx"},
        {"unshare", "-m", "--", "sh", "-c", script.arg(room), install.Yedekler(), install.Path()});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Malesef yedekleme işlemi gerçekleştirilemedi.")))
        << r.err.toStdString();
    // The disk guard's message must be absent, or the backup stopped before writing and the full
    // disk was never met.
    EXPECT_FALSE(r.err.contains(QStringLiteral("yeterli boş alan yok"))) << r.err.toStdString();
    // The program's output and the listing share this stream, so any file left in the folder would
    // show up here.
    EXPECT_TRUE(r.out.trimmed().isEmpty()) << r.out.toStdString();
}

}  // namespace
