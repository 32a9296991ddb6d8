// Cloud copies of the real executable with the real rclone: the service is a
// WebDAV server that the test runs on 127.0.0.1 (rclone serve webdav, with a
// user and a password) and the remote "dropbox" of an rclone configuration
// written by the test.
#include <QThread>

#include <QDateTime>
#include <QDirIterator>

#include "app/store/ArchiveName.h"
#include "support/E2e.h"
#include "support/ProductDb.h"
#include "support/WebDav.h"

namespace {

using e2e::Install;
using e2e::RunResult;

using webdav::kPassword;
using webdav::kUser;
using WebDavServer = webdav::TServer;

class Cloud : public testing::Test {
  protected:
    void SetUp() override {
        admin_ = dbtest::OpenSession(QString(), true);
        // The process id keeps two test runs on one database server apart. Tests within a run
        // share the name, which is why TearDown() has to drop the database.
        db_ = QStringLiteral("selvira_e2e_cloud_%1").arg(QCoreApplication::applicationPid());
        e2e::createProductDb(*admin_, db_);
        configure(kPassword);
        QFile conf(install_.Path() + QStringLiteral("/arkavo.conf"));
        // Appending keeps what the file already holds, and the newline before [cloud] starts the
        // section on a line of its own even if the last line has no end.
        ASSERT_TRUE(conf.open(QIODevice::Append));
        conf.write(("\n[cloud]\nRcloneConfig=" + rcloneConfig() + "\nTimeout=60\n").toUtf8());
    }
    void TearDown() override {
        // IF EXISTS because tests drop the database themselves, and a restore that fails after
        // that leaves none.
        admin_->ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(db_));
    }

    QString rcloneConfig() const { return install_.Path() + QStringLiteral("/rclone.conf"); }

    // The remote "dropbox" with `password`, stored as rclone stores passwords.
    void configure(const QString& password) {
        webdav::WriteRcloneConfig(rcloneConfig(), server_.Port(), password);
    }

    // Renames a file in the folder on the service, through the service (the
    // server keeps its own view of the folder).
    void renameOnService(const QString& from, const QString& to) const {
        e2e::Tool(QStringLiteral("rclone"), {"--config", rcloneConfig(), "moveto",
                                             "dropbox:Arkavo/" + from, "dropbox:Arkavo/" + to});
    }

    QString cloudLog() const {
        QFile f(install_.Path() + QStringLiteral("/Logs/Cloud.Log"));
        // A log that was never written reads as empty text, so callers count zero lines instead of
        // failing here.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // The password appears nowhere the program writes or shows.
    void expectNoPassword(const RunResult& r) const {
        for (const QString& text : {r.err, r.out, cloudLog()})
            EXPECT_FALSE(text.contains(kPassword));
        QFile conf(install_.Path() + QStringLiteral("/arkavo.conf"));
        // The file must open: an unread one would give empty text and pass the search below
        // without having been checked.
        ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
        EXPECT_FALSE(QString::fromUtf8(conf.readAll()).contains(kPassword));
    }

    std::unique_ptr<TMyConnection> admin_;
    QString db_;
    WebDavServer server_;
    Install install_;
};

TEST_F(Cloud, BackupSendsTheArchiveAndRestoreBringsTheNewestOneBack) {
    // Taken before the backup; the restored database is compared with it at the end.
    const QStringList before = e2e::snapshot(*admin_, db_);

    const RunResult backup = install_.Run({"-E", "-B", "-D" + db_, "-CDropBox"});
    ASSERT_EQ(backup.status, 0) << backup.err.toStdString();
    const QStringList local = install_.Backups();
    ASSERT_EQ(local.size(), 1);
    const QString archive = local.front();
    // The server holds exactly one file, under the same name as the local archive.
    ASSERT_EQ(server_.Archives(), QStringList{archive});
    e2e::ExpectArchiveTests(server_.Folder() + u'/' + archive);
    expectNoPassword(backup);

    // An older archive of the database on the server that is no archive at
    // all: restoring it instead of the newest would fail.
    QFile older(server_.Folder() + u'/' + db_ + QStringLiteral("_01012020_000000_000.zip"));
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("not an archive");
    // Closing flushes the text to disk, where the server reads it.
    older.close();
    // With the database dropped and the local archive removed, the copy on the server is the one
    // source left to restore from.
    admin_->ExecSQL(QStringLiteral("DROP DATABASE `%1`").arg(db_));
    ASSERT_TRUE(QFile::remove(install_.Yedekler() + u'/' + archive));

    // Neither a database nor an archive is named: the program has to find the newest one on the
    // service itself.
    const RunResult restore = install_.Run({"-E", "-R", "-T", "-CDropBox"});
    ASSERT_EQ(restore.status, 0) << restore.err.toStdString();
    EXPECT_EQ(e2e::snapshot(*admin_, db_), before);
    EXPECT_EQ(install_.Backups(),
              QStringList{archive});  // downloaded, its script gone, no partial file
    expectNoPassword(restore);

    // Each record ends with CRLF, and SkipEmptyParts drops the empty piece after the last one. Two
    // lines means one upload and one download; the restore's search for the newest archive logs
    // nothing. Only line ends are compared, as the start varies.
    const QStringList lines = cloudLog().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << cloudLog().toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("|gönderme|dropbox:Arkavo/") + archive +
                                  QStringLiteral("|tamam")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("|indirme|dropbox:Arkavo/") + archive +
                                  QStringLiteral("|tamam")));
}

