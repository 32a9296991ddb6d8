/*
 * Copies backup archives to and from an rclone remote and lets the archive index treat that
 * remote's folder as a store. Uploads, restores, removals and the retention's listings each run
 * inside attempt, which turns the outcome into one log line; within it remotePath resolves the
 * remote, run starts rclone and collects its output, and fail turns a bad result into the
 * operator's message. The helpers leave their target and rclone's last error in logTarget_ and
 * rcloneError_ for that line, so they belong inside an attempt. TRemoteFolder works through a
 * TCloudCopy's private helpers, and with its fetch flag it opens no attempt for listing or
 * fetching because DownloadNewest already holds one.
 */
#include "app/store/CloudCopy.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include "app/check/ContentRecord.h"
#include "app/housekeeping/JobLog.h"
#include "app/store/ArchiveName.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/ScopeGuard.h"

namespace {

// rclone's own retries stay few and its network waits short, so that a
// service that is down fails in seconds; the whole run is bounded besides.
const QStringList kCommonFlags = {QStringLiteral("--ask-password=false"),
                                  QStringLiteral("--use-json-log"),
                                  QStringLiteral("--log-level"),
                                  QStringLiteral("NOTICE"),
                                  QStringLiteral("--retries"),
                                  QStringLiteral("3"),
                                  QStringLiteral("--low-level-retries"),
                                  QStringLiteral("3"),
                                  QStringLiteral("--contimeout"),
                                  QStringLiteral("15s"),
                                  QStringLiteral("--timeout"),
                                  QStringLiteral("60s")};
// The statistics must be logged at NOTICE because kCommonFlags drops lower levels; run reads them
// back through StatsPercent to move the progress display.
const QStringList kTransferFlags = {QStringLiteral("--stats"), QStringLiteral("500ms"),
                                    QStringLiteral("--stats-log-level"), QStringLiteral("NOTICE")};

// rclone's exit codes for a directory or a file that does not exist.
constexpr int kDirNotFound = 3;
// The callers read these two codes differently: CheckCopy reports the copy as missing, Remove
// counts the file as removed, and listFolder accepts just kDirNotFound, as an empty folder.
constexpr int kFileNotFound = 4;

// The bound of the clean-up of a failed upload, which must not hold the job up.
constexpr int kCleanUpSeconds = 30;

// rclone's texts for the failures the operator can act on.
const QRegularExpression kNotConfigured(QStringLiteral("didn't find section in config file"));
const QRegularExpression kNetwork(
    QStringLiteral(
        "connection refused|no such host|network is unreachable|no route to host|i/o timeout|"
        "connection reset|dial tcp|tls handshake timeout|server misbehaving|"
        "temporary failure in name resolution"),
    QRegularExpression::CaseInsensitiveOption);
// The word boundaries keep 401 and 403 from matching inside longer numbers, such as a byte count
// of 14015.
const QRegularExpression kAuthentication(
    QStringLiteral(
        "\\b401\\b|\\b403\\b|unauthori[sz]ed|forbidden|invalid_grant|invalid_access_token|"
        "expired_access_token|invalid_client|cannot fetch token|couldn't fetch token|"
        "authentication failed|login failed"),
    QRegularExpression::CaseInsensitiveOption);

// The date rclone's plain log lines begin with.
const QRegularExpression kLogDate(QStringLiteral("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} "));

// The hashes a check prefers, the common ones first; any other the remote
// offers serves as well.
const QStringList kPreferredHashes = {QStringLiteral("md5"), QStringLiteral("sha1"),
                                      QStringLiteral("sha256")};

// The messages here contain line breaks, while a log record must stay on one line; simplified also
// collapses runs of blanks.
QString oneLine(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text.simplified();
}

}  // namespace

// ---------------------------------------------------------------------------

struct TCloudCopy::RunResult {
    // Stays -1 when rclone was stopped at the bound or crashed, so a test for a code other than 0
    // catches those ends as well.
    int exitCode = -1;
    bool timedOut = false;
    int seconds = 0;  // the bound that applied
    QByteArray out;   // rclone's standard output
    QString errors;   // every error rclone reported, masked, one per line
};

TCloudCopy::TCloudCopy(QString service, QByteArray logFile, TCloudSettings settings)
    : service_(std::move(service)), logFile_(std::move(logFile)), settings_(std::move(settings)) {}

