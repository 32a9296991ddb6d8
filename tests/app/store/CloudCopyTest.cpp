// The cloud copy with the real rclone against a remote that is a local folder
// (an rclone alias, which offers every hash), and a silent local socket
// where a service must not answer.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>

#include "app/store/CloudCopy.h"
#include "app/store/Retention.h"

namespace {

QByteArray randomBytes(int size) {
    QByteArray bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class CloudCopies : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        for (const char* sub : {"Yedekler", "Logs", "remote/Arkavo"})
            ASSERT_TRUE(QDir(dir_.path()).mkpath(sub));
        writeConfig(QStringLiteral("[Yerel]\ntype = alias\nremote = %1/remote\n").arg(dir_.path()));
        settings_.RcloneConfig = path("rclone.conf");
        settings_.TimeoutSeconds = 60;
    }

    QString path(const QString& relative) const { return dir_.path() + u'/' + relative; }
    void writeConfig(const QString& text) { writeFile(path("rclone.conf"), text.toUtf8()); }

    TCloudCopy cloud(const QString& service = QStringLiteral("yerel")) {
        TCloudCopy c(service, path("Logs/Cloud.Log").toUtf8(), settings_);
        c.OnProgress = [this](const QString& status, int percent) {
            progress_ << qMakePair(status, percent);
        };
        return c;
    }

    QStringList logLines() const {
        QStringList lines =
            QString::fromUtf8(readFile(path("Logs/Cloud.Log"))).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }

    // The message of the ECloudError that `f` throws; empty when it throws none.
    template <class F>
    static QString cloudError(F&& f) {
        try {
            f();
        } catch (const ECloudError& e) {
            return e.Message();
        }
        return {};
    }

    QTemporaryDir dir_;
    TCloudSettings settings_ = TCloudSettings::Defaults();
    QList<QPair<QString, int>> progress_;
};

const QString kArchive = QStringLiteral("selvira_x_05032024_142301_007.zip");

TEST_F(CloudCopies, UploadPutsTheArchiveIntoTheFolderOfTheRemoteNamedWithoutRegardToCase) {
    const QByteArray bytes = randomBytes(300000);
    writeFile(path("Yedekler/") + kArchive, bytes);

    cloud(QStringLiteral("yerel")).Upload(path("Yedekler/") + kArchive);

    EXPECT_EQ(readFile(path("remote/Arkavo/") + kArchive), bytes);
    EXPECT_EQ(readFile(path("Yedekler/") + kArchive), bytes);
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("|gönderme|Yerel:Arkavo/") + kArchive +
                                  QStringLiteral("|tamam")))
        << lines[0].toStdString();
    // The bar follows the transfer up to 100 and stays there while the copy is checked.
    EXPECT_TRUE(progress_.contains(
        qMakePair(QStringLiteral("Yedek buluta gönderiliyor: ") + kArchive, 100)));
    for (qsizetype i = 1; i < progress_.size(); ++i)
        EXPECT_LE(progress_[i - 1].second, progress_[i].second);
}

// rclone skips a file whose size and time match; only the hash tells that
// the remote's copy is another file, which then must not stay there.
TEST_F(CloudCopies, CopyWithTheSameSizeButOtherBytesIsFoundByItsHashAndRemoved) {
    const QString local = path("Yedekler/") + kArchive;
    const QString remote = path("remote/Arkavo/") + kArchive;
    writeFile(local, randomBytes(4096));
    writeFile(remote, randomBytes(4096));
    const QDateTime when = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (const QString& p : {local, remote}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
    const QByteArray localBytes = readFile(local);

    const QString message = cloudError([&] { cloud().Upload(local); });

    EXPECT_EQ(
        message,
        QStringLiteral("Hata - buluttaki '%1' dosyasının md5 özeti yerel dosyanınkinden farklı.")
            .arg(kArchive));
    EXPECT_FALSE(QFile::exists(remote));
    EXPECT_EQ(readFile(local), localBytes);
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines()[0].contains(QStringLiteral("|HATA: Hata - buluttaki")))
        << logLines()[0].toStdString();
}

