// Streams rows from the test server (127.0.0.1:3314) with TMyReader, and
// fetches the same rows all at once for comparison. Counters: rows per second
// and how much the process's resident memory grew between Open() and the
// last row (streaming must stay flat whatever the row count).
//
//   platform_db_reader_bench [benchmark flags]
//
// Needs the test server (scripts/test-server.sh start); the password comes
// from ARKAVO_TEST_PASSWORD, default the test build's. Creates and drops the
// database t_db_bench_<pid>.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <fstream>

#include "platform/db/MyConnection.h"
#include "platform/db/MyReader.h"

namespace {

QString DatabaseName() {
    return QStringLiteral("t_db_bench_%1").arg(QCoreApplication::applicationPid());
}

void UseTestServer(TMyConnection& session) {
    const QByteArray password = qgetenv("ARKAVO_TEST_PASSWORD");
    session.SetServer(QStringLiteral("127.0.0.1"));
    session.SetPort(3314);
    session.SetUsername(QStringLiteral("tervalon_net"));
    session.SetPassword(password.isEmpty() ? QStringLiteral("Trv-test-3314")
                                           : QString::fromUtf8(password));
}

// Current resident set in KiB (Linux).
long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Rows of about 130 bytes: a number, a 100-byte text, a date.
QString RowsQuery(int64_t rows) {
    return QStringLiteral(
               "SELECT seq, REPEAT('ş', 50), DATE('2024-03-05') + INTERVAL MOD(seq, 365) DAY "
               "FROM seq_1_to_%1")
        .arg(rows);
}

void ReadRows(benchmark::State& state, bool fetchAll) {
    TMyConnection session;
    UseTestServer(session);
    try {
        session.Connect();
        session.ExecSQL(QStringLiteral("CREATE DATABASE IF NOT EXISTS ") + DatabaseName());
        session.SetDatabase(DatabaseName());
    } catch (const Exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    TMyReader reader(&session);
    reader.SetFetchAll(fetchAll);
    reader.SetSQL(RowsQuery(state.range(0)));
    long growth = 0;
    int64_t rows = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const long before = ResidentKiB();
        reader.Open();
        long atEnd = before;
        for (; !reader.Eof(); reader.Next()) {
            for (int i = 0; i < reader.FieldCount(); ++i) bytes += reader.Value(i).size();
            ++rows;
            if (reader.RecNo() == state.range(0)) atEnd = ResidentKiB();
        }
        growth = std::max(growth, atEnd - before);
        reader.Close();
    }
    benchmark::DoNotOptimize(bytes);
    session.ExecSQL(QStringLiteral("DROP DATABASE ") + DatabaseName());
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    state.counters["rss_growth_KiB"] = static_cast<double>(growth);
}

void BM_ReaderStreaming(benchmark::State& state) {
    ReadRows(state, false);
}
void BM_ReaderFetchAll(benchmark::State& state) {
    ReadRows(state, true);
}

BENCHMARK(BM_ReaderStreaming)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReaderFetchAll)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
