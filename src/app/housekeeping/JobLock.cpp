#include "app/housekeeping/JobLock.h"

#include <fcntl.h>

#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QUrl>

namespace {

const QString kFolder = QStringLiteral("/.arkavo-jobs");

// The file's text: one "key=value" line each, the percent always three
// characters wide, so that a progress rewrites the file in place with the
// same length; the name percent-encoded (it may hold anything).
QByteArray text(const TJobHolder& h) {
    return "pid=" + QByteArray::number(h.pid) + "\njob=" + h.job.toUtf8() +
           "\nstart=" + h.start.toString(Qt::ISODateWithMs).toUtf8() +
           "\npercent=" + QByteArray::number(h.percent).rightJustified(3, ' ') +
           "\ndatabase=" + QUrl::toPercentEncoding(h.database) + '\n';
}

std::optional<TJobHolder> parse(const QByteArray& bytes) {
    TJobHolder h;
    for (const QByteArray& line : bytes.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) continue;
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 1);
        if (key == "pid")
            h.pid = value.toLongLong();
        else if (key == "job")
            h.job = QString::fromUtf8(value);
        else if (key == "start")
            h.start = QDateTime::fromString(QString::fromUtf8(value), Qt::ISODateWithMs);
        else if (key == "percent")
            h.percent = value.trimmed().toInt();
        else if (key == "database")
            h.database = QUrl::fromPercentEncoding(value);
    }
    if (h.pid <= 0) return std::nullopt;
    return h;
}

// Whether the process `pid` lives (one of another user's counts too).
bool alive(qint64 pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::optional<TJobHolder> holderIn(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    std::optional<TJobHolder> holder = parse(file.read(4096));
    if (!holder || !alive(holder->pid)) return std::nullopt;
    return holder;
}

}  // namespace

QString TJobLock::FileOf(const QString& folder, const QString& database) {
    const QByteArray digest =
        QCryptographicHash::hash(database.toUtf8(), QCryptographicHash::Sha1).toHex();
    return folder + kFolder + u'/' + QString::fromLatin1(digest);
}

TJobLock::TJobLock(const QString& folder, const QString& database, const QString& job) {
    // The marks' own hidden folder keeps the backup folder's files the
    // archives alone.
    ::mkdir(QFile::encodeName(folder + kFolder).constData(), 0700);
    const QByteArray path = QFile::encodeName(FileOf(folder, database));
    fd_ = rtl::UniqueFd(::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    writable_ = static_cast<bool>(fd_);
    // Read-only is enough for flock, so a mark made by another user of the
    // folder (the nightly unit's, the operator's) still counts.
    if (!fd_) fd_ = rtl::UniqueFd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd_) return;
    taken_ = ::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0;
    if (!taken_) return;
    holder_.pid = QCoreApplication::applicationPid();
    holder_.job = job;
    holder_.database = database;
    holder_.start = QDateTime::currentDateTime();
    write();
}

TJobLock::~TJobLock() {
    // Let go, the file says nothing any more.
    if (taken_ && writable_ && fd_) (void)::ftruncate(fd_.get(), 0);
}

void TJobLock::write() {
    if (!taken_ || !writable_ || !fd_) return;
    const QByteArray bytes = text(holder_);
    if (::pwrite(fd_.get(), bytes.constData(), static_cast<size_t>(bytes.size()), 0) ==
        static_cast<ssize_t>(bytes.size()))
        (void)::ftruncate(fd_.get(), bytes.size());
}

void TJobLock::Progress(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (percent == holder_.percent) return;
    holder_.percent = percent;
    write();
}

std::optional<TJobHolder> TJobLock::Holder(const QString& folder, const QString& database) {
    return holderIn(FileOf(folder, database));
}

std::vector<TJobHolder> TJobLock::Holders(const QString& folder) {
    std::vector<TJobHolder> holders;
    const QDir marks(folder + kFolder);
    for (const QString& name : marks.entryList(QDir::Files | QDir::Hidden)) {
        if (std::optional<TJobHolder> holder = holderIn(marks.filePath(name)))
            holders.push_back(std::move(*holder));
    }
    return holders;
}
