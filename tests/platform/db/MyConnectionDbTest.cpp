/*
 * Runs the session class against a live test server and checks connecting, character sets,
 * statement execution, error reporting, text conversion and local data loading. Statements go out
 * through ExecSQL, and their effect is mostly read back with Scalar, which opens a TMyQuery on the
 * same session, so a session left in a bad state shows up at once. Tests that need tables hold a
 * ScratchDatabase and work on its Admin session, which already has that database selected.
 * Failures are watched from two sides: the exception the caller catches, and the codes an
 * ErrorRecorder collects through OnError.
 */
#include "platform/db/MyConnection.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/db/MyQuery.h"
#include "support/Db.h"

using dbtest::ErrorRecorder;
using dbtest::OpenSession;
using dbtest::Scalar;
using dbtest::ScratchDatabase;

namespace {

// A port on which nothing listens, for the refused-connection case only.
constexpr int kDeadPort = 3399;

}  // namespace

TEST(MyConnectionSession, ConnectsOverTcpEvenForLocalhostAndReportsItsFacts) {
    TMyConnection session;
    dbtest::UseTestServer(session);
    // MySQL client libraries by default take the name localhost as a request for the Unix socket.
    // It is set after UseTestServer because it has to replace the host set there.
    session.SetServer(QStringLiteral("localhost"));
    session.Connect();
    ASSERT_TRUE(session.Connected());

    // A socket session shows the host "localhost"; TCP shows the address.
    EXPECT_TRUE(Scalar(session, QStringLiteral("SELECT HOST FROM information_schema.PROCESSLIST "
                                               "WHERE ID = CONNECTION_ID()"))
                    .startsWith(QStringLiteral("127.0.0.1:")));
    EXPECT_EQ(session.Server(), QStringLiteral("localhost"));

    // The pattern is anchored only at the start, so a suffix after the third number does not
    // matter.
    const QRegularExpressionMatch version =
        QRegularExpression(QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)"))
            .match(session.ServerVersion());
    // Without a match the captures are empty and toInt would turn them into zeros, so the test
    // stops here.
    ASSERT_TRUE(version.hasMatch()) << session.ServerVersion().toStdString();
    EXPECT_EQ(session.ServerMajorVersion(), version.captured(1).toInt());
    EXPECT_EQ(session.ServerMinorVersion(), version.captured(2).toInt());
    EXPECT_EQ(session.ServerReleaseVersion(), version.captured(3).toInt());
    EXPECT_GE(session.ServerMajorVersion(), 10);
    EXPECT_EQ(Scalar(session, QStringLiteral("SELECT VERSION()")), session.ServerVersion());
    EXPECT_FALSE(TMyConnection::ClientVersion().isEmpty());
    EXPECT_TRUE(session.IsProtocol41());
    EXPECT_TRUE(session.BackslashEscapes());
    // SetCharset was not called on this session, so utf8mb4 is what it gets unasked.
    EXPECT_EQ(Scalar(session, QStringLiteral("SELECT @@character_set_client")),
              QStringLiteral("utf8mb4"));

    session.Disconnect();
    EXPECT_FALSE(session.Connected());
    EXPECT_EQ(session.ServerVersion(), QString());
}

// The last two cases differ only in the Unicode option: latin1 alone gives a latin1 session,
// latin1 with Unicode gives utf8mb4, while Charset() goes on returning latin1 in both.
TEST(MyConnectionSession, CharsetOptionAndUnicodeOptionSetTheSessionAndTextFlags) {
    struct Case {
        QString charset;
        bool useUnicode;
        QString sessionCharset;
    };
    const Case cases[] = {
        {QStringLiteral("utf8mb4"), false, QStringLiteral("utf8mb4")},
        {QStringLiteral("latin1"), false, QStringLiteral("latin1")},
        {QStringLiteral("latin1"), true, QStringLiteral("utf8mb4")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset.toStdString() + (c.useUnicode ? " unicode" : ""));
        TMyConnection session;
        dbtest::UseTestServer(session);
        session.SetCharset(c.charset);
        session.SetUseUnicode(c.useUnicode);
        session.Connect();
        // Asks the server which character set it sends text in, so this tests what the server was
        // told and not what the object remembers.
        EXPECT_EQ(Scalar(session, QStringLiteral("SELECT @@character_set_results")),
                  c.sessionCharset);
        EXPECT_EQ(session.UnicodeTextMode(), c.useUnicode);
        EXPECT_EQ(session.Utf8(), c.useUnicode);
        EXPECT_EQ(session.Charset(), c.charset);
    }
}

