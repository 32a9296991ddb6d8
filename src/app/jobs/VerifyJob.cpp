#include "app/jobs/VerifyJob.h"

#include <QDir>

#include "app/check/ContentRecord.h"
#include "app/jobs/JobReport.h"
#include "app/jobs/VerifySandbox.h"
#include "app/store/ArchiveName.h"
#include "platform/db/MyConnection.h"
#include "platform/rtl/DateTime.h"

TVerifyJob::TVerifyJob(TJobParts parts, TJobSettings settings, TJobReport& report)
    : TRestoreJob(parts, std::move(settings), report, TJobKind::Verify) {
    logFile_ = "Logs/Verify.Log";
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
    TRestoreOutcome outcome;
    try {
        outcome = TRestoreJob::Run(archive, QString(), shownName);
    } catch (...) {
        removeSandbox();
        noteInRestoreLog(QStringLiteral("HATA: doğrulama yarıda kaldı"));
        throw;
    }
    removeSandbox();
    outcome.refused = !refusal_.isEmpty();
    const QString name = realDatabase_.isEmpty() ? shownName : realDatabase_;
    if (!outcome.completed) {
        noteInRestoreLog(outcome.refused ? QStringLiteral("DOĞRULANAMADI: ") + refusal_
                                         : QStringLiteral("HATA: ") +
                                               (outcome.message.isEmpty()
                                                    ? QStringLiteral("doğrulama yarıda kaldı")
                                                    : outcome.message));
        return outcome;
    }
    if (!outcome.recordProblem.isEmpty()) {
        // Nothing was compared: no verification.
        outcome.message = QStringLiteral(
                              "Hata - %1 yedek dosyası doğrulanamadı: yedekteki içerik kaydı "
                              "okunamadı (%2).")
                              .arg(name, outcome.recordProblem);
        noteInRestoreLog(QStringLiteral("DOĞRULANAMADI: kayıt okunamadı: ") +
                         outcome.recordProblem);
        outcome.differences = std::max(outcome.differences, 1);
        return outcome;
    }
    QStringList notChecked;
    for (const QString& object : std::as_const(uncheckable_)) {
        const qsizetype space = object.indexOf(u' ');
        notChecked << object.left(space) + u' ' + TMyConnection::TextForm(object.mid(space + 1));
    }
    QString note = notChecked.isEmpty()
                       ? QString()
                       : QStringLiteral(
                             " Gerçek veri tabanını adıyla andıkları için denetlenemeyenler "
                             "(%1): %2.")
                             .arg(notChecked.size())
                             .arg(notChecked.mid(0, 5).join(QStringLiteral("; ")) +
                                  (notChecked.size() > 5 ? QStringLiteral("; ...") : QString()));
    note += sandboxNote();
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

QString TVerifyJob::sandboxNote() const {
    QStringList changed;
    if (definersChanged_ > 0)
        changed << QStringLiteral(
                       "%1 nesnenin tanımlayıcısı (DEFINER) doğrulama hesabına "
                       "çevrildi")
                       .arg(definersChanged_);
    if (eventsDisabled_ > 0)
        changed << QStringLiteral("%1 zamanlanmış olay kapalı oluşturuldu").arg(eventsDisabled_);
    if (foreignKeysLeftOut_ > 0)
        changed << QStringLiteral("başka veri tabanlarına anan %1 yabancı anahtar alınmadı")
                       .arg(foreignKeysLeftOut_);
    if (changed.isEmpty()) return QString();
    return QStringLiteral(" Geçici kopyada %1; bunlar yedekle karşılaştırılmadı.")
        .arg(changed.join(QStringLiteral(", ")));
}

void TVerifyJob::removeSandbox() {
    if (!sandbox_) return;
    // The account's own sessions first: its account goes now.
    parts_.connection.Disconnect();
    const QString failed = sandbox_->Remove();
    sandbox_.reset();
    if (!failed.isEmpty()) report_.Failure(failed);
}