// Remembers the percent before calling out, so that run's later polls repeat it when rclone has
// reported nothing newer.
void TCloudCopy::report(const QString& status, int percent) {
    percent_ = percent;
    if (OnProgress) OnProgress(status, percent);
}

// Runs one attempt and leaves one line in the cloud log, whatever its end.
// A log that cannot be written makes the attempt fail: the operator must not
// lose the record of what reached the service.
template <class F>
auto TCloudCopy::attempt(const QString& operation, F&& body) {
    // What the previous attempt left must not appear in this one's line; the resolved remote_ is
    // kept on purpose, as it holds for the whole object.
    logTarget_.clear();
    rcloneError_.clear();
    try {
        // The result is held until the log line is written, so a body must return a value; those
        // with nothing to tell return 0.
        auto result = body();
        // A failure to log is thrown inside the try, so the handler below catches it and tries to
        // write once more, now with the failure as outcome. If that write fails with the same
        // text, the contains test keeps the message from being doubled and the first error passes
        // on.
        if (const auto logError = writeLog(operation, QStringLiteral("tamam")))
            throw ECloudError(*logError);
        return result;
    } catch (const ECloudError& e) {
        QString outcome = QStringLiteral("HATA: ") + e.Message();
        if (!rcloneError_.isEmpty()) outcome += QStringLiteral(" — rclone: ") + rcloneError_;
        if (const auto logError = writeLog(operation, outcome);
            logError && !e.Message().contains(*logError))
            throw ECloudError(e.Message() + QStringLiteral("\r\n") + *logError, e.NoArchive());
        throw;
    } catch (...) {
        // Reached by exceptions of other types, such as one OnProgress throws to stop the copy.
        // The result of writeLog is dropped so that the original exception passes on unchanged.
        writeLog(operation, QStringLiteral("yarıda kesildi"));
        throw;
    }
}

std::optional<QString> TCloudCopy::writeLog(const QString& operation,
                                            const QString& outcome) const {
    // An attempt that fails before its path is known, for instance while the remotes are being
    // listed, is logged under the service alone, as in "DropBox:".
    const QString target = logTarget_.isEmpty() ? service_ + u':' : logTarget_;
    try {
        AppendLogLine(logFile_, LogLine({rtl::DateTimeToStr(rtl::Now()), operation, target,
                                         oneLine(outcome)}));
    } catch (const Exception& e) {
        return QStringLiteral("Hata - Logs/Cloud.Log dosyasına yazılamadı: ") + e.Message();
    }
    return std::nullopt;
}

