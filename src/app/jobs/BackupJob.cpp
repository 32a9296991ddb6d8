#include "app/jobs/BackupJob.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "app/check/ContentRecord.h"
#include "app/housekeeping/DiskGuard.h"
#include "app/housekeeping/JobLock.h"
#include "app/housekeeping/JobLog.h"
#include "app/jobs/BinaryLog.h"
#include "app/jobs/JobReport.h"
#include "app/store/ArchiveName.h"
#include "app/store/CloudCopy.h"
#include "dump/DADump.h"
#include "dump/MyDump.h"
#include "platform/db/MyConnection.h"
#include "platform/db/MyQuery.h"
#include "platform/rtl/Conversions.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/zip/ZipArchive.h"
#include "platform/zip/ZipStreamWriter.h"

namespace {

// Every schema whose name contains the product prefix, as the server lists them.
const QString kSchemaQuery = QStringLiteral(
    "SELECT `SCHEMA_NAME` from  `INFORMATION_SCHEMA`.`SCHEMATA` WHERE  LOCATE (\"selvira_\", "
    "SCHEMA_NAME);");

// What the tables of the session's database, or of each product schema,
// take on the server, by the server's statistics.
const QString kSizesQuery = QStringLiteral(
    "SELECT s.`SCHEMA_NAME`, COALESCE(SUM(t.`DATA_LENGTH`), 0) FROM "
    "`INFORMATION_SCHEMA`.`SCHEMATA` s LEFT JOIN `INFORMATION_SCHEMA`.`TABLES` t ON "
    "t.`TABLE_SCHEMA` = s.`SCHEMA_NAME` WHERE %1 GROUP BY s.`SCHEMA_NAME`");
const QString kDatabaseSizeQuery = kSizesQuery.arg(QStringLiteral("s.`SCHEMA_NAME` = DATABASE()"));
const QString kProductSizesQuery =
    kSizesQuery.arg(QStringLiteral("LOCATE(\"selvira_\", s.`SCHEMA_NAME`)"));

// Every database of the server.
const QString kAllSchemasQuery =
    QStringLiteral("SELECT `SCHEMA_NAME` FROM `INFORMATION_SCHEMA`.`SCHEMATA`");

// The server's "Table definition has changed, please retry transaction".
constexpr int kTableDefinitionChanged = 1412;

// What every failure of a database's backup is shown after.
const QString kNotBackedUp = QStringLiteral("Malesef yedekleme işlemi gerçekleştirilemedi. \r\n");

// What the closing message adds on the archives' places in the binary log
// (`places`: "<database>: <place>"): a line of its own, naming each
// database when there are several; empty without a place.
QString PlacesText(const QStringList& places) {
    if (places.isEmpty()) return QString();
    if (places.size() == 1)
        return QStringLiteral("\r\nİkili günlükteki yeri: ") +
               places.front().section(QStringLiteral(": "), 1) + u'.';
    return QStringLiteral("\r\nİkili günlükteki yerleri: ") + places.join(QStringLiteral("; ")) +
           u'.';
}

}  // namespace

TBackupJob::TBackupJob(TJobParts parts, TJobSettings settings, TJobReport& report)
    : TJob(parts, std::move(settings), report, TJobKind::Backup) {}

QString TBackupJob::ShownTableName(const QString& dumpName) {
    return rtl::OneLine(TMyConnection::TextForm(TDAIdentifierRules::Unquote(dumpName)));
}

void TBackupJob::begin(const QString& database, const QString& folder) {
    // Temporary files of a run that was killed are of no use to anyone.
    TZipArchive::RemoveLeftovers(folder);
    if (folder != settings_.backupFolder) TZipArchive::RemoveLeftovers(settings_.backupFolder);

    // The backup reads in 8-bit mode, where names are their UTF-8 bytes.
    connect(TMyConnection::EightBitForm(database), false);

    report_.Progress(0);
    poll(true);
    report_.Status(QStringLiteral("Veriler alınıyor lütfen bekleyiniz..."));
}

template <class F>
void TBackupJob::underLock(const QString& database, TOutcome& part, F&& backup) {
    TJobLock lock(settings_.backupFolder, database, lockWord());
    if (!lock.Taken()) {
        part.Fail(TOutcomeKind::Busy, BusyMessage(database));
        return;
    }
    lock_ = &lock;
    const rtl::TScopeGuard released([this] { lock_ = nullptr; });
    backup();
}

