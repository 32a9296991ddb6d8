/*
 * Turns what a job came to into lines of the text logs and appends them under the program folder.
 * The free functions only build text from a TOutcome; TJobLogs picks the file by the job's kind,
 * writes, and turns an Exception from the writing into a message or passes over it. For a restore
 * or verification, Attempt has to run before Done, since it keeps the archive name that Done
 * repeats in the outcome line. A backup is recorded by PartDone alone, and the archiver's closing
 * line by Done alone.
 */
#include "app/outcome/JobLogs.h"

#include <QDir>
#include <QFileInfo>

#include "app/housekeeping/JobLog.h"
#include "platform/rtl/Conversions.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

namespace {

// The messages are written for a dialog, over several lines.
QString flat(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    // simplified() also trims the ends and folds runs of blanks, so "a\r\n  b" comes out as "a b".
    return text.simplified();
}

// Each text is flattened before the joining, so a line break inside one cannot split the log line.
// An empty list gives an empty text, which callers pass through orDash or test for beforehand.
QString joined(const QStringList& texts) {
    QStringList flattened;
    for (const QString& t : texts) flattened << flat(t);
    return flattened.join(QStringLiteral(" / "));
}

QString orDash(const QString& text) {
    return text.isEmpty() ? QStringLiteral("-") : text;
}

// The first text of a failure on one line, without the "Hata - " every
// message of the kind begins with.
QString why(const TOutcome& outcome) {
    // value(0) gives an empty text when the outcome has none, where indexing would go out of
    // range.
    QString text = flat(outcome.texts.value(0));
    // 7 is the length of "Hata - " with its trailing blank; the two must change together.
    if (text.startsWith(QLatin1String("Hata - "))) text.remove(0, 7);
    return text;
}

// Adds no separator, so the folder must already end with one: "/opt/x/" gives "/opt/x/Logs".
QString logsFolder(const QByteArray& programFolder) {
    return QString::fromUtf8(programFolder) + QStringLiteral("Logs");
}

}  // namespace

QString OutcomeWord(TOutcomeKind kind) {
    switch (kind) {
        case TOutcomeKind::Done:
            return QStringLiteral("tamam");
        case TOutcomeKind::Failed:
        // Both kinds share the word after the switch, as does a value outside the enum. With no
        // default label, compilers that warn of unhandled enumerators can point out a newly added
        // kind.
        case TOutcomeKind::StatementsFailed:
            break;
        case TOutcomeKind::BadInput:
            return QStringLiteral("GEÇERSİZ");
        case TOutcomeKind::CannotConnect:
            return QStringLiteral("BAĞLANTI YOK");
        case TOutcomeKind::Declined:
            return QStringLiteral("YAPILMADI");
        case TOutcomeKind::Busy:
            return QStringLiteral("MEŞGUL");
        case TOutcomeKind::Damaged:
            return QStringLiteral("BOZUK");
        case TOutcomeKind::Differs:
            return QStringLiteral("DOĞRULANAMADI");
        case TOutcomeKind::Stopped:
            return QStringLiteral("DURDURULDU");
        case TOutcomeKind::LogGap:
            return QStringLiteral("BOŞLUK");
    }
    return QStringLiteral("HATA");
}

QString OutcomeField(const TOutcome& outcome) {
    const TRestoreDetails& r = outcome.restore;
    const QString word = OutcomeWord(outcome.kind) + QStringLiteral(": ");
    switch (outcome.kind) {
        case TOutcomeKind::Done:
            // Without a check there are no counts to show, so the bare word stands, with no ": "
            // after it.
            if (!r.checked) return OutcomeWord(outcome.kind);
            return QStringLiteral("doğrulandı: %1 tablo ve %2 nesne yedekle aynı")
                .arg(r.tables)
                .arg(r.objects);
        case TOutcomeKind::Differs:
            return word + (r.differing.isEmpty() ? why(outcome) : r.differing);
        case TOutcomeKind::StatementsFailed: {
            // With no count to give, the first text has to explain the failure. Otherwise the
            // count leads and the differences follow: 3 failed statements and differences "x" give
            // "HATA: 3 SQL komutu hata verdi; DOĞRULANAMADI: x".
            if (r.failedStatements == 0) return word + why(outcome);
            QString field =
                QStringLiteral("HATA: %1 SQL komutu hata verdi").arg(r.failedStatements);
            if (!r.differing.isEmpty()) field += QStringLiteral("; DOĞRULANAMADI: ") + r.differing;
            return field;
        }
        default:
            return word + why(outcome);
    }
}

