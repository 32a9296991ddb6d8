// Cloud copies of the real executable with the real rclone: the service is a
// WebDAV server that the test runs on 127.0.0.1 (rclone serve webdav, with a
// user and a password) and the remote "dropbox" of an rclone configuration
// written by the test.
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include "support/E2e.h"
#include "support/ProductDb.h"

namespace {

using e2e::Install;
using e2e::RunResult;

const QString kUser = QStringLiteral("arkavo");
const QString kPassword = QStringLiteral("Gizli-Parola-19");

int freePort() {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}

// A WebDAV server over a temporary folder, up from construction to Stop().
class WebDavServer {
  public:
    WebDavServer() : port_(freePort()) {
        EXPECT_TRUE(dir_.isValid());
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start(QStringLiteral("rclone"),
                      {"serve", "webdav", "--config", "/dev/null", "--addr",
                       QStringLiteral("127.0.0.1:%1").arg(port_), "--user", kUser, "--pass",
                       kPassword, dir_.path()});
        for (int i = 0; i < 100; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
            if (probe.waitForConnected(100)) return;
            QThread::msleep(100);
        }
        ADD_FAILURE() << "the WebDAV server did not start: " << server_.readAll().toStdString();
    }
    ~WebDavServer() { Stop(); }

    void Stop() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.terminate();
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished();
        }
    }
    int Port() const { return port_; }
    QString Folder() const { return dir_.path() + QStringLiteral("/Arkavo"); }
    QStringList Archives() const { return QDir(Folder()).entryList(QDir::Files, QDir::Name); }

  private:
    QTemporaryDir dir_;
    int port_;
    QProcess server_;
};

class Cloud : public testing::Test {
  protected:
    void SetUp() override {
        admin_ = dbtest::OpenSession(QString(), true);
        db_ = QStringLiteral("selvira_e2e_cloud_%1").arg(QCoreApplication::applicationPid());
        e2e::createProductDb(*admin_, db_);
        configure(kPassword);
        QFile conf(install_.Path() + QStringLiteral("/arkavo.conf"));
        ASSERT_TRUE(conf.open(QIODevice::Append));
        conf.write(("\n[cloud]\nRcloneConfig=" + rcloneConfig() + "\nTimeout=60\n").toUtf8());
    }
    void TearDown() override {
        admin_->ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(db_));
    }

    QString rcloneConfig() const { return install_.Path() + QStringLiteral("/rclone.conf"); }

    // The remote "dropbox" with `password`, stored as rclone stores passwords.
    void configure(const QString& password) {
        const QString obscured =
            e2e::Tool(QStringLiteral("rclone"), {"obscure", password}).trimmed();
        QFile f(rcloneConfig());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[dropbox]\ntype = webdav\nurl = http://127.0.0.1:%1/\nvendor = "
                               "other\nuser = %2\npass = %3\n")
                    .arg(server_.Port())
                    .arg(kUser, obscured)
                    .toUtf8());
    }

    QString cloudLog() const {
        QFile f(install_.Path() + QStringLiteral("/Logs/Cloud.Log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // The password appears nowhere the program writes or shows.
    void expectNoPassword(const RunResult& r) const {
        for (const QString& text : {r.err, r.out, cloudLog()})
            EXPECT_FALSE(text.contains(kPassword));
        QFile conf(install_.Path() + QStringLiteral("/arkavo.conf"));
        ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
        EXPECT_FALSE(QString::fromUtf8(conf.readAll()).contains(kPassword));
    }

    std::unique_ptr<TMyConnection> admin_;
    QString db_;
    WebDavServer server_;
    Install install_;
};

TEST_F(Cloud, BackupSendsTheArchiveAndRestoreBringsTheNewestOneBack) {
    const QStringList before = e2e::snapshot(*admin_, db_);

    const RunResult backup = install_.Run({"-E", "-B", "-D" + db_, "-CDropBox"});
    ASSERT_EQ(backup.status, 0) << backup.err.toStdString();
    const QStringList local = install_.Backups();
    ASSERT_EQ(local.size(), 1);
    const QString archive = local.front();
    ASSERT_EQ(server_.Archives(), QStringList{archive});
    e2e::ExpectArchiveTests(server_.Folder() + u'/' + archive);
    expectNoPassword(backup);

    // An older archive of the database on the server that is no archive at
    // all: restoring it instead of the newest would fail.
    QFile older(server_.Folder() + u'/' + db_ + QStringLiteral("_01012020_000000_000.zip"));
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("not an archive");
    older.close();
    admin_->ExecSQL(QStringLiteral("DROP DATABASE `%1`").arg(db_));
    ASSERT_TRUE(QFile::remove(install_.Yedekler() + u'/' + archive));

    const RunResult restore = install_.Run({"-E", "-R", "-T", "-CDropBox"});
    ASSERT_EQ(restore.status, 0) << restore.err.toStdString();
    EXPECT_EQ(e2e::snapshot(*admin_, db_), before);
    EXPECT_EQ(install_.Backups(),
              QStringList{archive});  // downloaded, its script gone, no partial file
    expectNoPassword(restore);

    const QStringList lines = cloudLog().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << cloudLog().toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("|gönderme|dropbox:Arkavo/") + archive +
                                  QStringLiteral("|tamam")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("|indirme|dropbox:Arkavo/") + archive +
                                  QStringLiteral("|tamam")));
}

