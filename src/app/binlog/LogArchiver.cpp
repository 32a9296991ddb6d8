#include "app/binlog/LogArchiver.h"

#include <fcntl.h>
#include <sys/file.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/binlog/LogCoverage.h"
#include "app/binlog/LogRetention.h"
#include "app/binlog/LogUploads.h"
#include "app/housekeeping/JobLog.h"
#include "app/jobs/BinaryLog.h"
#include "app/jobs/ConnectionProfile.h"
#include "app/jobs/JobReport.h"
#include "app/outcome/JournalLine.h"
#include "app/store/ArchiveName.h"
#include "app/store/ArchiveStore.h"
#include "platform/db/EDAError.h"
#include "platform/db/MyBinlogStream.h"
#include "platform/db/MyConnection.h"
#include "platform/db/MyQuery.h"
#include "platform/rtl/Conversions.h"
#include "platform/rtl/DateTime.h"

namespace {

// How often a quiet server says it is still there.
constexpr int kHeartbeatMilliseconds = 250;
// While the server keeps sending, what has come is made durable at the
// latest after this many events or this long; at once when it pauses.
constexpr int kMostPending = 512;
constexpr qint64 kMostPendingMilliseconds = 20;
// How often the position record says until when the archive is up to date.
constexpr qint64 kKnownEveryMilliseconds = 2000;
// How often the archiver looks at its copies and at the backup folder's
// archives while the stream goes on.
constexpr qint64 kLookAroundMilliseconds = 5000;
// The waits between attempts while the server cannot be reached.
constexpr int kFirstRetryMilliseconds = 500;
constexpr int kLastRetryMilliseconds = 30000;

// The client library's code for a packet it cannot read, used here for an
// event that does not read as one: the stream is taken up again.
constexpr int kMalformedPacket = 2027;

// The server's "fatal error reading the binary log": the position asked for
// is not in its log (a purged file, a file of another server).
constexpr int kLogUnreadable = 1236;

// The server's "a replica with the same server id is already connected".
constexpr int kSameReplicaId = 4052;

// Codes after which the server is worth asking again: it is down, starting,
// stopping, or the connection broke.
bool Unreachable(int code) {
    switch (code) {
        case 1040:  // too many connections
        case 1053:  // server shutdown in progress
        case 1077:  // normal shutdown
        case 1158:  // network read or write failed
        case 1159:
        case 1160:
        case 1161:
        case 1927:  // the connection was killed
        case 2002:
        case 2003:
        case 2006:
        case 2013:
        case 2027:  // a malformed packet
        case 2055:
            return true;
        default:
            return false;
    }
}

qint64 Ticks() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

struct TLogArchiver::TServer {
    quint32 id = 0;
    quint32 domain = 0;  // gtid_domain_id
    bool logging = false;
    bool checksum = false;
    QString format;
    // SHOW BINARY LOGS: every file the server holds, oldest first, and its size.
    std::vector<std::pair<QString, qint64>> logs;

