/*
 * Runs programs from command lines, opens files through the desktop, and looks up or kills
 * processes and windows. A command line passes through SplitCommandLine into spawn, which yields
 * either a pid or an error number. From there a started child must be collected once: by
 * waitForEnd within its limit, or by a detached thread from reapInBackground when nobody waits any
 * longer. The lookups by name take a fresh snapshot of /proc per call, filter it with matches and,
 * for StopProcess, hand each hit to terminate. Window queries open their own X connection per
 * call, so nothing is kept between calls.
 */
#include "util/Processes.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <memory>
#include <thread>
#include <vector>

#include "platform/rtl/Ascii.h"
#include "platform/rtl/Conversions.h"
#include "platform/rtl/UniqueFd.h"
#include "util/XDisplay.h"

// posix_spawnp receives this as is, so a child sees the environment of this process at the moment
// of the start.
extern char** environ;

namespace OrvikUtils {

namespace {

// Results of ExecuteFile, as the desktop's shell numbers them.
constexpr int kStarted = 42;  // any value above 32 means success
constexpr int kFailed = 0;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kBadFormat = 11;
constexpr int kNoAssociation = 31;

// How long ExecuteFile waits for xdg-open to report.
constexpr std::uint32_t kHandlerReportMs = 5000;

// A pid of 0 marks a failed start, and only then does error carry a meaning; callers test the pid
// first.
struct Spawned {
    pid_t pid = 0;
    int error = 0;  // errno of a failed start
};

// On failure the returned holder is empty and errno tells why. Both callers have a way on without
// a descriptor: waitForEnd sleeps between checks, terminate looks at errno.
rtl::UniqueFd openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return rtl::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
    // Gives the same answer as a kernel that lacks the call, so terminate needs one test for both
    // situations.
    errno = ENOSYS;
    return rtl::UniqueFd();
#endif
}

// Starts `words` (program first) in `folder` (the current one when empty):
// no shell, no descriptor inherited beyond 0, 1 and 2, default signal
// handling and no blocked signals, whatever this process has set.
Spawned spawn(const QStringList& words, const QByteArray& folder) {
    // An empty first word can come from a command line such as '' and is reported like a program
    // that was not found.
    if (words.isEmpty() || words.first().isEmpty()) return {0, ENOENT};
    // Owns the text that argv points into. It is filled completely before the first pointer is
    // taken and has to outlive the posix_spawnp call.
    std::vector<QByteArray> bytes;
    for (const QString& w : words) bytes.push_back(QFile::encodeName(w));
    std::vector<char*> argv;
    for (QByteArray& b : bytes) argv.push_back(b.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::unique_ptr<posix_spawn_file_actions_t, int (*)(posix_spawn_file_actions_t*)> actionsGuard(
        &actions, posix_spawn_file_actions_destroy);
    // Takes effect in the child alone; the current folder of this process stays as it is.
    if (!folder.isEmpty()) posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    std::unique_ptr<posix_spawnattr_t, int (*)(posix_spawnattr_t*)> attrGuard(
        &attr, posix_spawnattr_destroy);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Without these flags the mask and the default set stored above would be ignored.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    // The error comes back as the return value, not through errno, which is why rc itself is
    // stored.
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    return rc == 0 ? Spawned{pid, 0} : Spawned{0, rc};
}

// A child this library no longer waits for is reaped by a thread of its own
// when it ends.
void reapInBackground(pid_t pid) {
    // The thread blocks in waitpid until the child ends. Call this only for a child that has not
    // been collected yet, and do not wait for the same pid elsewhere afterwards.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// Waits for the child `pid` to end and reaps it, at most `limitMs`
// milliseconds when given. Returns its wait status once it has ended
// (-1 when it was no longer ours to wait for); nothing while it runs.
std::optional<int> waitForEnd(pid_t pid, std::optional<std::uint32_t> limitMs) {
    int status = 0;
    if (!limitMs) {
        while (::waitpid(pid, &status, 0) < 0)
            if (errno != EINTR) return -1;
        return status;
    }
    using Clock = std::chrono::steady_clock;
    // A steady clock keeps the limit right when the system time is changed during the wait.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(*limitMs);
    const rtl::UniqueFd pidFd = openPidFd(pid);
    for (;;) {
        // Checked before the time that is left, so a child that has already ended is reported even
        // with a limit of 0.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0 && errno != EINTR) return -1;
        // Rounding up matters for the last fraction: 0.3 ms left becomes 1 ms, where rounding down
        // would give 0 and end the wait early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        if (pidFd) {
            // The descriptor becomes readable when the process ends, which cuts the pause short.
            // One pause lasts at most 1000 ms, which also keeps the value within int; a limit of
            // 5000 ms simply takes several passes.
            pollfd p{pidFd.get(), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1000)));
        } else {
            // Without a descriptor nothing wakes this thread, so the end is noticed up to about 10
            // ms late.
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
        }
    }
}

