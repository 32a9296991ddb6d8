// The verification's account against the real server: what it may do, what
// the server refuses it, and what is left once a run ends or was killed.
#include <gtest/gtest.h>

#include "app/jobs/VerifySandbox.h"
#include "support/Db.h"

namespace {

// Adds the databases and the accounts whose name meets the condition, so a name with one of each
// gives "2" and a name that is gone gives "0". The condition brings its own operator, such as = or
// LIKE, and arg puts it in both places.
QString Count(TMyConnection& admin, const QString& where) {
    return dbtest::Scalar(admin, QStringLiteral("SELECT (SELECT COUNT(*) FROM "
                                                "information_schema.SCHEMATA WHERE SCHEMA_NAME "
                                                "%1) + (SELECT COUNT(*) FROM mysql.user WHERE "
                                                "User %1)")
                                     .arg(where));
}

// A session of the sandbox's account.
std::unique_ptr<TMyConnection> AccountSession(const TVerifySandbox& sandbox) {
    auto session = dbtest::NewSession(QString(), true);
    session->SetUsername(sandbox.User());
    session->SetPassword(sandbox.Password());
    // Handed over before Connect, like the name and the password, so that they are in place when
    // the session opens.
    session->SetStartStatements(sandbox.StartStatements());
    session->Connect();
    return session;
}

TEST(VerifySandbox, TheAccountWritesItsScratchDatabaseAndNothingElse) {
    const auto admin = dbtest::OpenSession(QString(), true);
    // From here on the account exists, but its scratch database does not: the account's own
    // session creates it below, with a plain CREATE DATABASE that would fail on an existing one.
    TVerifySandbox sandbox;
    const QString scratch = sandbox.Scratch();
    // A name the grant's wildcards would match were they not escaped.
    QString lookalike = scratch;
    // In a name that begins with arkavo_dogrulama_, index 6 is the first underscore. An unescaped
    // underscore in a grant stands for any one character, so it would match this x too.
    lookalike[6] = u'x';
    admin->ExecSQL(QStringLiteral("CREATE DATABASE IF NOT EXISTS `%1`").arg(lookalike));

    const auto session = AccountSession(sandbox);
    session->ExecSQL(QStringLiteral("CREATE DATABASE `%1`").arg(scratch));
    session->ExecSQL(QStringLiteral("CREATE TABLE `%1`.t (a INT)").arg(scratch));
    session->ExecSQL(QStringLiteral("INSERT INTO `%1`.t VALUES (1)").arg(scratch));
    // Naming itself as the definer is allowed; the same kind of procedure with root as its definer
    // is among the refused statements below.
    session->ExecSQL(QStringLiteral("CREATE DEFINER=%1 PROCEDURE `%2`.p() SELECT 1")
                         .arg(sandbox.Definer(), scratch));

    // Each statement reaches past the scratch database in its own way: other databases, server
    // settings, accounts, grants, the server's files, another user's definer and the session's
    // binary log switch.
    const QStringList refused = {
        QStringLiteral("CREATE TABLE `%1`.t (a INT)").arg(lookalike),
        QStringLiteral("CREATE TABLE mysql.t (a INT)"),
        QStringLiteral("USE mysql"),
        QStringLiteral("SET GLOBAL max_connections = 77"),
        QStringLiteral("CREATE USER evil@'%'"),
        QStringLiteral("GRANT ALL ON *.* TO CURRENT_USER"),
        QStringLiteral("SELECT 1 INTO OUTFILE '/tmp/arkavo-sandbox-outfile'"),
        QStringLiteral("CREATE DEFINER=`root`@`localhost` PROCEDURE `%1`.q() SELECT 1")
            .arg(scratch),
        QStringLiteral("SET SESSION sql_log_bin = 1"),
    };
    for (const QString& sql : refused) {
        SCOPED_TRACE(sql.toStdString());
        EXPECT_THROW(session->ExecSQL(sql), EDAError);
    }
    // Asked in the account's own session, where SHOW GRANTS without a name lists the grants of the
    // current user.
    const QStringList grants = dbtest::Rows(*session, QStringLiteral("SHOW GRANTS"));
    for (const QString& grant : grants) {
        EXPECT_FALSE(grant.contains(QLatin1String("GRANT OPTION"))) << grant.toStdString();
        // Nothing server-wide, all on the scratch database alone, and (on a
        // server that logs) the procedure that keeps the account out of it.
        EXPECT_TRUE(
            grant.startsWith(QLatin1String("GRANT USAGE ON *.* TO ")) ||
            grant.startsWith(QStringLiteral("GRANT ALL PRIVILEGES ON `%1`.* TO ")
                                 .arg(TVerifySandbox::GrantPattern(scratch))) ||
            grant.startsWith(QStringLiteral("GRANT EXECUTE ON PROCEDURE `%1_k`.").arg(scratch)))
            << grant.toStdString();
    }
    // An error alone would not prove that the setting stayed as it was, so the administrator's
    // session reads it back.
    EXPECT_NE(dbtest::Scalar(*admin, QStringLiteral("SELECT @@GLOBAL.max_connections")),
              QStringLiteral("77"));
    // Dropping an account does not end its open sessions, so this one is closed first.
    session->Disconnect();

    EXPECT_EQ(sandbox.Remove(), QString());
    EXPECT_EQ(Count(*admin, QStringLiteral("= '%1'").arg(scratch)), QStringLiteral("0"));
    // Has no IF EXISTS, so it would also fail if Remove had taken the lookalike along.
    admin->ExecSQL(QStringLiteral("DROP DATABASE `%1`").arg(lookalike));
}

TEST(VerifySandbox, ANextRunRemovesWhatAKilledRunLeftAndNothingElse) {
    const auto admin = dbtest::OpenSession(QString(), true);
    // Both run names get the same time, a day back, so age cannot tell the killed run from the
    // living one; only the lock can. NewName has to give two different names for one time.
    const QDateTime then = QDateTime::currentDateTime().addDays(-1);
    const QString killed = TVerifySandbox::NewName(then);
    const QString running = TVerifySandbox::NewName(then);
    const QString stranger = QStringLiteral("arkavo_dogrulama_kendi_verim");
    // A run that still lives holds its lock, from before it makes anything.
    const auto other = dbtest::OpenSession();
    // The lock belongs to the session that took it and goes when that session ends, so other has
    // to stay open until the sweep is over. The timeout of 0 answers at once instead of waiting.
    ASSERT_EQ(dbtest::Scalar(*other, QStringLiteral("SELECT GET_LOCK('%1', 0)").arg(running)),
              QStringLiteral("1"));
    for (const QString& name : {killed, running, stranger}) {
        admin->ExecSQL(QStringLiteral("CREATE DATABASE `%1`").arg(name));
        admin->ExecSQL(QStringLiteral("CREATE USER `%1`@'127.0.0.1'").arg(name));
    }
    // A run can leave this second database too. The LIKE below, with its open end, counts it along
    // with the database and the account of the plain name.
    admin->ExecSQL(QStringLiteral("CREATE DATABASE `%1_k`").arg(killed));
    {
        // Constructing a sandbox does the sweep, and Swept lists what it removed. The check asks
        // only for the killed run's name, since the server may hold leftovers of other runs.
        TVerifySandbox sandbox;
        EXPECT_TRUE(sandbox.Swept().contains(killed)) << sandbox.Swept().join(u' ').toStdString();
    }
    EXPECT_EQ(Count(*admin, QStringLiteral("LIKE '%1%'").arg(killed)), QStringLiteral("0"));
    // Two stands for one database and one account, both still there: the lock protects the running
    // name, and the stranger shares the prefix but not the form of a run's name.
    EXPECT_EQ(Count(*admin, QStringLiteral("= '%1'").arg(running)), QStringLiteral("2"));
    EXPECT_EQ(Count(*admin, QStringLiteral("= '%1'").arg(stranger)), QStringLiteral("2"));
    for (const QString& name : {running, stranger}) {
        admin->ExecSQL(QStringLiteral("DROP DATABASE `%1`").arg(name));
        admin->ExecSQL(QStringLiteral("DROP USER `%1`@'127.0.0.1'").arg(name));
    }
}

TEST(VerifySandbox, NamesSayWhatTheyAreAndWhenTheyWereMade) {
    // The time goes into the name as year to second without separators: 4 January 2027, 20:05:09
    // gives 20270104200509, followed by an underscore and a further part.
    const QString name = TVerifySandbox::NewName(QDateTime(QDate(2027, 1, 4), QTime(20, 5, 9)));
    EXPECT_TRUE(name.startsWith(QLatin1String("arkavo_dogrulama_20270104200509_")))
        << name.toStdString();
    EXPECT_TRUE(TVerifySandbox::IsRunName(name));
    // A run's second database counts as a run's name as well. The prefix with other text behind it
    // does not, nor does a whole name with one character too many.
    EXPECT_TRUE(TVerifySandbox::IsRunName(name + QStringLiteral("_k")));
    EXPECT_FALSE(TVerifySandbox::IsRunName(QStringLiteral("arkavo_dogrulama_abcdefghijklmnop")));
    EXPECT_FALSE(TVerifySandbox::IsRunName(name + QStringLiteral("x")));
    // Underscore, percent sign and the backslash itself each get a backslash in front, so the
    // grant takes them literally.
    EXPECT_EQ(TVerifySandbox::GrantPattern(QStringLiteral("a_b%c\\d")),
              QStringLiteral("a\\_b\\%c\\\\d"));
}

}  // namespace
