/*
 * Runs TMyQuery against a live database server and checks both sides of each operation: what the
 * query object reports and what the server holds. The first group opens queries on a session and
 * covers walking, closing and errors. The second group edits records through a fixture that
 * rebuilds its tables for each test: the query works on its own session, while the checks read the
 * table back through the admin session. Edits follow one path, Open, then Edit or Insert, then
 * field setters, then Post, and a refused Post must leave the record in edit state.
 */
#include "platform/db/MyQuery.h"

#include <gtest/gtest.h>

#include <QDate>

#include "support/Db.h"

using dbtest::Scalar;
using dbtest::ScratchDatabase;

TEST(MyQueryFetchAll, WalksItsRowsWhileTheSessionRunsOtherStatements) {
    ScratchDatabase db("query");
    TMyConnection& session = db.Admin();
    session.ExecSQL(
        QStringLiteral("CREATE TABLE stok (id INT PRIMARY KEY, ad VARCHAR(20), adet INT)"));
    session.ExecSQL(QStringLiteral(
        "INSERT INTO stok VALUES (1, 'vida', 10), (2, 'somun', NULL), (3, 'pul', 30)"));

    // The query borrows the session by pointer; it is declared after the session's owner, so it is
    // destroyed first.
    TMyQuery query(&session);
    query.SetSQL(QStringLiteral("SELECT id, ad, adet FROM stok ORDER BY id"));
    query.Open();
    ASSERT_TRUE(query.Active());
    EXPECT_EQ(query.RecordCount(), 3);
    // The column is named ad, so finding it as AD shows that the lookup ignores case. An unknown
    // name gives -1 here, whereas AsString with an unknown name throws.
    EXPECT_EQ(query.FieldIndex(QStringLiteral("AD")), 1);
    EXPECT_EQ(query.FieldIndex(QStringLiteral("nosuch")), -1);

    QStringList names;
    qint64 expectedRecNo = 0;
    // This loop only works if Open has already taken the whole result off the connection. A result
    // still being read would make the server connection refuse the UPDATE and SELECT run between
    // the rows.
    for (; !query.Eof(); query.Next()) {
        EXPECT_EQ(query.RecNo(), ++expectedRecNo);
        names << query.AsString(QStringLiteral("ad"));
        // Other statements on the same session between the rows.
        session.ExecSQL(QStringLiteral("UPDATE stok SET adet = 0 WHERE id = ") + query.AsString(0));
        EXPECT_EQ(Scalar(session,
                         QStringLiteral("SELECT adet FROM stok WHERE id = ") + query.AsString(0)),
                  QStringLiteral("0"));
        // By now the UPDATE has set adet of row 2 to 0 on the server, yet the query must still
        // report NULL: its rows are those read at Open, not live ones.
        if (query.AsString(0) == QStringLiteral("2")) {
            EXPECT_TRUE(query.IsNull(2));
            EXPECT_TRUE(query.IsNull(QStringLiteral("adet")));
            // A NULL reads as an empty string, so only IsNull can tell the two apart.
            EXPECT_EQ(query.AsString(2), QString());
        } else {
            EXPECT_FALSE(query.IsNull(2));
        }
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("vida"), QStringLiteral("somun"),
                                  QStringLiteral("pul")}));
    // The sum was 10 + 30 = 40 before the loop, so 0 shows that the interleaved updates took
    // effect.
    EXPECT_EQ(Scalar(session, QStringLiteral("SELECT SUM(adet) FROM stok")), QStringLiteral("0"));

    // The loop ended at Eof, where there is no current record; reading a field there throws
    // instead of repeating the last row.
    EXPECT_THROW(query.AsString(0), Exception);  // past the last row
    query.Close();
    EXPECT_FALSE(query.Active());
    EXPECT_EQ(query.RecordCount(), 0);
}