// Waits for rclone in steps of 100 ms, draining its error stream and reporting progress at each
// step. It throws when rclone does not start or OnProgress throws; a failed or timed-out run is
// returned instead, because some callers accept certain exit codes or must clean up before they
// call fail.
TCloudCopy::RunResult TCloudCopy::run(const QStringList& args, const QString& status, bool transfer,
                                      int seconds) {
    QStringList all;
    if (!settings_.RcloneConfig.isEmpty())
        all << QStringLiteral("--config") << settings_.RcloneConfig;
    all << kCommonFlags;
    if (transfer) all << kTransferFlags;
    all << args;

    RunResult r;
    r.seconds = seconds > 0 ? seconds : settings_.TimeoutSeconds;
    QProcess p;  // its destructor ends rclone when OnProgress throws
    // With no input to read, rclone meets the end of input at a prompt instead of waiting for an
    // answer nobody can type.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(settings_.Program, all);
    if (!p.waitForStarted())
        throw ECloudError(
            QStringLiteral("Hata - Bulut kopyası için gereken rclone programı bulunamadı.\r\n"
                           "Lütfen rclone paketini kurunuz."));

    QElapsedTimer clock;
    clock.start();
    // Holds the unfinished end of the stream between polls. A JSON line cut in two would not
    // parse, and each half would then be taken for a plain error line.
    QByteArray pending;
    auto takeLines = [&](bool atEnd) {
        pending += p.readAllStandardError();
        qsizetype eol;
        // At the end of the process, text without a closing newline counts as a last line; before
        // that it waits for the rest.
        while ((eol = pending.indexOf('\n')) >= 0 || (atEnd && !pending.isEmpty())) {
            const QByteArray line = (eol >= 0 ? pending.left(eol) : pending).trimmed();
            pending.remove(0, eol >= 0 ? eol + 1 : pending.size());
            if (line.isEmpty()) continue;
            // Lines without statistics give no percent, and runs that transfer nothing leave it
            // alone, so the check after a copy keeps showing the copy's percent.
            if (const auto pc = CloudCopy::StatsPercent(line); pc && transfer) percent_ = *pc;
            QString error;
            const QJsonDocument json = QJsonDocument::fromJson(line);
            if (json.isObject()) {
                const QString level = json.object().value(QLatin1String("level")).toString();
                if (level == QLatin1String("error") || level == QLatin1String("critical") ||
                    level == QLatin1String("fatal"))
                    error = json.object().value(QLatin1String("msg")).toString();
            } else {
                // Fatal errors come as plain lines, after the JSON log.
                error = QString::fromUtf8(line).remove(kLogDate);
                // This prefix test works because the date was removed first; a plain line of any
                // other kind counts as an error.
                if (error.startsWith(QLatin1String("NOTICE")) ||
                    error.startsWith(QLatin1String("INFO")))
                    error.clear();
            }
            if (!error.isEmpty()) {
                // Masked before it is stored, since rcloneError_ goes into the cloud log. The
                // patterns in fail are therefore matched against the masked text too.
                const QString masked = oneLine(CloudCopy::MaskSecrets(error));
                r.errors += masked + u'\n';
                // A later error replaces an earlier one, so the log quotes the last, while
                // r.errors keeps them all for fail to search.
                rcloneError_ = masked;
            }
        }
    };
    for (;;) {
        // The state is asked first because waitForFinished returns false for a process that has
        // already ended; without that test the loop would run on until the time bound.
        const bool finished = p.state() == QProcess::NotRunning || p.waitForFinished(100);
        takeLines(finished);
        if (finished) break;
        report(status, percent_);
        // The product is computed in 64 bits, as a 32-bit int would overflow above 2147483
        // seconds. A bound of 30 gives 30000 ms.
        if (clock.elapsed() > qint64(r.seconds) * 1000) {
            p.kill();
            // Waits for the killed process to be gone before returning, so that a following
            // deleteRemote does not run beside it.
            p.waitForFinished();
            r.timedOut = true;
            rcloneError_ = QStringLiteral("%1 saniye sonra durduruldu").arg(r.seconds);
            return r;
        }
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    return r;
}

// The first match decides. A timeout comes first because whatever rclone printed until then need
// not explain it; an error text with both "dial tcp" and "forbidden" is reported as a network
// failure. Text that matches nothing yields the exit code and a pointer to the log.
void TCloudCopy::fail(const RunResult& r) const {
    if (r.timedOut)
        throw ECloudError(
            QStringLiteral("Hata - '%1' bulut hizmeti ile işlem %2 saniye içinde tamamlanamadı.\r\n"
                           "Ağ bağlantısını kontrol ediniz ya da arkavo.conf dosyasındaki [cloud] "
                           "Timeout değerini artırınız.")
                .arg(service_, QString::number(r.seconds)));
    if (r.errors.contains(kNotConfigured))
        throw ECloudError(QStringLiteral("Hata - '%1' adında bir bulut hizmeti tanımlı değil.\r\n"
                                         "Lütfen hizmeti 'rclone config' ile tanımlayınız.")
                              .arg(service_));
    if (r.errors.contains(kNetwork))
        throw ECloudError(QStringLiteral("Hata - '%1' bulut hizmetine bağlanılamadı.\r\n"
                                         "Ağ bağlantısını kontrol edip tekrar deneyiniz.")
                              .arg(service_));
    if (r.errors.contains(kAuthentication))
        throw ECloudError(
            QStringLiteral("Hata - '%1' bulut hizmeti kimlik bilgilerini kabul etmedi.\r\n"
                           "Lütfen hizmetin ayarlarını 'rclone config' ile yenileyiniz.")
                .arg(service_));
    throw ECloudError(
        QStringLiteral(
            "Hata - '%1' bulut hizmeti ile işlem başarısız oldu (rclone çıkış kodu %2).\r\n"
            "Ayrıntılar Logs/Cloud.Log dosyasındadır.")
            .arg(service_, QString::number(r.exitCode)));
}

// The remote's path of `name` in the folder ("" names the folder itself);
// the first call finds the remote among those rclone knows.
QString TCloudCopy::remotePath(const QString& name) {
    // The lookup costs a run of rclone, so its result is kept for the life of the object; a failed
    // lookup leaves remote_ empty and the next call tries again.
    if (remote_.isEmpty()) {
        if (!settings_.RcloneConfig.isEmpty() && !QFileInfo(settings_.RcloneConfig).isFile())
            throw ECloudError(QStringLiteral("Hata - rclone ayar dosyası bulunamadı: %1")
                                  .arg(settings_.RcloneConfig));
        const RunResult r = run({QStringLiteral("listremotes")},
                                QStringLiteral("Bulut hizmeti aranıyor..."), false);
        if (r.exitCode != 0) fail(r);
        QString found;
        for (const QString& line : QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts)) {
            const QString name = line.trimmed().chopped(line.trimmed().endsWith(u':') ? 1 : 0);
            if (name.compare(service_, Qt::CaseInsensitive) != 0) continue;
            // An exact match beats one that differs in case, whatever the order. For the service
            // "DropBox", a listed "dropbox" is taken first and then replaced by "DropBox"; in the
            // reverse order the later "dropbox" is ignored.
            if (found.isEmpty() || name == service_) found = name;
        }
        if (found.isEmpty() || service_.isEmpty())
            throw ECloudError(
                QStringLiteral("Hata - '%1' adında bir bulut hizmeti tanımlı değil.\r\n"
                               "Lütfen hizmeti 'rclone config' ile tanımlayınız.")
                    .arg(service_));
        remote_ = found + u':';
    }
    if (name.isEmpty()) return remote_ + settings_.Folder;
    return remote_ + settings_.Folder + u'/' + name;
}

