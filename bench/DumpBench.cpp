// Dumps a database of a few hundred MB from the test server (127.0.0.1:3314)
// with our writer and with the stock mariadb-dump in the same run, and prints
// wall time, client CPU time and peak resident memory of both, and the
// ratios. A second, small database (about 10 MB of dump) shows that the
// writer's peak memory does not grow with the table.
//
//   dump_bench [--rows N] [--small-rows N] [--runs N]
//
// Our writer runs with the backup job's settings: DisableKeys,
// CommitBatchSize 50, objects database + routines + tables + data + views
// + triggers + events, utf8mb4, not Unicode. mariadb-dump runs over TCP with
// --net-buffer-length=16384. Build it Release without sanitizers
// (-DARKAVO_BENCH=ON). Needs the test server; the password comes from
// ARKAVO_TEST_PASSWORD (default the test build's). Creates and drops the
// databases t_dump_bench_<pid> and t_dump_bench_s_<pid>.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "dump/MyDump.h"
#include "platform/db/MyConnection.h"

// Fills two throwaway databases on the test server, times our dump writer and mariadb-dump, and
// prints both sets of figures. One connection in main creates the databases and drops them at the
// end, a second one is handed to DumpOurs, and DumpStock starts a child process that logs in for
// itself. Both dump functions return the same Figures, so Print and the ratios treat them alike.
// Our writer is measured inside this process, so its peak counter has to be reset before each
// dump, while the child's figures come from the kernel when it is reaped.
extern char** environ;

