#include "app/jobs/BackupJob.h"

#include <QFileInfo>

#include "app/jobs/ArchiveName.h"
#include "app/jobs/CloudCopy.h"
#include "app/jobs/ContentRecord.h"
#include "app/jobs/JobLock.h"
#include "app/jobs/JobReport.h"
#include "dump/DADump.h"
#include "dump/MyDump.h"
#include "platform/db/MyConnection.h"
#include "platform/db/MyQuery.h"
#include "platform/rtl/Conversions.h"
#include "platform/rtl/DateTime.h"
#include "platform/zip/ZipArchive.h"
#include "platform/zip/ZipStreamWriter.h"

namespace {

// Every schema whose name contains the product prefix, as the server lists them.
const QString kSchemaQuery = QStringLiteral(
    "SELECT `SCHEMA_NAME` from  `INFORMATION_SCHEMA`.`SCHEMATA` WHERE  LOCATE (\"selvira_\", "
    "SCHEMA_NAME);");

// The server's "Table definition has changed, please retry transaction".
constexpr int kTableDefinitionChanged = 1412;

}  // namespace

TBackupJob::TBackupJob(TJobParts parts, TJobSettings settings, TJobReport& report)
    : TJob(parts, std::move(settings), report, false) {}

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
    begin(database, folder);
    TBackupOutcome outcome;
    const TJobLock lock(settings_.backupFolder, database);
    if (lock.Taken())
        backupOne(folder, scriptName, outcome);
    else
        outcome.failures << BusyMessage(database);
    return outcome;
}

TBackupOutcome TBackupJob::RunAll() {
    begin(QString(), settings_.backupFolder);
    TBackupOutcome outcome;
    TMyQuery& query = parts_.query;
    query.SetSQL(kSchemaQuery);
    query.Open();
    while (!query.Eof()) {
        poll(true);
        const QString schema = query.AsString(0);  // 8-bit: the name's bytes
        const QString name = TMyConnection::TextForm(schema);
        const QString scriptName = ArchiveName::ScriptName(name, rtl::CurrentDateTime());
        report_.Script(scriptName);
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
        query.Next();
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
    for (int attempt = 1;; ++attempt) {
        TZipStreamWriter writer(archive, QFileInfo(scriptName).fileName(),
                                parts_.zip.CompressionLevel);
        try {
            TRowDigests digests(parts_.dump);
            parts_.dump.BackupToStream(&writer, QString());
            writeRecord(writer, digests.Finish());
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
    {
        // Its own query: RunAll's walks the schemas on the job's.
        TMyQuery query(&connection);
        record.objects = ReadObjects(query);
    }
    const QByteArray text = record.Text();
    if (script.write(text) != text.size())
        throw Exception(QStringLiteral("Cannot write the archive: ") + script.errorString());
}

void TBackupJob::sendToCloud(const QString& archive, TBackupOutcome& outcome) {
    TCloudCopy cloud(settings_.cloudService, settings_.programFolder + "Logs/Cloud.Log",
                     TCloudSettings::Read());
    cloud.OnProgress = [this](const QString& status, int percent) {
        report_.Status(status);
        report_.Progress(percent);
        poll();
    };
    try {
        cloud.Upload(archive);
    } catch (const ECloudError& e) {
        outcome.failures << e.Message() + QStringLiteral("\r\nYerel yedek dosyası saklandı: ") +
                                archive;
    }
}

void TBackupJob::BackupProgress(const QString& objectName, int percent) {
    poll();
    // Called for every row: the status line changes only with the object.
    if (objectName != progressObject_) {
        progressObject_ = objectName;
        report_.Status(QStringLiteral("Tablo Adı: ") + rtl::UpperCase(ShownTableName(objectName)));
    }
    report_.Progress(percent);
}