TOutcome TBackupJob::RunOne(const QString& database, const QString& folder,
                            const QString& scriptName) {
    TOutcome run = begun();
    run.database = database;
    return guarded(std::move(run), [&](TOutcome& run) {
        if (database.trimmed().isEmpty() || IsServerDatabase(database)) {
            // The session would have no database of the product to read.
            run.backup.failedDatabases << database;
            run.Fail(
                TOutcomeKind::BadInput,
                kNotBackedUp +
                    (database.trimmed().isEmpty()
                         ? QStringLiteral("Yedeklenecek veri tabanının adı verilmedi. Adını -D "
                                          "parametresinin ardına yazın (örneğin -Dselvira_db) "
                                          "ya da ürünün tüm veri tabanları için -T kullanın.")
                         : QStringLiteral("'%1' sunucunun kendi veri tabanıdır ve yedeklenmez. "
                                          "Ürünün veri tabanlarından birini -D ile adıyla "
                                          "seçin ya da hepsi için -T kullanın.")
                               .arg(rtl::OneLine(database))));
            return;
        }
        backUpPart(database, run, [&](TOutcome& part) {
            begin(database, folder);
            if (const QString refusal = diskGuardRefusal(false, folder); !refusal.isEmpty()) {
                part.Fail(TOutcomeKind::Declined, refusal);
                return;
            }
            underLock(database, part, [&] { backupOne(folder, scriptName, part); });
        });
        run.archive = run.backup.archives.value(0);
        if (run.Ok())
            run.texts << database +
                             QStringLiteral(" veri tabanı yedekleme işlemi tamamlanmıştır.") +
                             PlacesText(run.backup.logPlaces);
    });
}

TOutcome TBackupJob::RunAll() {
    return guarded(begun(), [&](TOutcome& run) {
        begin(QString(), settings_.backupFolder);
        if (const QString refusal = diskGuardRefusal(true, settings_.backupFolder);
            !refusal.isEmpty()) {
            // The refused run's line stands for every schema of the product.
            TOutcome part = begun();
            part.database = QStringLiteral("-T");
            part.end = part.start;
            part.Fail(TOutcomeKind::Declined, refusal);
            recordPart(part, run, begun());
            return;
        }
        TMyQuery& query = parts_.query;
        query.SetSQL(kSchemaQuery);
        query.Open();
        const rtl::TScopeGuard closed([&query] { query.Close(); });
        count_ = static_cast<int>(std::max<qint64>(1, query.RecordCount()));
        if (query.Eof())
            run.Fail(TOutcomeKind::Failed,
                     kNotBackedUp + QStringLiteral("Sunucuda adında 'selvira_' geçen bir veri "
                                                   "tabanı bulunamadı; yedeklenecek veri tabanı "
                                                   "yok."));
        for (index_ = 0; !query.Eof(); ++index_, query.Next()) {
            poll(true);
            const QString schema = query.AsString(0);  // 8-bit: the name's bytes
            const QString name = TMyConnection::TextForm(schema);
            const QString scriptName = ArchiveName::ScriptName(name, rtl::CurrentDateTime());
            report_.Script(scriptName);
            place_ =
                QStringLiteral(" — %1 (%2/%3)")
                    .arg(rtl::OneLine(name), QString::number(index_ + 1), QString::number(count_));
            report_.Status(QStringLiteral("Veriler alınıyor lütfen bekleyiniz...") + place_);
            report_.Progress(index_ * 100 / count_);
            const bool goesOn = backUpPart(name, run, [&](TOutcome& part) {
                underLock(name, part, [&] {
                    try {
                        parts_.connection.SetDatabase(schema);
                        backupOne(settings_.backupFolder, scriptName, part);
                    } catch (const EDAError& e) {
                        part.Fail(TOutcomeKind::Failed, name + QStringLiteral(": ") + e.Message());
                    }
                });
            });
            if (!goesOn) return;
        }
        const TBackupDetails& b = run.backup;
        if (!b.failedDatabases.isEmpty())
            run.texts << QStringLiteral(
                             "Tüm veri tabanlarının yedeklemesi: %1 veri tabanı yedeklendi%2; "
                             "%3 veri tabanı yedeklenemedi (%4).")
                             .arg(b.databases.size())
                             .arg(b.databases.isEmpty()
                                      ? QString()
                                      : QStringLiteral(" (%1)").arg(b.databases.join(", ")))
                             .arg(b.failedDatabases.size())
                             .arg(b.failedDatabases.join(", "));
        else if (run.Ok())
            run.texts << QStringLiteral(
                             "Tüm veri tabanlarının yedekleme işlemi tamamlanmıştır: %1 veri "
                             "tabanı yedeklendi (%2).")
                                 .arg(b.databases.size())
                                 .arg(b.databases.join(", ")) +
                             PlacesText(b.logPlaces);
    });
}

