/*
 * Finds the process that holds a database's job lock by matching files rather than names. The
 * constructor keeps the device and inode of the FLOCK entries in /proc/locks, and Holder looks for
 * the lock file's own device and inode among them. The list is as old as the object, while the
 * lock file and the holder's command line are looked at anew on each call.
 */
#include "app/status/JobLocks.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "app/housekeeping/JobLock.h"

TJobLocks::TJobLocks() {
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10952969 0 EOF": the kind, the
    // holder's process and the file as device (hexadecimal) and inode.
    QFile list(QStringLiteral("/proc/locks"));
    if (!list.open(QIODevice::ReadOnly)) return;
    for (const QByteArray& line : list.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A process still waiting for a lock is listed with "->" as its second field, so it is not
        // taken for a holder.
        if (fields.size() < 6 || fields[1] != "FLOCK") continue;
        const QList<QByteArray> file = fields[5].split(':');
        if (file.size() != 3) continue;
        bool ok[4] = {};
        TLock lock;
        lock.pid = fields[4].toLongLong(&ok[0]);
        // "fe:00:10952969" gives major 254, minor 0 and, read as decimal, inode 10952969.
        lock.major = file[0].toUInt(&ok[1], 16);
        lock.minor = file[1].toUInt(&ok[2], 16);
        lock.inode = file[2].toULongLong(&ok[3]);
        if (ok[0] && ok[1] && ok[2] && ok[3]) locks_.push_back(lock);
    }
}

std::optional<TLockHolder> TJobLocks::Holder(const QString& folder, const QString& database) const {
    struct stat st {};
    if (::stat(QFile::encodeName(TJobLock::FileOf(folder, database)).constData(), &st) != 0)
        return std::nullopt;
    for (const TLock& lock : locks_) {
        // An inode number is unique only within its file system, so the device must agree too.
        if (lock.inode != st.st_ino || lock.major != major(st.st_dev) ||
            lock.minor != minor(st.st_dev))
            continue;
        TLockHolder holder;
        holder.pid = lock.pid;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(lock.pid));
        // The process may have ended since the list was read; its pid is then still reported, with
        // an empty command.
        if (cmdline.open(QIODevice::ReadOnly)) {
            QStringList words;
            for (const QByteArray& word : cmdline.readAll().split('\0'))
                if (!word.isEmpty()) words << QString::fromLocal8Bit(word);
            if (!words.isEmpty()) words[0] = QFileInfo(words[0]).fileName();
            holder.command = words.join(u' ');
        }
        return holder;
    }
    return std::nullopt;
}