QString BackupLogLine(const TOutcome& part) {
    const TBackupDetails& b = part.backup;
    // 1500 ms becomes "1.500": QString::number writes a point whatever the locale. msecsTo gives 0
    // when either time is invalid, which shows as "0.000".
    const qint64 ms = part.start.msecsTo(part.end);
    const QString duration = QString::number(double(ms) / 1000.0, 'f', 3);
    const QString archive = part.archive.isEmpty() ? QString() : QFileInfo(part.archive).fileName();

    QString cloud = QStringLiteral("-");
    // A copy that was asked for still shows "-" when no archive was written, as there was nothing
    // to copy.
    if (b.cloudAsked && !archive.isEmpty())
        cloud = b.cloudFailure.isEmpty() ? QStringLiteral("tamam")
                                         : QStringLiteral("HATA: ") + flat(b.cloudFailure);
    QStringList removed;
    if (!b.removed.isEmpty()) removed << b.removed.join(QStringLiteral(", "));
    if (!b.removedFromCloud.isEmpty())
        removed << QStringLiteral("bulut: ") + b.removedFromCloud.join(QStringLiteral(", "));
    // The part's texts decide here, not its kind: a part without texts is logged as "tamam".
    const QString outcome = part.texts.isEmpty() ? QStringLiteral("tamam")
                                                 : QStringLiteral("HATA: ") + joined(part.texts);

    // The order of these ten fields is the format of Backup.Log. The size is "-" without an
    // archive, so that it cannot be taken for an archive of 0 bytes.
    return LogLine({rtl::DateTimeToStr(rtl::FromQDateTime(part.start)),
                    rtl::DateTimeToStr(rtl::FromQDateTime(part.end)), duration,
                    orDash(part.database), orDash(archive),
                    archive.isEmpty() ? QStringLiteral("-") : QString::number(b.bytes), cloud,
                    removed.isEmpty() ? QStringLiteral("-") : removed.join(QStringLiteral("; ")),
                    outcome, orDash(joined(part.notes))});
}

TJobLogs::TJobLogs(QByteArray programFolder, TJobKind job)
    : programFolder_(std::move(programFolder)), job_(job) {}

// Keeps the archive for Done, then writes the opening line. A non-empty return tells the caller
// not to start the job.
QString TJobLogs::Attempt(const QString& archive) {
    archive_ = archive;
    try {
        if (job_ == TJobKind::Verify)
            AppendLogLine(programFolder_ + "Logs/Verify.Log",
                          LogLine({rtl::DateTimeToStr(rtl::Now()), archive}));
        else
            WriteRestoreLog(programFolder_, archive);
    } catch (const Exception& e) {
        // Nothing runs that the log could not record.
        const QString logs = logsFolder(programFolder_);
        // Whether the Logs folder exists decides between advice on write permission and advice to
        // create the folder. Both texts take the same two values, and the two-argument arg() fills
        // them in one pass, so a "%2" inside the path is left alone.
        return (QDir(logs).exists()
                    ? QStringLiteral("Hata - Geri yükleme günlüğü (%1/Restore.Log) yazılamadı; "
                                     "geri yükleme başlatılmadı. Klasörün yazma iznini "
                                     "denetleyin. (%2)")
                    : QStringLiteral("Hata - '%1' klasörü bulunamadı; geri yükleme günlüğü "
                                     "yazılamadığı için geri yükleme başlatılmadı. Programın "
                                     "klasöründe 'Logs' klasörünü oluşturun. (%2)"))
            .arg(logs, e.Message());
    }
    return {};
}

// The line is tried for every part, even after an earlier one failed; backupLogFailed_ silences
// only the repeated message. A log that becomes writable again therefore gets the later parts.
QString TJobLogs::PartDone(const TOutcome& part) {
    try {
        AppendLogLine(programFolder_ + "Logs/Backup.Log", BackupLogLine(part));
    } catch (const Exception& e) {
        // The backup stands; the operator learns, once, that its record is missing.
        if (std::exchange(backupLogFailed_, true)) return {};
        return QStringLiteral(
                   "Hata - Yedekleme günlüğü (%1) yazılamadı: %2. Programın klasöründe "
                   "yazılabilir bir 'Logs' klasörü bulunmalıdır.")
            .arg(logsFolder(programFolder_) + QStringLiteral("/Backup.Log"), e.Message());
    }
    return {};
}

QString ArchiverLogLine(const TOutcome& run) {
    const TLogArchiveDetails& a = run.archiver;
    // OutcomeField would say just "tamam" for a successful stop, so the number of events received
    // is written instead.
    const QString field =
        run.Ok() ? QStringLiteral("durduruldu: bu çalışmada %1 olay alındı").arg(a.events)
                 : OutcomeField(run);
    // A position means something only within a file, so without a file it is "-" and not 0.
    return LogLine({rtl::DateTimeToStr(rtl::FromQDateTime(run.end)), orDash(a.chain),
                    orDash(a.file),
                    a.file.isEmpty() ? QStringLiteral("-") : QString::number(a.position), field});
}

QString TJobLogs::Done(const TOutcome& outcome) {
    // PartDone has already written a line for each database, so the run as a whole adds none.
    if (job_ == TJobKind::Backup) return {};
    if (job_ == TJobKind::Archive) {
        try {
            AppendLogLine(programFolder_ + "Logs/Binlog.Log", ArchiverLogLine(outcome));
        } catch (const Exception& e) {
            // Said, as the archiver says its own lines that could not be written.
            return QStringLiteral("Hata - İkili günlük arşivleyicinin günlüğü (%1) yazılamadı: %2")
                .arg(logsFolder(programFolder_) + QStringLiteral("/Binlog.Log"), e.Message());
        }
        return {};
    }
    const QByteArray log =
        programFolder_ + (job_ == TJobKind::Verify ? "Logs/Verify.Log" : "Logs/Restore.Log");
    try {
        // The date is the moment of writing, not outcome.end, and archive_ is the one Attempt
        // stored. The fields begin like the attempt's line, so the two can be matched by archive.
        AppendLogLine(log, LogLine({rtl::DateTimeToStr(rtl::Now()), archive_, OutcomeField(outcome),
                                    orDash(joined(outcome.notes))}));
    } catch (const Exception&) {
    }
    return {};
}