void TBackupJob::backupOne(const QString& folder, const QString& scriptName, TOutcome& part) {
    // The script goes straight into its archive's one entry, compressed as
    // it is written: no uncompressed copy on disk, and the archive appears
    // under its name only once its entry reads back as the dump wrote it.
    const QString archive = folder + u'/' + ArchiveName::OfScript(scriptName);
    const QString database = QFileInfo(scriptName).completeBaseName();
    if (!QFileInfo(folder).isDir()) {
        part.Fail(TOutcomeKind::Failed,
                  QStringLiteral("'%1' klasörü bulunamadı; yedek arşivi yazılamadı. Yedeklerin "
                                 "yazılacağı klasörü oluşturun (kurulumda programın "
                                 "klasöründeki 'Yedekler').")
                      .arg(folder));
        return;
    }
    // Where the snapshot stands in the server's binary log, read inside it.
    parts_.dump.OnSnapshot = [this] { snapshot_ = BinaryLog::SnapshotPosition(parts_.connection); };
    const rtl::TScopeGuard snapshotRead([this] { parts_.dump.OnSnapshot = nullptr; });
    for (int attempt = 1;; ++attempt) {
        snapshot_.reset();
        TZipStreamWriter writer(archive, QFileInfo(scriptName).fileName(),
                                parts_.zip.CompressionLevel);
        TSpaceWatch watch(writer, folder);
        QIODevice& script = settings_.conf.diskGuard ? static_cast<QIODevice&>(watch) : writer;
        try {
            TRowDigests digests(parts_.dump);
            parts_.dump.BackupToStream(&script, QString());
            writeRecord(script, digests.Finish());
        } catch (const EDAError& e) {
            // A table rebuilt by another session (ALTER TABLE) since the
            // snapshot began cannot be read in it: the database is read
            // once more, from a new snapshot.
            if (e.ErrorCode() == kTableDefinitionChanged) {
                if (attempt == 1) continue;
                part.Fail(
                    TOutcomeKind::Failed,
                    database + QStringLiteral(": %1 tablosu yedekleme sırasında başka bir "
                                              "oturum tarafından değiştirildi (ALTER TABLE); "
                                              "yedekleme yeni bir anlık görüntüyle bir kez daha "
                                              "denendi, yine olmadı. Daha sonra tekrar deneyin.")
                                   .arg(ShownTableName(progressObject_)));
                return;
            }
            // A dump cut off by a server error is reported with the others
            // and leaves no archive. (A silent abort, a lost session or a
            // cancelled job still ends the job.)
            if (e.ErrorCode() != 0 && SessionLost(e.ErrorCode())) throw;
            part.Fail(TOutcomeKind::Failed, database + QStringLiteral(": ") + e.Message());
            return;
        } catch (const Exception& e) {
            // The disk would have filled: stopped before it did.
            if (!watch.Stopped().isEmpty()) {
                part.Fail(TOutcomeKind::Declined, watch.Stopped());
                return;
            }
            // The archive could not be written (a full disk): reported like
            // an archive that failed.
            if (writer.ErrCode() == 0) throw;
            part.Fail(TOutcomeKind::Failed,
                      QString::number(writer.ErrCode()) + u':' + writer.ErrMessage());
            return;
        }
        poll();
        if (!writer.Commit()) {
            part.Fail(TOutcomeKind::Failed,
                      QString::number(writer.ErrCode()) + u':' + writer.ErrMessage());
            return;
        }
        break;
    }
    parts_.zip.SetZipFileName(archive);
    part.archive = archive;
    if (settings_.cloud) sendToCloud(archive, part);
    applyRetention(archive, part);
    noteLogPosition(part);
}

