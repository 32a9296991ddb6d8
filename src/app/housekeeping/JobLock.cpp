#include "app/housekeeping/JobLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QFile>

QString TJobLock::FileOf(const QString& folder, const QString& database) {
    const QByteArray digest =
        QCryptographicHash::hash(database.toUtf8(), QCryptographicHash::Sha1).toHex();
    return folder + QStringLiteral("/.arkavo-jobs/") + QString::fromLatin1(digest);
}

TJobLock::TJobLock(const QString& folder, const QString& database) {
    // The marks' own hidden folder keeps the backup folder's files the
    // archives alone.
    ::mkdir(QFile::encodeName(folder + QStringLiteral("/.arkavo-jobs")).constData(), 0700);
    const QByteArray path = QFile::encodeName(FileOf(folder, database));
    // Read-only is enough for flock, so a mark made by another user of the
    // folder (the nightly unit's, the operator's) still counts.
    fd_ =
        rtl::UniqueFd(::open(path.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd_) return;
    taken_ = ::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0;
}
