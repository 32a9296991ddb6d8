// A script that never selects a database (the stock dump tool's dump of one
// database without --databases): nothing of it lands in the server's own
// database; with -D<db> it goes into <db>, which is made when it is missing.
#include "support/RoundTrip.h"

namespace {

using e2e::Install;
using e2e::RunResult;
using roundtrip::Scalar;

// The server's own database as the stock client sees it: its tables (but
// the one a test below makes there on purpose) and the definition of the
// one a customer's table shares a name with.
QString SystemDatabase() {
    return Scalar(QStringLiteral("SELECT GROUP_CONCAT(TABLE_NAME ORDER BY 1) FROM "
                                 "information_schema.TABLES WHERE TABLE_SCHEMA = 'mysql' AND "
                                 "TABLE_NAME NOT LIKE 'arkavo!_kendi!_%' ESCAPE '!'")) +
           u'|' + Scalar(QStringLiteral("SHOW CREATE TABLE mysql.servers"));
}

class NoDatabase : public testing::Test {
  protected:
    void SetUp() override {
        db_ = QStringLiteral("selvira_usesiz_%1").arg(QCoreApplication::applicationPid());
        target_ = db_ + QStringLiteral("_hedef");
        for (const QString& d : {db_, target_}) roundtrip::Drop(d);
        // A customer table named like one of the server's own.
        const auto made = roundtrip::Client(
            QStringLiteral("CREATE DATABASE %1; USE %1;\n"
                           "CREATE TABLE servers (id INT PRIMARY KEY, ad VARCHAR(20));\n"
                           "INSERT INTO servers VALUES (1, 'müşteri');\n")
                .arg(roundtrip::Quote(db_))
                .toUtf8());
        ASSERT_EQ(made.status, 0) << made.err.toStdString();
        const auto dumped = roundtrip::Run(QStringLiteral("mariadb-dump"),
                                           roundtrip::ClientArgs() + QStringList{db_});
        ASSERT_EQ(dumped.status, 0) << dumped.err.toStdString();
        ASSERT_FALSE(dumped.out.contains("USE ")) << "the dump selects its database";
        archive_ = roundtrip::ArchiveOf(dumped.out, install_.Yedekler(), db_);
        system_ = SystemDatabase();
    }
    void TearDown() override {
        for (const QString& d : {db_, target_}) roundtrip::Drop(d);
    }

    QString db_, target_, archive_, system_;
    Install install_;
};

TEST_F(NoDatabase, WithoutATargetTheRestoreStopsAndTheServersOwnDatabaseStays) {
    for (const QString& third : {QStringLiteral("-T"), QStringLiteral("-Dmysql")}) {
        SCOPED_TRACE(third.toStdString());
        const RunResult r = install_.Run({"-E", "-R", third, "-L" + archive_});
        EXPECT_NE(r.status, 0);
        EXPECT_TRUE(r.err.contains(QStringLiteral("hiçbir veri tabanı seçmiyor")))
            << r.err.toStdString();
        EXPECT_EQ(SystemDatabase(), system_);
    }
}

TEST_F(NoDatabase, WithATargetItGoesThereAndAMissingOneIsMade) {
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "an existing target" : "a missing target");
        roundtrip::Drop(target_);
        if (exists)
            roundtrip::Client(
                QStringLiteral("CREATE DATABASE %1;").arg(roundtrip::Quote(target_)).toUtf8());
        QFile::remove(install_.Log());
        const RunResult r = install_.Run({"-E", "-R", "-D" + target_, "-L" + archive_});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(
            Scalar(QStringLiteral("SELECT ad FROM %1.servers").arg(roundtrip::Quote(target_))),
            QStringLiteral("müşteri"));
        QFile log(install_.Log());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_EQ(log.readAll().contains(" veri tabanı oluşturuldu"), !exists);
        EXPECT_EQ(SystemDatabase(), system_);
    }
}

// A script that means the server's own database says so, and runs as ever.
TEST_F(NoDatabase, AScriptThatSelectsTheServersDatabaseItselfRunsThere) {
    const QString table = QStringLiteral("arkavo_kendi_%1").arg(QCoreApplication::applicationPid());
    const QString archive = roundtrip::ArchiveOf(
        QStringLiteral("USE mysql;\nCREATE TABLE %1 (a INT);\nINSERT INTO %1 VALUES (7);\n")
            .arg(table)
            .toUtf8(),
        install_.Yedekler(), QStringLiteral("mysql"));
    const RunResult r = install_.Run({"-E", "-R", "-T", "-L" + archive});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT a FROM mysql.%1").arg(table)), QStringLiteral("7"));
    roundtrip::Client(QStringLiteral("DROP TABLE mysql.%1;").arg(table).toUtf8());
}

}  // namespace
