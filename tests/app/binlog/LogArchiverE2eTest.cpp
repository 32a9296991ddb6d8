// The log archiver against a server of each test's own, which the test
// kills, wipes, purges: what the archiver received comes back after the
// server and its data are lost, a gap is said and ends the chain, and an
// archiver killed mid-file loses and duplicates nothing.
#include "BinlogE2e.h"

#include <iostream>

namespace {

using binlogtest::NowMs;
using binlogtest::Scalar;
using binlogtest::TArchiver;
using binlogtest::TPlace;
using binlogtest::TWriter;

const QString kDatabase = QStringLiteral("selvira_kayit");

void CreateDatabase() {
    Scalar(QStringLiteral("CREATE DATABASE ") + kDatabase);
    TWriter::Prepare(*dbtest::OpenSession(kDatabase));
}

QString Backup(const e2e::Install& install) {
    const e2e::RunResult r = install.Run({"-E", "-B", "-D" + kDatabase, "-Lx"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    return binlogtest::NewestArchive(install, kDatabase);
}

void WaitForCommits(TWriter& writer, int count) {
    for (const qint64 until = NowMs() + 120000; writer.Committed() < count && NowMs() < until;)
        QThread::msleep(5);
    ASSERT_GE(writer.Committed(), count);
}

QString BinlogLog(const e2e::Install& install) {
    return binlogtest::ReadText(install.Path() + QStringLiteral("/Logs/Binlog.Log"));
}

// The median, the 95th percentile and the largest of `values` (sorted here).
std::array<qint64, 3> Spread(std::vector<qint64> values) {
    if (values.empty()) return {-1, -1, -1};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values[values.size() * 95 / 100], values.back()};
}

TEST(BinaryLogServerCrash, AfterTheServerAndItsDataAreLostEveryTransactionReceivedComesBack) {
    constexpr int kTransactions = 3000;
    const binlogtest::TOwnNamespace ns;
    binlogtest::TOwnServer server;
    CreateDatabase();
    e2e::Install install;
    auto archiver = std::make_unique<TArchiver>(install);
    binlogtest::TArchiveWatch watch(install.Yedekler());
    qint64 killedAt = 0;
    std::vector<TWriter::TCommit> commits;
    {
        TWriter writer(kDatabase);
        // Backups while the client commits, as a day's would.
        WaitForCommits(writer, kTransactions / 3);
        Backup(install);
        WaitForCommits(writer, kTransactions * 2 / 3);
        Backup(install);
        WaitForCommits(writer, kTransactions);
        killedAt = NowMs();
        server.Kill();
        writer.Stop();
        commits = writer.Commits();
    }
    // What the archiver has is all it will get: the server is gone.
    QThread::msleep(300);
    EXPECT_EQ(archiver->Stop(), 0) << archiver->Errors().toStdString();
    watch.Stop();
    const TPlace received = binlogtest::Archived(install.Yedekler());
    server.Wipe();
    server.Start();

    const binlogtest::TPointInTime restored = binlogtest::RestoreTo(install, kDatabase, {});
    ASSERT_TRUE(restored.refusal.isEmpty()) << restored.refusal.toStdString();
    const QStringList counts =
        Scalar(QStringLiteral("SELECT COUNT(*), MAX(n), (SELECT last FROM %1.counter) FROM %1.tx")
                   .arg(kDatabase))
            .split(u'\t');
    ASSERT_EQ(counts.size(), 3);
    const int count = counts[0].toInt();
    const int last = counts[1].toInt();
    // Every transaction the archiver received whole, none twice, no hole.
    int lastReceived = 0;
    std::vector<qint64> lags;
    for (const TWriter::TCommit& c : commits) {
        if (!(c.place <= received)) continue;
        lastReceived = c.n;
        lags.push_back(watch.Reached(c.place) - c.at);
    }
    EXPECT_EQ(count, last);
    EXPECT_EQ(counts[2].toInt(), last);
    // One more only when the crash cut off the answer to its COMMIT.
    EXPECT_TRUE(last == lastReceived ||
                (last == lastReceived + 1 && lastReceived == commits.back().n))
        << last << " restored, " << lastReceived << " received";
    for (const TWriter::TCommit& c : commits)
        if (c.at < killedAt - 1000) {
            EXPECT_LE(c.n, last) << "lost: " << c.n;
        }
    const auto [median, p95, most] = Spread(lags);
    std::cout << "archiver: " << commits.size() << " transactions committed, " << lastReceived
              << " received, " << last << " restored; lag median " << median << " ms, 95% " << p95
              << " ms, largest " << most << " ms" << std::endl;
    RecordProperty("lag_median_ms", std::to_string(median));
    RecordProperty("lag_p95_ms", std::to_string(p95));
    RecordProperty("lag_max_ms", std::to_string(most));
    EXPECT_GE(median, 0);

    // The new server is another one: the archiver says so loudly, and the
    // chain ends where the old server's log ended.
    TArchiver again(install);
    EXPECT_GT(again.Finish(), 0);
    EXPECT_TRUE(
        again.Errors().contains(QStringLiteral("Hata - İkili günlükte boşluk: sunucudaki ")))
        << again.Errors().toStdString();
    EXPECT_TRUE(BinlogLog(install).contains(QStringLiteral("|BOŞLUK: ")));
    std::vector<TLogChain> chains = LogChains::Read(install.Yedekler());
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_FALSE(chains[0].ended.isEmpty());
    // The next run begins a chain of the new server's log.
    TArchiver next(install);
    EXPECT_TRUE(next.CatchUp());
    EXPECT_EQ(next.Stop(), 0) << next.Errors().toStdString();
    chains = LogChains::Read(install.Yedekler());
    ASSERT_EQ(chains.size(), 2u);
    EXPECT_TRUE(chains[1].ended.isEmpty());
}

TEST(BinaryLogServerGap, APurgedFileEndsTheChainAndAMomentInTheGapIsRefused) {
    const binlogtest::TOwnNamespace ns;
    binlogtest::TOwnServer server;
    CreateDatabase();
    e2e::Install install;
    const auto commit = [](int from, int to) {
        auto session = dbtest::OpenSession(kDatabase);
        for (int n = from; n <= to; ++n)
            session->ExecSQL(QStringLiteral("INSERT INTO tx VALUES (%1, NOW(6), 'x')").arg(n));
    };
    QDateTime beforeGap;
    QString atBeforeGap;
    {
        TArchiver archiver(install);
        commit(1, 10);
        Backup(install);
        commit(11, 20);
        ASSERT_TRUE(archiver.CatchUp());
        const qint64 next = (NowMs() / 1000 + 1) * 1000;
        QThread::msleep(static_cast<unsigned long>(next - NowMs() + 20));
        beforeGap = QDateTime::fromMSecsSinceEpoch(next);
        atBeforeGap = roundtrip::Fingerprint(kDatabase);
        EXPECT_EQ(archiver.Stop(), 0);
    }
    // While no archiver runs, the server moves on and drops the file the
    // archive stood in.
    const QString lost = LogChains::Read(install.Yedekler()).back().files.back().name;
    // The log is known whole up to the second the archiver stopped in.
    QThread::msleep(1100);
    commit(21, 30);
    Scalar(QStringLiteral("FLUSH BINARY LOGS"));
    commit(31, 40);
    // The server keeps a file until its transactions are safe in the
    // engine without it.
    for (int attempt = 0; Scalar(QStringLiteral("SHOW BINARY LOGS")).contains(lost) && attempt < 50;
         ++attempt) {
        Scalar(QStringLiteral("FLUSH BINARY LOGS"));
        QThread::msleep(100);
        Scalar(QStringLiteral("PURGE BINARY LOGS TO '%1'").arg(binlogtest::MasterStatus().file));
    }
    ASSERT_FALSE(Scalar(QStringLiteral("SHOW BINARY LOGS")).contains(lost));
    {
        TArchiver archiver(install);
        EXPECT_GT(archiver.Finish(), 0);
        EXPECT_TRUE(archiver.Errors().contains(
            QStringLiteral("Hata - İkili günlükte boşluk: sunucu %1 dosyasını artık tutmuyor")
                .arg(lost)))
            << archiver.Errors().toStdString();
    }
    EXPECT_TRUE(
        BinlogLog(install).contains(QStringLiteral("|BOŞLUK: sunucu %1 dosyasını").arg(lost)));
    const QDateTime inGap = QDateTime::currentDateTime();

    {
        TArchiver archiver(install);
        commit(41, 50);
        Backup(install);
        commit(51, 60);
        ASSERT_TRUE(archiver.CatchUp());
        EXPECT_EQ(archiver.Stop(), 0);
    }
    const QString latest = roundtrip::Fingerprint(kDatabase);
    ASSERT_EQ(LogChains::Read(install.Yedekler()).size(), 2u);

    // Inside the gap: refused, naming what can be had.
    const binlogtest::TPointInTime refused =
        binlogtest::RestoreTo(install, kDatabase, binlogtest::Moment(inGap));
    EXPECT_TRUE(refused.refusal.contains(QStringLiteral("boşluğa düşüyor")))
        << refused.refusal.toStdString();
    EXPECT_EQ(refused.refusal.count(QStringLiteral(" – ")), 2) << refused.refusal.toStdString();
    // After it, from the new chain; before it, from the old one (the
    // restore to the latest, later than that moment, does not stand in its
    // way).
    binlogtest::Lose(kDatabase);
    const binlogtest::TPointInTime late = binlogtest::RestoreTo(install, kDatabase, {});
    ASSERT_TRUE(late.refusal.isEmpty()) << late.refusal.toStdString();
    EXPECT_SAME_FINGERPRINT(roundtrip::Fingerprint(kDatabase), latest);
    binlogtest::Lose(kDatabase);
    const binlogtest::TPointInTime early =
        binlogtest::RestoreTo(install, kDatabase, binlogtest::Moment(beforeGap));
    ASSERT_TRUE(early.refusal.isEmpty()) << early.refusal.toStdString();
    EXPECT_SAME_FINGERPRINT(roundtrip::Fingerprint(kDatabase), atBeforeGap);

    // Another GTID domain is another server's log to the archive.
    Scalar(QStringLiteral("SET GLOBAL gtid_domain_id = 9"));
    TArchiver archiver(install);
    EXPECT_GT(archiver.Finish(), 0);
    EXPECT_TRUE(archiver.Errors().contains(
        QStringLiteral("Hata - İkili günlükte boşluk: sunucunun GTID alanı değişti "
                       "(gtid_domain_id 9, zincirde 0)")))
        << archiver.Errors().toStdString();
    EXPECT_FALSE(LogChains::Read(install.Yedekler()).back().ended.isEmpty());
}

// Ends the server's side of the archiver's stream, as a broken network
// would, once the archiver streams again.
void BreakTheStream() {
    const QString dump = QStringLiteral(
        "SELECT ID FROM information_schema.PROCESSLIST WHERE COMMAND LIKE 'Binlog Dump%'");
    QString id;
    for (const qint64 until = NowMs() + 60000; id.isEmpty() && NowMs() < until; QThread::msleep(50))
        id = Scalar(dump);
    ASSERT_FALSE(id.isEmpty());
    Scalar(QStringLiteral("KILL ") + id);
}

TEST(BinaryLogServerArchiverKilled, MidFileItLosesAndDuplicatesNothing) {
    const binlogtest::TOwnNamespace ns;
    binlogtest::TOwnServer server;
    CreateDatabase();
    e2e::Install install;
    std::mt19937 random(45);
    std::uniform_int_distribution<int> pause(150, 450);
    {
        TWriter writer(kDatabase);
        auto archiver = std::make_unique<TArchiver>(install);
        for (int kill = 0; kill < 4; ++kill) {
            QThread::msleep(static_cast<unsigned long>(pause(random)));
            archiver->Kill();
            archiver = std::make_unique<TArchiver>(install);
        }
        WaitForCommits(writer, 2500);
        writer.Stop();
        ASSERT_TRUE(archiver->CatchUp());
        // The server stops and starts again, and the connection breaks, while
        // the archiver runs on.
        server.Restart();
        TWriter more(kDatabase, writer.Committed() + 1);
        WaitForCommits(more, writer.Committed() + 300);
        BreakTheStream();
        WaitForCommits(more, writer.Committed() + 600);
        more.Stop();
        // The server closes the file the last breaks fell in.
        Scalar(QStringLiteral("FLUSH BINARY LOGS"));
        ASSERT_TRUE(archiver->CatchUp());
        EXPECT_EQ(archiver->Stop(), 0) << archiver->Errors().toStdString();
    }
    const QString log = BinlogLog(install);
    EXPECT_EQ(e2e::Count(log, QStringLiteral("|yeni zincir başladı: ")), 1) << log.toStdString();
    EXPECT_GE(e2e::Count(log, QStringLiteral("|sürdürülüyor: ")), 6) << log.toStdString();
    EXPECT_GE(e2e::Count(log, QStringLiteral("|sunucuya yeniden bağlanıldı")), 1)
        << log.toStdString();
    const std::vector<TLogChain> chains = LogChains::Read(install.Yedekler());
    ASSERT_EQ(chains.size(), 1u);
    // The file the server's stop closed, and the one FLUSH closed.
    ASSERT_GE(chains[0].files.size(), 3u);
    // Every closed file is the server's, byte for byte.
    for (const TLogFile& file : chains[0].files) {
        if (!file.closed) continue;
        SCOPED_TRACE(file.name.toStdString());
        QFile ours(chains[0].PathOf(file));
        QFile theirs(server.LogFile(file.name));
        ASSERT_TRUE(ours.open(QIODevice::ReadOnly));
        ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
        const QByteArray a = ours.readAll();
        const QByteArray b = theirs.readAll();
        EXPECT_EQ(a.size(), b.size());
        EXPECT_TRUE(a == b);
    }
}

}  // namespace
