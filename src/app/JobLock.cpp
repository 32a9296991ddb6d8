/*
 * Opens or creates the lock file and tries to lock it without waiting; the lock lasts as long as
 * fd_ stays open.
 */
#include "app/JobLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

TJobLock::TJobLock(const QString& database) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    const QByteArray digest =
        QCryptographicHash::hash(database.toUtf8(), QCryptographicHash::Sha1).toHex();
    const QString path = folder + QStringLiteral("/arkavo-job-") + QString::fromLatin1(digest);
    fd_ = rtl::UniqueFd(
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    // taken_ keeps its initial true here, so the job may run without a mark.
    if (!fd_) return;
    taken_ = ::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0;
}