void TCloudCopy::deleteRemote(const QString& target) {
    // Best effort: when the service cannot be reached now, the failure
    // already reported says so, and a restore checks what it downloads. The
    // log keeps the error of the copy, not that of its clean-up.
    const QString copyError = rcloneError_;
    // The shorter bound wins: a setting of 60 seconds gives 30, a setting of 10 stays 10. The
    // result is not looked at.
    run({QStringLiteral("deletefile"), target}, QStringLiteral("Hatalı bulut kopyası siliniyor..."),
        false, std::min(kCleanUpSeconds, settings_.TimeoutSeconds));
    rcloneError_ = copyError;
}

// Serves both directions, with Upload passing the archive and fetch the downloaded file. The size
// is compared first because it needs no reading of the local file. A difference is returned rather
// than thrown so that Upload can delete the remote copy before it fails.
QString TCloudCopy::CheckCopy(const QString& local, const QString& name) {
    const QString target = remotePath(name);
    const QString status = QStringLiteral("Bulut kopyası denetleniyor: ") + name;
    const RunResult stat =
        run({QStringLiteral("lsjson"), QStringLiteral("--stat"), QStringLiteral("--hash"), target},
            status, false);
    if (stat.exitCode == kDirNotFound || stat.exitCode == kFileNotFound)
        return QStringLiteral("Hata - '%1' dosyası bulutta bulunamadı.").arg(name);
    if (stat.exitCode != 0 || stat.timedOut) fail(stat);

    const QJsonObject object = QJsonDocument::fromJson(stat.out).object();
    // Output without a usable size becomes -1, which equals no local size, so it is reported as a
    // difference instead of passing.
    const qint64 remoteSize = object.value(QLatin1String("Size")).toInteger(-1);
    const qint64 localSize = QFileInfo(local).size();
    if (remoteSize != localSize)
        return QStringLiteral(
                   "Hata - buluttaki '%1' dosyasının boyutu (%2 bayt) yerel dosyanınkinden (%3 "
                   "bayt) farklı.")
            .arg(name, QString::number(remoteSize), QString::number(localSize));

    const QJsonObject hashes = object.value(QLatin1String("Hashes")).toObject();
    QString type;
    // A remote that offers sha1 and sha256 is compared by sha1, the earlier in the list; a hash
    // with an empty value counts as not offered.
    for (const QString& preferred : kPreferredHashes)
        if (!hashes.value(preferred).toString().isEmpty()) {
            type = preferred;
            break;
        }
    if (type.isEmpty())
        for (auto it = hashes.begin(); it != hashes.end() && type.isEmpty(); ++it)
            if (!it.value().toString().isEmpty()) type = it.key();
    if (type.isEmpty()) return {};  // the remote offers none: the size is all there is to check

    // rclone computes the local hash too, so a type peculiar to one service works without code
    // here. Its output is the hash, blanks and the file's name, hence the cut at the first blank.
    const RunResult sum = run({QStringLiteral("hashsum"), type, local}, status, false);
    if (sum.exitCode != 0 || sum.timedOut) fail(sum);
    const QString localHash = QString::fromUtf8(sum.out).section(u' ', 0, 0).trimmed();
    if (localHash.compare(hashes.value(type).toString(), Qt::CaseInsensitive) != 0)
        return QStringLiteral(
                   "Hata - buluttaki '%1' dosyasının %2 özeti yerel dosyanınkinden farklı.")
            .arg(name, type);
    return {};
}

