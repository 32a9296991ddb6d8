#include "app/jobs/VerifyJob.h"

#include <QDir>
#include <QRandomGenerator>

#include "app/jobs/ArchiveName.h"
#include "app/jobs/ContentRecord.h"
#include "app/jobs/JobReport.h"
#include "platform/db/MyConnection.h"
#include "platform/rtl/DateTime.h"

TVerifyJob::TVerifyJob(TJobParts parts, TJobSettings settings, TJobReport& report)
    : TRestoreJob(parts, std::move(settings), report) {
    logFile_ = "Logs/Verify.Log";
}

QString TVerifyJob::ScratchPrefix() {
    return QStringLiteral("arkavo_dogrulama_");
}

QString TVerifyJob::ScratchName() {
    QString name = ScratchPrefix();
    for (int i = 0; i < 16; ++i)
        name += QChar(u'a' + static_cast<char16_t>(QRandomGenerator::global()->bounded(26)));
    return name;
}

QStringList TVerifyJob::NewestArchives(const QString& folder, const QString& database) {
    const std::vector<ArchiveName::TFile> files = ArchiveName::ListFolder(folder);
    QStringList databases;
    if (!database.isEmpty()) {
        databases << database;
    } else {
        for (const ArchiveName::TFile& file : files) {
            const std::optional<ArchiveName::TParts> parts = ArchiveName::Parse(file.name);
            if (parts && parts->database.contains(QLatin1String("selvira_")) &&
                !databases.contains(parts->database))
                databases << parts->database;
        }
    }
    TArchiveRecords records(folder);
    ArchiveName::TOwnership owners;
    owners.record = [&records](const ArchiveName::TFile& file) {
        return records.Database(file.name, file.size);
    };
    const QDateTime now = rtl::CurrentDateTime();
    QStringList archives;
    for (const QString& d : std::as_const(databases)) {
        const QString newest = ArchiveName::Newest(files, d, owners, now);
        if (!newest.isEmpty()) archives << folder + u'/' + newest;
    }
    return archives;
}

TRestoreOutcome TVerifyJob::Run(const QString& archive, const QString& shownName) {
    scratch_ = ScratchName();
    TRestoreOutcome outcome;
    try {
        outcome = TRestoreJob::Run(archive, QString(), shownName);
    } catch (...) {
        dropScratch();
        noteInRestoreLog(QStringLiteral("HATA: doğrulama yarıda kaldı"));
        throw;
    }
    dropScratch();
    const QString name = realDatabase_.isEmpty() ? shownName : realDatabase_;
    if (!outcome.completed) {
        noteInRestoreLog(QStringLiteral("HATA: ") + (outcome.message.isEmpty()
                                                         ? QStringLiteral("doğrulama yarıda kaldı")
                                                         : outcome.message));
        return outcome;
    }
    QStringList notChecked;
    for (const QString& object : std::as_const(uncheckable_)) {
        const qsizetype space = object.indexOf(u' ');
        notChecked << object.left(space) + u' ' + TMyConnection::TextForm(object.mid(space + 1));
    }
    const QString note =
        notChecked.isEmpty()
            ? QString()
            : QStringLiteral(
                  " Gerçek veri tabanını adıyla andıkları için denetlenemeyenler "
                  "(%1): %2.")
                  .arg(notChecked.size())
                  .arg(notChecked.mid(0, 5).join(QStringLiteral("; ")) +
                       (notChecked.size() > 5 ? QStringLiteral("; ...") : QString()));
    if (outcome.Ok()) {
        outcome.message = QStringLiteral(
                              "%1 yedek dosyası doğrulandı: geçici bir veri tabanına "
                              "eksiksiz geri yüklendi ve yedekle aynı.")
                              .arg(name) +
                          note;
        // The check has logged "doğrulandı"; what it could not reach is added.
        if (!note.isEmpty()) noteInRestoreLog(note.trimmed());
    } else {
        outcome.message += QStringLiteral(" (Doğrulama, geçici bir veri tabanında yapıldı.)");
        outcome.message += note;
        noteInRestoreLog(QStringLiteral("HATA: ") + outcome.message);
    }
    return outcome;
}

void TVerifyJob::dropScratch() {
    try {
        TMyConnection& connection = parts_.connection;
        if (!connection.Connected()) connect(QStringLiteral("mysql"), false);
        connection.ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(scratch_));
    } catch (const Exception& e) {
        report_.Failure(QStringLiteral("Hata - Doğrulama için açılan geçici %1 veri tabanı "
                                       "silinemedi; elle silin. (%2)")
                            .arg(scratch_, e.Message()));
    }
}