// Text that cannot be split gives EINVAL, while blank text splits into no words and gets ENOENT
// from spawn.
Spawned startCommandLine(const QString& aCmdLine) {
    const std::optional<QStringList> words = SplitCommandLine(aCmdLine);
    if (!words) return {0, EINVAL};
    return spawn(*words, QByteArray());
}

// Ends the process with SIGKILL through a descriptor of it; true when the
// signal was sent.
bool terminate(pid_t pid) {
    // To kill, 0 and negative numbers address process groups, so they must not reach the call
    // below.
    if (pid <= 0) return false;
    const rtl::UniqueFd pidFd = openPidFd(pid);
#ifdef SYS_pidfd_send_signal
    if (pidFd) return ::syscall(SYS_pidfd_send_signal, pidFd.get(), SIGKILL, nullptr, 0) == 0;
#endif
    // Reads the errno left by openPidFd, so no call that could change it may be put in between.
    // ENOSYS alone leads on to plain kill.
    if (errno != ENOSYS) return false;  // no such process, or not ours to signal
    return ::kill(pid, SIGKILL) == 0;
}

// With nameOnly set, path is empty and fileName may be a shortened name; matches treats such
// entries more strictly.
struct ProcessEntry {
    pid_t pid = 0;
    QString path;           // the executable's full path; empty when unreadable
    QString fileName;       // its file name, or the kernel's command name
    bool nameOnly = false;  // only the command name could be read
};

// Gives an empty result when the file cannot be opened and cuts after 4096 bytes. The path is
// taken as Latin-1, which suits the plain /proc paths passed here.
QByteArray readSmallFile(const QByteArray& path) {
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::ReadOnly) ? f.read(4096) : QByteArray();
}

// The result is a snapshot: a listed process may have ended by the time the caller acts on it. The
// calling process is not left out.
std::vector<ProcessEntry> listProcesses() {
    std::vector<ProcessEntry> entries;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc) return entries;
    while (const dirent* e = ::readdir(proc.get())) {
        const QByteArray name(e->d_name);
        // Process folders in /proc are named by their number; entries such as "self" or "meminfo"
        // are skipped.
        if (name.isEmpty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        ProcessEntry entry;
        entry.pid = static_cast<pid_t>(name.toLong());
        char link[PATH_MAX];
        const ssize_t n = ::readlink(("/proc/" + name + "/exe").constData(), link, sizeof link);
        if (n > 0) {
            // readlink writes no terminating zero, so the length has to come from n.
            QByteArray target(link, n);
            // A running program whose file was replaced or removed meanwhile.
            if (target.endsWith(" (deleted)")) target.chop(10);
            entry.path = QFile::decodeName(target);
            entry.fileName = entry.path.section(u'/', -1);
        } else if (errno == EACCES) {
            // The link of another user's process may be refused while its command name stays
            // readable.
            entry.fileName = QString::fromUtf8(readSmallFile("/proc/" + name + "/comm").trimmed());
            entry.nameOnly = true;
        } else {
            continue;  // a kernel thread, a zombie, or gone meanwhile
        }
        entries.push_back(entry);
    }
    return entries;
}

// The kernel keeps at most 15 bytes of a program's name.
constexpr qsizetype kCommandNameBytes = 15;

// For a name-only entry, a wanted name over 15 bytes is rejected instead of being compared with a
// shortened one. "very-long-program" has 17 bytes and so does not match a process shown as
// "very-long-progr".
bool matches(const ProcessEntry& p, const QString& wanted) {
    // An unreadable command name leaves fileName empty, and an empty wanted text would match it.
    if (wanted.isEmpty()) return false;
    if (!p.nameOnly) return rtl::SameText(p.path, wanted) || rtl::SameText(p.fileName, wanted);
    return !wanted.contains(u'/') && wanted.toUtf8().size() <= kCommandNameBytes &&
           rtl::SameText(p.fileName, wanted);
}

bool looksLikeUrl(const QString& s) {
    // A scheme of two or more characters, so that "C:" stays a name.
    const qsizetype colon = s.indexOf(u':');
    if (colon < 2 || !s[0].isLetter() || s[0].unicode() > 127) return false;
    for (qsizetype i = 1; i < colon; ++i) {
        const char16_t c = s[i].unicode();
        const bool ok = rtl::IsAsciiAlnum(c) || c == u'+' || c == u'-' || c == u'.';
        if (!ok) return false;
    }
    return true;
}

