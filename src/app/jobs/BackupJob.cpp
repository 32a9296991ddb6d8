#include "app/jobs/BackupJob.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "app/jobs/ArchiveName.h"
#include "app/jobs/BinaryLog.h"
#include "app/jobs/CloudCopy.h"
#include "app/jobs/ContentRecord.h"
#include "app/jobs/DiskGuard.h"
#include "app/jobs/JobLock.h"
#include "app/jobs/JobReport.h"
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

TBackupOutcome TBackupJob::RunOne(const QString& database, const QString& folder,
                                  const QString& scriptName) {
    TBackupOutcome outcome;
    if (database.trimmed().isEmpty() || IsServerDatabase(database)) {
        // The session would have no database of the product to read.
        outcome.failedDatabases << database;
        outcome.failures
            << (database.trimmed().isEmpty()
                    ? QStringLiteral("Yedeklenecek veri tabanının adı verilmedi. Adını -D "
                                     "parametresinin ardına yazın (örneğin -Dselvira_db) ya da "
                                     "ürünün tüm veri tabanları için -T kullanın.")
                    : QStringLiteral("'%1' sunucunun kendi veri tabanıdır ve yedeklenmez. "
                                     "Ürünün veri tabanlarından birini -D ile adıyla seçin ya da "
                                     "hepsi için -T kullanın.")
                          .arg(rtl::OneLine(database)));
        return outcome;
    }
    if (!readSettings(outcome)) return outcome;
    logged(database, outcome, [&] {
        begin(database, folder);
        if (!diskGuard(false, folder, outcome)) return;
        const TJobLock lock(settings_.backupFolder, database);
        if (lock.Taken())
            backupOne(folder, scriptName, outcome);
        else
            outcome.failures << BusyMessage(database);
    });
    (outcome.archives.isEmpty() ? outcome.failedDatabases : outcome.databases) << database;
    return outcome;
}

TBackupOutcome TBackupJob::RunAll() {
    TBackupOutcome outcome;
    if (!readSettings(outcome)) return outcome;
    begin(QString(), settings_.backupFolder);
    if (!diskGuard(true, settings_.backupFolder, outcome)) {
        // The refused run's line stands for every schema of the product.
        entry_ = TBackupLogEntry{};
        entry_.start = entry_.end = rtl::CurrentDateTime();
        entry_.database = QStringLiteral("-T");
        entry_.failures = outcome.failures;
        writeLog(&outcome);
        return outcome;
    }
    TMyQuery& query = parts_.query;
    query.SetSQL(kSchemaQuery);
    query.Open();
    count_ = static_cast<int>(std::max<qint64>(1, query.RecordCount()));
    if (query.Eof())
        outcome.failures << QStringLiteral(
            "Sunucuda adında 'selvira_' geçen bir veri tabanı bulunamadı; yedeklenecek veri "
            "tabanı yok.");
    for (index_ = 0; !query.Eof(); ++index_, query.Next()) {
        poll(true);
        const QString schema = query.AsString(0);  // 8-bit: the name's bytes
        const QString name = TMyConnection::TextForm(schema);
        const QString scriptName = ArchiveName::ScriptName(name, rtl::CurrentDateTime());
        report_.Script(scriptName);
        place_ =
            QStringLiteral(" — %1 (%2/%3)").arg(rtl::OneLine(name)).arg(index_ + 1).arg(count_);
        report_.Status(QStringLiteral("Veriler alınıyor lütfen bekleyiniz...") + place_);
        report_.Progress(index_ * 100 / count_);
        const qsizetype archives = outcome.archives.size();
        logged(name, outcome, [&] {
            const TJobLock lock(settings_.backupFolder, name);
            if (!lock.Taken()) {
                outcome.failures << BusyMessage(name);
            } else {
                try {
                    parts_.connection.SetDatabase(schema);
                    backupOne(settings_.backupFolder, scriptName, outcome);
                } catch (const EDAError& e) {
                    outcome.failures << name + QStringLiteral(": ") + e.Message();
                }
            }
        });
        (outcome.archives.size() > archives ? outcome.databases : outcome.failedDatabases) << name;
    }
    query.Close();
    return outcome;
}