void TCloudCopy::Upload(const QString& archive) {
    const QString name = QFileInfo(archive).fileName();
    attempt(QStringLiteral("gönderme"), [&] {
        const QString target = remotePath(name);
        logTarget_ = target;
        const QString status = QStringLiteral("Yedek buluta gönderiliyor: ") + name;
        report(status, 0);
        const RunResult copy = run({QStringLiteral("copyto"), archive, target}, status, true);
        if (copy.timedOut) deleteRemote(target);  // a cut-off copy must not pass for a backup
        if (copy.exitCode != 0 || copy.timedOut) fail(copy);
        // Sets the stored percent to 100, which the polls of CheckCopy then go on showing.
        report(status, 100);
        const QString difference = CheckCopy(archive, name);
        if (!difference.isEmpty()) {
            deleteRemote(target);
            throw ECloudError(difference);
        }
        return 0;
    });
}

std::vector<ArchiveName::TFile> TCloudCopy::listFolder(const QString& status) {
    const QString folder = remotePath(QString());
    logTarget_ = folder;
    // Without the files' times, which some services tell only file by file.
    const RunResult list =
        run({QStringLiteral("lsjson"), QStringLiteral("--files-only"),
             QStringLiteral("--no-mimetype"), QStringLiteral("--no-modtime"), folder},
            status, false);
    // A missing folder passes with empty output and so yields no files. A timed-out run has exit
    // code -1 and fails here.
    if (list.exitCode != 0 && list.exitCode != kDirNotFound) fail(list);
    std::vector<ArchiveName::TFile> files;
    // Taken once, so that all entries are judged against the same moment.
    const QDateTime now = rtl::CurrentDateTime();
    for (const QJsonValue& value : QJsonDocument::fromJson(list.out).array()) {
        const QJsonObject entry = value.toObject();
        ArchiveName::TFile file{entry.value(QLatin1String("Name")).toString(), QDateTime(),
                                entry.value(QLatin1String("Size")).toInteger(-1)};
        // An archive whose name's time lies ahead is dated by its file.
        const std::optional<ArchiveName::TParts> parts = ArchiveName::Parse(file.name);
        // Costs one more run of rclone per such archive, so it is done just for these; other files
        // keep an invalid modification time.
        if (parts && parts->time > now) {
            const RunResult stat =
                run({QStringLiteral("lsjson"), QStringLiteral("--stat"), remotePath(file.name)},
                    status, false);
            if (stat.exitCode != 0 || stat.timedOut) fail(stat);
            const QDateTime modified = QDateTime::fromString(QJsonDocument::fromJson(stat.out)
                                                                 .object()
                                                                 .value(QLatin1String("ModTime"))
                                                                 .toString(),
                                                             Qt::ISODateWithMs);
            if (modified.isValid()) file.modified = modified.toLocalTime();
        }
        files.push_back(std::move(file));
    }
    return files;
}