void TBackupJob::writeRecord(QIODevice& script, TTableRowsMap tables) {
    // A session without a database of its own backs up nothing a restore
    // could check.
    TMyConnection& connection = parts_.connection;
    const QString database = TMyConnection::TextForm(connection.Database());
    if (database.isEmpty()) return;
    TContentRecord record;
    record.server = connection.ServerVersion();
    record.database = database;
    record.tables = std::move(tables);
    record.logPosition = snapshot_;
    {
        // Its own query: RunAll's walks the schemas on the job's.
        TMyQuery query(&connection);
        record.objects = ReadObjects(query);
    }
    const QByteArray text = record.Text();
    if (script.write(text) != text.size())
        throw Exception(QStringLiteral("Cannot write the archive: ") + script.errorString());
}

void TBackupJob::noteLogPosition(TOutcome& part) {
    if (!snapshot_) {
        // Said once while the server writes no log, not every night: the
        // backup log itself remembers what it last said of the log.
        if (!saidNotLogging()) part.notes << BinaryLog::NotLoggingNote();
        return;
    }
    const QString place = BinaryLog::PositionText(*snapshot_);
    part.notes << QStringLiteral("ikili günlük: ") + place;
    part.backup.logPlaces << part.database + QStringLiteral(": ") + place;
}

bool TBackupJob::saidNotLogging() const {
    QFile file(QString::fromUtf8(settings_.programFolder) + QStringLiteral("Logs/Backup.Log"));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    const QString off = LogField(BinaryLog::NotLoggingNote());
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString notes = QString::fromUtf8(*line).trimmed().section(u'|', 9);
        if (notes.contains(off)) return true;
        if (notes.contains(QStringLiteral("ikili günlük: "))) return false;
    }
    return false;
}

void TBackupJob::sendToCloud(const QString& archive, TOutcome& part) {
    TCloudCopy cloud = cloudCopy();
    try {
        cloud.Upload(archive);
    } catch (const ECloudError& e) {
        part.backup.cloudFailure = e.Message();
        part.Fail(TOutcomeKind::Failed,
                  e.Message() + QStringLiteral("\r\nYerel yedek dosyası saklandı: ") + archive);
    }
}

void TBackupJob::BackupProgress(const QString& objectName, int percent) {
    // Called for every row, often less than a microsecond apart: a row that
    // moves neither the object nor its percent only counts towards the next
    // poll (the window's stop and repaint), at most kRowsPerPoll rows away.
    if (percent == progressPercent_ && ++rowsUnpolled_ < kRowsPerPoll &&
        objectName == progressObject_)
        return;
    rowsUnpolled_ = 0;
    progressPercent_ = percent;
    poll();
    // The status line changes only with the object.
    if (objectName != progressObject_) {
        progressObject_ = objectName;
        report_.Status(QStringLiteral("Tablo Adı: ") + rtl::UpperCase(ShownTableName(objectName)) +
                       place_);
    }
    // An all-schemas backup runs the bar once over all its databases; the
    // lock's file says how far the database is.
    report_.Progress((index_ * 100 + percent) / count_);
    if (lock_) lock_->Progress(percent);
}

// ---------------------------------------------------------------------------
// Around each database's backup: the retention, the disk guard and the log.

QString TBackupJob::diskGuardRefusal(bool allSchemas, const QString& folder) {
    if (!settings_.conf.diskGuard) return {};
    const qint64 free = DiskGuard::FreeSpace(folder);
    if (free < 0) return {};  // a missing folder is reported by the backup itself
    // Each database's last archive tells its next one's size far better than
    // the server's statistics do, which may still count a table just loaded
    // as empty.
    TLocalFolder local(folder);
    TArchiveIndex archives(local);
    const QDateTime now = rtl::CurrentDateTime();
    TMyQuery& query = parts_.query;
    query.SetSQL(allSchemas ? kProductSizesQuery : kDatabaseSizeQuery);
    query.Open();
    qint64 estimate = 0;
    for (; !query.Eof(); query.Next()) {
        const QString database = TMyConnection::TextForm(query.AsString(0));
        const std::vector<ArchiveName::TArchive> last =
            archives.Of(database, now, 1, nullptr, /*byName=*/true);
        estimate += last.empty() ? DiskGuard::Estimate(query.AsString(1).toLongLong())
                                 : DiskGuard::EstimateFromArchive(last.front().file.size);
    }
    query.Close();
    return DiskGuard::Refusal(folder, free, estimate);
}