TEST(MyQueryFetchAll, TakesTheFirstRowSetOfACallAndLeavesTheSessionReady) {
    ScratchDatabase db("querycall");
    TMyConnection& session = db.Admin();
    // The two row sets differ in shape, one column against two, so the field count below shows
    // which of them the query kept.
    session.ExecSQL(
        QStringLiteral("CREATE PROCEDURE two() BEGIN SELECT 'ilk' AS a; SELECT 2, 3; END"));
    TMyQuery query(&session);
    query.SetSQL(QStringLiteral("CALL two()"));
    query.Open();
    EXPECT_EQ(query.FieldCount(), 1);
    EXPECT_EQ(query.RecordCount(), 1);
    EXPECT_EQ(query.AsString(QStringLiteral("a")), QStringLiteral("ilk"));
    // A CALL sends its further row sets and a closing status on the same connection. If Open left
    // them unread, this statement would fail as out of sync.
    EXPECT_EQ(Scalar(session, QStringLiteral("SELECT 7")), QStringLiteral("7"));
}

TEST(MyQueryFetchAll, AStatementWithoutRowsOpensEmpty) {
    auto session = dbtest::OpenSession();
    TMyQuery query(session.get());
    // SET produces no row set at all. Open accepts it and gives an active query that is at Eof
    // from the start, so the usual row loop runs zero times.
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
    // The result has one column, index 0, so index 1 is the first one out of range.
    EXPECT_THROW(query.IsNull(1), Exception);
}

TEST(MyQueryFetchAll, DisconnectingTheSessionClosesTheQuery) {
    auto session = dbtest::OpenSession();
    TMyQuery query(session.get());
    query.SetSQL(QStringLiteral("SELECT 1"));
    query.Open();
    // The session reaches the query and closes it, so the query does not go on showing rows of a
    // connection that is gone. The SQL text survives, which is why it can be opened again without
    // SetSQL.
    session->Disconnect();
    EXPECT_FALSE(query.Active());
    // Opening again opens the session again.
    query.Open();
    EXPECT_TRUE(session->Connected());
    EXPECT_EQ(query.AsString(0), QStringLiteral("1"));
}

// --- Editing and posting ---------------------------------------------------------------

namespace {

// A stock table with a generated key, two rows, and a session in Unicode mode.
class MyQueryPost : public testing::Test {
  protected:
    // Runs before each test, so each starts with ids 1 and 2 and a next generated key of 3. Both
    // stok rows have birim 1, so the join in the refusal cases finds rows to edit; serbest has no
    // primary key on purpose.
    void SetUp() override {
        admin().ExecSQL(QStringLiteral(
            "CREATE TABLE stok (id INT AUTO_INCREMENT PRIMARY KEY, ad VARCHAR(20), adet INT, "
            "fiyat DECIMAL(10,2), tarih DATE, resim BLOB, birim INT)"));
        admin().ExecSQL(QStringLiteral(
            "INSERT INTO stok (id, ad, adet, fiyat, birim) VALUES (1, 'vida', 10, 1.25, 1), "
            "(2, 'somun', 20, 2.50, 1)"));
        admin().ExecSQL(QStringLiteral("CREATE TABLE birim (id INT PRIMARY KEY, ad VARCHAR(10))"));
        admin().ExecSQL(QStringLiteral("INSERT INTO birim VALUES (1, 'adet')"));
        admin().ExecSQL(QStringLiteral("CREATE TABLE serbest (ad VARCHAR(10))"));
        admin().ExecSQL(QStringLiteral("INSERT INTO serbest VALUES ('x')"));
        // The queries get a session of their own on the same database. Unicode mode is needed for
        // letters such as the ı in cıvata.
        session_ = dbtest::OpenSession(db_.Name(), true);
    }

    TMyConnection& admin() { return db_.Admin(); }
    // Returns one stok row as text, read from the server and not from the query under test.
    // CONCAT_WS skips NULL arguments, which would shift the later values, so the nullable columns
    // are turned into the word NULL first: row 2 starts as 2|somun|20|2.50|NULL|NULL.
    QString Row(int id) {
        return Scalar(
            admin(),
            QStringLiteral("SELECT CONCAT_WS('|', id, ad, IFNULL(adet, 'NULL'), "
                           "IFNULL(fiyat, 'NULL'), IFNULL(tarih, 'NULL'), IFNULL(HEX(resim), "
                           "'NULL')) FROM stok WHERE id = %1")
                .arg(id));
    }
    // The caller owns the query. As a local of the test body it is destroyed before the fixture
    // and its session.
    std::unique_ptr<TMyQuery> Open(const QString& sql) {
        auto query = std::make_unique<TMyQuery>(session_.get());
        query->SetSQL(sql);
        query->Open();
        return query;
    }

