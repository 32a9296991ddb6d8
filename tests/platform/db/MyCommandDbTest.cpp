/*
 * Runs SQL commands against a live server and checks what the command object adds to a plain
 * statement: a count of changed rows, text sent without parameter replacement, and an optional
 * commit. Each test works in a scratch database of its own, runs a command there, and reads the
 * outcome back with a separate scalar query. One command object is reused within a test, so its
 * row count and commit setting must be right for the latest Execute.
 */
#include "platform/db/MyCommand.h"

#include <gtest/gtest.h>

#include "support/Db.h"

using dbtest::OpenSession;
using dbtest::Scalar;
using dbtest::ScratchDatabase;

TEST(MyCommandExecute, CountsTheRowsEveryResultChanged) {
    ScratchDatabase db("command");
    TMyConnection& session = db.Admin();
    session.ExecSQL(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v INT)"));
    session.ExecSQL(
        QStringLiteral("CREATE PROCEDURE bump() BEGIN UPDATE t SET v = v + 1; UPDATE t SET v = v + "
                       "1 WHERE id <= 2; END"));

    // `rows` is the count expected from the whole text, and `batch` marks a text with several
    // statements, which needs the multi-statement scope.
    struct Case {
        const char* sql;
        qint64 rows;
        bool batch;
    };
    // The order matters, as each case works on the rows the earlier ones left. The procedure
    // changes all five rows and then the first two, which makes 7; the batch updates one row and
    // deletes two, which makes 3.
    const Case cases[] = {
        {"INSERT INTO t VALUES (1, 0), (2, 0), (3, 0), (4, 0), (5, 0)", 5, false},
        {"UPDATE t SET v = 1 WHERE id <= 3", 3, false},
        {"SELECT * FROM t", 0, false},
        // The server reports the procedure's statements together.
        {"CALL bump()", 7, false},
        {"UPDATE t SET v = 9 WHERE id = 1; DELETE FROM t WHERE id >= 4", 3, true},
    };
    TMyCommand command(&session);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        command.SetSQL(QString::fromUtf8(c.sql));
        if (c.batch) {
            TMyMultiStatementsScope scope(session);
            command.Execute();
        } else {
            command.Execute();
        }
        EXPECT_EQ(command.RowsAffected(), c.rows);
    }
    // Row 1 was set to 9 by the batch. Row 2 went from 1 to 3 in the procedure, row 3 from 1 to 2,
    // and rows 4 and 5 are deleted.
    EXPECT_EQ(Scalar(session, QStringLiteral("SELECT GROUP_CONCAT(v ORDER BY id) FROM t")),
              QStringLiteral("9,3,2"));

    // The last batch left a count of 3, so the 0 below shows that a failed Execute does not keep
    // an old count.
    command.SetSQL(QStringLiteral("DELETE FROM nosuch"));
    EXPECT_THROW(command.Execute(), EDAError);
    EXPECT_EQ(command.RowsAffected(), 0);
}

TEST(MyCommandExecute, SendsParameterMarkersAsWritten) {
    ScratchDatabase db("markers");
    TMyConnection& session = db.Admin();
    session.ExecSQL(QStringLiteral("CREATE TABLE t (v VARCHAR(20))"));
    TMyCommand command(&session);
    command.SetSQL(QStringLiteral("INSERT INTO t VALUES (':ad'), ('?'), ('&m')"));
    command.Execute();
    EXPECT_EQ(
        Scalar(session, QStringLiteral("SELECT GROUP_CONCAT(v ORDER BY v SEPARATOR ' ') FROM t")),
        QStringLiteral("&m :ad ?"));
    // An unquoted marker reaches the server, which rejects it.
    command.SetSQL(QStringLiteral("DELETE FROM t WHERE v = ?"));
    try {
        command.Execute();
        FAIL() << "the marker was replaced";
    } catch (const EDAError& e) {
        // 1064 is the server's syntax error, which proves that the question mark arrived there
        // unreplaced.
        EXPECT_EQ(e.ErrorCode(), 1064);
    }
}

TEST(MyCommandExecute, CommitsOnlyWhenItsAutoCommitIsOn) {
    ScratchDatabase db("autocommit");
    // The engine is named because the test needs transactions; in a table without them the first
    // row would be visible at once.
    db.Admin().ExecSQL(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB"));
    auto session = OpenSession(db.Name());
    session->ExecSQL(QStringLiteral("SET autocommit = 0"));
    // A second session sees only committed rows, whereas the writing session would also see its
    // own uncommitted ones.
    auto observer = OpenSession(db.Name());
    const QString count = QStringLiteral("SELECT COUNT(*) FROM t");

    TMyCommand command(session.get());
    EXPECT_FALSE(command.AutoCommit());
    command.SetSQL(QStringLiteral("INSERT INTO t VALUES (1)"));
    command.Execute();
    EXPECT_EQ(Scalar(*observer, count), QStringLiteral("0"));

    command.SetAutoCommit(true);
    command.SetSQL(QStringLiteral("INSERT INTO t VALUES (2)"));
    command.Execute();
    // The commit after the second insert ends the transaction that the first one opened, so both
    // rows appear together and the count goes from 0 to 2.
    EXPECT_EQ(Scalar(*observer, count), QStringLiteral("2"));
}
