/*
 * Runs a log-reading program as a child process and offers its standard output as a sequential
 * device. The constructor starts the child; readData takes bytes from the pipe and passes them to
 * scan, which picks out the event offsets that Percent and Where report. Once the output is read
 * to its end, Finish collects the exit status and turns a bad one into an exception. A reader that
 * stops early destroys the object instead, which ends the child.
 */
#include "app/binlog/LogDecoder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/rtl/Exception.h"

extern char** environ;

namespace {

// What the program wrote on its error output, as much as a message holds.
constexpr qint64 kMostErrorText = 2000;

QString Reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

TLogDecoder::TLogDecoder(const QString& program, const QStringList& arguments,
                         std::vector<TInput> inputs)
    : program_(program), inputs_(std::move(inputs)) {
    for (const TInput& input : inputs_) total_ += std::max<qint64>(0, input.to - input.from);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw Exception(QStringLiteral("%1 başlatılamadı: %2").arg(program, Reason(errno)));
    out_ = rtl::UniqueFd(ends[0]);
    // This copy of the write end closes when the constructor returns; if it stayed open, the pipe
    // would not report its end after the child had gone.
    rtl::UniqueFd in(ends[1]);
    // Its error output goes to a file without a name: however much it
    // writes there, it never waits for a reader.
    const QByteArray folder = QFile::encodeName(QDir::tempPath());
    errors_ = rtl::UniqueFd(::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!errors_)
        throw Exception(QStringLiteral("%1 başlatılamadı: %2").arg(program, Reason(errno)));

    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString& a : arguments) words.push_back(a.toUtf8());
    std::vector<char*> argv;
    // These pointers lead into the strings of `words`, which must stay unchanged until the spawn;
    // `envp` depends on `variables` the same way.
    for (QByteArray& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> variables;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TZ=", 3) != 0) variables.emplace_back(*e);
    variables.emplace_back("TZ=UTC");
    std::vector<char*> envp;
    for (QByteArray& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The originals are close-on-exec, but the copies made as 1 and 2 are not, so those stay open
    // in the program.
    posix_spawn_file_actions_adddup2(&actions, in.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, errors_.get(), 2);
    const int spawned = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number, so the message is made from that and not from errno.
    if (spawned != 0) {
        pid_ = -1;
        throw Exception(QStringLiteral("%1 başlatılamadı: %2 (mariadb-client paketi kurulu mu?)")
                            .arg(program, Reason(spawned)));
    }
    // Unbuffered, so QIODevice does not read ahead and the progress follows what the reader has
    // taken.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

TLogDecoder::~TLogDecoder() {
    reap(true);
}

qint64 TLogDecoder::size() const {
    return std::numeric_limits<qint64>::max() / 4;
}

qint64 TLogDecoder::writeData(const char*, qint64) {
    return -1;
}

qint64 TLogDecoder::readData(char* data, qint64 maxSize) {
    if (ended_) return 0;
    ssize_t n = 0;
    do {
        n = ::read(out_.get(), data, static_cast<size_t>(maxSize));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        setErrorString(Reason(errno));
        return -1;
    }
    if (n == 0) {
        ended_ = true;
        return 0;
    }
    scan(data, n);
    return n;
}

bool TLogDecoder::waitForReadyRead(int msecs) {
    if (ended_) return false;
    pollfd fd{out_.get(), POLLIN, 0};
    int n = 0;
    do {
        n = ::poll(&fd, 1, msecs);
    } while (n < 0 && errno == EINTR);
    // Readable, or ended: the next read tells which.
    return n > 0;
}

// A line may be split over two reads, so its start waits in `line_` between calls: "# at 45"
// followed by "67" and a line end gives 4567.
void TLogDecoder::scan(const char* data, qint64 size) {
    static constexpr QByteArrayView kAt("# at ");
    const char* p = data;
    const char* const end = data + size;
    while (p < end) {
        const auto* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
        const char* stop = nl ? nl : end;
        // Only the short start of a line that may be one is kept.
        if (line_.size() < 32 && (line_.size() > 0 || *p == '#'))
            line_.append(p, std::min<qint64>(stop - p, 32 - line_.size()));
        if (!nl) return;
        if (line_.startsWith(kAt)) {
            bool ok = false;
            const qint64 at = QByteArrayView(line_).sliced(kAt.size()).toLongLong(&ok);
            if (ok) {
                // Each file's listing starts again from its beginning.
                if (at < offset_ && file_ + 1 < inputs_.size()) {
                    // An offset lower than the last one marks the next file: after 9000, "# at 4"
                    // adds the range of the file just left and moves on.
                    done_ += std::max<qint64>(0, inputs_[file_].to - inputs_[file_].from);
                    ++file_;
                }
                offset_ = at;
            }
        }
        line_.resize(0);
        p = nl + 1;
    }
}

int TLogDecoder::Percent() const {
    if (total_ <= 0 || inputs_.empty()) return 0;
    const TInput& current = inputs_[std::min(file_, inputs_.size() - 1)];
    // With two files counted from 0 to 1000, offset 500 in the second gives 1500 of 2000, so 75.
    // The clamp keeps an offset before `from`, such as the initial 0, from counting below nothing.
    const qint64 read =
        done_ + std::clamp<qint64>(offset_ - current.from, 0, current.to - current.from);
    return static_cast<int>(std::min<qint64>(100, read * 100 / total_));
}

QString TLogDecoder::Where() const {
    if (inputs_.empty()) return QString();
    const TInput& current = inputs_[std::min(file_, inputs_.size() - 1)];
    return QStringLiteral("%1, konum %2").arg(QFileInfo(current.path).fileName()).arg(offset_);
}

void TLogDecoder::reap(bool kill) {
    // `pid_` is -1 once the child has been waited for, so the destructor does nothing after
    // Finish; by then the old number could belong to another process.
    if (pid_ <= 0) return;
    if (kill) ::kill(pid_, SIGTERM);
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

// The pipe is closed before the wait because a child blocked on a full pipe would not exit, and
// the wait would not return.
void TLogDecoder::Finish() {
    // Whatever it still writes is not read: the reading has ended.
    out_.reset();
    reap(false);
    if (WIFEXITED(status_) && WEXITSTATUS(status_) == 0) return;
    QByteArray text(kMostErrorText, Qt::Uninitialized);
    // The child wrote through the same open file, which leaves the shared offset behind its text;
    // pread starts at 0 regardless.
    const ssize_t n = ::pread(errors_.get(), text.data(), static_cast<size_t>(text.size()), 0);
    text.resize(n > 0 ? n : 0);
    const QString how = WIFEXITED(status_)
                            ? QStringLiteral("çıkış durumu %1").arg(WEXITSTATUS(status_))
                            : QStringLiteral("sinyal %1").arg(WTERMSIG(status_));
    throw Exception(QStringLiteral("%1 günlük dosyalarını okuyamadı (%2): %3")
                        .arg(program_, how, QString::fromUtf8(text).simplified()));
}