TEST_F(CloudCopies, CheckCopyReportsADifferentSize) {
    writeFile(path("Yedekler/") + kArchive, randomBytes(100));
    writeFile(path("remote/Arkavo/") + kArchive, randomBytes(60));
    EXPECT_EQ(cloud().CheckCopy(path("Yedekler/") + kArchive, kArchive),
              QStringLiteral("Hata - buluttaki '%1' dosyasının boyutu (60 bayt) yerel "
                             "dosyanınkinden (100 bayt) farklı.")
                  .arg(kArchive));
}

TEST_F(CloudCopies, DownloadTakesTheNewestArchiveByTheTimeInItsNameAndRenamesItIntoPlace) {
    const QByteArray newestA = randomBytes(200000);
    writeFile(path("remote/Arkavo/selvira_a_31122023_235959_999.zip"),
              "older, yet later in the alphabet");
    writeFile(path("remote/Arkavo/selvira_a_01012024_000000_000.zip"), newestA);
    writeFile(path("remote/Arkavo/selvira_b_02012024_000000_000.zip"), "newest of all");
    writeFile(path("remote/Arkavo/selvira_c_09092030_000000_000.zip.txt"), "not an archive");
    writeFile(path("remote/Arkavo/selvira_c.zip"), "not of the backup form");
    writeFile(path("Yedekler/selvira_a_01012024_000000_000.zip"),
              "an older local file of that name");

    const QString got = cloud().DownloadNewest(path("Yedekler"), QStringLiteral("selvira_a"));

    EXPECT_EQ(got, path("Yedekler/selvira_a_01012024_000000_000.zip"));
    EXPECT_EQ(readFile(got), newestA);
    EXPECT_EQ(QDir(path("Yedekler")).entryList(QDir::Files),
              QStringList{"selvira_a_01012024_000000_000.zip"});
    EXPECT_TRUE(logLines().last().endsWith(
        QStringLiteral("|indirme|Yerel:Arkavo/selvira_a_01012024_000000_000.zip|tamam")))
        << logLines().last().toStdString();

    EXPECT_EQ(cloud().DownloadNewest(path("Yedekler"), QString()),
              path("Yedekler/selvira_b_02012024_000000_000.zip"));
    EXPECT_EQ(logLines().size(), 2);
}

// The retention prunes the folder on the service through the same store
// as the backup folder: one line for the listing, one per removal.
TEST_F(CloudCopies, TheRemoteFolderIsAStoreThatTheRetentionPrunes) {
    const QDateTime now = QDateTime::currentDateTime();
    QStringList names;
    for (const int days : {0, 3, 9}) {
        names << ArchiveName::OfScript(
            ArchiveName::ScriptName(QStringLiteral("selvira_a"), now.addDays(-days)));
        writeFile(path("remote/Arkavo/") + names.last(), randomBytes(100));
    }
    writeFile(path("remote/Arkavo/notlar.txt"), "not an archive");
    TCloudCopy copy = cloud();
    TLocalFolder local(path("Yedekler"));
    TRemoteFolder remote(copy, &local, false);
    EXPECT_EQ(remote.Where(), QStringLiteral("yerel:Arkavo"));
    TArchiveIndex index(remote);
    TRetentionSettings settings;
    settings.KeepLast = 1;
    const Retention::TPruned pruned =
        Retention::Prune(index, QStringLiteral("selvira_a"), names[0], settings, now);
    EXPECT_EQ(pruned.removed, names.mid(1));
    QStringList left = {names[0], QStringLiteral("notlar.txt")};
    left.sort();
    EXPECT_EQ(QDir(path("remote/Arkavo")).entryList(QDir::Files, QDir::Name), left);
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("|listeleme|Yerel:Arkavo|tamam")))
        << lines[0].toStdString();
    for (int i = 1; i < 3; ++i)
        EXPECT_TRUE(lines[i].contains(QStringLiteral("|silme|Yerel:Arkavo/") + names[i] +
                                      QStringLiteral("|tamam")))
            << lines[i].toStdString();
}

struct CloudFailure {
    const char* name;
    void (*prepare)(TCloudSettings& settings);
    const char* service;
    const char* message;
};