struct CloudFailure {
    const char* name;
    const char* service;
    const char* message;
};

class CloudFailures : public Cloud, public testing::WithParamInterface<CloudFailure> {};

// The backup keeps its archive and fails; the restore from the service fails
// before it touches the database or the archive.
TEST_P(CloudFailures, BackupAndRestoreFailWithTheirMessageAndKeepTheLocalArchive) {
    const QString name = QString::fromUtf8(GetParam().name);
    if (name == QLatin1String("StoppedServer")) server_.Stop();
    if (name == QLatin1String("WrongPassword")) configure(QStringLiteral("yanlis-parola"));
    const QString location = QStringLiteral("-C") + QString::fromUtf8(GetParam().service);
    const QString message = QString::fromUtf8(GetParam().message);

    const RunResult backup = install_.Run({"-E", "-B", "-D" + db_, location});
    EXPECT_NE(backup.status, 0);
    EXPECT_TRUE(
        backup.err.contains(QStringLiteral("Malesef yedekleme işlemi gerçekleştirilemedi.")))
        << backup.err.toStdString();
    EXPECT_EQ(e2e::Count(backup.err, message), 1) << backup.err.toStdString();
    const QStringList local = install_.Backups();
    ASSERT_EQ(local.size(), 1) << local.join(u' ').toStdString();
    EXPECT_TRUE(local.front().endsWith(QLatin1String(".zip")));
    EXPECT_TRUE(backup.err.contains(QStringLiteral("Yerel yedek dosyası saklandı: ") +
                                    install_.Yedekler() + u'/' + local.front()))
        << backup.err.toStdString();
    e2e::ExpectArchiveTests(install_.Yedekler() + u'/' + local.front());
    EXPECT_TRUE(server_.Archives().isEmpty());

    admin_->ExecSQL(QStringLiteral("CREATE TABLE `%1`.sonra (id INT)").arg(db_));
    const RunResult restore = install_.Run({"-E", "-R", "-T", location});
    EXPECT_NE(restore.status, 0);
    EXPECT_EQ(e2e::Count(restore.err, message), 1) << restore.err.toStdString();
    EXPECT_EQ(install_.Backups(), local);
    EXPECT_FALSE(
        QFile::exists(install_.Path() + QStringLiteral("/Logs/Restore.Log")));  // no restore began
    EXPECT_EQ(dbtest::Scalar(*admin_,
                             QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                                            "TABLE_SCHEMA = '%1' AND TABLE_NAME = 'sonra'")
                                 .arg(db_)),
              QStringLiteral("1"));
    EXPECT_EQ(cloudLog().count(QStringLiteral("|HATA: ") + message), 2) << cloudLog().toStdString();
    expectNoPassword(backup);
    expectNoPassword(restore);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CloudFailures,
    testing::Values(
        CloudFailure{"StoppedServer", "DropBox", "Hata - 'dropbox' bulut hizmetine bağlanılamadı."},
        CloudFailure{"NotConfigured", "OneDrive",
                     "Hata - 'onedrive' adında bir bulut hizmeti tanımlı değil."},
        CloudFailure{"WrongPassword", "DropBox",
                     "Hata - 'dropbox' bulut hizmeti kimlik bilgilerini kabul etmedi."}),
    [](const testing::TestParamInfo<CloudFailure>& info) { return std::string(info.param.name); });

TEST_F(Cloud, RestoreFromAServiceWithoutArchivesSaysSo) {
    const RunResult r = install_.Run({"-E", "-R", "-T", "-CDropBox"});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("Hata - 'dropbox' bulut hizmetinin 'Arkavo' klasöründe geri "
                                      "yüklenecek yedek dosyası bulunamadı.")))
        << r.err.toStdString();
    EXPECT_TRUE(install_.Backups().isEmpty());
}

}  // namespace
