// The replay of an archived binary log onto a database by our restore (the
// restore's session, statement by statement: LogReplay::Run) against the
// stock `mariadb-binlog ... | mariadb` on the same events, in the same run,
// round by round interleaved, medians printed, against the test server on
// 127.0.0.1:3314 writing a binary log (ARKAVO_TEST_SERVER_BINLOG=1).
//
//   binlog_replay_bench [--transactions N] [--rounds R]   (default 4000, 5)
//
// It makes the events itself: the database t_replay_bench, two tables, N
// transactions of 20 new rows each (Turkish text, numbers, dates), every
// tenth updating 50 rows, every fiftieth deleting 30; then copies the log
// with the log archiver (in process) into a folder of its own. Each side
// replays the events of that database from before its creation to the end,
// as a child process measured with wait4 (wall clock, user + system CPU of
// the child and of mariadb-binlog under it, peak RSS); both replays stay
// out of the log (sql_log_bin = 0) and must leave the same table checksums.
// Pin it (bench/binlog_replay_bench.sh runs it on 2 and on 4 cores).
// Build: Release, no sanitizers, -DARKAVO_BENCH=ON.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchChild.h"
#include "app/binlog/LogArchiver.h"
#include "app/binlog/LogChain.h"
#include "app/binlog/LogReplay.h"
#include "app/jobs/JobReport.h"
#include "dump/MyDump.h"
#include "platform/db/MyConnection.h"
#include "platform/db/MyQuery.h"
#include "platform/zip/ZipArchive.h"

namespace {

const char* const kDatabase = "t_replay_bench";

using benchchild::Figures;
using benchchild::Password;

// A session of the test account, as the restore opens its own: Unicode,
// the restore's five settings, out of the binary log.
std::unique_ptr<TMyConnection> Session() {
    auto s = std::make_unique<TMyConnection>();
    s->SetServer(QStringLiteral("127.0.0.1"));
    s->SetPort(3314);
    s->SetUsername(QStringLiteral("tervalon_net"));
    s->SetPassword(QString::fromStdString(Password()));
    s->SetUseUnicode(true);
    s->SetStartStatements({QStringLiteral("SET SESSION sql_log_bin = 0")});
    s->Connect();
    for (const char* sql :
         {"SET NAMES utf8mb4", "SET character_set_client = utf8mb4",
          "SET character_set_results = utf8mb4", "SET character_set_connection = utf8mb4",
          "SET collation_connection = utf8mb4_turkish_ci"})
        s->ExecSQL(QString::fromLatin1(sql));
    return s;
}

QString Scalar(TMyConnection& s, const QString& sql, int column = 0) {
    TMyQuery q(&s);
    q.SetSQL(sql);
    q.Open();
    return q.Eof() ? QString() : q.AsString(column);
}

// The events: the database made, then the transactions.
void Generate(int transactions) {
    auto s = Session();
    // These are logged: they are what is replayed.
    s->ExecSQL(QStringLiteral("SET SESSION sql_log_bin = 1"));
    s->ExecSQL(QStringLiteral("CREATE DATABASE %1").arg(QLatin1String(kDatabase)));
    s->SetDatabase(QString::fromLatin1(kDatabase));
    s->ExecSQL(QStringLiteral(
        "CREATE TABLE hareket (id INT PRIMARY KEY, ad VARCHAR(120), tutar DECIMAL(12,2), "
        "tarih DATETIME, aktif TINYINT, KEY (tarih))"));
    s->ExecSQL(
        QStringLiteral("CREATE TABLE ozet (gun DATE PRIMARY KEY, adet INT, toplam "
                       "DECIMAL(14,2))"));
    int id = 0;
    for (int t = 1; t <= transactions; ++t) {
        s->ExecSQL(QStringLiteral("BEGIN"));
        QString rows;
        for (int r = 0; r < 20; ++r, ++id)
            rows += QStringLiteral(
                        "%1(%2, 'Müşteri Çağrı Şükrü İğdır %2 ''tırnak''', %3, "
                        "'2024-01-01 08:00:00' + INTERVAL %2 MINUTE, %4)")
                        .arg(r == 0 ? QString() : QStringLiteral(","))
                        .arg(id)
                        .arg(id % 10000 / 7.0, 0, 'f', 2)
                        .arg(id % 2);
        s->ExecSQL(QStringLiteral("INSERT INTO hareket VALUES ") + rows);
        s->ExecSQL(QStringLiteral("INSERT INTO ozet VALUES (DATE('2024-01-01') + INTERVAL %1 DAY, "
                                  "20, 100) ON DUPLICATE KEY UPDATE adet = adet + 20, toplam = "
                                  "toplam + 100")
                       .arg(t % 365));
        if (t % 10 == 0)
            s->ExecSQL(QStringLiteral("UPDATE hareket SET tutar = tutar + 1, aktif = 1 - aktif "
                                      "WHERE id BETWEEN %1 AND %2")
                           .arg(id - 150)
                           .arg(id - 101));
        if (t % 50 == 0)
            s->ExecSQL(QStringLiteral("DELETE FROM hareket WHERE id BETWEEN %1 AND %2")
                           .arg(id - 500)
                           .arg(id - 471));
        s->ExecSQL(QStringLiteral("COMMIT"));
    }
    s->ExecSQL(QStringLiteral("FLUSH BINARY LOGS"));
}

// The archiver's report: it stops once the archive holds the log as far as
// `file`/`offset`.
class TUntil : public TJobReport {
  public:
    TUntil(QString folder, QString file, qint64 offset)
        : folder_(std::move(folder)), file_(std::move(file)), offset_(offset) {}
    void Status(const QString&) override {}
    void Progress(int) override {}
    std::optional<int> Poll(bool) override {
        if (++polls_ % 64 != 0) return std::nullopt;
        const std::vector<TLogChain> chains = LogChains::Read(folder_);
        if (chains.empty()) return std::nullopt;
        const TLogFile& at = chains.back().files.back();
        if (at.name > file_ || (at.name == file_ && at.size >= offset_)) return 0;
        return std::nullopt;
    }
    void Failure(const QString& m) override { std::fprintf(stderr, "%s\n", qPrintable(m)); }
    bool Ask(const QString&) override { return false; }

