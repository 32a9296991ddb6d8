/*
 * Runs a restore under the verification plan, removes what it made on the server, and turns the
 * restore's outcome into a verification's message. The order matters: the sandbox goes before the
 * outcome is worded and logged, so that a failed removal can still change the result. The stage
 * that turned the statements outlives the sandbox and supplies the objects not checked and the
 * changes made for the account.
 */
#include "app/jobs/VerifyJob.h"

#include <QDir>

#include "app/check/ContentRecord.h"
#include "app/jobs/JobReport.h"
#include "app/jobs/ScratchRedirect.h"
#include "app/jobs/VerifySandbox.h"
#include "app/store/ArchiveName.h"
#include "app/store/ArchiveStore.h"
#include "platform/db/MyConnection.h"
#include "platform/rtl/DateTime.h"

TVerifyJob::TVerifyJob(TJobParts parts, TJobSettings settings, TJobReport& report)
    : TRestoreJob(parts, std::move(settings), report, TJobKind::Verify) {}

QStringList TVerifyJob::NewestArchives(const QString& folder, const QString& database) {
    TLocalFolder local(folder);
    TArchiveIndex index(local);
    const QStringList databases =
        database.isEmpty() ? index.ProductDatabases() : QStringList{database};
    const QDateTime now = rtl::CurrentDateTime();
    QStringList archives;
    for (const QString& d : databases) {
        // A database without an archive in the folder adds nothing, so the list may be shorter
        // than the databases, or empty.
        const QString newest = index.Newest(d, now);
        if (!newest.isEmpty()) archives << folder + u'/' + newest;
    }
    return archives;
}

TOutcome TVerifyJob::Run(const QString& archive, const QString& shownName) {
    TOutcome outcome = attempt(archive, TRestorePlan::Verification(), shownName);
    const QString left = removeSandbox();
    // The name read from the archive is preferred; the caller's stands in when the run ended
    // before it was known.
    const QString name = realDatabase_.isEmpty() ? shownName : realDatabase_;
    if (!refusal_.isEmpty()) outcome.restore.differing = refusal_;
    if (outcome.restore.completed && !outcome.restore.recordProblem.isEmpty()) {
        // Nothing was compared: no verification.
        outcome.kind = TOutcomeKind::Damaged;
        outcome.texts = QStringList{QStringLiteral("Hata - %1 yedek dosyası doğrulanamadı: "
                                                   "yedekteki içerik kaydı okunamadı (%2).")
                                        .arg(name, outcome.restore.recordProblem)};
    } else if (outcome.restore.completed) {
        // Only the name part is in the script's form, so the key is split, its name turned to
        // text, and the two joined again.
        QStringList notChecked;
        for (const QString& object : turn_ ? turn_->NotChecked() : QStringList()) {
            const TObjectKey key = TObjectKey::Of(object);
            notChecked << TObjectKey{key.type, TMyConnection::TextForm(key.name)}.Text();
        }
        // The count covers all objects but at most five are named: seven give "(7)", five names
        // and "; ...".
        QString note =
            notChecked.isEmpty()
                ? QString()
                : QStringLiteral(
                      " Başka veri tabanlarını adıyla andıkları için denetlenemeyenler (%1): %2.")
                      .arg(notChecked.size())
                      .arg(notChecked.mid(0, 5).join(QStringLiteral("; ")) +
                           (notChecked.size() > 5 ? QStringLiteral("; ...") : QString()));
        if (turn_) note += turn_->Changes();
        if (!note.isEmpty()) outcome.notes << note.trimmed();
        // A completed attempt must have left at least one text, as last() needs a list that is not
        // empty. Success replaces that text; a difference keeps it and adds where the check was
        // made.
        QString& message = outcome.texts.last();
        if (outcome.Ok())
            message = QStringLiteral(
                          "%1 yedek dosyası doğrulandı: geçici bir veri tabanına eksiksiz geri "
                          "yüklendi ve yedekle aynı.")
                          .arg(name) +
                      note;
        else
            message += QStringLiteral(" (Doğrulama, geçici bir veri tabanında yapıldı.)") + note;
    }
    // Comes after the wording, so that leftovers on the server fail even a run whose content
    // matched, and the log receives the final outcome.
    if (!left.isEmpty()) outcome.Fail(TOutcomeKind::Failed, left);
    logs_.Done(outcome);
    return outcome;
}

QString TVerifyJob::removeSandbox() {
    // Empty when the run ended before a sandbox was made, or when it was removed already.
    if (!sandbox_) return {};
    // The account's own sessions first: its account goes now.
    parts_.connection.Disconnect();
    const QString failed = sandbox_->Remove();
    sandbox_.reset();
    return failed;
}