// Does not remove `local` when the download or its check fails; the callers enter the path in
// partials_ beforehand, and the folder's destructor deletes it.
void TCloudCopy::fetch(const QString& name, const QString& local) {
    const QString target = remotePath(name);
    logTarget_ = target;
    const QString status = QStringLiteral("Yedek buluttan indiriliyor: ") + name;
    report(status, 0);
    const RunResult copy = run({QStringLiteral("copyto"), target, local}, status, true);
    if (copy.exitCode != 0 || copy.timedOut) fail(copy);
    report(status, 100);
    const QString difference = CheckCopy(local, name);
    if (!difference.isEmpty()) throw ECloudError(difference);
}

QString TCloudCopy::DownloadNewest(const QString& localFolder, const QString& database) {
    return attempt(QStringLiteral("indirme"), [&] {
        if (!QFileInfo(localFolder).isDir())
            throw ECloudError(
                QStringLiteral("Hata - yedekleme klasörü bulunamadı: %1").arg(localFolder));
        // An archive whose name another database's may have as well is told
        // by its record: that of the local copy of the same name and size,
        // else that of the download itself. No download is left behind.
        TLocalFolder local(localFolder);
        // Declared after `local`, to which it keeps a pointer, and before `index`, which refers to
        // it; destruction in reverse order keeps both references valid. When anything below
        // throws, its destructor removes the downloads not taken.
        TRemoteFolder remote(*this, &local, true);
        TArchiveIndex index(remote);
        const QString name = index.Newest(database, rtl::CurrentDateTime());
        if (name.isEmpty())
            throw ECloudError(QStringLiteral("Hata - '%1' bulut hizmetinin '%2' klasöründe geri "
                                             "yüklenecek yedek dosyası bulunamadı.")
                                  .arg(service_, settings_.Folder),
                              true);
        // From here on the file is this function's to remove, which is why the failed rename below
        // deletes it itself.
        const QString partial = remote.Take(name);
        // Looking up records may have left another archive as the log's target, and Take does not
        // set it when it reuses a download.
        logTarget_ = remotePath(name);
        const QString target = localFolder + u'/' + name;
        // std::rename replaces an existing file on POSIX systems, where QFile::rename would
        // refuse. Both names lie in the same folder, so no copy across file systems is needed.
        if (std::rename(QFile::encodeName(partial).constData(),
                        QFile::encodeName(target).constData()) != 0) {
            // The reason is read before the partial file is removed, as that call may change
            // errno.
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            QFile::remove(partial);
            throw ECloudError(QStringLiteral("Hata - indirilen yedek '%1' adıyla kaydedilemedi: %2")
                                  .arg(target, why));
        }
        return target;
    });
}

// ---------------------------------------------------------------------------

TRemoteFolder::TRemoteFolder(TCloudCopy& cloud, TLocalFolder* local, bool fetch)
    : cloud_(cloud), local_(local), fetch_(fetch) {
    // Exists when there are both a folder to download to and leave to do so; RecordedDatabase
    // tests the same two conditions before using it.
    if (fetch_ && local_) downloads_.emplace(local_->Folder());
}

TRemoteFolder::~TRemoteFolder() {
    for (const QString& partial : std::as_const(partials_)) QFile::remove(partial);
}

QString TRemoteFolder::Where() const {
    // Uses the service's name as given, not the resolved remote, so naming the store needs no run
    // of rclone.
    return cloud_.service_ + u':' + cloud_.settings_.Folder;
}

// Dereferences local_, so a folder built without one must not be asked to Take.
QString TRemoteFolder::partialOf(const QString& name) const {
    return local_->Folder() + u'/' + name + QStringLiteral(".part");
}

std::vector<ArchiveName::TFile> TRemoteFolder::Files() {
    if (fetch_) return cloud_.listFolder(QStringLiteral("Buluttaki yedekler aranıyor..."));
    return cloud_.attempt(QStringLiteral("listeleme"), [this] {
        return cloud_.listFolder(QStringLiteral("Buluttaki eski yedekler aranıyor..."));
    });
}

