/*
 * Writes one line to standard output for a successful backup or a stopped archiver, provided that
 * output is the systemd journal. Done picks the text by the job's kind, and WriteJournalLine makes
 * the journal check itself, so callers need not.
 */
#include "app/outcome/JournalLine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QList>

#include "app/housekeeping/DiskGuard.h"
#include "platform/rtl/Conversions.h"
#include "platform/rtl/StandardStreams.h"

QString TJournalLine::Summary(const TOutcome& backup) {
    const TBackupDetails& b = backup.backup;
    QString line = QStringLiteral("Yedekleme tamamlandı: %1 arşiv, %2")
                       .arg(b.archives.size())
                       .arg(DiskGuard::ShownSize(b.bytes));
    if (b.cloudChecked) line += QStringLiteral(", bulut kopyaları denetlendi");
    // Counts removals, not distinct archives: one removed both locally and from the cloud counts
    // twice.
    const qsizetype removed = b.removed.size() + b.removedFromCloud.size();
    if (removed > 0) line += QStringLiteral(", %1 eski yedek silindi").arg(removed);
    return line + u'.';
}

QString TJournalLine::Done(const TOutcome& outcome) {
    // A success only: failures reach the journal on standard error as the
    // messages they are. The log archiver's success is its stop, whose text
    // says what it received.
    if (!outcome.Ok()) return {};
    // Restores and verifications match neither condition and write nothing, even on success.
    if (outcome.job == TJobKind::Backup) WriteJournalLine(Summary(outcome));
    if (outcome.job == TJobKind::Archive && !outcome.texts.isEmpty())
        WriteJournalLine(outcome.texts.front());
    return {};
}

bool StdoutIsJournal() {
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    const QList<QByteArray> parts = stream.split(':');
    // An unset variable reads as empty and does not split into two pieces, so it ends here.
    if (parts.size() != 2) return false;
    bool devOk = false;
    bool inoOk = false;
    const qulonglong dev = parts[0].toULongLong(&devOk);
    const qulonglong ino = parts[1].toULongLong(&inoOk);
    struct stat st {};
    if (!devOk || !inoOk || ::fstat(STDOUT_FILENO, &st) != 0) return false;
    // Both numbers must match, since an inode number is unique only within its device.
    return qulonglong(st.st_dev) == dev && qulonglong(st.st_ino) == ino;
}

void WriteJournalLine(const QString& line) {
    if (!StdoutIsJournal()) return;
    rtl::WriteText(stdout, rtl::OneLine(line) + u'\n');
}