void TBackupJob::backupOne(const QString& folder, const QString& scriptName,
                           TBackupOutcome& outcome) {
    // The script goes straight into its archive's one entry, compressed as
    // it is written: no uncompressed copy on disk, and the archive appears
    // under its name only once its entry reads back as the dump wrote it.
    const QString archive = folder + u'/' + ArchiveName::OfScript(scriptName);
    const QString database = QFileInfo(scriptName).completeBaseName();
    if (!QFileInfo(folder).isDir()) {
        outcome.failures << QStringLiteral(
                                "'%1' klasörü bulunamadı; yedek arşivi yazılamadı. Yedeklerin "
                                "yazılacağı klasörü oluşturun (kurulumda programın "
                                "klasöründeki 'Yedekler').")
                                .arg(folder);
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
        QIODevice& script = diskGuard_ ? static_cast<QIODevice&>(watch) : writer;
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
                outcome.failures << database +
                                        QStringLiteral(
                                            ": %1 tablosu yedekleme sırasında başka bir "
                                            "oturum tarafından değiştirildi (ALTER TABLE); "
                                            "yedekleme yeni bir anlık görüntüyle bir kez daha "
                                            "denendi, yine olmadı. Daha sonra tekrar deneyin.")
                                            .arg(ShownTableName(progressObject_));
                return;
            }
            // A dump cut off by a server error is reported with the others
            // and leaves no archive. (A silent abort, a lost session or a
            // cancelled job still ends the job.)
            if (e.ErrorCode() != 0 && SessionLost(e.ErrorCode())) throw;
            outcome.failures << database + QStringLiteral(": ") + e.Message();
            return;
        } catch (const Exception& e) {
            // The disk would have filled: stopped before it did.
            if (!watch.Stopped().isEmpty()) {
                outcome.failures << watch.Stopped();
                return;
            }
            // The archive could not be written (a full disk): reported like
            // an archive that failed.
            if (writer.ErrCode() == 0) throw;
            outcome.failures << QString::number(writer.ErrCode()) + u':' + writer.ErrMessage();
            return;
        }
        poll();
        if (!writer.Commit()) {
            outcome.failures << QString::number(writer.ErrCode()) + u':' + writer.ErrMessage();
            return;
        }
        break;
    }
    parts_.zip.SetZipFileName(archive);
    outcome.archives << archive;
    if (settings_.cloud) sendToCloud(archive, outcome);
    applyRetention(archive, outcome);
    noteLogPosition(TMyConnection::TextForm(parts_.connection.Database()), outcome);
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

