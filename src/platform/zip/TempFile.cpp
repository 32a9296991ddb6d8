#include "platform/zip/TempFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace zipio {

namespace {

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// ".<name>.<8 hex digits>.tmp", the form TempFile gives its files.
const QRegularExpression& TempNamePattern() {
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.[0-9a-f]{8}\\.tmp$"));
    return pattern;
}

QString TempName(const QString& name) {
    const QString random =
        QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
    return QStringLiteral(".%1.%2.tmp").arg(name.left(64), random);
}

}  // namespace

TempFile::TempFile(const QString& folder, const QString& name, unsigned mode) {
    const QDir dir(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = dir.filePath(TempName(name));
        const int fd = ::open(Native(path).constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            fd_ = rtl::UniqueFd(fd);
            path_ = path;
            break;
        }
        error_ = errno;
        if (error_ != EEXIST) return;
    }
    if (!fd_) return;
    error_ = 0;
    // Taken at once, before anyone can tell the file from a leftover. A lock
    // that cannot be taken (no memory) leaves the file unprotected, not
    // unwritten.
    lock_ = rtl::UniqueFd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (lock_) ::flock(lock_.get(), LOCK_EX | LOCK_NB);
}

TempFile::~TempFile() {
    fd_.reset();
    if (!kept_ && !path_.isEmpty()) ::unlink(Native(path_).constData());
    // The lock goes last, when the file is gone or in place.
    lock_.reset();
}

int TempFile::Close() {
    return ::close(fd_.release());
}

bool TempFile::RenameTo(const QString& target) {
    if (::rename(Native(path_).constData(), Native(target).constData()) != 0) return false;
    kept_ = true;
    return true;
}

int TempFile::RemoveLeftovers(const QString& folder) {
    int removed = 0;
    const QFileInfoList files =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& file : files) {
        if (!TempNamePattern().match(file.fileName()).hasMatch()) continue;
        const rtl::UniqueFd fd(
            ::open(Native(file.filePath()).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) continue;
        // A file that a living run writes is locked; one whose run was
        // killed is not (the lock went with the process).
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (::unlink(Native(file.filePath()).constData()) == 0) ++removed;
    }
    return removed;
}

}  // namespace zipio