TEST(MyConnectionSession, SettingTheDatabaseWhileConnectedSelectsIt) {
    ScratchDatabase db("select");
    auto session = OpenSession();
    // The server answers NULL while no database is selected, and Scalar turns that into this
    // marker.
    EXPECT_EQ(Scalar(*session, QStringLiteral("SELECT DATABASE()")), QStringLiteral("<NULL>"));

    session->SetDatabase(db.Name());
    EXPECT_EQ(session->Database(), db.Name());
    EXPECT_EQ(Scalar(*session, QStringLiteral("SELECT DATABASE()")), db.Name());

    // The handler keeps a pointer to this recorder, so the recorder has to live as long as the
    // session can still raise errors.
    ErrorRecorder errors;
    session->OnError = errors.Handler();
    try {
        session->SetDatabase(QStringLiteral("t_db_select_nosuch"));
        FAIL() << "no error";
    } catch (const EDAError& e) {
        EXPECT_EQ(e.ErrorCode(), 1049);
    }
    EXPECT_EQ(errors.codes, std::vector<int>{1049});
    // A refused switch changes nothing on either side: the property keeps the old name and the
    // server keeps the old database.
    EXPECT_EQ(session->Database(), db.Name());
    EXPECT_EQ(Scalar(*session, QStringLiteral("SELECT DATABASE()")), db.Name());
}

// The client protocol refuses a new statement while results of the last one are unread. ExecSQL
// therefore has to read and discard all of them, which the SELECT 7 after each statement proves.
TEST(MyConnectionSession, ExecSqlDropsEveryResultSoTheNextStatementRuns) {
    ScratchDatabase db("exec");
    TMyConnection& session = db.Admin();
    session.ExecSQL(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY)"));
    session.ExecSQL(QStringLiteral("INSERT INTO t VALUES (1), (2), (3)"));
    // The semicolons inside the body belong to one CREATE PROCEDURE statement, so no
    // multi-statement mode is needed here.
    session.ExecSQL(
        QStringLiteral("CREATE PROCEDURE two_sets() BEGIN SELECT id FROM t; SELECT 'x', 'y'; END"));

    // These leave different things behind: plain rows, two result sets followed by the status of
    // the CALL, a large result from MariaDB's sequence engine, and no rows at all.
    const QString statements[] = {
        QStringLiteral("SELECT * FROM t"),
        QStringLiteral("SHOW TABLES"),
        QStringLiteral("CALL two_sets()"),
        QStringLiteral("SELECT seq FROM seq_1_to_100000"),
        QStringLiteral("INSERT INTO t VALUES (4)"),
    };
    for (const QString& sql : statements) {
        SCOPED_TRACE(sql.toStdString());
        session.ExecSQL(sql);
        EXPECT_EQ(Scalar(session, QStringLiteral("SELECT 7")), QStringLiteral("7"));
    }
    // Three rows from the setup plus the one the last statement of the loop inserted.
    EXPECT_EQ(Scalar(session, QStringLiteral("SELECT COUNT(*) FROM t")), QStringLiteral("4"));
}

// Creating the procedure works although the table is missing, because table names in its body are
// resolved when it runs. The call delivers the result of SELECT 1 first, so the error appears only
// if ExecSQL goes on to the following result.
TEST(MyConnectionSession, AnErrorInALaterResultOfACallIsRaised) {
    ScratchDatabase db("callerr");
    TMyConnection& session = db.Admin();
    session.ExecSQL(
        QStringLiteral("CREATE PROCEDURE fails_late() BEGIN SELECT 1; SELECT * FROM nosuch; END"));
    ErrorRecorder errors;
    session.OnError = errors.Handler();
    EXPECT_THROW(session.ExecSQL(QStringLiteral("CALL fails_late()")), EDAError);
    EXPECT_EQ(errors.codes, std::vector<int>{1146});
    EXPECT_EQ(Scalar(session, QStringLiteral("SELECT 7")), QStringLiteral("7"));
}

// Every failure reaches the error event exactly once; the handler decides
// between the error itself and the silent abort.
struct ErrorCase {
    // Becomes part of the test's name, for which GoogleTest accepts only letters, digits and
    // underscores, and no duplicates.
    const char* name;
    int code;
    // Sets up a closed session and runs the failing operation.
    std::function<void(TMyConnection&, const QString& database)> run;
};

class MyConnectionErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(MyConnectionErrors, ReachTheEventOnceThenTheCallerAsErrorOrSilentAbort) {
    const ErrorCase& c = GetParam();
    ScratchDatabase db("errors");
    // Each round takes a new session, so the second does not inherit the connection state the
    // first failure left.
    for (const bool clearFail : {false, true}) {
        SCOPED_TRACE(clearFail ? "fail cleared" : "fail left");
        TMyConnection session;
        dbtest::UseTestServer(session);
        ErrorRecorder errors;
        errors.clearFail = clearFail;
        session.OnError = errors.Handler();
        try {
            c.run(session, db.Name());
            // Unlike FAIL, this does not leave the test, so the check of the recorded codes and
            // the second round still run.
            ADD_FAILURE() << "no exception";
        } catch (const EAbort&) {
            EXPECT_TRUE(clearFail) << "silent abort although fail stayed set";
        } catch (const EDAError& e) {
            EXPECT_FALSE(clearFail) << "error although fail was cleared";
            EXPECT_EQ(e.ErrorCode(), c.code);
            // Guards the index in the next line.
            ASSERT_EQ(errors.messages.size(), 1u);
            EXPECT_EQ(e.Message(), errors.messages[0]);
        }
        // Stands after the try block so that it covers both ways out: the handler must have seen
        // the code even when the caller got only the silent abort.
        EXPECT_EQ(errors.codes, std::vector<int>{c.code});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MyConnectionErrors,
    ::testing::Values(ErrorCase{"NoServerOnThePort", 2003,
                                [](TMyConnection& s, const QString&) {
                                    // The case runs after UseTestServer and overrides just the
                                    // setting that is to be wrong.
                                    s.SetPort(kDeadPort);
                                    s.Connect();
                                }},
                      ErrorCase{"WrongPassword", 1045,
                                [](TMyConnection& s, const QString&) {
                                    s.SetPassword(QStringLiteral("not-the-password"));
                                    s.Connect();
                                }},
                      ErrorCase{"UnknownDatabase", 1049,
                                [](TMyConnection& s, const QString&) {
                                    s.SetDatabase(QStringLiteral("t_db_errors_nosuch"));
                                    s.Connect();
                                }},
                      ErrorCase{"MissingTable", 1146,
                                [](TMyConnection& s, const QString& database) {
                                    s.SetDatabase(database);
                                    // There is no Connect call before this. Error 1146 comes from
                                    // the server, so ExecSQL has to open the closed session
                                    // itself.
                                    s.ExecSQL(QStringLiteral("SELECT * FROM nosuch"));
                                }},
                      ErrorCase{"SyntaxError", 1064,
                                [](TMyConnection& s, const QString&) {
                                    s.ExecSQL(QStringLiteral("SELEKT 1"));
                                }}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(MyConnectionErrorText, IsTheServersOwnText) {
    ScratchDatabase db("errtext");
    TMyConnection& session = db.Admin();
    try {
        session.ExecSQL(QStringLiteral("SELECT * FROM nosuch"));
        FAIL() << "no error";
    } catch (const EDAError& e) {
        EXPECT_EQ(e.ErrorCode(), 1146);
        // The whole text is compared, so a prefix or code added on the client side would fail
        // here. With process id 812 it reads "Table 't_db_errtext_812.nosuch' doesn't exist". It
        // also needs a server that answers in English.
        EXPECT_EQ(e.Message(), QStringLiteral("Table '%1.nosuch' doesn't exist").arg(db.Name()));
    }
}

TEST(MyConnectionLostSession, ReachesTheErrorEvent) {
    auto session = OpenSession();
    const QString id = Scalar(*session, QStringLiteral("SELECT CONNECTION_ID()"));
    auto admin = OpenSession();
    // The kill comes from a second session, and the first one learns of it only when it next uses
    // its connection.
    admin->ExecSQL(QStringLiteral("KILL CONNECTION ") + id);

    ErrorRecorder errors;
    session->OnError = errors.Handler();
    try {
        session->ExecSQL(QStringLiteral("SELECT 1"));
        FAIL() << "no error";
    } catch (const EDAError& e) {
        // Which code arrives depends on whether the client notices the loss while sending the
        // statement or while waiting for the answer.
        EXPECT_TRUE(e.ErrorCode() == 2006 || e.ErrorCode() == 2013) << e.ErrorCode();
    }
    ASSERT_EQ(errors.codes.size(), 1u);
}

TEST(MyConnectionTextMode, EightBitTextReachesTheServerAsItsBytes) {
    ScratchDatabase db("textmode");
    TMyConnection& session = db.Admin();
    session.ExecSQL(QStringLiteral("CREATE TABLE t (n INT, v VARCHAR(100))"));

    const QString turkish = QStringLiteral("Çağrı Şenöz İğdır ı 😀");
    const QByteArray utf8 = turkish.toUtf8();
    struct Case {
        int n;
        bool unicodeText;
        QString text;
    };
    // All three must be stored as the same bytes. The letter Ç is C3 87 in UTF-8: case 1 holds it
    // as two code units, 00C3 and 0087, cases 2 and 3 as the single unit 00C7. In case 3 that unit
    // would fit into one byte, yet C3 87 is expected, so the conversion cannot be chosen character
    // by character.
    const Case cases[] = {
        // A script without byte-order mark: every byte became one code unit.
        {1, false, QString::fromLatin1(utf8)},
        // A script read as Unicode text.
        {2, true, turkish},
        // Genuine text with characters beyond 8 bits in 8-bit mode.
        {3, false, turkish},
    };
    for (const Case& c : cases) {
        session.SetUnicodeTextMode(c.unicodeText);
        // The text goes between the quotes unescaped, which works because it contains neither a
        // quote nor a backslash.
        session.ExecSQL(QStringLiteral("INSERT INTO t VALUES (%1, '%2')").arg(c.n).arg(c.text));
    }
    session.SetUnicodeTextMode(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        // HEX shows the stored bytes as plain ASCII, so the check does not depend on how result
        // text is decoded. It writes capitals, hence toUpper.
        EXPECT_EQ(Scalar(session, QStringLiteral("SELECT HEX(v) FROM t WHERE n = %1").arg(c.n)),
                  QString::fromLatin1(utf8.toHex().toUpper()));
    }

    // Result text follows the UTF-8 flag.
    TMyQuery query(&session);
    query.SetSQL(QStringLiteral("SELECT v FROM t WHERE n = 1"));
    session.SetUtf8(false);
    query.Open();
    // With the flag off each byte becomes one character, so Ç reads as two; with it on, the same
    // row gives the original text.
    EXPECT_EQ(query.AsString(0), QString::fromLatin1(utf8));
    session.SetUtf8(true);
    query.Open();
    EXPECT_EQ(query.AsString(0), turkish);
}

TEST(MyConnectionTextMode, BackslashEscapesFollowTheServersSqlMode) {
    auto session = OpenSession();
    // The last statement contains the mode's name but removes it, so the flag cannot be found by
    // searching the statement's text. That step also builds on the one before it, which set the
    // mode.
    const std::pair<QString, bool> steps[] = {
        {QStringLiteral("SET sql_mode = 'NO_BACKSLASH_ESCAPES'"), false},
        {QStringLiteral("SET sql_mode = ''"), true},
        {QStringLiteral(
             "SET SESSION sql_mode = 'ANSI_QUOTES,NO_BACKSLASH_ESCAPES,STRICT_ALL_TABLES'"),
         false},
        {QStringLiteral("SET @@sql_mode = REPLACE(@@sql_mode, 'NO_BACKSLASH_ESCAPES', '')"), true},
    };
    // Assumes that the server's default sql_mode leaves backslash escapes on.
    EXPECT_TRUE(session->BackslashEscapes());
    for (const auto& [sql, expected] : steps) {
        session->ExecSQL(sql);
        EXPECT_EQ(session->BackslashEscapes(), expected) << sql.toStdString();
    }
}

TEST(MyConnectionBatch, MultiStatementsOnlyInsideTheScope) {
    auto session = OpenSession();
    const QString batch = QStringLiteral("SET @a = 1; SET @b = 2");
    EXPECT_THROW(session->ExecSQL(batch), EDAError);
    {
        // The mode ends with this object's lifetime, so the enclosing braces decide where batches
        // are allowed.
        TMyMultiStatementsScope scope(*session);
        EXPECT_TRUE(session->MultiStatements());
        session->ExecSQL(batch);
        // The answer 12 needs both variables, which proves that the second statement ran too.
        EXPECT_EQ(Scalar(*session, QStringLiteral("SELECT CONCAT(@a, @b)")), QStringLiteral("12"));
    }
    EXPECT_FALSE(session->MultiStatements());
    try {
        // Repeats the batch because the flag alone would not show that the server has stopped
        // accepting several statements.
        session->ExecSQL(batch);
        FAIL() << "batch ran outside the scope";
    } catch (const EDAError& e) {
        EXPECT_EQ(e.ErrorCode(), 1064);
    }
}

TEST(MyConnectionLifetime, DatasetsForgetASessionThatIsDestroyed) {
    auto session = OpenSession();
    TMyQuery query(session.get());
    query.SetSQL(QStringLiteral("SELECT 1"));
    query.Open();
    // The session goes before the query that uses it, so the query must have dropped its pointer
    // by the time it is used or destroyed.
    session.reset();
    EXPECT_EQ(query.Connection(), nullptr);
    EXPECT_FALSE(query.Active());
    try {
        query.Open();
        FAIL() << "opened without a session";
    } catch (const EDAError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Connection is not defined"));
        // The error arises on the client without any server answer, so its code is 0.
        EXPECT_EQ(e.ErrorCode(), 0);
    }
}

namespace {

// A stream of `text` served in pieces of `piece` bytes; -1 after `failAfter`
// pieces when that is set.
class TextSource : public TMyLocalSource {
  public:
    // The default piece is shorter than a line of the test data, so rows arrive split over several
    // reads.
    explicit TextSource(QByteArray text, qint64 piece = 3, int failAfter = -1)
        : text_(std::move(text)), piece_(piece), failAfter_(failAfter) {}
    qint64 Read(char* buffer, qint64 capacity) noexcept override {
        // Reads are counted only when a limit is set. With failAfter 1 the first call serves a
        // piece and the second returns -1.
        if (failAfter_ >= 0 && reads_++ >= failAfter_) return -1;
        // The 12 bytes of the first load come as four pieces of 3; after that nothing is left and
        // the result is 0.
        const qint64 n = std::min({piece_, capacity, text_.size() - at_});
        std::memcpy(buffer, text_.constData() + at_, static_cast<std::size_t>(n));
        at_ += n;
        return n;
    }
    QString Failure() const override { return QStringLiteral("the test's stream stops"); }

  private:
    QByteArray text_;
    qint64 piece_;
    int failAfter_;
    int reads_ = 0;
    qint64 at_ = 0;
};

}  // namespace

// The session serves the stream it was given for its own statement, whatever
// file the statement (or the server) names, and no file at any other time.
TEST(MyConnectionLocalInfile, ServesOnlyItsOwnStreamAndNeverAFile) {
    ScratchDatabase db("infile");
    TMyConnection& session = db.Admin();
    session.ExecSQL(QStringLiteral("CREATE TABLE t (a VARCHAR(100), b INT)"));
    // The separators are hex literals for tab and newline, so the statement does not depend on
    // backslash escapes.
    const QByteArray load =
        "LOAD DATA LOCAL INFILE '/etc/hostname' INTO TABLE t "
        "FIELDS TERMINATED BY 0x09 LINES TERMINATED BY 0x0A (a, b)";

    TextSource rows("bir\t1\niki\t2\n");
    const TMyLoadResult loaded = session.LoadLocal(load, rows);
    EXPECT_EQ(loaded.affected, 2);
    EXPECT_EQ(loaded.warnings, 0u);
    EXPECT_EQ(Scalar(session, QStringLiteral("SELECT GROUP_CONCAT(a, b ORDER BY b) FROM t")),
              QStringLiteral("bir1,iki2"));

    // A statement of the script's own: the server's request is refused and
    // nothing of the file reaches the table.
    ErrorRecorder errors;
    session.OnError = errors.Handler();
    // The same statement, but run without a source to serve it.
    EXPECT_THROW(session.ExecSQLBytes(load), EDAError);
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_TRUE(errors.messages[0].contains(QStringLiteral("refused")))
        << errors.messages[0].toStdString();
    EXPECT_EQ(Scalar(session, QStringLiteral("SELECT COUNT(*) FROM t")), QStringLiteral("2"));

    // A stream that cannot go on fails its statement with its reason.
    TextSource failing("drei\t3\n", 3, 1);
    // The first read delivers "dre" and the second fails, so the statement breaks off in the
    // middle of a row.
    try {
        session.LoadLocal(load, failing);
        ADD_FAILURE() << "the failing stream went through";
    } catch (const EDAError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("the test's stream stops")))
            << e.Message().toStdString();
    }
    // The session goes on.
    EXPECT_EQ(Scalar(session, QStringLiteral("SELECT 1")), QStringLiteral("1"));

    // A row the table cannot take is a warning with LOCAL, which the caller sees.
    TextSource bad("uc\tnot a number\n");
    EXPECT_GT(session.LoadLocal(load, bad).warnings, 0u);
}