// One way for the service to fail. The name is the test's suffix and also selects the preparation
// in the test body, so renaming a case here means changing the comparison there; googletest allows
// only letters, digits and underscores in it.
struct CloudFailure {
    const char* name;
    const char* service;
    const char* message;
};

// Cloud is already a testing::Test, so the parameter comes from WithParamInterface; TestWithParam
// would add a second Test base.
class CloudFailures : public Cloud, public testing::WithParamInterface<CloudFailure> {};

// The backup keeps its archive and fails; the restore from the service fails
// before it touches the database or the archive.
TEST_P(CloudFailures, BackupAndRestoreFailWithTheirMessageAndKeepTheLocalArchive) {
    const QString name = QString::fromUtf8(GetParam().name);
    // The failure is set up after SetUp() has written a working configuration. NotConfigured needs
    // no step of its own: its service has no section in rclone.conf.
    if (name == QLatin1String("StoppedServer")) server_.Stop();
    if (name == QLatin1String("WrongPassword")) configure(QStringLiteral("yanlis-parola"));
    const QString location = QStringLiteral("-C") + QString::fromUtf8(GetParam().service);
    const QString message = QString::fromUtf8(GetParam().message);

    const RunResult backup = install_.Run({"-E", "-B", "-D" + db_, location});
    EXPECT_NE(backup.status, 0);
    EXPECT_TRUE(
        backup.err.contains(QStringLiteral("Malesef yedekleme işlemi gerçekleştirilemedi.")))
        << backup.err.toStdString();
    // Exactly once: the cause must not be repeated by each layer that passes it on.
    EXPECT_EQ(e2e::Count(backup.err, message), 1) << backup.err.toStdString();
    const QStringList local = install_.Backups();
    ASSERT_EQ(local.size(), 1) << local.join(u' ').toStdString();
    EXPECT_TRUE(local.front().endsWith(QLatin1String(".zip")));
    EXPECT_TRUE(backup.err.contains(QStringLiteral("Yerel yedek dosyası saklandı: ") +
                                    install_.Yedekler() + u'/' + local.front()))
        << backup.err.toStdString();
    e2e::ExpectArchiveTests(install_.Yedekler() + u'/' + local.front());
    EXPECT_TRUE(server_.Archives().isEmpty());

    // A marker made after the backup, so the archive does not hold it. If the restore had dropped
    // and rebuilt the database, the count below would be 0.
    admin_->ExecSQL(QStringLiteral("CREATE TABLE `%1`.sonra (id INT)").arg(db_));
    const RunResult restore = install_.Run({"-E", "-R", "-T", location});
    EXPECT_NE(restore.status, 0);
    EXPECT_EQ(e2e::Count(restore.err, message), 1) << restore.err.toStdString();
    // The same list as before the restore: the local archive is still there and no partial
    // download was added.
    EXPECT_EQ(install_.Backups(), local);
    EXPECT_FALSE(
        QFile::exists(install_.Path() + QStringLiteral("/Logs/Restore.Log")));  // no restore began
    EXPECT_EQ(dbtest::Scalar(*admin_,
                             QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                                            "TABLE_SCHEMA = '%1' AND TABLE_NAME = 'sonra'")
                                 .arg(db_)),
              QStringLiteral("1"));
    // One error line from the backup and one from the restore.
    EXPECT_EQ(cloudLog().count(QStringLiteral("|HATA: ") + message), 2) << cloudLog().toStdString();
    expectNoPassword(backup);
    expectNoPassword(restore);
}