// Turns the errno of a failed start into the numbers ExecuteFile returns.
int shellResultOfError(int error) {
    switch (error) {
        case ENOENT:
            return kFileNotFound;
        case ENOTDIR:
            return kPathNotFound;
        case EACCES:
        case EPERM:
            return kAccessDenied;
        case ENOEXEC:
            return kBadFormat;
        default:
            return kFailed;
    }
}

int startProgram(const QString& program, const QString& Params, const QByteArray& folder) {
    std::optional<QStringList> words = SplitCommandLine(Params);
    if (!words) return kFailed;
    // The program is added after the split, so blanks in its path do not break it up: "/opt/my
    // app/run" with -f 'a b' gives three words.
    words->prepend(program);
    const Spawned s = spawn(*words, folder);
    if (!s.pid) return shellResultOfError(s.error);
    reapInBackground(s.pid);
    return kStarted;
}

int openWithHandler(const QString& target, const QByteArray& folder) {
    const QString handler = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (handler.isEmpty()) return kNoAssociation;
    const Spawned s = spawn({handler, target}, folder);
    if (!s.pid) return kNoAssociation;
    const std::optional<int> status = waitForEnd(s.pid, kHandlerReportMs);
    if (!status) {
        // The handler is still running, so its collection passes to a background thread.
        reapInBackground(s.pid);
        return kStarted;
    }
    // A handler ended by a signal lands here, and so does the -1 of waitForEnd, whose low bits do
    // not read as a normal exit.
    if (!WIFEXITED(*status)) return kFailed;
    // xdg-open: 0 success, 1 bad arguments, 2 no such file, 3 no handler
    // tool, 4 the handler failed.
    switch (WEXITSTATUS(*status)) {
        case 0:
            return kStarted;
        case 2:
            return kFileNotFound;
        case 3:
        case 4:
            return kNoAssociation;
        default:
            return kFailed;
    }
}

}  // namespace

// Walks the text once, with quote as the state. Quoted and plain pieces that touch form one word:
// a'b c'd gives "ab cd". Blank text gives an empty list, which differs from the empty optional for
// malformed text.
std::optional<QStringList> SplitCommandLine(const QString& aCmdLine) {
    QStringList words;
    QString word;
    bool inWord = false;  // a word has begun (it may still be empty: '')
    enum class Quote { None, Single, Double } quote = Quote::None;
    const qsizetype n = aCmdLine.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = aCmdLine[i];
        switch (quote) {
            case Quote::Single:
                if (c == u'\'')
                    quote = Quote::None;
                else
                    word += c;
                break;
            case Quote::Double:
                if (c == u'"') {
                    quote = Quote::None;
                } else if (c == u'\\' && i + 1 < n &&
                           QStringView(u"$`\"\\\n").contains(aCmdLine[i + 1])) {
                    // An escaped line break vanishes, and the other listed characters lose their
                    // backslash. Before anything else the backslash stays, so "a\b" in double
                    // quotes keeps all three characters.
                    if (aCmdLine[++i] != u'\n') word += aCmdLine[i];
                } else {
                    word += c;
                }
                break;
            case Quote::None:
                if (c == u' ' || c == u'\t' || c == u'\n') {
                    // A run of several blanks adds no empty words, because inWord is already false
                    // after the first.
                    if (inWord) words << word;
                    word.clear();
                    inWord = false;
                } else if (c == u'\\') {
                    if (i + 1 >= n) return std::nullopt;
                    // A joined line break does not begin a word, so inWord keeps its value.
                    if (aCmdLine[++i] != u'\n') {
                        word += aCmdLine[i];
                        inWord = true;
                    }
                } else {
                    // Set on an opening quote too, which is what lets '' produce an empty word.
                    inWord = true;
                    if (c == u'\'')
                        quote = Quote::Single;
                    else if (c == u'"')
                        quote = Quote::Double;
                    else
                        word += c;
                }
                break;
        }
    }
    if (quote != Quote::None) return std::nullopt;
    if (inWord) words << word;
    return words;
}

bool ExecFileAndWait(const QString& aCmdLine, bool Hidden, bool doWait) {
    return ExecFileAndWaitpID(aCmdLine, Hidden, doWait) != 0;
}

