// A server that writes a binary log (scripts/test.sh runs these in its second
// pass, against such a server): every routine restores there, a restore stays
// out of the log unless told otherwise, a verification never reaches it, and
// the server's own settings stay as they are.
#include "support/RoundTrip.h"

namespace {

using e2e::Install;
using e2e::RunResult;
using roundtrip::Fingerprint;
using roundtrip::Scalar;

// Where the server's log stands now.
struct TLogPlace {
    QString file;
    QString position;
};

TLogPlace Now() {
    const QStringList f = Scalar(QStringLiteral("SHOW MASTER STATUS")).split(u'\t');
    return {f.value(0), f.value(1)};
}

// What the server logged since `from`: each event's text.
QString LoggedSince(const TLogPlace& from) {
    QString logged;
    const QStringList files = Scalar(QStringLiteral("SHOW BINARY LOGS")).split(u'\n');
    bool reached = false;
    for (const QString& line : files) {
        const QString file = line.section(u'\t', 0, 0);
        if (file == from.file) reached = true;
        if (!reached) continue;
        logged += Scalar(QStringLiteral("SHOW BINLOG EVENTS IN '%1'%2")
                             .arg(file, file == from.file ? QStringLiteral(" FROM ") + from.position
                                                          : QString()));
        logged += u'\n';
    }
    return logged;
}

class BinaryLogServer : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(roundtrip::ServerLogs())
            << "run with ARKAVO_TEST_SERVER_BINLOG=1 against a server that writes a binary log";
        ASSERT_EQ(Scalar(QStringLiteral("SELECT @@GLOBAL.log_bin")), QStringLiteral("1"));
        db_ = QStringLiteral("binlog_%1").arg(QCoreApplication::applicationPid());
        roundtrip::Drop(db_);
        // A function the logging server refuses to anyone it does not trust,
        // and a trigger, which it asks SUPER for.
        const auto r = roundtrip::Client(
            QStringLiteral(
                "CREATE DATABASE %1; USE %1;\n"
                "CREATE TABLE t (id INT PRIMARY KEY, a VARCHAR(10));\n"
                "INSERT INTO t VALUES (1, 'bir'), (2, 'iki');\n"
                "CREATE FUNCTION sayi() RETURNS INT RETURN (SELECT COUNT(*) FROM t);\n"
                "CREATE TRIGGER tt BEFORE INSERT ON t FOR EACH ROW SET NEW.a = UPPER(NEW.a);\n")
                .arg(roundtrip::Quote(db_))
                .toUtf8());
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        before_ = Fingerprint(db_);
        const RunResult backup = install_.Run({"-E", "-B", "-D" + db_, "-Lx"});
        ASSERT_EQ(backup.status, 0) << backup.err.toStdString();
        archive_ = install_.Backups().value(0);
    }
    void TearDown() override { roundtrip::Drop(db_); }

    QString db_;
    QString before_;
    QString archive_;
    Install install_;
};

TEST_F(BinaryLogServer, ARestoreStaysOutOfTheLogUnlessToldAndEveryRoutineComesBack) {
    for (const bool logged : {false, true}) {
        SCOPED_TRACE(logged ? "logged" : "not logged");
        if (logged) install_.AppendConf(QStringLiteral("[restore]\nBinaryLog=1\n"));
        roundtrip::Drop(db_);
        const TLogPlace from = Now();
        const RunResult r = install_.Run({"-E", "-R", "-T", "-L" + archive_});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_SAME_FINGERPRINT(Fingerprint(db_), before_);
        EXPECT_EQ(LoggedSince(from).contains(db_), logged) << LoggedSince(from).toStdString();
    }
    EXPECT_EQ(Scalar(QStringLiteral("SELECT @@GLOBAL.log_bin_trust_function_creators")),
              QStringLiteral("0"));
}

TEST_F(BinaryLogServer, AVerificationNeverReachesTheLog) {
    const TLogPlace from = Now();
    const RunResult r = install_.Run({"-E", "-V", "-D" + db_, "-L" + archive_});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const QString logged = LoggedSince(from);
    EXPECT_FALSE(logged.contains(QLatin1String("arkavo_dogrulama_"))) << logged.toStdString();
    EXPECT_FALSE(logged.contains(db_)) << logged.toStdString();
    EXPECT_SAME_FINGERPRINT(Fingerprint(db_), before_);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT @@GLOBAL.log_bin_trust_function_creators")),
              QStringLiteral("0"));
}

}  // namespace