QStringList TBackupJob::serverDatabases() {
    QStringList databases;
    TMyQuery query(&parts_.connection);
    query.SetSQL(kAllSchemasQuery);
    query.Open();
    for (; !query.Eof(); query.Next()) databases << TMyConnection::TextForm(query.AsString(0));
    query.Close();
    return databases;
}

void TBackupJob::applyRetention(const QString& archive, TOutcome& part) {
    const QFileInfo made(archive);
    if (settings_.conf.retention.KeepsAll() || !part.backup.cloudFailure.isEmpty()) return;
    const std::optional<ArchiveName::TParts> parts = ArchiveName::Parse(made.fileName());
    if (!parts) return;
    const QDateTime now = rtl::CurrentDateTime();
    // The server's databases: one whose name held "/" may have archives that
    // older versions named like another's. The backup folder's records serve
    // both places, read once: the remote's copies are told by the local
    // archives of the same name and size, read before these are removed.
    const QStringList databases = serverDatabases();
    TLocalFolder local(made.path());
    TArchiveIndex here(local, databases);
    const Retention::TPruned pruned =
        Retention::Prune(here, parts->database, made.fileName(), settings_.conf.retention, now);
    part.backup.removed = pruned.removed;
    part.notes << pruned.notes;
    if (!pruned.problem.isEmpty()) part.Fail(TOutcomeKind::Failed, pruned.problem);
    if (!settings_.cloud) return;
    TCloudCopy cloud = cloudCopy();
    try {
        TRemoteFolder service(cloud, &local, false);
        TArchiveIndex there(service, databases);
        const Retention::TPruned remote = Retention::Prune(there, parts->database, made.fileName(),
                                                           settings_.conf.retention, now);
        part.backup.removedFromCloud = remote.removed;
        for (const QString& note : remote.notes) part.notes << QStringLiteral("bulut: ") + note;
    } catch (const ECloudError& e) {
        part.Fail(TOutcomeKind::Failed,
                  QStringLiteral("Eski yedekler bulut hizmetinden silinemedi. ") + e.Message());
    }
}

template <class F>
bool TBackupJob::backUpPart(const QString& database, TOutcome& run, F&& backup) {
    TOutcome part = begun();
    part.database = database;
    TOutcome ending = begun();  // what ended the run on the way, if anything did
    try {
        backup(part);
    } catch (const Exception& e) {
        ended(ending, e);
    }
    part.end = rtl::CurrentDateTime();
    recordPart(part, run, ending);
    return ending.Ok();
}

void TBackupJob::recordPart(TOutcome& part, TOutcome& run, const TOutcome& ending) {
    for (const QString& failure : std::as_const(part.texts))
        run.Fail(part.kind, kNotBackedUp + failure);
    if (!ending.Ok()) {
        // Shown as it is: it is the run's end, not a database that failed.
        run.Fail(ending.kind, ending.texts.value(0));
        run.endsProgram = run.endsProgram || ending.endsProgram;
        part.Fail(ending.kind, ending.texts.isEmpty()
                                   ? QStringLiteral("'MySQL' sunucusu ile bağlantı hatası; "
                                                    "yedekleme yapılamadı.")
                                   : ending.texts.front());
    }
    TBackupDetails& b = part.backup;
    if (!part.archive.isEmpty()) {
        b.archives << part.archive;
        b.bytes = QFileInfo(part.archive).size();
        b.cloudChecked = b.cloudAsked && b.cloudFailure.isEmpty();
    }
    // The refused run's line stands for every schema, not for a database.
    if (part.database != QLatin1String("-T"))
        (part.archive.isEmpty() ? b.failedDatabases : b.databases) << part.database;

    TBackupDetails& all = run.backup;
    all.archives << b.archives;
    all.databases << b.databases;
    all.failedDatabases << b.failedDatabases;
    all.bytes += b.bytes;
    all.removed << b.removed;
    all.removedFromCloud << b.removedFromCloud;
    all.logPlaces << b.logPlaces;
    all.cloudChecked = all.cloudChecked || b.cloudChecked;
    run.notes << part.notes;
    // A log that cannot be written adds nothing to what ends the run.
    const QString unrecorded = logs_.PartDone(part);
    if (!unrecorded.isEmpty() && ending.Ok())
        run.Fail(TOutcomeKind::Failed, kNotBackedUp + unrecorded);
}