// The last argument names each case after its field, giving for example Table/CloudFailures with
// the suffix /StoppedServer, which can be used in a test filter.
INSTANTIATE_TEST_SUITE_P(
    Table, CloudFailures,
    testing::Values(
        CloudFailure{"StoppedServer", "DropBox", "Hata - 'dropbox' bulut hizmetine bağlanılamadı."},
        CloudFailure{"NotConfigured", "OneDrive",
                     "Hata - 'onedrive' adında bir bulut hizmeti tanımlı değil."},
        CloudFailure{"WrongPassword", "DropBox",
                     "Hata - 'dropbox' bulut hizmeti kimlik bilgilerini kabul etmedi."}),
    [](const testing::TestParamInfo<CloudFailure>& info) { return std::string(info.param.name); });

// The server runs and accepts the password but has no Arkavo folder yet. That must read as "no
// archive found", not as one of the connection errors above.
TEST_F(Cloud, RestoreFromAServiceWithoutArchivesSaysSo) {
    const RunResult r = install_.Run({"-E", "-R", "-T", "-CDropBox"});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("Hata - 'dropbox' bulut hizmetinin 'Arkavo' klasöründe geri "
                                      "yüklenecek yedek dosyası bulunamadı.")))
        << r.err.toStdString();
    EXPECT_TRUE(install_.Backups().isEmpty());
}

// A setting of the cloud that is no value stops a run of every product
// schema before its first database, with its one message: no archive, no
// copy, no line that would say a copy was checked.
TEST_F(Cloud, AllSchemasBackupWithABadCloudTimeoutStopsBeforeAnyDatabase) {
    const QString second = db_ + QStringLiteral("_ikinci");
    e2e::createProductDb(*admin_, second);
    install_.AppendConf(QStringLiteral("[cloud]\nTimeout=abc\n"));
    const RunResult r = install_.Run({"-E", "-B", "-T", "-CDropBox"});
    admin_->ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(second));
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(e2e::Count(r.err, QStringLiteral("Hata - arkavo.conf dosyasındaki [cloud] Timeout "
                                               "değeri geçersiz: 'abc'. Saniye cinsinden pozitif "
                                               "bir tam sayı olmalıdır.")),
              1)
        << r.err.toStdString();
    EXPECT_TRUE(install_.Backups().isEmpty()) << install_.Backups().join(u' ').toStdString();
    EXPECT_TRUE(server_.Archives().isEmpty());
    EXPECT_FALSE(QFile::exists(install_.Path() + QStringLiteral("/Logs/Backup.Log")));
}

// The archive of `database` as a backup made `days` ago would have named it.
QString madeDaysAgo(const QString& database, int days) {
    // Uses the program's own naming functions, so planted files match what its retention looks
    // for. The clock is read on each call: keep the result, since a second call can give another
    // name.
    return ArchiveName::OfScript(
        ArchiveName::ScriptName(database, QDateTime::currentDateTime().addDays(-days)));
}

