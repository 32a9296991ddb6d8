#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <optional>

#include <QTemporaryDir>
#include "app/jobs/BinaryLog.h"
#include "app/store/ArchiveName.h"

#include "support/Db.h"
#include "support/TestEnv.h"

namespace e2e {

struct RunResult {
    int status = -1;
    QString err;
    QString out;
};

// Runs `exe` with `args` in `workingDir` as a scheduler would: without a
// display, so the program picks Qt's offscreen platform and writes its
// messages to standard error. `wrapper` runs it through another program
// (unshare, prlimit ...).
// The test's environment without a display, as a scheduler runs the program.
inline QProcessEnvironment HeadlessEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

inline RunResult RunHeadless(const QString& exe, const QString& workingDir, const QStringList& args,
                             const QStringList& wrapper = {}) {
    QProcess p;
    p.setProcessEnvironment(HeadlessEnvironment());
    p.setWorkingDirectory(workingDir);
    if (wrapper.isEmpty()) {
        p.start(exe, args);
    } else {
        p.start(wrapper.front(), wrapper.mid(1) + QStringList{exe} + args);
    }
    RunResult r;
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("timed out");
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = QString::fromUtf8(p.readAllStandardError());
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    return r;
}

// A folder laid out as the program is installed: the executable (a hard link
// to the built one, or a copy), arkavo.conf, Yedekler and Logs. The program
// finds the last three beside itself.
class Install {
  public:
    explicit Install(bool yedekler = true, bool logs = true) {
        EXPECT_TRUE(dir_.isValid());
        const QString built = testenv::BinDir() + QStringLiteral("/arkavo");
        exe_ = dir_.path() + QStringLiteral("/arkavo");
        if (::link(QFile::encodeName(built).constData(), QFile::encodeName(exe_).constData()) !=
            0) {
            EXPECT_TRUE(QFile::copy(built, exe_));
        }
        EXPECT_TRUE(QFile::copy(testenv::BinDir() + QStringLiteral("/arkavo.conf"),
                                dir_.path() + QStringLiteral("/arkavo.conf")));
        if (yedekler) QDir(dir_.path()).mkdir(QStringLiteral("Yedekler"));
        if (logs) QDir(dir_.path()).mkdir(QStringLiteral("Logs"));
    }

    QString Path() const { return dir_.path(); }
    // Adds `lines` (INI text) at the end of arkavo.conf.
    void AppendConf(const QString& lines) const {
        QFile conf(dir_.path() + QStringLiteral("/arkavo.conf"));
        EXPECT_TRUE(conf.open(QIODevice::Append));
        conf.write("\n" + lines.toUtf8());
    }
    QString Yedekler() const { return dir_.path() + QStringLiteral("/Yedekler"); }
    QString Log() const { return dir_.path() + QStringLiteral("/Logs/Restore.Log"); }
    QStringList Backups() const { return QDir(Yedekler()).entryList(QDir::Files, QDir::Name); }

    // Runs the program without a display; `wrapper` runs it through another
    // program (unshare, prlimit ...).
    RunResult Run(const QStringList& args, const QStringList& wrapper = {}) const {
        return RunHeadless(exe_, dir_.path(), args, wrapper);
    }

  private:
    QTemporaryDir dir_;
    QString exe_;
};

// Whether the process holds the stop signals back: the program's first step,
// before its window or job exist.
inline bool HoldsSignalsBack(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("SigBlk:")) continue;
        bool ok = false;
        const quint64 mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (mask >> (SIGTERM - 1) & 1);
    }
    return false;
}

// Starts the program of `install` with `args` as RunHeadless runs it, and
// returns once it holds the stop signals back, so that a signal sent now
// reaches the program's own handling.
inline void StartHeadless(QProcess& job, const Install& install, const QStringList& args) {
    job.setProcessEnvironment(HeadlessEnvironment());
    job.setWorkingDirectory(install.Path());
    job.start(install.Path() + QStringLiteral("/arkavo"), args);
    ASSERT_TRUE(job.waitForStarted());
    for (int i = 0; i < 2000 && !HoldsSignalsBack(job.processId()); ++i) QThread::usleep(500);
}

// Runs a tool and returns its standard output; the test fails when the tool
// does or takes longer than `timeoutMs`.
inline QString Tool(const QString& program, const QStringList& args, int timeoutMs = 120000) {
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(timeoutMs)) << program.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << " " << args.join(u' ').toStdString()
                               << "\n"
                               << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The stock unzip and 7-Zip both test every entry of the archive (its data
// and CRC-32); the test fails when either finds a fault or 7-Zip warns
// about its headers.
inline void ExpectArchiveTests(const QString& archive) {
    Tool(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive});
    const QString sevenZip = Tool(QStringLiteral("7z"), {QStringLiteral("t"), archive});
    EXPECT_FALSE(sevenZip.contains(QLatin1String("WARNING"))) << sevenZip.toStdString();
}

// The files of `files` that are backup archives of `database`, by the
// program's own rule of archive names.
inline QStringList ArchivesOf(const QStringList& files, const QString& database) {
    QStringList archives;
    for (const QString& f : files) {
        const std::optional<ArchiveName::TParts> parts = ArchiveName::Parse(f);
        if (parts && parts->database == database) archives << f;
    }
    return archives;
}

// The notes field of a line of Logs/Backup.Log without what it says of the
// server's binary log (whose own tests look at that): the retention's notes,
// "-" for none.
inline QString RetentionNotes(const QString& notes) {
    QStringList kept = notes.split(QStringLiteral(" / "));
    kept.removeIf([](const QString& note) {
        return note == BinaryLog::NotLoggingNote() ||
               note.startsWith(QStringLiteral("ikili günlük: "));
    });
    kept.removeAll(QStringLiteral("-"));
    return kept.isEmpty() ? QStringLiteral("-") : kept.join(QStringLiteral(" / "));
}

inline int Count(const QString& haystack, const QString& needle) {
    int n = 0;
    for (qsizetype at = haystack.indexOf(needle); at >= 0;
         at = haystack.indexOf(needle, at + needle.size()))
        ++n;
    return n;
}

}  // namespace e2e