// Tries the cheap source first: a local archive of the same name and size answers without any
// transfer. A download follows when that gives nothing and fetching is allowed.
std::optional<QString> TRemoteFolder::RecordedDatabase(const ArchiveName::TFile& file) {
    if (!local_) return std::nullopt;
    if (const std::optional<QString> owner = local_->RecordedDatabase(file)) return owner;
    if (!fetch_) return std::nullopt;
    const QString partial = partialOf(file.name);
    QFile::remove(partial);
    // Entered before the download starts, so the destructor removes the file even when fetch
    // throws halfway.
    partials_ << partial;
    cloud_.fetch(file.name, partial);
    // Asked under the temporary name, ending in ".part", so this answer stays apart from what
    // local_ holds for the archive's own name. No size is passed because fetch has just compared
    // it.
    return downloads_->Database(QFileInfo(partial).fileName());
}

QString TRemoteFolder::Remove(const QString& name) {
    cloud_.attempt(QStringLiteral("silme"), [&] {
        const QString target = cloud_.remotePath(name);
        cloud_.logTarget_ = target;
        const TCloudCopy::RunResult r =
            cloud_.run({QStringLiteral("deletefile"), target},
                       QStringLiteral("Buluttaki eski yedek siliniyor: ") + name, false);
        // Gone already (another run removed it): what was asked for holds.
        if (r.exitCode != 0 && r.exitCode != kFileNotFound && r.exitCode != kDirNotFound)
            cloud_.fail(r);
        return 0;
    });
    // Failures have already left as ECloudError, so the text for a reason stays empty here.
    return {};
}

QString TRemoteFolder::Take(const QString& name) {
    const QString partial = partialOf(name);
    // A download made for the archive's record is reused instead of being transferred twice.
    if (!partials_.contains(partial)) {
        QFile::remove(partial);
        partials_ << partial;
        cloud_.fetch(name, partial);
    }
    // Off the list, the file survives the destructor and belongs to the caller.
    partials_.removeAll(partial);
    return partial;
}

// ---------------------------------------------------------------------------

namespace CloudCopy {

QString MaskSecrets(QString text) {
    // An underscore counts as part of a word, so the boundary before "token" does not match inside
    // "access_token"; compound names need entries of their own.
    static const QString names = QStringLiteral(
        "access_token|refresh_token|id_token|token|api_?key|key|client_secret|secret|"
        "password|passwd|pass|pwd|signature|sig|x-amz-signature|x-amz-credential|"
        "x-amz-security-token");
    static const QRegularExpression userInfo(QStringLiteral("([a-z][a-z0-9+.-]*://)[^/\\s@\"']+@"),
                                             QRegularExpression::CaseInsensitiveOption);
    // The value ends at an ampersand, blank, quote, comma or closing brace: "token=abc&n=1"
    // becomes "token=***&n=1".
    static const QRegularExpression parameter(
        QStringLiteral("\\b((?:%1)=)[^&\\s\"',}]+").arg(names),
        QRegularExpression::CaseInsensitiveOption);
    // The quotes belong to the pattern, so the name must be the whole key; the value's closing
    // quote is left in place.
    static const QRegularExpression jsonField(
        QStringLiteral("(\"(?:%1)\"\\s*:\\s*\")[^\"]+").arg(names),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression header(
        QStringLiteral("\\b(Bearer|Basic)\\s+[A-Za-z0-9._~+/=-]+"),
        QRegularExpression::CaseInsensitiveOption);
    text.replace(userInfo, QStringLiteral("\\1***@"));
    text.replace(parameter, QStringLiteral("\\1***"));
    text.replace(jsonField, QStringLiteral("\\1***"));
    text.replace(header, QStringLiteral("\\1 ***"));
    return text;
}

std::optional<int> StatsPercent(const QByteArray& line) {
    // A cheap text search that spares most lines the JSON parsing, as run passes each line through
    // here.
    if (!line.contains("\"stats\"")) return std::nullopt;
    const QJsonObject stats =
        QJsonDocument::fromJson(line).object().value(QLatin1String("stats")).toObject();
    if (stats.isEmpty()) return std::nullopt;
    const double total = stats.value(QLatin1String("totalBytes")).toDouble();
    // Statistics without a total yet count as 0 percent, which also avoids dividing by zero.
    if (total <= 0) return 0;
    const double done = stats.value(QLatin1String("bytes")).toDouble();
    // 512 of 2048 bytes gives 25. Should more bytes be counted than the total, as 2100 of 2048,
    // the 102 is cut to 100.
    return std::clamp(static_cast<int>(done * 100 / total), 0, 100);
}

}  // namespace CloudCopy