void plant(const QString& folder, const QStringList& names) {
    // On the server the folder does not exist before the first upload, so it is made here.
    QDir().mkpath(folder);
    for (const QString& name : names) {
        QFile f(folder + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
        f.write("eski yedek");
    }
}

// The retention prunes the remote as it prunes Yedekler, once the new
// archive's copy there has been checked: only archives of the database.
TEST_F(Cloud, TheRemoteIsPrunedTheSameWayAsTheBackupFolder) {
    install_.AppendConf(QStringLiteral("[backup]\nKeepLast=2\n"));
    // The last: stamped a year ahead, written 40 days ago.
    const QStringList own = {madeDaysAgo(db_, 1), madeDaysAgo(db_, 2), madeDaysAgo(db_, 5),
                             madeDaysAgo(db_, -365)};
    const QStringList others = {madeDaysAgo(db_ + QStringLiteral("b"), 30),
                                db_ + QStringLiteral("_eski.zip"),
                                madeDaysAgo(db_, 30) + QStringLiteral(".part")};
    for (const QString& folder : {server_.Folder(), install_.Yedekler()}) {
        plant(folder, own + others);
        QFile ahead(folder + u'/' + own[3]);
        ASSERT_TRUE(ahead.open(QIODevice::ReadWrite));
        ASSERT_TRUE(ahead.setFileTime(QDateTime::currentDateTime().addDays(-40),
                                      QFileDevice::FileModificationTime));
    }

    const RunResult backup = install_.Run({"-E", "-B", "-D" + db_, "-CDropBox"});
    ASSERT_EQ(backup.status, 0) << backup.err.toStdString();
    QStringList local = install_.Backups();
    QStringList remote = server_.Archives();
    for (const QString& name : QStringList{own[0]} + others) {
        EXPECT_TRUE(local.removeOne(name)) << name.toStdString();
        EXPECT_TRUE(remote.removeOne(name)) << name.toStdString();
    }
    ASSERT_EQ(local.size(), 1) << local.join(u' ').toStdString();  // the new archive
    EXPECT_EQ(remote, local);
    e2e::ExpectArchiveTests(server_.Folder() + u'/' + remote.front());

    const QStringList cloud = cloudLog().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(cloud.size(), 5) << cloudLog().toStdString();
    EXPECT_TRUE(cloud[1].endsWith(QStringLiteral("|listeleme|dropbox:Arkavo|tamam")));
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(cloud[i + 1].endsWith(QStringLiteral("|silme|dropbox:Arkavo/") + own[i] +
                                          QStringLiteral("|tamam")))
            << cloud[i + 1].toStdString();

    QFile log(install_.Path() + QStringLiteral("/Logs/Backup.Log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList fields = QString::fromUtf8(log.readAll()).trimmed().split(u'|');
    ASSERT_EQ(fields.size(), 10);
    EXPECT_EQ(fields[6], QStringLiteral("tamam"));
    const QString removed = QStringList{own[1], own[2], own[3]}.join(QStringLiteral(", "));
    EXPECT_EQ(fields[7], removed + QStringLiteral("; bulut: ") + removed);
    const QString note = own[3] + QStringLiteral(
                                      ": adındaki tarih ileride; yaşı dosyanın "
                                      "tarihinden (");
    EXPECT_TRUE(fields[9].startsWith(note)) << fields[9].toStdString();
    EXPECT_TRUE(fields[9].contains(QStringLiteral(" / bulut: ") + note)) << fields[9].toStdString();
}

// Two databases whose names older versions wrote alike: selvira_..._x and
// selvira_.../x. On the service too, the retention takes only the archives
// of exactly its database, told by the record of the local copy of the same
// name and size; one without such a copy stays. The restore of one of them
// takes its own newest archive.
TEST_F(Cloud, ArchivesOfTwoDatabasesOnceNamedAlikeAreTakenOnlyForTheirOwn) {
    const QString underscore = db_ + QStringLiteral("_x");
    const QString slash = db_ + QStringLiteral("/x");
    for (const QString& db : {underscore, slash}) e2e::createProductDb(*admin_, db, 1);
    const auto drop = [&] {
        for (const QString& db : {underscore, slash})
            admin_->ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(db));
    };
    // Backs `db` up to the service and names its archive, here and there, as
    // a backup made `days` ago would have, under the older rule of names
    // when `older`.
    const auto backUp = [&](const QString& db, int days, bool older = false) {
        const QStringList before = install_.Backups();
        const RunResult r = install_.Run({"-E", "-B", "-D" + db, "-CDropBox"});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        QStringList made = install_.Backups();
        for (const QString& name : before) made.removeOne(name);
        if (made.size() != 1) {
            ADD_FAILURE() << made.join(u' ').toStdString();
            return QString();
        }
        const QString name = madeDaysAgo(older ? QString(db).replace(u'/', u'_') : db, days);
        EXPECT_TRUE(QFile::rename(install_.Yedekler() + u'/' + made.front(),
                                  install_.Yedekler() + u'/' + name));
        renameOnService(made.front(), name);
        return name;
    };
    const QString own3 = backUp(underscore, 3);
    const QString own2 = backUp(underscore, 2);
    const QString older = backUp(slash, 1, true);
    const QString unknown = backUp(slash, 4, true);
    ASSERT_TRUE(QFile::remove(install_.Yedekler() + u'/' + unknown));  // only on the service

    install_.AppendConf(QStringLiteral("[backup]\nKeepLast=1\n"));
    const RunResult r = install_.Run({"-E", "-B", "-D" + slash, "-CDropBox"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    QStringList remote = server_.Archives();
    for (const QString& name : {own3, own2, unknown})
        EXPECT_TRUE(remote.removeOne(name)) << name.toStdString();
    ASSERT_EQ(remote.size(), 1) << remote.join(u' ').toStdString();
    EXPECT_EQ(ArchiveName::Parse(remote.front())->database, slash);
    QFile log(install_.Path() + QStringLiteral("/Logs/Backup.Log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromUtf8(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const QStringList fields = lines.last().split(u'|');
    ASSERT_EQ(fields.size(), 10);
    EXPECT_EQ(fields[7], older + QStringLiteral("; bulut: ") + older);
    EXPECT_EQ(e2e::RetentionNotes(fields[9]),
              QStringLiteral("bulut: ") + unknown +
                  QStringLiteral(" silinmedi: adı başka bir veri tabanının yedeğinin de "
                                 "adı olabilir ve içindeki kayıttan hangisinin olduğu "
                                 "anlaşılamadı"));

    // The newest archive named like underscore's on the service is slash's;
    // with no local copy to tell it, its download does.
    renameOnService(unknown, madeDaysAgo(underscore, 0));
    for (const QString& name : install_.Backups()) QFile::remove(install_.Yedekler() + u'/' + name);
    drop();
    const RunResult restore = install_.Run({"-E", "-R", "-D" + underscore, "-CDropBox"});
    EXPECT_EQ(restore.status, 0) << restore.err.toStdString();
    EXPECT_EQ(install_.Backups(), QStringList{own2});
    EXPECT_TRUE(e2e::databaseExists(*admin_, underscore));
    EXPECT_FALSE(e2e::databaseExists(*admin_, slash));
    drop();
}

// A copy that did not reach the service leaves every older archive, here
// and there.
TEST_F(Cloud, AFailedCloudCopyRemovesNothing) {
    // After a successful copy, KeepLast=1 would remove both planted archives, so their survival is
    // due to the failed copy.
    install_.AppendConf(QStringLiteral("[backup]\nKeepLast=1\n"));
    const QStringList own = {madeDaysAgo(db_, 1), madeDaysAgo(db_, 2)};
    plant(install_.Yedekler(), own);
    server_.Stop();
    const RunResult backup = install_.Run({"-E", "-B", "-D" + db_, "-CDropBox"});
    EXPECT_NE(backup.status, 0);
    QStringList local = install_.Backups();
    for (const QString& name : own) EXPECT_TRUE(local.removeOne(name)) << name.toStdString();
    EXPECT_EQ(local.size(), 1);  // the new archive, kept as every failed copy keeps it
}

// rclone's own crypt remote in front of the service: what reaches the server
// is encrypted, names and contents; the restore reads through the same remote.
TEST_F(Cloud, ACryptRemoteLeavesOnlyEncryptedFilesAndRestoresThroughThem) {
    {
        const QString password =
            e2e::Tool(QStringLiteral("rclone"), {"obscure", "Kasa-Anahtari-7"}).trimmed();
        const QString salt = e2e::Tool(QStringLiteral("rclone"), {"obscure", "Tuz-31"}).trimmed();
        QFile f(rcloneConfig());
        // Appended, because the new remote is built on [dropbox] and needs that section to stay.
        // The enclosing block closes the file, so the text is on disk before the program starts
        // rclone.
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QStringLiteral("\n[gizli]\ntype = crypt\nremote = dropbox:kasa\n"
                               "filename_encryption = standard\ndirectory_name_encryption = true\n"
                               "password = %1\npassword2 = %2\n")
                    .arg(password, salt)
                    .toUtf8());
    }
    const QStringList before = e2e::snapshot(*admin_, db_);

    const RunResult backup = install_.Run({"-E", "-B", "-D" + db_, "-CGizli"});
    ASSERT_EQ(backup.status, 0) << backup.err.toStdString();
    ASSERT_EQ(install_.Backups().size(), 1);
    const QString archive = install_.Backups().front();

    int files = 0;
    // Walks from the root because folder names are encrypted too, so Folder() would not exist.
    // Hidden files are included so that none escapes the checks.
    for (QDirIterator it(server_.Root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        ++files;
        // Only the part below the root is checked; the temporary folder's own path is not rclone's
        // work.
        const QString relative = path.mid(server_.Root().size());
        EXPECT_FALSE(relative.contains(db_)) << relative.toStdString();
        EXPECT_FALSE(relative.contains(QLatin1String(".zip"))) << relative.toStdString();
        EXPECT_FALSE(relative.contains(QLatin1String("Arkavo"))) << relative.toStdString();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        // The header that starts each file of rclone's crypt. The length is given because the text
        // contains null bytes, at which a plain C string would end.
        EXPECT_TRUE(content.startsWith(QByteArray("RCLONE\0\0", 8))) << relative.toStdString();
        // The signature of a zip entry; together with the first 64 bytes of the local archive
        // below, it shows that the content did not travel in the clear.
        EXPECT_FALSE(content.contains("PK\x03\x04")) << relative.toStdString();
        QFile local(install_.Yedekler() + u'/' + archive);
        ASSERT_TRUE(local.open(QIODevice::ReadOnly));
        EXPECT_FALSE(content.contains(local.read(64)));
    }
    // Also guards the loop: with no file on the server, none of its checks would have run.
    EXPECT_EQ(files, 1);

    admin_->ExecSQL(QStringLiteral("DROP DATABASE `%1`").arg(db_));
    ASSERT_TRUE(QFile::remove(install_.Yedekler() + u'/' + archive));
    // The same remote decrypts names and contents, so the archive returns under its original name.
    const RunResult restore = install_.Run({"-E", "-R", "-T", "-CGizli"});
    ASSERT_EQ(restore.status, 0) << restore.err.toStdString();
    EXPECT_EQ(e2e::snapshot(*admin_, db_), before);
    EXPECT_EQ(install_.Backups(), QStringList{archive});
}

}  // namespace
