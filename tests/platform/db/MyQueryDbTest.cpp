#include "platform/db/MyQuery.h"

#include <gtest/gtest.h>

#include "DbTestSupport.h"

using dbtest::Scalar;
using dbtest::ScratchDatabase;

TEST(MyQueryFetchAll, WalksItsRowsWhileTheSessionRunsOtherStatements) {
    ScratchDatabase db("query");
    TMyConnection& session = db.Admin();
    session.ExecSQL(
        QStringLiteral("CREATE TABLE stok (id INT PRIMARY KEY, ad VARCHAR(20), adet INT)"));
    session.ExecSQL(QStringLiteral(
        "INSERT INTO stok VALUES (1, 'vida', 10), (2, 'somun', NULL), (3, 'pul', 30)"));

    TMyQuery query(&session);
    query.SetSQL(QStringLiteral("SELECT id, ad, adet FROM stok ORDER BY id"));
    query.Open();
    ASSERT_TRUE(query.Active());
    EXPECT_EQ(query.RecordCount(), 3);
    EXPECT_EQ(query.FieldIndex(QStringLiteral("AD")), 1);
    EXPECT_EQ(query.FieldIndex(QStringLiteral("nosuch")), -1);

    QStringList names;
    qint64 expectedRecNo = 0;
    for (; !query.Eof(); query.Next()) {
        EXPECT_EQ(query.RecNo(), ++expectedRecNo);
        names << query.AsString(QStringLiteral("ad"));
        // Other statements on the same session between the rows.
        session.ExecSQL(QStringLiteral("UPDATE stok SET adet = 0 WHERE id = ") + query.AsString(0));
        EXPECT_EQ(Scalar(session,
                         QStringLiteral("SELECT adet FROM stok WHERE id = ") + query.AsString(0)),
                  QStringLiteral("0"));
        if (query.AsString(0) == QStringLiteral("2")) {
            EXPECT_TRUE(query.IsNull(2));
            EXPECT_TRUE(query.IsNull(QStringLiteral("adet")));
            EXPECT_EQ(query.AsString(2), QString());
        } else {
            EXPECT_FALSE(query.IsNull(2));
        }
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("vida"), QStringLiteral("somun"),
                                  QStringLiteral("pul")}));
    EXPECT_EQ(Scalar(session, QStringLiteral("SELECT SUM(adet) FROM stok")), QStringLiteral("0"));

    EXPECT_THROW(query.AsString(0), Exception);  // past the last row
    query.Close();
    EXPECT_FALSE(query.Active());
    EXPECT_EQ(query.RecordCount(), 0);
}

TEST(MyQueryFetchAll, TakesTheFirstRowSetOfACallAndLeavesTheSessionReady) {
    ScratchDatabase db("querycall");
    TMyConnection& session = db.Admin();
    session.ExecSQL(
        QStringLiteral("CREATE PROCEDURE two() BEGIN SELECT 'ilk' AS a; SELECT 2, 3; END"));
    TMyQuery query(&session);
    query.SetSQL(QStringLiteral("CALL two()"));
    query.Open();
    EXPECT_EQ(query.FieldCount(), 1);
    EXPECT_EQ(query.RecordCount(), 1);
    EXPECT_EQ(query.AsString(QStringLiteral("a")), QStringLiteral("ilk"));
    EXPECT_EQ(Scalar(session, QStringLiteral("SELECT 7")), QStringLiteral("7"));
}

TEST(MyQueryFetchAll, AStatementWithoutRowsOpensEmpty) {
    auto session = dbtest::OpenSession();
    TMyQuery query(session.get());
    query.SetSQL(QStringLiteral("SET @x = 1"));
    query.Open();
    EXPECT_TRUE(query.Active());
    EXPECT_TRUE(query.Eof());
    EXPECT_EQ(query.FieldCount(), 0);
    EXPECT_EQ(query.RecordCount(), 0);
}

TEST(MyQueryFetchAll, UnknownFieldsAreReportedByName) {
    auto session = dbtest::OpenSession();
    TMyQuery query(session.get());
    query.SetSQL(QStringLiteral("SELECT 1 AS a"));
    query.Open();
    try {
        query.AsString(QStringLiteral("b"));
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Field 'b' not found"));
    }
    EXPECT_THROW(query.IsNull(1), Exception);
}

TEST(MyQueryFetchAll, DisconnectingTheSessionClosesTheQuery) {
    auto session = dbtest::OpenSession();
    TMyQuery query(session.get());
    query.SetSQL(QStringLiteral("SELECT 1"));
    query.Open();
    session->Disconnect();
    EXPECT_FALSE(query.Active());
    // Opening again opens the session again.
    query.Open();
    EXPECT_TRUE(session->Connected());
    EXPECT_EQ(query.AsString(0), QStringLiteral("1"));
}