class CloudFailures : public CloudCopies, public testing::WithParamInterface<CloudFailure> {};

// Every failure ends in its message, one log line and the local archive
// untouched, whether the job sends or fetches.
TEST_P(CloudFailures, EndInTheirMessageAndALogLineAndKeepTheLocalArchive) {
    GetParam().prepare(settings_);
    const QByteArray bytes = randomBytes(1000);
    writeFile(path("Yedekler/") + kArchive, bytes);
    const QString service = QString::fromUtf8(GetParam().service);
    const QString expected = QString::fromUtf8(GetParam().message);

    EXPECT_TRUE(cloudError([&] {
                    cloud(service).Upload(path("Yedekler/") + kArchive);
                }).startsWith(expected));
    EXPECT_TRUE(cloudError([&] {
                    cloud(service).DownloadNewest(path("Yedekler"), QString());
                }).startsWith(expected));
    EXPECT_EQ(readFile(path("Yedekler/") + kArchive), bytes);
    EXPECT_EQ(QDir(path("Yedekler")).entryList(QDir::Files), QStringList{kArchive});
    ASSERT_EQ(logLines().size(), 2);  // the upload and the download
    // The log keeps each attempt on one line.
    const QString logged = QStringLiteral("|HATA: ") +
                           QString(expected).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (const QString& line : logLines()) EXPECT_TRUE(line.contains(logged)) << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, CloudFailures,
    testing::Values(
        CloudFailure{"UnknownRemote", [](TCloudSettings&) {}, "dropbox",
                     "Hata - 'dropbox' adında bir bulut hizmeti tanımlı değil.\r\nLütfen hizmeti "
                     "'rclone config' ile "
                     "tanımlayınız."},
        CloudFailure{"MissingConfigFile",
                     [](TCloudSettings& s) { s.RcloneConfig += QStringLiteral(".yok"); }, "yerel",
                     "Hata - rclone ayar dosyası bulunamadı: "},
        CloudFailure{"MissingRclone",
                     [](TCloudSettings& s) { s.Program = QStringLiteral("/yok/rclone"); }, "yerel",
                     "Hata - Bulut kopyası için gereken rclone programı bulunamadı."}),
    [](const testing::TestParamInfo<CloudFailure>& info) { return std::string(info.param.name); });

TEST_F(CloudCopies, AnEmptyFolderHasNoArchiveToRestore) {
    writeFile(path("remote/Arkavo/notlar.txt"), "x");
    EXPECT_EQ(cloudError([&] { cloud().DownloadNewest(path("Yedekler"), QString()); }),
              QStringLiteral("Hata - 'yerel' bulut hizmetinin 'Arkavo' klasöründe geri yüklenecek "
                             "yedek dosyası bulunamadı."));
    settings_.Folder = QStringLiteral("YokBoyleKlasor");
    EXPECT_TRUE(cloudError([&] {
                    cloud().DownloadNewest(path("Yedekler"), QString());
                }).contains(QStringLiteral("geri yüklenecek yedek dosyası bulunamadı")));
    EXPECT_TRUE(QDir(path("Yedekler")).entryList(QDir::Files).isEmpty());
}

// A service that takes the connection and never answers.
class SilentService : public CloudCopies {
  protected:
    void SetUp() override {
        CloudCopies::SetUp();
        ASSERT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        writeConfig(
            QStringLiteral("[dropbox]\ntype = webdav\nurl = http://127.0.0.1:%1/\nvendor = other\n")
                .arg(server_.serverPort()));
        writeFile(path("Yedekler/") + kArchive, randomBytes(1000));
    }
    QTcpServer server_;  // never accepts: the system queues the connections
};

TEST_F(SilentService, EachRcloneRunIsBoundedInTime) {
    settings_.TimeoutSeconds = 1;
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(
        cloudError([&] { cloud(QStringLiteral("dropbox")).Upload(path("Yedekler/") + kArchive); })
            .startsWith(QStringLiteral(
                "Hata - 'dropbox' bulut hizmeti ile işlem 1 saniye içinde tamamlanamadı.")));
    EXPECT_LT(clock.elapsed(), 15000);
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines()[0].contains(QStringLiteral("rclone: 1 saniye sonra durduruldu")))
        << logLines()[0].toStdString();
    EXPECT_TRUE(QFile::exists(path("Yedekler/") + kArchive));
}

