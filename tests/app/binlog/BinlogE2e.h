#pragma once

// What the tests of the binary log kept beside the archives share: the log
// archiver run as the real program, a restore to a moment run as the
// window's restore will run it (the restore job, then the replay on its
// session), a client that commits numbered transactions at random moments,
// and a server of a test's own in a network namespace of its own, which the
// test may kill and wipe without touching the run's shared test server.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <variant>

#include "platform/rtl/UniqueFd.h"

#include "app/binlog/LogChain.h"
#include "app/binlog/LogCoverage.h"
#include "app/binlog/LogReplay.h"
#include "app/binlog/LogStage.h"
#include "support/Db.h"
#include "support/E2e.h"
#include "support/Jobs.h"
#include "support/RoundTrip.h"

namespace binlogtest {

inline qint64 NowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Runs `sql` with the stock client; the test fails when it does.
using roundtrip::Scalar;

// The database lost as a disk loses it: dropped without a trace in the
// server's log, which a replay would otherwise run too.
inline void Lose(const QString& database) {
    Scalar(QStringLiteral("SET SESSION sql_log_bin = 0; DROP DATABASE IF EXISTS %1")
               .arg(roundtrip::Quote(database)));
}

// A place in the server's log: file and offset, in the log's order.
struct TPlace {
    QString file;
    qint64 offset = 0;
    bool operator<=(const TPlace& o) const {
        return file < o.file || (file == o.file && offset <= o.offset);
    }
};

inline TPlace MasterStatus(TMyConnection& session) {
    TMyQuery q(&session);
    q.SetSQL(QStringLiteral("SHOW MASTER STATUS"));
    q.Open();
    const TPlace place{q.AsString(0), q.AsString(1).toLongLong()};
    q.Close();
    return place;
}

inline TPlace MasterStatus() {
    // (The stock client: the test's own sessions may be in use on threads.)
    const QStringList f = Scalar(QStringLiteral("SHOW MASTER STATUS")).split(u'\t');
    return {f.value(0), f.value(1).toLongLong()};
}

// Where the chain under `backupFolder` that goes on stands for good; an
// empty file when there is none (yet, or any more).
inline TPlace Archived(const QString& backupFolder) {
    const std::vector<TLogChain> chains = LogChains::Read(backupFolder);
    if (chains.empty() || !chains.back().ended.isEmpty()) return {};
    return {chains.back().files.back().name, chains.back().files.back().size};
}

// The log archiver (arkavo -E -G -T -L...) of an installation, running.
class TArchiver {
  public:
    explicit TArchiver(const e2e::Install& install, const QString& location = QStringLiteral("-Lx"))
        : install_(install) {
        process_.setProcessEnvironment(e2e::HeadlessEnvironment());
        process_.setWorkingDirectory(install.Path());
        process_.start(
            install.Path() + QStringLiteral("/arkavo"),
            {QStringLiteral("-E"), QStringLiteral("-G"), QStringLiteral("-T"), location});
        EXPECT_TRUE(process_.waitForStarted());
    }
    ~TArchiver() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    TArchiver(const TArchiver&) = delete;
    TArchiver& operator=(const TArchiver&) = delete;

    qint64 Pid() const { return process_.processId(); }
    bool Running() { return process_.state() != QProcess::NotRunning; }