    const std::pair<QString, qint64>* Find(const QString& name) const {
        for (const auto& log : logs)
            if (log.first == name) return &log;
        return nullptr;
    }
};

TLogArchiver::TLogArchiver(TJobParts parts, TJobSettings settings, TJobReport& report)
    : TJob(parts, std::move(settings), report, TJobKind::Archive) {}

TLogArchiver::~TLogArchiver() = default;

TOutcome TLogArchiver::Run() {
    TOutcome outcome = guarded(begun(), [this](TOutcome& outcome) {
        if (!takeFolder(outcome)) return;
        report_.Status(QStringLiteral("İkili günlük arşivleyici sunucuya bağlanıyor..."));
        report_.Progress(0);
        if (settings_.cloud)
            uploads_ = std::make_unique<TLogUploads>(settings_.cloudService,
                                                     settings_.programFolder + "Logs/Cloud.Log",
                                                     settings_.conf.cloud);
        keepTidy();
        try {
            archive(outcome);
        } catch (const EJobCancelled&) {
            stopped(outcome);
        } catch (const Exception& e) {
            // What was durable stays durable; the chain goes on at the next run.
            if (writer_) writer_->Sync();
            outcome.Fail(TOutcomeKind::Failed,
                         QStringLiteral("Hata - İkili günlük arşivlenemiyor: ") + e.Message());
        }
    });
    uploads_.reset();
    logs_.Done(outcome);
    return outcome;
}

void TLogArchiver::archive(TOutcome& outcome) {
    int retry = kFirstRetryMilliseconds;
    for (;;) {
        try {
            streamOnce(outcome);
            return;
        } catch (const EDAError& e) {
            // What came before the break is durable; the stream is gone.
            stream_.reset();
            if (writer_) sync(outcome);
            if (e.ErrorCode() == kLogUnreadable && writer_) {
                gap(QStringLiteral("sunucu günlüğü arşivin kaldığı yerden veremiyor (%1)")
                        .arg(e.Message()),
                    outcome);
                return;
            }
            if (!Unreachable(e.ErrorCode())) {
                const QString profile = ConnectionProfile::ErrorMessage(e);
                QString message = QStringLiteral("Hata - İkili günlük arşivlenemiyor: %1 (%2)")
                                      .arg(profile.isEmpty() ? e.Message() : profile)
                                      .arg(e.ErrorCode());
                TOutcomeKind kind = TOutcomeKind::Failed;
                if (e.ErrorCode() == kSameReplicaId) {
                    kind = TOutcomeKind::Busy;
                    message += QStringLiteral(
                                   "\r\nSunucudan günlüğü aynı kimlikle (%1) okuyan başka bir "
                                   "arşivleyici var; bir sunucuya bir arşivleyici yeter.")
                                   .arg(kReplicaId);
                }
                if (e.ErrorCode() == 1045) kind = TOutcomeKind::CannotConnect;
                if (e.ErrorCode() == 1227 || e.ErrorCode() == 1045 || e.ErrorCode() == 1044)
                    message += QStringLiteral(
                        "\r\nProgramın hesabı (tervalon_net) günlüğü okuyabilmek için "
                        "REPLICATION SLAVE ve BINLOG MONITOR yetkilerine sahip olmalıdır.");
                outcome.Fail(kind, message);
                return;
            }
            if (outage_.isEmpty()) {
                outage_ = e.Message();
                log(QStringLiteral("sunucuya ulaşılamıyor (%1); yeniden denenecek")
                        .arg(e.Message()));
            }
            report_.Status(QStringLiteral("Sunucuya ulaşılamıyor; yeniden deneniyor..."));
            wait(retry);
            retry =
                connected_ ? kFirstRetryMilliseconds : std::min(retry * 2, kLastRetryMilliseconds);
            connected_ = false;
        }
    }
}

void TLogArchiver::stopped(TOutcome& outcome) {
    stream_.reset();
    if (writer_) {
        sync(outcome);
        // Up to date when it stopped: as far as the server last said so.
        if (caughtUp_ > 0)
            writer_->Known(QDateTime::currentSecsSinceEpoch() - (Ticks() - caughtUp_) / 1000);
    }
    collectCopies();
    const TLogArchiveDetails& a = outcome.archiver;
    outcome.texts
        << QStringLiteral("İkili günlük arşivleyici durdu: bu çalışmada %1 olay alındı%2.")
               .arg(a.events)
               .arg(a.file.isEmpty()
                        ? QString()
                        : QStringLiteral(", son yer %1 konum %2").arg(a.file).arg(a.position));
}

bool TLogArchiver::takeFolder(TOutcome& outcome) {
    const QString root = LogChains::Root(settings_.backupFolder);
    if (!QFileInfo(settings_.backupFolder).isDir()) {
        outcome.Fail(TOutcomeKind::Failed,
                     QStringLiteral("Hata - '%1' klasörü bulunamadı; ikili günlük arşivlenemez. "
                                    "Yedeklerin yazılacağı klasörü oluşturun (kurulumda programın "
                                    "klasöründeki 'Yedekler').")
                         .arg(settings_.backupFolder));
        return false;
    }
    if (!QDir().mkpath(root)) {
        outcome.Fail(TOutcomeKind::Failed,
                     QStringLiteral("Hata - '%1' klasörü oluşturulamadı.").arg(root));
        return false;
    }
    // One archiver per backup folder: a second would write the same chain.
    lock_ = rtl::UniqueFd(
        ::open(QFile::encodeName(root + QStringLiteral("/.arkavo-archiver")).constData(),
               O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock_ || ::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
        outcome.Fail(TOutcomeKind::Busy,
                     QStringLiteral("Hata - '%1' klasörüne başka bir ikili günlük arşivleyicisi "
                                    "yazıyor; aynı klasöre ikincisi başlatılmaz.")
                         .arg(root));
        return false;
    }
    return true;
}

void TLogArchiver::streamOnce(TOutcome& outcome) {
    TMyConnection control;
    ConnectionProfile::Setup(control, QString());
    control.Connect();
    const TServer server = readServer(control);
    if (!server.logging) {
        outcome.Fail(TOutcomeKind::Failed,
                     QStringLiteral("Hata - Sunucu ikili günlük (binary log) yazmıyor; "
                                    "arşivlenecek bir günlük yok. ") +
                         BinaryLog::NotLoggingNote() + u'.');
        return;
    }
    // The chain is found again on the disk at every connection: the server
    // may have changed in the meantime.
    writer_.reset();
    if (!chooseChain(server, outcome)) return;
    // Statements logged as they were written replay as the log holds them,
    // but their rows are not counted in the list of destructive statements.
    if (server.format.compare(QLatin1String("ROW"), Qt::CaseInsensitive) != 0)
        log(QStringLiteral("sunucunun binlog_format ayarı %1: ROW olmalıdır").arg(server.format));
    streamChecksum_ = server.checksum;
    TMyBinlogStreamOptions options;
    options.file = writer_->File();
    options.position = static_cast<quint64>(writer_->Position());
    options.replicaId = kReplicaId;
    options.heartbeatMilliseconds = kHeartbeatMilliseconds;
    stream_ = std::make_unique<TMyBinlogStream>(control, options);
    control.Disconnect();
    caughtUp_ = 0;
    for (;;) {
        const std::string_view event = stream_->Next();
        if (!take(event, outcome)) return;
        if (writer_->Pending() > 0 &&
            (writer_->Pending() >= kMostPending || !stream_->MoreWaiting() ||
             Ticks() - unsyncedSince_ >= kMostPendingMilliseconds))
            sync(outcome);
        poll();
        status();
        lookAround();
    }
}

TLogArchiver::TServer TLogArchiver::readServer(TMyConnection& control) {
    TServer server;
    TMyQuery query(&control);
    query.SetSQL(
        QStringLiteral("SELECT @@GLOBAL.log_bin, @@GLOBAL.server_id, @@GLOBAL.binlog_checksum, "
                       "@@GLOBAL.binlog_format, @@GLOBAL.gtid_domain_id"));
    query.Open();
    server.logging = query.AsString(0) == QLatin1String("1");
    server.id = query.AsString(1).toUInt();
    server.checksum = query.AsString(2).compare(QLatin1String("CRC32"), Qt::CaseInsensitive) == 0;
    server.format = query.AsString(3);
    server.domain = query.AsString(4).toUInt();
    query.Close();
    if (!server.logging) return server;
    query.SetSQL(QStringLiteral("SHOW BINARY LOGS"));
    query.Open();
    for (; !query.Eof(); query.Next())
        server.logs.emplace_back(query.AsString(0), query.AsString(1).toLongLong());
    query.Close();
    return server;
}

bool TLogArchiver::chooseChain(const TServer& server, TOutcome& outcome) {
    QStringList problems;
    const std::vector<TLogChain> chains = LogChains::Read(settings_.backupFolder, &problems);
    for (const QString& problem : std::as_const(problems))
        log(QStringLiteral("okunamayan zincir geçildi: ") + problem);
    if (!chains.empty() && chains.back().ended.isEmpty()) {
        writer_ = TChainWriter::Resume(chains.back());
        const TLogFile& current = writer_->Chain().files.back();
        const auto listed = server.Find(current.name);
        QString why;
        if (!writer_->Damage().isEmpty())
            why = writer_->Damage();
        else if (writer_->Chain().serverId != server.id)
            why = QStringLiteral("başka bir sunucu yanıt veriyor (server_id %1, zincirde %2)")
                      .arg(server.id)
                      .arg(writer_->Chain().serverId);
        else if (writer_->Chain().domain >= 0 && writer_->Chain().domain != server.domain)
            why = QStringLiteral("sunucunun GTID alanı değişti (gtid_domain_id %1, zincirde %2)")
                      .arg(server.domain)
                      .arg(writer_->Chain().domain);
        else if (!listed)
            why = QStringLiteral(
                      "sunucu %1 dosyasını artık tutmuyor (arşivlenmeden silinmiş ya da sunucu "
                      "yeniden kurulmuş)")
                      .arg(current.name);
        else if (listed->second < current.size)
            why = QStringLiteral(
                      "sunucudaki %1 dosyası arşivdekinden kısa (%2 bayt, arşivde %3): başka bir "
                      "sunucunun dosyası")
                      .arg(current.name)
                      .arg(listed->second)
                      .arg(current.size);
        if (!why.isEmpty()) {
            gap(why, outcome);
            return false;
        }
        log(QStringLiteral("sürdürülüyor: %1, konum %2").arg(current.name).arg(current.size));
        return true;
    }
    if (server.logs.empty()) {
        outcome.Fail(TOutcomeKind::Failed,
                     QStringLiteral(
                         "Hata - Sunucu ikili günlük dosyalarını listelemedi (SHOW BINARY LOGS)."));
        return false;
    }
    // A new chain takes all of the log the server still holds: the backups
    // made since its oldest file began can use it too.
    const QString first = server.logs.front().first;
    writer_ = TChainWriter::Begin(settings_.backupFolder, server.id, server.domain,
                                  rtl::CurrentDateTime(), first.toLatin1());
    log(QStringLiteral("yeni zincir başladı: sunucu %1, %2 dosyasının başından")
            .arg(server.id)
            .arg(first));
    WriteJournalLine(QStringLiteral("İkili günlük arşivleyici yeni bir zincir başlattı: %1 (%2).")
                         .arg(writer_->Chain().Id(), first));
    return true;
}

bool TLogArchiver::take(std::string_view event, TOutcome& outcome) {
    const std::optional<LogEvents::THeader> header = LogEvents::ReadHeader(event);
    if (!header) throw EDAError(kMalformedPacket, QStringLiteral("a malformed event"));
    if (header->type == LogEvents::kHeartbeat) {
        // The server has nothing more: the archive holds its log until now.
        caughtUp_ = Ticks();
        if (caughtUp_ - knownSaved_ >= kKnownEveryMilliseconds) {
            writer_->Known(QDateTime::currentSecsSinceEpoch());
            knownSaved_ = caughtUp_;
        }
        return true;
    }
    if (streamChecksum_ && !LogEvents::ChecksumHolds(event))
        throw EDAError(kMalformedPacket, QStringLiteral("an event whose checksum fails"));
    if (!connected_) {
        connected_ = true;
        if (!outage_.isEmpty()) log(QStringLiteral("sunucuya yeniden bağlanıldı"));
        outage_.clear();
    }
    if (header->Artificial()) {
        // Where the server says the stream stands: the archive's own end,
        // or the start of the server's next file once the one under way
        // has been sent whole.
        if (header->type == LogEvents::kRotate) {
            const std::optional<LogEvents::TRotate> to =
                LogEvents::ReadRotate(event, streamChecksum_);
            if (!to) throw EDAError(kMalformedPacket, QStringLiteral("a malformed rotation"));
            if (to->file == writer_->File()) {
                if (static_cast<qint64>(to->position) == writer_->Position()) return true;
            } else if (to->position == static_cast<quint64>(LogEvents::kFirstEventOffset)) {
                sync(outcome);
                const TLogFile closed = writer_->Chain().files.back();
                writer_->NextFile(to->file);
                fileClosed(closed, outcome);
                return true;
            }
            gap(QStringLiteral("sunucu günlüğü %1 dosyasının %2 konumundan gönderiyor, arşiv "
                               "%3 dosyasının %4 konumunda")
                    .arg(QString::fromLatin1(to->file))
                    .arg(to->position)
                    .arg(QString::fromLatin1(writer_->File()))
                    .arg(writer_->Position()),
                outcome);
            return false;
        }
        // The description of the file resent: the file of the same name
        // must be the one the archive holds, not another server's.
        if (header->type == LogEvents::kFormatDescription && writer_->FormatTime() != 0 &&
            header->timestamp != writer_->FormatTime()) {
            gap(QStringLiteral("sunucudaki %1 dosyası arşivdekiyle aynı dosya değil (sunucu "
                               "yeniden kurulmuş ya da başka bir sunucu)")
                    .arg(QString::fromLatin1(writer_->File())),
                outcome);
            return false;
        }
        return true;
    }
    if (header->Start() != writer_->Position()) {
        gap(QStringLiteral("sunucunun gönderdiği olay %1 dosyasının %2 konumunda başlıyor, "
                           "arşivlenen kısım %3 konumunda bitiyor")
                .arg(QString::fromLatin1(writer_->File()))
                .arg(header->Start())
                .arg(writer_->Position()),
            outcome);
        return false;
    }
    if (writer_->Pending() == 0) unsyncedSince_ = Ticks();
    writer_->Append(event, *header);
    if (header->type == LogEvents::kRotate) {
        const std::optional<LogEvents::TRotate> to =
            LogEvents::ReadRotate(event, writer_->Checksum());
        if (!to || !LogChains::PlainFileName(to->file))
            throw Exception(QStringLiteral("Sunucunun sonraki günlük dosyasının adı okunamadı."));
        sync(outcome);
        const TLogFile closed = writer_->Chain().files.back();
        writer_->NextFile(to->file);
        fileClosed(closed, outcome);
    }
    return true;
}

void TLogArchiver::sync(TOutcome& outcome) {
    const int pending = writer_->Pending();
    writer_->Sync();
    TLogArchiveDetails& a = outcome.archiver;
    a.events += pending;
    a.chain = writer_->Chain().Id();
    a.file = QString::fromLatin1(writer_->File());
    a.position = writer_->Position();
}

void TLogArchiver::fileClosed(const TLogFile& file, TOutcome& outcome) {
    outcome.archiver.closedFiles << file.name;
    log(QStringLiteral("dosya tamamlandı: %1, %2 bayt").arg(file.name).arg(file.size));
    // Its copy on the service (with the copies that failed before), and
    // the log that no kept archive needs any more.
    keepTidy();
}

void TLogArchiver::gap(const QString& why, TOutcome& outcome) {
    const TLogChain& chain = writer_->Chain();
    const qint64 last = chain.LastEvent();
    writer_->End(QStringLiteral("boşluk: ") + why, rtl::CurrentDateTime());
    TLogArchiveDetails& a = outcome.archiver;
    a.chain = chain.Id();
    a.file = QString::fromLatin1(writer_->File());
    a.position = writer_->Position();
    outcome.Fail(
        TOutcomeKind::LogGap,
        QStringLiteral(
            "Hata - İkili günlükte boşluk: %1. %2 zinciri burada bitti; son olayı %3. Bu ana "
            "kadar olanlar geri yüklenebilir; sonrası için yeni bir zincir başlar ve bir "
            "sonraki yedekten itibaren kullanılabilir.")
            .arg(why, chain.Id(),
                 last > 0 ? LogCoverage::ShownMoment(QDateTime::fromSecsSinceEpoch(last))
                          : QStringLiteral("yok")));
    log(QStringLiteral("BOŞLUK: ") + why + QStringLiteral("; zincir bitti"));
    writer_.reset();
}

namespace {

// The names of the archives in the backup folder (of the archive form).
QStringList ArchiveNames(const QString& backupFolder) {
    QStringList names;
    for (const ArchiveName::TFile& file : ArchiveName::ListFolder(backupFolder))
        if (ArchiveName::Parse(file.name)) names << file.name;
    return names;
}

}  // namespace

void TLogArchiver::keepTidy() {
    const QString& folder = settings_.backupFolder;
    archivesSeen_ = ArchiveNames(folder);
    const std::vector<TLogChain> chains = LogChains::Read(folder);
    const TLogPrune prune =
        LogRetention::Unneeded(LogCoverage::ArchivePlaces(folder, QString()), chains);
    // Here: the files, and the chains none of whose files is needed once
    // the service holds no copy of theirs either (the chain's record keeps
    // count of those).
    const QString root = LogChains::Root(folder);
    TLocalFolder local(root);
    QStringList removed;
    QStringList stuck;
    const auto removeFile = [&](const QString& path) {
        const QString why = local.Remove(QDir(root).relativeFilePath(path));
        (why.isEmpty() ? removed : stuck) << QFileInfo(path).fileName();
    };
    for (const QString& path : prune.files) removeFile(path);
    for (const TLogChain& chain : chains) {
        if (!prune.chains.contains(chain.folder)) continue;
        const bool copiesLeft =
            uploads_ && !LogCopies::Read(chain.folder, uploads_->Service()).isEmpty();
        if (copiesLeft) {
            for (const TLogFile& file : chain.files)
                if (file.present) removeFile(chain.PathOf(file));
        } else if (QDir(chain.folder).removeRecursively()) {
            removed << chain.Id();
        } else {
            stuck << chain.Id();
        }
    }
    if (!removed.isEmpty())
        log(QStringLiteral("hiçbir yedeğin gerekmediği günlük silindi: ") +
            removed.join(QStringLiteral(", ")));
    if (!stuck.isEmpty())
        log(QStringLiteral("HATA: hiçbir yedeğin gerekmediği günlük silinemedi (yeniden "
                           "denenecek): ") +
            stuck.join(QStringLiteral(", ")));
    if (!uploads_) return;
    // There: the copies no archive needs go, the closed files not copied
    // yet (or whose copy failed) go there.
    for (std::size_t c = 0; c < chains.size(); ++c) {
        const TLogChain& chain = chains[c];
        const QStringList copied = LogCopies::Read(chain.folder, uploads_->Service());
        for (std::size_t i = 0; i < chain.files.size(); ++i) {
            const TLogFile& file = chain.files[i];
            const bool unneeded = static_cast<int>(i) < prune.unneeded[c];
            if (unneeded && copied.contains(file.name))
                uploads_->Remove(chain.Id(), file.name);
            else if (!unneeded && file.closed && file.present && !copied.contains(file.name))
                uploads_->Copy(chain.Id(), chain.PathOf(file));
        }
    }
}

void TLogArchiver::lookAround() {
    const qint64 now = Ticks();
    if (now - lookedAround_ < kLookAroundMilliseconds) return;
    lookedAround_ = now;
    collectCopies();
    // A backup's retention removed an archive (or a backup added one): the
    // log no archive needs goes with it.
    if (ArchiveNames(settings_.backupFolder) != archivesSeen_) keepTidy();
}

void TLogArchiver::collectCopies() {
    if (uploads_) {
        for (const TLogUploads::TDone& done : uploads_->Finished()) {
            const QString folder = LogChains::Root(settings_.backupFolder) + u'/' + done.chain;
            QStringList copied = LogCopies::Read(folder, uploads_->Service());
            if (!done.failure.isEmpty()) {
                const QString line =
                    done.copy ? QStringLiteral(
                                    "HATA: %1 bulut hizmetine kopyalanamadı (bir sonraki "
                                    "dosya kapandığında yeniden denenecek): %2")
                              : QStringLiteral(
                                    "HATA: %1 bulut hizmetinden silinemedi (yeniden "
                                    "denenecek): %2");
                log(line.arg(done.file, rtl::OneLine(done.failure)));
                const QByteArray said = (QStringLiteral("arkavo: ") +
                                         line.arg(done.file, rtl::OneLine(done.failure)) + u'\n')
                                            .toUtf8();
                std::fwrite(said.constData(), 1, static_cast<size_t>(said.size()), stderr);
                continue;
            }
            if (done.copy) {
                if (!copied.contains(done.file)) copied << done.file;
                log(QStringLiteral("bulut kopyası denetlendi: %1").arg(done.file));
            } else {
                copied.removeAll(done.file);
                log(QStringLiteral("bulut hizmetinden silindi: %1").arg(done.file));
            }
            try {
                LogCopies::Write(folder, uploads_->Service(), copied);
            } catch (const Exception& e) {
                log(QStringLiteral("HATA: ") + e.Message());
            }
        }
    }
}

void TLogArchiver::wait(int milliseconds) {
    const qint64 until = Ticks() + milliseconds;
    while (Ticks() < until) {
        poll(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void TLogArchiver::status() {
    const qint64 now = Ticks();
    if (now - lastStatus_ < 1000 || !writer_) return;
    lastStatus_ = now;
    const qint64 last = writer_->Chain().LastEvent();
    report_.Status(QStringLiteral("İkili günlük arşivleniyor: %1, %2 bayt; son olay %3")
                       .arg(QString::fromLatin1(writer_->File()))
                       .arg(writer_->Position())
                       .arg(last > 0 ? LogCoverage::ShownMoment(QDateTime::fromSecsSinceEpoch(last))
                                     : QStringLiteral("-")));
}

void TLogArchiver::log(const QString& what) {
    const QString chain = writer_ ? writer_->Chain().Id() : QStringLiteral("-");
    const QString file = writer_ ? QString::fromLatin1(writer_->File()) : QStringLiteral("-");
    const QString position = writer_ ? QString::number(writer_->Position()) : QStringLiteral("-");
    try {
        AppendLogLine(settings_.programFolder + "Logs/Binlog.Log",
                      LogLine({rtl::DateTimeToStr(rtl::Now()), chain, file, position, what}));
    } catch (const Exception& e) {
        if (logFailed_) return;
        logFailed_ = true;
        const QByteArray line =
            QStringLiteral("arkavo: Logs/Binlog.Log yazılamadı: %1\n").arg(e.Message()).toUtf8();
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    }
}