    // Order matters: members are destroyed in reverse, so session_ goes before the scratch
    // database object it is connected to.
    ScratchDatabase db_{"post"};
    std::unique_ptr<TMyConnection> session_;
};

}  // namespace

TEST_F(MyQueryPost, AnEditedRecordReachesTheServer) {
    auto q = Open(QStringLiteral("SELECT id, ad, adet, fiyat, tarih, resim FROM stok ORDER BY id"));
    EXPECT_EQ(q->FieldByName(QStringLiteral("fiyat")).AsFloat(), 1.25);
    q->Edit();
    q->FieldByName(QStringLiteral("ad")).SetAsString(QStringLiteral("cıvata"));
    // Clear stores NULL, which Row shows as NULL and not as 0.
    q->FieldByName(QStringLiteral("adet")).Clear();
    q->FieldByName(QStringLiteral("fiyat")).SetAsFloat(12.5);
    q->FieldByName(QStringLiteral("tarih")).SetValue(QDate(2024, 12, 31));
    // The bytes are a NUL, a non-ASCII byte and a single quote, each of which breaks a statement
    // built without proper quoting. The explicit length 3 is needed because the literal starts
    // with a NUL.
    q->FieldByName(QStringLiteral("resim")).SetAsBytes(QByteArray("\x00\xFF\x27", 3));
    q->Post();

    EXPECT_EQ(q->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Row(1), QStringLiteral("1|cıvata|NULL|12.50|2024-12-31|00FF27"));
    // The neighbouring row must be untouched: the update has to be limited to the key of the
    // edited record.
    EXPECT_EQ(Row(2), QStringLiteral("2|somun|20|2.50|NULL|NULL"));
    // The query holds the record as posted.
    EXPECT_EQ(q->RecNo(), 1);
    EXPECT_EQ(q->FieldByName(QStringLiteral("ad")).AsString(), QStringLiteral("cıvata"));
    EXPECT_TRUE(q->FieldByName(QStringLiteral("adet")).IsNull());
    EXPECT_EQ(q->FieldByName(QStringLiteral("tarih")).Value(), QVariant(QDate(2024, 12, 31)));
    EXPECT_EQ(q->FieldByName(QStringLiteral("resim")).AsBytes(), QByteArray("\x00\xFF\x27", 3));

    // Posting a record whose values did not change finds it and succeeds.
    q->Edit();
    q->FieldByName(QStringLiteral("ad")).SetAsString(QStringLiteral("cıvata"));
    // MySQL by default counts changed rows, not matched ones, so an update with equal values may
    // report 0. Post must not mistake that for a deleted record.
    q->Post();
    EXPECT_EQ(Row(1), QStringLiteral("1|cıvata|NULL|12.50|2024-12-31|00FF27"));
}

TEST_F(MyQueryPost, AnInsertedRecordReachesTheServerWithItsGeneratedKey) {
    auto q = Open(QStringLiteral("SELECT id, ad, adet FROM stok ORDER BY id"));
    q->Next();
    // The current record is number 2, somun, so the new one takes position 2 and somun moves to 3.
    q->Insert();
    q->FieldByName(QStringLiteral("ad")).SetAsString(QStringLiteral("pul"));
    // Text given to an INT field must arrive as the number 30.
    q->FieldByName(QStringLiteral("adet")).SetAsString(QStringLiteral("30"));
    q->Post();

    EXPECT_EQ(q->RecordCount(), 3);
    EXPECT_EQ(q->RecNo(), 2);  // placed before the record it was inserted at
    // The test never sets id; the 3 was generated by the server and written back into the record
    // by Post.
    const QString id = q->FieldByName(QStringLiteral("id")).AsString();
    EXPECT_EQ(id, QStringLiteral("3"));
    EXPECT_EQ(Row(3), QStringLiteral("3|pul|30|NULL|NULL|NULL"));  // defaults for the rest

    // The generated key lets the new record be edited at once.
    q->Edit();
    q->FieldByName(QStringLiteral("adet")).SetAsInteger(31);
    q->Post();
    EXPECT_EQ(Row(3), QStringLiteral("3|pul|31|NULL|NULL|NULL"));
    q->First();
    EXPECT_EQ(q->FieldByName(QStringLiteral("ad")).AsString(), QStringLiteral("vida"));
}