    // Waits until the archive holds what the server's log holds now (as the
    // stock client sees it); false after `seconds`.
    bool CatchUp(int seconds = 60) {
        const TPlace server = MasterStatus();
        for (const qint64 until = NowMs() + seconds * 1000; NowMs() < until;) {
            const TPlace archived = Archived(install_.Yedekler());
            if (!archived.file.isEmpty() && server <= archived) return true;
            QThread::msleep(20);
        }
        return false;
    }
    // Stops it as systemctl stop does and returns its exit status.
    int Stop() {
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        return Finish();
    }
    // Kills it where it stands, as a power cut would.
    void Kill() {
        ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        process_.waitForFinished();
    }
    // Waits for it to end by itself; its exit status (-1 if it did not).
    int Finish(int seconds = 60) {
        if (!process_.waitForFinished(seconds * 1000)) return -1;
        errors_ = QString::fromUtf8(process_.readAllStandardError());
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    const QString& Errors() const { return errors_; }

  private:
    const e2e::Install& install_;
    QProcess process_;
    QString errors_;
};

inline QString ReadText(const QString& path) {
    return QString::fromUtf8(roundtrip::ReadAll(path));
}

// The newest archive of `database` in the installation's backup folder.
inline QString NewestArchive(const e2e::Install& install, const QString& database) {
    const QStringList archives = e2e::ArchivesOf(install.Backups(), database);
    EXPECT_FALSE(archives.isEmpty());
    return archives.isEmpty() ? QString() : install.Yedekler() + u'/' + archives.last();
}

// A restore to a moment as the program runs it: a restore job whose plan
// has the log stage for `target` and no archive, so that the stage chooses
// it; the log replayed on that job's session after the check. Returns the
// refusal when there is one.
struct TPointInTime {
    std::optional<TReplayPlan> plan;
    QString refusal;
    TReplayOutcome replay;
    TOutcome outcome;
};

inline TPointInTime RestoreTo(const e2e::Install& install, const QString& database,
                              const TReplayTarget& target, TSettings conf = {}) {
    TPointInTime result;
    TJobSettings settings;
    settings.conf = std::move(conf);
    settings.backupFolder = install.Yedekler();
    settings.programFolder = QFile::encodeName(install.Path()) + '/';
    settings.automatic = true;
    settings.operatorPresent = false;
    jobtest::RecordingReport report;
    jobtest::Parts parts;
    const auto stage = std::make_shared<TArchivedLogStage>(install.Yedekler(), target);
    TRestorePlan plan = TRestorePlan::Restore(settings.conf, database);
    plan.log = stage;
    result.outcome = parts.Restore(
        settings, report, [&](TRestoreJob& job) { return job.Run(QString(), plan, database); });
    result.plan = stage->Plan();
    const TOutcome& outcome = result.outcome;
    if (!outcome.restore.completed && !result.plan) {
        result.refusal = outcome.texts.join(u'\n');
        return result;
    }
    // A statement of the replay that fails fails the test.
    EXPECT_TRUE(outcome.Ok()) << outcome.texts.join(u' ').toStdString() << " "
                              << report.failures.join(u'\n').toStdString();
    EXPECT_TRUE(report.failures.isEmpty()) << report.failures.join(u'\n').toStdString();
    result.replay.completed = outcome.Ok();
    result.replay.note = stage->Summary();
    // The closing message and Logs/Restore.Log's line say what was replayed.
    EXPECT_TRUE(outcome.texts.value(0).endsWith(QStringLiteral("\r\n") + result.replay.note))
        << outcome.texts.join(u'\n').toStdString();
    const QString archive = install.Yedekler() + u'/' + result.plan->archive.name;
    const QStringList lines =
        ReadText(install.Log()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    EXPECT_GE(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.size() >= 2 &&
                lines[lines.size() - 2].endsWith(QStringLiteral("|") + archive))
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(!lines.isEmpty() && lines.last().contains(QStringLiteral("|") + archive + u'|') &&
                lines.last().contains(QStringLiteral("ikili günlük: ") + result.replay.note))
        << lines.join(u'\n').toStdString();
    // The bar and the status line follow the replay as they follow a script.
    if (!result.plan->files.isEmpty()) {
        EXPECT_TRUE(
            report.statuses.contains(QStringLiteral("İkili günlükteki olaylar işleniyor...")))
            << report.statuses.join(u'\n').toStdString();
        EXPECT_TRUE(std::any_of(
            report.statuses.begin(), report.statuses.end(),
            [](const QString& s) { return s.startsWith(QStringLiteral("İkili günlük: ")); }))
            << report.statuses.join(u'\n').toStdString();
        EXPECT_EQ(report.bar.empty() ? -1 : report.bar.back(), 100);
    }
    return result;
}

inline TReplayTarget Moment(const QDateTime& moment) {
    TReplayTarget target;
    target.moment = moment;
    return target;
}

// A client committing numbered transactions at random moments, on a
// thread of its own, until stopped or until the server goes: each inserts
// row n into `tx` and sets `counter.last` to n.
class TWriter {
  public:
    struct TCommit {
        int n;
        qint64 at;     // when COMMIT returned (ms since 1970)
        TPlace place;  // where the server's log stood right after it
    };

    // Commits from number `first` on.
    explicit TWriter(QString database, int first = 1, unsigned seed = 45)
        : database_(std::move(database)), first_(first) {
        thread_ = std::thread([this, seed] { run(seed); });
    }
    ~TWriter() { Stop(); }
    TWriter(const TWriter&) = delete;
    TWriter& operator=(const TWriter&) = delete;

    // Makes the tables in `session`'s current database.
    static void Prepare(TMyConnection& session) {
        session.ExecSQL(QStringLiteral(
            "CREATE TABLE tx (n INT PRIMARY KEY, at DATETIME(6), pad VARCHAR(64)) ENGINE=InnoDB"));
        session.ExecSQL(
            QStringLiteral("CREATE TABLE counter (id INT PRIMARY KEY, last INT) ENGINE=InnoDB"));
        session.ExecSQL(QStringLiteral("INSERT INTO counter VALUES (1, 0)"));
    }

    int Committed() const { return committed_.load(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::vector<TCommit> Commits() {
        std::lock_guard<std::mutex> lock(mutex_);
        return commits_;
    }

  private:
    void run(unsigned seed) {
        std::mt19937 random(seed);
        std::exponential_distribution<double> pause(1.0);  // a millisecond on average
        try {
            auto session = dbtest::OpenSession(database_);
            for (int n = first_; !stop_; ++n) {
                std::this_thread::sleep_for(std::chrono::microseconds(
                    static_cast<long>(std::min(8.0, pause(random)) * 1000)));
                session->ExecSQL(QStringLiteral("BEGIN"));
                session->ExecSQL(
                    QStringLiteral("INSERT INTO tx VALUES (%1, NOW(6), REPEAT('x', %2))")
                        .arg(n)
                        .arg(n % 64));
                session->ExecSQL(QStringLiteral("UPDATE counter SET last = %1").arg(n));
                session->ExecSQL(QStringLiteral("COMMIT"));
                const qint64 at = NowMs();
                const TPlace place = MasterStatus(*session);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    commits_.push_back({n, at, place});
                }
                committed_ = n;
            }
        } catch (const EDAError&) {
            // The server went: the transactions that returned are those above.
        }
    }

    QString database_;
    int first_;
    std::atomic<bool> stop_{false};
    std::atomic<int> committed_{0};
    std::mutex mutex_;
    std::vector<TCommit> commits_;
    std::thread thread_;
};

// The calling thread, with every process and thread it starts meanwhile,
// in a network namespace of its own with only a loopback, for its life: its
// 127.0.0.1:3314 is no one else's. The thread goes back where it was at the
// end, so the cases after it in the same process meet the run's server.
class TOwnNamespace {
  public:
    TOwnNamespace() : home_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
        EXPECT_TRUE(home_.valid());
        EXPECT_EQ(::unshare(CLONE_NEWNET), 0) << "unshare: " << std::strerror(errno);
        e2e::Tool(QStringLiteral("ip"), {"link", "set", "lo", "up"});
    }
    ~TOwnNamespace() { EXPECT_EQ(::setns(home_.get(), CLONE_NEWNET), 0); }
    TOwnNamespace(const TOwnNamespace&) = delete;
    TOwnNamespace& operator=(const TOwnNamespace&) = delete;

  private:
    rtl::UniqueFd home_;
};

// Where the archive stands for good, watched from a thread of its own as
// often as it changes: when each place was reached.
class TArchiveWatch {
  public:
    explicit TArchiveWatch(QString backupFolder) : folder_(std::move(backupFolder)) {
        thread_ = std::thread([this] {
            TPlace last;
            while (!stop_) {
                const TPlace now = Archived(folder_);
                if (now.file != last.file || now.offset != last.offset) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    seen_.emplace_back(NowMs(), now);
                    last = now;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
    }
    ~TArchiveWatch() { Stop(); }
    TArchiveWatch(const TArchiveWatch&) = delete;
    TArchiveWatch& operator=(const TArchiveWatch&) = delete;

    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // When the archive first held `place`; -1 if it never did.
    qint64 Reached(const TPlace& place) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [at, held] : seen_)
            if (place <= held) return at;
        return -1;
    }

  private:
    QString folder_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::pair<qint64, TPlace>> seen_;
    std::thread thread_;
};

// A MariaDB server that writes a binary log, of one test alone, in the
// test's own network namespace (TOwnNamespace), with a data folder of its
// own.
class TOwnServer {
  public:
    TOwnServer() : folder_(tmp_.path() + QStringLiteral("/server")) { Start(); }
    ~TOwnServer() { script(QStringLiteral("stop")); }
    TOwnServer(const TOwnServer&) = delete;
    TOwnServer& operator=(const TOwnServer&) = delete;

    void Start() { ASSERT_EQ(script(QStringLiteral("start")), 0); }
    // kill -9 of the server.
    void Kill() {
        const qint64 pid = pidNow();
        ASSERT_GT(pid, 0);
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        for (int i = 0; i < 200 && ::kill(static_cast<pid_t>(pid), 0) == 0; ++i)
            QThread::msleep(10);
    }
    // Removes its data folder (the server is gone).
    void Wipe() { ASSERT_EQ(script(QStringLiteral("stop")), 0); }
    // Stops the server as its service would and starts it again on its data.
    void Restart() {
        const qint64 pid = pidNow();
        ASSERT_GT(pid, 0);
        const QStringList args =
            QString::fromLocal8Bit(roundtrip::ReadAll(QStringLiteral("/proc/%1/cmdline").arg(pid)))
                .split(QChar(u'\0'), Qt::SkipEmptyParts);
        ASSERT_FALSE(args.isEmpty());
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        for (int i = 0; i < 600 && ::kill(static_cast<pid_t>(pid), 0) == 0; ++i)
            QThread::msleep(50);
        ASSERT_NE(::kill(static_cast<pid_t>(pid), 0), 0) << "the server did not stop";
        ASSERT_TRUE(QProcess::startDetached(args.front(), args.mid(1)));
        for (int i = 0; i < 600 && script(QStringLiteral("status"), false) != 0; ++i)
            QThread::msleep(100);
        ASSERT_EQ(script(QStringLiteral("status")), 0);
    }
    QString LogFile(const QString& name) const { return folder_ + QStringLiteral("/data/") + name; }

  private:
    qint64 pidNow() const {
        return ReadText(folder_ + QStringLiteral("/mariadbd.pid")).trimmed().toLongLong();
    }
    // test-server.sh `command` for this server; a failure fails the test
    // when `expectSuccess`.
    int script(const QString& command, bool expectSuccess = true) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ARKAVO_TEST_SERVER_DIR"), folder_);
        env.insert(QStringLiteral("ARKAVO_TEST_SERVER_BINLOG"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.start(testenv::SourceDir() + QStringLiteral("/scripts/test-server.sh"), {command});
        if (!p.waitForFinished(120000)) return -1;
        if (expectSuccess && p.exitCode() != 0)
            ADD_FAILURE() << p.readAllStandardError().toStdString();
        return p.exitCode();
    }

    QTemporaryDir tmp_;
    QString folder_;
};

}  // namespace binlogtest