void TBackupJob::noteLogPosition(const QString& database, TBackupOutcome& outcome) {
    if (!snapshot_) {
        // Said once while the server writes no log, not every night: the
        // backup log itself remembers what it last said of the log.
        if (!saidNotLogging()) entry_.notes << BinaryLog::NotLoggingNote();
        return;
    }
    const QString place = BinaryLog::PositionText(*snapshot_);
    entry_.notes << QStringLiteral("ikili günlük: ") + place;
    outcome.logPositions << database + QStringLiteral(": ") + place;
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

void TBackupJob::sendToCloud(const QString& archive, TBackupOutcome& outcome) {
    TCloudCopy cloud = cloudCopy();
    try {
        cloud.Upload(archive);
    } catch (const ECloudError& e) {
        entry_.cloudFailure = e.Message();
        outcome.failures << e.Message() + QStringLiteral("\r\nYerel yedek dosyası saklandı: ") +
                                archive;
    }
}

void TBackupJob::BackupProgress(const QString& objectName, int percent) {
    poll();
    // Called for every row: the status line changes only with the object.
    if (objectName != progressObject_) {
        progressObject_ = objectName;
        report_.Status(QStringLiteral("Tablo Adı: ") + rtl::UpperCase(ShownTableName(objectName)) +
                       place_);
    }
    // An all-schemas backup runs the bar once over all its databases.
    report_.Progress((index_ * 100 + percent) / count_);
}

// ---------------------------------------------------------------------------
// Around each database's backup: the retention, the disk guard and the log.

QString TBackupOutcome::LogPositionText() const {
    if (logPositions.isEmpty()) return QString();
    if (logPositions.size() == 1)
        return QStringLiteral("\r\nİkili günlükteki yeri: ") +
               logPositions.front().section(QStringLiteral(": "), 1) + u'.';
    return QStringLiteral("\r\nİkili günlükteki yerleri: ") +
           logPositions.join(QStringLiteral("; ")) + u'.';
}

QString TBackupOutcome::Summary() const {
    QString line = QStringLiteral("Yedekleme tamamlandı: %1 arşiv, %2")
                       .arg(archives.size())
                       .arg(DiskGuard::ShownSize(bytes));
    if (cloud) line += QStringLiteral(", bulut kopyaları denetlendi");
    if (removed > 0) line += QStringLiteral(", %1 eski yedek silindi").arg(removed);
    return line + u'.';
}

bool TBackupJob::readSettings(TBackupOutcome& outcome) {
    QString problem;
    retention_ = TRetentionSettings::Read(problem);
    if (problem.isEmpty()) diskGuard_ = DiskGuard::Enabled(problem).value_or(true);
    if (problem.isEmpty()) return true;
    outcome.failures << problem;
    return false;
}

bool TBackupJob::diskGuard(bool allSchemas, const QString& folder, TBackupOutcome& outcome) {
    if (!diskGuard_) return true;
    const qint64 free = DiskGuard::FreeSpace(folder);
    if (free < 0) return true;  // a missing folder is reported by the backup itself
    // Each database's last archive tells its next one's size far better than
    // the server's statistics do, which may still count a table just loaded
    // as empty.
    const std::vector<ArchiveName::TFile> files = ArchiveName::ListFolder(folder);
    const QDateTime now = rtl::CurrentDateTime();
    TMyQuery& query = parts_.query;
    query.SetSQL(allSchemas ? kProductSizesQuery : kDatabaseSizeQuery);
    query.Open();
    qint64 estimate = 0;
    for (; !query.Eof(); query.Next()) {
        const QString database = TMyConnection::TextForm(query.AsString(0));
        const std::vector<ArchiveName::TArchive> last =
            ArchiveName::ArchivesOf(files, database, {}, now, 1);
        estimate += last.empty() ? DiskGuard::Estimate(query.AsString(1).toLongLong())
                                 : DiskGuard::EstimateFromArchive(last.front().file.size);
    }
    query.Close();
    const QString refusal = DiskGuard::Refusal(folder, free, estimate);
    if (refusal.isEmpty()) return true;
    outcome.failures << refusal;
    return false;
}

ArchiveName::TOwnership TBackupJob::owners(TArchiveRecords& records) {
    ArchiveName::TOwnership owners;
    // The server's databases: one whose name held "/" may have archives
    // that older versions named like another's.
    TMyQuery query(&parts_.connection);
    query.SetSQL(kAllSchemasQuery);
    query.Open();
    for (; !query.Eof(); query.Next())
        owners.databases << TMyConnection::TextForm(query.AsString(0));
    query.Close();
    owners.record = [&records](const ArchiveName::TFile& file) {
        return records.Database(file.name, file.size);
    };
    return owners;
}

void TBackupJob::applyRetention(const QString& archive, TBackupOutcome& outcome) {
    const QFileInfo made(archive);
    if (retention_.KeepsAll() || !entry_.cloudFailure.isEmpty()) return;
    const std::optional<ArchiveName::TParts> parts = ArchiveName::Parse(made.fileName());
    if (!parts) return;
    const QDateTime now = rtl::CurrentDateTime();
    // Read once for both places: the remote's copies are told by the local
    // archives of the same name and size, before these are removed.
    TArchiveRecords records(made.path());
    const ArchiveName::TOwnership owned = owners(records);
    const Retention::TPruned local = Retention::PruneFolder(
        made.path(), parts->database, made.fileName(), retention_, now, owned);
    entry_.removed = local.removed;
    entry_.notes << local.notes;
    outcome.removed += int(local.removed.size());
    if (!local.problem.isEmpty()) outcome.failures << local.problem;
    if (!settings_.cloud) return;
    TCloudCopy cloud = cloudCopy();
    try {
        const Retention::TPruned remote =
            cloud.Prune(parts->database, made.fileName(), retention_, now, owned);
        entry_.removedFromCloud = remote.removed;
        for (const QString& note : remote.notes) entry_.notes << QStringLiteral("bulut: ") + note;
    } catch (const ECloudError& e) {
        outcome.failures << QStringLiteral("Eski yedekler bulut hizmetinden silinemedi. ") +
                                e.Message();
    }
    outcome.removed += int(entry_.removedFromCloud.size());
}

template <class F>
void TBackupJob::logged(const QString& database, TBackupOutcome& outcome, F&& backup) {
    entry_ = TBackupLogEntry{};
    entry_.database = database;
    entry_.cloud = settings_.cloud;
    entry_.start = rtl::CurrentDateTime();
    const qsizetype failuresBefore = outcome.failures.size();
    const qsizetype archivesBefore = outcome.archives.size();
    auto finish = [&] {
        entry_.end = rtl::CurrentDateTime();
        if (outcome.archives.size() > archivesBefore) {
            const QFileInfo archive(outcome.archives.last());
            entry_.archive = archive.fileName();
            entry_.size = archive.size();
            outcome.bytes += entry_.size;
        }
        entry_.failures << outcome.failures.mid(failuresBefore);
    };
    try {
        backup();
    } catch (const Exception& e) {
        // The job ends here (a stop, a failed connect, a lost session): its
        // line says so, and a log that cannot be written adds nothing to
        // what ends it. A silent abort follows a connection failure whose
        // message has been shown.
        finish();
        entry_.failures << (dynamic_cast<const EAbort*>(&e)
                                ? QStringLiteral("'MySQL' sunucusu ile bağlantı hatası; yedekleme "
                                                 "yapılamadı.")
                                : e.Message());
        writeLog(nullptr);
        throw;
    }
    finish();
    if (settings_.cloud && outcome.archives.size() > archivesBefore &&
        entry_.cloudFailure.isEmpty())
        outcome.cloud = true;
    writeLog(&outcome);
}

void TBackupJob::writeLog(TBackupOutcome* outcome) {
    try {
        WriteBackupLog(settings_.programFolder, entry_);
    } catch (const Exception& e) {
        // The backup stands; the operator learns, once, that its record is missing.
        if (!outcome || logFailed_) return;
        logFailed_ = true;
        outcome->failures << QStringLiteral(
                                 "Hata - Yedekleme günlüğü (%1) yazılamadı: %2. Programın "
                                 "klasöründe yazılabilir bir 'Logs' klasörü bulunmalıdır.")
                                 .arg(QString::fromUtf8(settings_.programFolder) +
                                          QStringLiteral("Logs/Backup.Log"),
                                      e.Message());
    }
}