std::uint32_t ExecFileAndWaitpID(const QString& aCmdLine, [[maybe_unused]] bool Hidden,
                                 bool doWait) {
    const Spawned s = startCommandLine(aCmdLine);
    if (!s.pid) return 0;
    // The exit status is dropped. After a wait the child has been collected, so the returned id no
    // longer refers to a running child.
    if (doWait)
        waitForEnd(s.pid, std::nullopt);
    else
        reapInBackground(s.pid);
    return static_cast<std::uint32_t>(s.pid);
}

std::uint32_t ExecFileAndWaitTime(const QString& aCmdLine, [[maybe_unused]] bool Hidden,
                                  std::uint32_t doWait) {
    const Spawned s = startCommandLine(aCmdLine);
    if (!s.pid) return 0;
    // A result of -1 still counts as a value, so the background thread is started only when there
    // was no wait or the time ran out.
    if (doWait == 0 || !waitForEnd(s.pid, doWait)) reapInBackground(s.pid);
    return static_cast<std::uint32_t>(s.pid);
}

// Tries in this order: an existing file in the folder, a URL, a program in PATH. A file in the
// folder therefore wins over a program of the same name in PATH.
int ExecuteFile(const QString& FileName, const QString& Params, const QString& DefaultDir,
                [[maybe_unused]] int ShowCmd) {
    // An empty name would resolve to the folder itself, which exists and would be opened.
    if (FileName.isEmpty()) return kFileNotFound;
    // Checked before any start, since a failed change of folder in the child would be reported as
    // a missing file.
    if (!DefaultDir.isEmpty() && !QFileInfo(DefaultDir).isDir()) return kPathNotFound;
    const QByteArray folder = QFile::encodeName(DefaultDir);
    // Made absolute so that it still names the same file after the child has changed its folder.
    const QString path =
        QDir(DefaultDir.isEmpty() ? QDir::currentPath() : DefaultDir).absoluteFilePath(FileName);
    const QFileInfo info(path);
    if (info.exists()) {
        // Folders usually carry the execute permission as well, so isFile is what sends them to
        // the handler.
        if (info.isFile() && info.isExecutable()) return startProgram(path, Params, folder);
        return openWithHandler(path, folder);
    }
    if (looksLikeUrl(FileName)) return openWithHandler(FileName, folder);
    if (!FileName.contains(u'/')) {
        const QString program = QStandardPaths::findExecutable(FileName);
        if (!program.isEmpty()) return startProgram(program, Params, folder);
    }
    return kFileNotFound;
}

bool processExists(const QString& exeFileName) {
    const std::vector<ProcessEntry> all = listProcesses();
    return std::any_of(all.begin(), all.end(),
                       [&](const ProcessEntry& p) { return matches(p, exeFileName); });
}

int StopProcess(const QString& ExeFileName) {
    int result = 0;
    // Each match overwrites the result: if the first process is killed and the second is refused,
    // the answer is 0.
    for (const ProcessEntry& p : listProcesses())
        if (matches(p, ExeFileName)) result = terminate(p.pid) ? 1 : 0;
    return result;
}

void KillProcess(std::uint32_t PID) {
    // Ids beyond the range of process ids would name process groups (or
    // every process) to the system; they name no process here.
    if (PID == 0 || PID > static_cast<std::uint32_t>(INT_MAX)) return;
    terminate(static_cast<pid_t>(PID));
}

bool WindowExists(const QString& AppWindowName) {
    const auto display = x11::Connection::Open();
    if (!display) return false;
    for (std::uint32_t w : display->TopLevelWindows())
        for (const QString& name : display->ClassNames(w))
            if (rtl::SameText(name, AppWindowName)) return true;
    return false;
}

// Both texts are lowered before the comparison. The title is cut first, so a partialTitle longer
// than 255 characters finds nothing.
std::uintptr_t FindWindowExtd(const QString& partialTitle) {
    if (partialTitle.isEmpty()) return 0;
    const auto display = x11::Connection::Open();
    if (!display) return 0;
    const QString wanted = rtl::LowerCase(partialTitle);
    for (std::uint32_t w : display->TopLevelWindows())
        if (rtl::LowerCase(display->Title(w).left(255)).contains(wanted)) return w;
    return 0;
}

std::uint32_t GetCurrentSessionId() {
    bool ok = false;
    // An unreadable file yields empty text, which fails the conversion and leads to 0 through ok.
    const qulonglong id = readSmallFile("/proc/self/sessionid").trimmed().toULongLong(&ok);
    // The kernel shows an unset session as (unsigned) -1.
    if (!ok || id >= 0xFFFFFFFFull) return 0;
    return static_cast<std::uint32_t>(id);
}

}  // namespace OrvikUtils