TEST_F(SilentService, AProgressHandlerThatThrowsStopsRcloneAndTheAttemptIsLogged) {
    struct Stop {};
    TCloudCopy c = cloud(QStringLiteral("dropbox"));
    int calls = 0;
    c.OnProgress = [&](const QString& status, int) {
        if (status.startsWith(QStringLiteral("Yedek buluta gönderiliyor")) && ++calls == 3)
            throw Stop();
    };
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(c.Upload(path("Yedekler/") + kArchive), Stop);
    EXPECT_LT(clock.elapsed(), 15000);
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines()[0].endsWith(QStringLiteral("|gönderme|dropbox:Arkavo/") + kArchive +
                                       QStringLiteral("|yarıda kesildi")));
}

TEST_F(CloudCopies, CloudLogKeepsTheLimitOfTheRestoreLog) {
    QByteArray old;
    for (int i = 1; i <= 499; ++i) old += "eski " + QByteArray::number(i) + "\r\n";
    writeFile(path("Logs/Cloud.Log"), old);
    cloudError([&] { cloud(QStringLiteral("yok")).Upload(path("Yedekler/") + kArchive); });
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 499);
    EXPECT_EQ(lines.front(), QStringLiteral("eski 2"));
    EXPECT_TRUE(lines.back().contains(QStringLiteral("|gönderme|yok:|HATA: ")))
        << lines.back().toStdString();
}

TEST_F(CloudCopies, WithoutTheLogsFolderTheAttemptFailsWithTheLogsError) {
    writeFile(path("Yedekler/") + kArchive, randomBytes(10));
    ASSERT_TRUE(QDir(path("Logs")).removeRecursively());
    EXPECT_EQ(cloudError([&] { cloud().Upload(path("Yedekler/") + kArchive); }),
              QStringLiteral("Hata - Logs/Cloud.Log dosyasına yazılamadı: IOError: 3"));
}

TEST(CloudCopyText, SecretsInRcloneTextsAreMasked) {
    const std::pair<const char*, const char*> cases[] = {
        {"Put \"https://kullanici:Gizli123@dav.example.com/Arkavo/x.zip\": EOF",
         "Put \"https://***@dav.example.com/Arkavo/x.zip\": EOF"},
        {"GET https://api.example.com/f?access_token=abc.def&x=1 failed",
         "GET https://api.example.com/f?access_token=***&x=1 failed"},
        {"https://s3.example.com/b/k?X-Amz-Credential=AKIA/2024&X-Amz-Signature=deadbeef",
         "https://s3.example.com/b/k?X-Amz-Credential=***&X-Amz-Signature=***"},
        {"token {\"access_token\":\"sl.ABC\",\"refresh_token\":\"r1\"} expired",
         "token {\"access_token\":\"***\",\"refresh_token\":\"***\"} expired"},
        {"header Authorization: Bearer ya29.a0Af rejected",
         "header Authorization: Bearer *** rejected"},
        {"read metadata failed: Unauthorized: 401 Unauthorized",
         "read metadata failed: Unauthorized: 401 Unauthorized"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(::CloudCopy::MaskSecrets(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(CloudCopyText, StatsLinesOfTheJsonLogGiveThePercentDone) {
    EXPECT_EQ(
        ::CloudCopy::StatsPercent(
            R"({"level":"warning","msg":"...","stats":{"bytes":880640,"totalBytes":3000000,"errors":0}})"),
        29);
    EXPECT_EQ(
        ::CloudCopy::StatsPercent(R"({"level":"warning","stats":{"bytes":0,"totalBytes":0}})"), 0);
    EXPECT_EQ(::CloudCopy::StatsPercent(R"({"level":"error","msg":"Attempt 1/3 failed"})"),
              std::nullopt);
    EXPECT_EQ(::CloudCopy::StatsPercent("2026/12/14 18:18:14 Failed to copyto: EOF"), std::nullopt);
}

}  // namespace