namespace {

// An unset variable and an empty one both give the default, since qgetenv returns an empty array
// in either case.
QString Password() {
    const QByteArray p = qgetenv("ARKAVO_TEST_PASSWORD");
    return p.isEmpty() ? QStringLiteral("Trv-test-3314") : QString::fromUtf8(p);
}

// Only stores the login settings; the caller still has to call Connect(). The database is left to
// the caller too, because admin must connect before the benchmark databases exist.
void UseTestServer(TMyConnection& session) {
    session.SetServer(QStringLiteral("127.0.0.1"));
    session.SetPort(3314);
    session.SetUsername(QStringLiteral("tervalon_net"));
    session.SetPassword(Password());
}

// tv_usec holds millionths, so 2 s and 500000 us give 2.5.
double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// User and system time are added, so time the kernel spends on this process's socket and file
// calls counts as client cost.
double CpuSeconds(const rusage& u) {
    return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

// Peak resident memory of this process in KiB since the last reset.
long PeakKiB() {
    // The line reads like "VmHWM:   51200 kB". substr(6) cuts the label off, and stol skips the
    // blanks and stops at the unit, giving 51200. Without such a line the result is -1.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Memory resident at this moment, where PeakKiB gives the highest value reached. main prints it
// before the first dump as the baseline that is contained in our writer's peaks.
long CurrentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Lets the peak count from now (Linux: writing 5 to clear_refs).
void ResetPeak() {
    // The temporary stream is flushed and closed at the end of this statement, so the reset has
    // taken place when the function returns. The peak restarts from the memory resident now, not
    // from zero.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Result of one dump: wall and cpu in seconds, peakKiB in units of 1024 bytes, bytes as the size
// of the written file.
struct Figures {
    double wall = 0;
    double cpu = 0;
    long peakKiB = 0;
    qint64 bytes = 0;
};

// Builds the database from scratch, so leftovers under the same name do no harm. With rows at 0
// the insert loop is not entered and the table stays empty.
void CreateDatabase(TMyConnection& admin, const QString& name, int rows) {
    admin.ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS ") + name);
    admin.ExecSQL(QStringLiteral("CREATE DATABASE ") + name +
                  QStringLiteral(" CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci"));
    // The statements below use unqualified names, so the new database has to be the current one
    // first.
    admin.SetDatabase(name);
    admin.ExecSQL(
        QStringLiteral("CREATE TABLE `satış` (id INT PRIMARY KEY, `müşteri` VARCHAR(120) NOT NULL, "
                       "`açıklama` TEXT, tutar DECIMAL(12,2), tarih DATETIME, belge BLOB, "
                       "KEY (tarih)) ENGINE=InnoDB"));
    // Created before the rows, so it fires for each inserted row; tutar is never NULL there, so it
    // leaves the values as they are.
    admin.ExecSQL(
        QStringLiteral("CREATE TRIGGER satis_kontrol BEFORE INSERT ON `satış` FOR EACH ROW "
                       "SET NEW.tutar = IFNULL(NEW.tutar, 0)"));
    admin.ExecSQL(QStringLiteral("CREATE PROCEDURE toplam() SELECT SUM(tutar) FROM `satış`"));
    const int batch = 50000;
    // Inserts in slices, each reading one of MariaDB's sequence tables. 800000 rows take 16
    // statements, from seq_1_to_50000 up to seq_750001_to_800000; 36000 rows take one, since min()
    // cuts the last slice to the row count.
    for (int from = 1; from <= rows; from += batch) {
        const int to = std::min(rows, from + batch - 1);
        // Two levels of escaping apply: four backslashes here are two in the SQL and one in the
        // stored text. Row 1 gets the name Müşteri '1' Çağrı\Şube İstanbul and the amount -998.75.
        // Quotes, backslashes, line breaks and random bytes make the writer's escaping part of the
        // measured work.
        admin.ExecSQL(
            QStringLiteral(
                "INSERT INTO `satış` SELECT seq, CONCAT('Müşteri ''', seq, ''' Çağrı\\\\Şube "
                "İstanbul'), CONCAT(REPEAT('Işık ığdır \"şüphe\" \\\\ satır\\nÖdeme ', 3), seq), "
                "seq * 1.25 - 1000, '2024-01-01 00:00:00' + INTERVAL seq MINUTE, "
                "RANDOM_BYTES(40) FROM seq_%1_to_%2")
                .arg(from)
                .arg(to));
    }
}

// Runs one dump over a session the caller has connected and set to the wanted database. An error
// thrown by the dump passes through to main.
Figures DumpOurs(TMyConnection& session, const QString& file) {
    TMyDump dump;
    dump.SetConnection(&session);
    dump.SetObjects({doDatabase, doStoredProcs, doTables, doData, doViews, doTriggers, doEvents});
    dump.Options().SetDisableKeys(true);
    dump.Options().SetCommitBatchSize(50);
    // The job's handler is called for every row; a counter stands in for it.
    qint64 events = 0;
    dump.OnBackupProgress = [&events](QObject*, const QString&, int, int, int) { ++events; };

    // Reset and first getrusage come before the clock starts, so their cost stays out of the wall
    // time.
    ResetPeak();
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    dump.BackupToFile(file);
    const auto end = std::chrono::steady_clock::now();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    Figures f;
    f.wall = std::chrono::duration<double>(end - start).count();
    // RUSAGE_SELF counts since the process started, so only the difference belongs to this dump;
    // the rows generated earlier would otherwise be included.
    f.cpu = CpuSeconds(after) - CpuSeconds(before);
    f.peakKiB = PeakKiB();
    f.bytes = QFileInfo(file).size();
    return f;
}

// Runs the stock tool as a child with its standard output sent to the file. A child that fails is
// reported on stderr and its figures are still returned.
Figures DumpStock(const QString& database, const QString& file) {
    const std::string out = file.toStdString();
    std::vector<std::string> args = {"mariadb-dump",
                                     "--no-defaults",
                                     "-h127.0.0.1",
                                     "-P3314",
                                     "-utervalon_net",
                                     "-p" + Password().toStdString(),
                                     "--net-buffer-length=16384",
                                     "--routines",
                                     "--triggers",
                                     "--databases",
                                     database.toStdString()};
    // argv points into the strings of args, so args must not change or go away before the spawn.
    // The closing null pointer marks the end of the list.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is opened on the file in the child only; this process keeps its own standard
    // output.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Figures f;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "mariadb-dump", &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start mariadb-dump\n");
        posix_spawn_file_actions_destroy(&actions);
        return f;
    }
    int status = 0;
    rusage usage{};
    // Blocks until the child ends and fills usage for this child alone, so earlier runs do not add
    // up.
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "mariadb-dump failed (status %d)\n", status);
    f.wall = std::chrono::duration<double>(end - start).count();
    f.cpu = CpuSeconds(usage);
    // Linux gives ru_maxrss in KiB, the same unit PeakKiB returns.
    f.peakKiB = usage.ru_maxrss;
    f.bytes = QFileInfo(file).size();
    return f;
}

// Peak memory is divided by 1024 from KiB, the dump size by a million from bytes: 51200 KiB print
// as 50.0 and 225000000 bytes as 225.0.
void Print(const char* what, const Figures& f) {
    std::printf("%-28s wall %6.2f s  client CPU %6.2f s  peak RSS %7.1f MB  dump %7.1f MB\n", what,
                f.wall, f.cpu, static_cast<double>(f.peakKiB) / 1024.0,
                static_cast<double>(f.bytes) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int rows = 800000;
    int smallRows = 36000;
    int runs = 3;
    const QStringList args = app.arguments();
    // Options are read as name and value pairs. A last name without a value is ignored, an unknown
    // name is skipped with its value, and a value that is not a number becomes 0.
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--rows")) rows = args[i + 1].toInt();
        if (args[i] == QLatin1String("--small-rows")) smallRows = args[i + 1].toInt();
        if (args[i] == QLatin1String("--runs")) runs = args[i + 1].toInt();
    }
    const qint64 pid = QCoreApplication::applicationPid();
    const QString big = QStringLiteral("t_dump_bench_%1").arg(pid);
    const QString small = QStringLiteral("t_dump_bench_s_%1").arg(pid);
    // Holds the dump files and deletes them with the directory when main ends. Each run truncates
    // and rewrites the same two big files.
    QTemporaryDir dir;

    TMyConnection admin;
    UseTestServer(admin);
    int result = 0;
    try {
        admin.Connect();
        std::printf("generating %d + %d rows...\n", rows, smallRows);
        std::fflush(stdout);
        CreateDatabase(admin, small, smallRows);
        CreateDatabase(admin, big, rows);
        std::printf("process before dumping: RSS %.1f MB\n", CurrentKiB() / 1024.0);

        TMyConnection session;
        UseTestServer(session);
        session.SetDatabase(small);
        session.Connect();
        Print("ours, small database", DumpOurs(session, dir.filePath(QStringLiteral("s.sql"))));
        session.SetDatabase(big);

        // Any real run is faster than 1e9 seconds, so the first one replaces these start values.
        Figures ours{1e9, 1e9, 0, 0};
        Figures stock{1e9, 1e9, 0, 0};
        for (int r = 0; r < runs; ++r) {
            const Figures o = DumpOurs(session, dir.filePath(QStringLiteral("ours.sql")));
            const Figures s = DumpStock(big, dir.filePath(QStringLiteral("stock.sql")));
            Print("ours", o);
            Print("mariadb-dump", s);
            std::fflush(stdout);
            // The best run is chosen by wall time and copied whole, so CPU and peak come from that
            // same run and are not separate minima.
            if (o.wall < ours.wall) ours = o;
            if (s.wall < stock.wall) stock = s;
        }
        std::printf("\nbest of %d runs:\n", runs);
        Print("ours", ours);
        Print("mariadb-dump", stock);
        std::printf(
            "ratio ours / mariadb-dump: wall %.2f (target <= 0.80), client CPU %.2f "
            "(target <= 0.50)\n",
            ours.wall / stock.wall, ours.cpu / stock.cpu);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dump_bench: %s\n", e.what());
        result = 1;
    }
    // Has its own try block so the databases are dropped after a failed benchmark too. IF EXISTS
    // covers a failure before one of them was created.
    try {
        admin.ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS ") + big);
        admin.ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS ") + small);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dump_bench: cleanup: %s\n", e.what());
        result = 1;
    }
    return result;
}