  private:
    QString folder_, file_;
    qint64 offset_;
    long polls_ = 0;
};

// Our side, in the child: `--ours <start> <stop> <files>...`.
int ReplayOurs(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TReplayPlan plan;
    plan.startOffset = std::atoll(argv[2]);
    plan.stopOffset = std::atoll(argv[3]);
    for (int i = 4; i < argc; ++i) {
        plan.files << QString::fromLocal8Bit(argv[i]);
        plan.ranges.emplace_back(i == 4 ? plan.startOffset : 4, plan.stopOffset);
    }
    auto session = Session();
    TMyDump dump;
    dump.SetConnection(session.get());
    int failed = 0;
    dump.OnError = [&failed](QObject*, const Exception& e, const QString&, TErrorAction& action) {
        if (++failed == 1) std::fprintf(stderr, "replay: %s\n", qPrintable(e.Message()));
        action = eaContinue;
    };
    const TReplayOutcome outcome = LogReplay::Run(dump, plan, QString::fromLatin1(kDatabase));
    return outcome.completed && failed == 0 ? 0 : 1;
}

std::string Checksums(TMyConnection& s) {
    TMyQuery sums(&s);
    sums.SetSQL(QStringLiteral("CHECKSUM TABLE %1.hareket, %1.ozet").arg(QLatin1String(kDatabase)));
    sums.Open();
    std::string text;
    for (; !sums.Eof(); sums.Next()) text += sums.AsString(1).toStdString() + ' ';
    return text;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--ours") == 0) {
        try {
            return ReplayOurs(argc, argv);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "replay failed: %s\n", e.what());
            return 2;
        }
    }
    QCoreApplication app(argc, argv);
    int transactions = 4000;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--transactions") == 0) transactions = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    }
    auto admin = Session();
    if (Scalar(*admin, QStringLiteral("SELECT @@log_bin")) != QLatin1String("1")) {
        std::fprintf(stderr,
                     "the server writes no binary log: start it with "
                     "ARKAVO_TEST_SERVER_BINLOG=1 scripts/test-server.sh start\n");
        return 2;
    }
    admin->ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(QLatin1String(kDatabase)));
    admin->ExecSQL(QStringLiteral("FLUSH BINARY LOGS"));
    const QString startFile = Scalar(*admin, QStringLiteral("SHOW MASTER STATUS"));
    const qint64 startOffset = Scalar(*admin, QStringLiteral("SHOW MASTER STATUS"), 1).toLongLong();
    std::printf("generating %d transactions ...\n", transactions);
    Generate(transactions);
    const QString endFile = Scalar(*admin, QStringLiteral("SHOW MASTER STATUS"));
    const qint64 endOffset = Scalar(*admin, QStringLiteral("SHOW MASTER STATUS"), 1).toLongLong();

    // The log, as the archiver keeps it.
    QTemporaryDir work;
    QDir(work.path()).mkpath(QStringLiteral("Yedekler"));
    QDir(work.path()).mkpath(QStringLiteral("Logs"));
    TJobSettings settings;
    settings.backupFolder = work.path() + QStringLiteral("/Yedekler");
    settings.programFolder = QFile::encodeName(work.path()) + '/';
    settings.automatic = true;
    TUntil until(settings.backupFolder, endFile, endOffset);
    TMyConnection connection;
    TMyQuery query(&connection);
    TMyDump dump;
    TZipArchive zip;
    const TOutcome archived =
        TLogArchiver(TJobParts{connection, query, dump, zip}, settings, until).Run();
    if (!archived.Ok()) {
        std::fprintf(stderr, "archiver: %s\n", qPrintable(archived.texts.join(u' ')));
        return 2;
    }
    const TLogChain chain = LogChains::Read(settings.backupFolder).back();
    std::vector<std::string> files;
    qint64 bytes = 0;
    qint64 stop = 0;
    for (const TLogFile& f : chain.files) {
        if (f.name < startFile || f.name >= endFile) continue;
        files.push_back(chain.PathOf(f).toStdString());
        bytes += f.size - (f.name == startFile ? startOffset : 4);
        stop = f.size;
    }
    std::printf("replaying %.1f MB of log in %zu file(s), %d rounds\n",
                static_cast<double>(bytes) / 1e6, files.size(), rounds);

    setenv("MYSQL_PWD", Password().c_str(), 1);  // the stock client's, not on its command line
    std::string stockLine =
        "mariadb-binlog --no-defaults --start-position=" + std::to_string(startOffset) +
        " --stop-position=" + std::to_string(stop) + " --database=" + kDatabase;
    for (const std::string& f : files) stockLine += " '" + f + "'";
    stockLine +=
        " | mariadb --no-defaults --binary-mode --init-command='SET sql_log_bin = 0' "
        "-h127.0.0.1 -P3314 -utervalon_net";
    std::vector<std::string> ours{"/proc/self/exe", "--ours", std::to_string(startOffset),
                                  std::to_string(stop)};
    ours.insert(ours.end(), files.begin(), files.end());

    std::vector<double> ourWall, stockWall, ourCpu, stockCpu;
    int failures = 0;
    std::string reference;
    for (int round = 1; round <= rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            // Interleaved: each side goes first every other round.
            const bool oursNow = (side == 0) == (round % 2 == 1);
            admin->ExecSQL(
                QStringLiteral("DROP DATABASE IF EXISTS %1").arg(QLatin1String(kDatabase)));
            const Figures f =
                oursNow ? benchchild::Run(ours) : benchchild::Run({"/bin/sh", "-c", stockLine});
            const std::string sums = Checksums(*admin);
            if (reference.empty()) reference = sums;
            std::printf(
                "  round %d %-5s wall %7.2f s  CPU %6.2f s  peak RSS %6.1f MB  exit %d  %s\n",
                round, oursNow ? "ours" : "stock", f.wall, f.cpu,
                static_cast<double>(f.peakKb) / 1024, f.status,
                sums == reference ? "same" : "DIFFERENT");
            if (f.status != 0 || sums != reference) ++failures;
            (oursNow ? ourWall : stockWall).push_back(f.wall);
            (oursNow ? ourCpu : stockCpu).push_back(f.cpu);
        }
    }
    std::printf(
        "median wall: ours %.2f s, stock %.2f s, ours/stock %.3f; median CPU: ours %.2f s, "
        "stock %.2f s\n",
        Median(ourWall), Median(stockWall), Median(ourWall) / Median(stockWall), Median(ourCpu),
        Median(stockCpu));
    admin->ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(QLatin1String(kDatabase)));
    return failures == 0 ? 0 : 1;
}