// One query that can be opened and edited but not posted: its SQL, the field to change and the
// full error text expected from Post.
struct RefusalCase {
    const char* sql;
    const char* field;
    const char* message;
};

class MyQueryRefusal : public MyQueryPost, public testing::WithParamInterface<RefusalCase> {};

// Opening, editing and setting the field must all succeed; the refusal comes only from Post.
// Afterwards the typed value is still in the record, and row 1 on the server is as SetUp left it.
TEST_P(MyQueryRefusal, RefusesToPostWithItsErrorAndKeepsTheEdit) {
    const RefusalCase& c = GetParam();
    auto q = Open(QString::fromUtf8(c.sql));
    q->Edit();
    q->FieldByName(QString::fromUtf8(c.field)).SetAsString(QStringLiteral("yeni"));
    try {
        q->Post();
        FAIL() << "posted " << c.sql;
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
    }
    EXPECT_EQ(q->State(), TDataSetState::dsEdit);
    EXPECT_EQ(q->FieldByName(QString::fromUtf8(c.field)).AsString(), QStringLiteral("yeni"));
    EXPECT_EQ(Row(1), QStringLiteral("1|vida|10|1.25|NULL|NULL"));
}

// Tables are counted by alias: the self-join of stok is refused as s and t although both are the
// same table. A key column used only in ORDER BY does not count as read, and the join is refused
// even though ad comes from stok alone.
INSTANTIATE_TEST_SUITE_P(
    Table, MyQueryRefusal,
    testing::Values(
        RefusalCase{
            "SELECT s.id, s.ad, b.ad AS birim_ad FROM stok s JOIN birim b ON b.id = s.birim "
            "ORDER BY s.id",
            "ad", "The query reads more than one table (s and b); it cannot post"},
        RefusalCase{"SELECT s.id, t.ad FROM stok s JOIN stok t ON t.id = s.id ORDER BY s.id", "ad",
                    "The query reads more than one table (s and t); it cannot post"},
        RefusalCase{"SELECT 'x' AS ad", "ad", "The query reads no table; it cannot post"},
        RefusalCase{"SELECT ad FROM serbest", "ad",
                    "Table serbest has no primary key; the query cannot post"},
        RefusalCase{"SELECT ad FROM stok ORDER BY id", "ad",
                    "The query does not read the key column id of table stok; it cannot post"},
        RefusalCase{"SELECT id, CONCAT(ad, '!') AS ad2 FROM stok ORDER BY id", "ad2",
                    "Field 'ad2' is not a column of table stok; it cannot be posted"}));

TEST_F(MyQueryPost, ARecordDeletedMeanwhileIsNotPostedSilently) {
    auto q = Open(QStringLiteral("SELECT id, ad FROM stok ORDER BY id"));
    // The query read its rows before this DELETE, so record 1 can still be edited locally and the
    // loss shows only when Post finds no row with its key.
    admin().ExecSQL(QStringLiteral("DELETE FROM stok WHERE id = 1"));
    q->Edit();
    q->FieldByName(QStringLiteral("ad")).SetAsString(QStringLiteral("yeni"));
    try {
        q->Post();
        FAIL() << "posted";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("The record is no longer in table stok (deleted, or its "
                                 "key changed)"));
    }
    EXPECT_EQ(q->State(), TDataSetState::dsEdit);
}

TEST_F(MyQueryPost, RefreshReadsTheRowsAgainAndKeepsThePosition) {
    auto q = Open(QStringLiteral("SELECT id, ad FROM stok ORDER BY id"));
    q->Next();
    admin().ExecSQL(QStringLiteral("UPDATE stok SET ad = 'değişti' WHERE id = 2"));
    // Until this call the query holds the old ad value. Refresh has to run the SELECT again and
    // then return to record 2 instead of the first.
    q->Refresh();
    EXPECT_EQ(q->RecNo(), 2);
    EXPECT_EQ(q->FieldByName(QStringLiteral("ad")).AsString(), QStringLiteral("değişti"));
}
