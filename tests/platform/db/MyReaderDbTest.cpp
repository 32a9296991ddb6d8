/*
 * Checks how TMyReader streams a result from a live MariaDB server, and how a session describes a
 * query without running it. One parameterized test reads a table with many column types and
 * compares the streamed bytes with the server's own HEX() text, in both text modes. The streaming
 * tests turn on one rule: while rows are still arriving the session is busy, and it becomes free
 * when the result ends, is closed, or was fetched whole at Open. Several of them probe this by
 * running a small SELECT on the same session afterwards.
 */
#include "platform/db/MyReader.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <optional>

#include "support/Db.h"

using dbtest::ErrorRecorder;
using dbtest::OpenSession;
using dbtest::Scalar;
using dbtest::ScratchDatabase;

namespace {

// Copies the view with its explicit length, so values containing NUL bytes are not cut short.
QByteArray Bytes(std::string_view view) {
    return QByteArray(view.data(), static_cast<qsizetype>(view.size()));
}

// Bytes 0 to 255 in order, so the binary columns carry NUL, quotes, the backslash and byte
// sequences that are not valid UTF-8.
QByteArray AllByteValues() {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i) bytes.append(static_cast<char>(i));
    return bytes;
}

// The last two characters lie outside the 16-bit range: each is a surrogate pair in QString and
// four bytes in UTF-8, so they survive only with utf8mb4.
const QString kTurkish = QStringLiteral("Çağrı Şenöz İğdır ı 😀𝄞");

// One column of the table of every type: its type code, binary flag and
// character-set number as a MariaDB server sends them, and the value bytes of
// the first row (nullopt: compare with the server's HEX() only). Note what
// the server does: numbers carry no binary flag while dates do, and JSON is
// binary-flagged text in the table's character set; only the number 63 marks
// binary data.
struct ColumnCase {
    const char* name;
    const char* definition;
    // When this is nullptr the insert is built from bytes instead, so such a case must have bytes
    // set.
    const char* value;  // SQL literal for row 1
    int typeCode;
    bool binary;
    int charsetNr;
    std::optional<QByteArray> bytes;
};

// utf8mb4_general_ci, the table's collation.
constexpr int kUtf8mb4 = 45;

// The order of this list is the column order of the table. With id in front, entry i is result
// column i + 1, and the test relies on that for each lookup.
const std::vector<ColumnCase>& Columns() {
    // Number cases mostly sit at a limit of their type, such as 2^64 - 1 for BIGINT UNSIGNED.
    // BIT(8) arrives as the raw byte 0x01, not as a digit. ENUM and SET share the type code String
    // with CHAR and BINARY, so only their flags tell them apart. The geometry has no expected
    // bytes and is compared with HEX() alone.
    static const std::vector<ColumnCase> columns = {
        {"c_tiny", "TINYINT", "-128", MyType::Tiny, false, 63, QByteArray("-128")},
        {"c_small", "SMALLINT", "32767", MyType::Short, false, 63, QByteArray("32767")},
        {"c_med", "MEDIUMINT", "-8388608", MyType::Int24, false, 63, QByteArray("-8388608")},
        {"c_int", "INT", "2147483647", MyType::Long, false, 63, QByteArray("2147483647")},
        {"c_big", "BIGINT UNSIGNED", "18446744073709551615", MyType::LongLong, false, 63,
         QByteArray("18446744073709551615")},
        {"c_dec", "DECIMAL(10,2)", "-12345.67", MyType::NewDecimal, false, 63,
         QByteArray("-12345.67")},
        {"c_float", "FLOAT", "1.5", MyType::Float, false, 63, QByteArray("1.5")},
        {"c_double", "DOUBLE", "-2.25e100", MyType::Double, false, 63, QByteArray("-2.25e100")},
        {"c_date", "DATE", "'2024-03-05'", MyType::Date, true, 63, QByteArray("2024-03-05")},
        {"c_time", "TIME", "'-838:59:59'", MyType::Time, true, 63, QByteArray("-838:59:59")},
        {"c_datetime", "DATETIME", "'2024-03-05 14:23:01'", MyType::DateTime, true, 63,
         QByteArray("2024-03-05 14:23:01")},
        {"c_ts", "TIMESTAMP NULL DEFAULT NULL", "'2024-03-05 14:23:01'", MyType::Timestamp, true,
         63, QByteArray("2024-03-05 14:23:01")},
        {"c_year", "YEAR", "2024", MyType::Year, false, 63, QByteArray("2024")},
        {"c_bit", "BIT(8)", "b'00000001'", MyType::Bit, false, 63, QByteArray("\x01", 1)},
        {"c_char", "CHAR(10)", "'ığüşöç'", MyType::String, false, kUtf8mb4,
         QStringLiteral("ığüşöç").toUtf8()},
        {"c_varchar", "VARCHAR(100)", nullptr, MyType::VarString, false, kUtf8mb4,
         kTurkish.toUtf8()},
        {"c_text", "TEXT", nullptr, MyType::Blob, false, kUtf8mb4, kTurkish.toUtf8()},
        {"c_binary", "BINARY(4)", "X'00FF275C'", MyType::String, true, 63,
         QByteArray("\x00\xFF\x27\x5C", 4)},
        {"c_varbinary", "VARBINARY(300)", nullptr, MyType::VarString, true, 63, AllByteValues()},
        {"c_blob", "BLOB", nullptr, MyType::Blob, true, 63, AllByteValues()},
        {"c_enum", "ENUM('a','ş')", "'ş'", MyType::String, false, kUtf8mb4,
         QStringLiteral("ş").toUtf8()},
        {"c_set", "SET('x','y')", "'x,y'", MyType::String, false, kUtf8mb4, QByteArray("x,y")},
        {"c_json", "JSON", "'{\"ad\": \"Şule\", \"n\": [1, 2]}'", MyType::Blob, true, kUtf8mb4,
         QStringLiteral("{\"ad\": \"Şule\", \"n\": [1, 2]}").toUtf8()},
        {"c_geom", "GEOMETRY", "ST_GeomFromText('POINT(1 2)')", MyType::Geometry, true, 63,
         std::nullopt},
    };
    return columns;
}

// A table holding every column type, with three rows: 1 values, 2 NULLs,
// 3 zero dates and empty strings.
class MyReaderTypes : public ::testing::TestWithParam<bool> {
  protected:
    // Runs once for the suite, so both text modes read the same table; the test must not change
    // it.
    static void SetUpTestSuite() {
        db_ = new ScratchDatabase("reader");
        TMyConnection& s = db_->Admin();
        QString create = QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY");
        for (const ColumnCase& c : Columns())
            create += QStringLiteral(", %1 %2").arg(QLatin1String(c.name),
                                                    QString::fromUtf8(c.definition));
        s.ExecSQL(create + QStringLiteral(")"));

        // Row 1 with literals; the byte values go in as hex so the statement
        // itself stays plain ASCII.
        s.SetUnicodeTextMode(true);
        QString names = QStringLiteral("id");
        QString values = QStringLiteral("1");
        for (const ColumnCase& c : Columns()) {
            names += QStringLiteral(", ") + QLatin1String(c.name);
            values += QStringLiteral(", ");
            // A case with a literal uses it as it stands; the others become a hex literal, so the
            // bytes 00 01 02 would be written as X'000102' and need no escaping.
            if (c.value)
                values += QString::fromUtf8(c.value);
            else
                values += QStringLiteral("X'%1'").arg(QString::fromLatin1(c.bytes->toHex()));
        }
        s.ExecSQL(QStringLiteral("INSERT INTO t (%1) VALUES (%2)").arg(names, values));
        // Only id is given, so the other columns take their default NULL. This is why c_ts is
        // declared TIMESTAMP NULL DEFAULT NULL: a plain TIMESTAMP could fill itself with the
        // current time.
        s.ExecSQL(QStringLiteral("INSERT INTO t (id) VALUES (2)"));
        // Modes such as NO_ZERO_DATE together with strict checking would reject the zero dates of
        // row 3, so the mode is cleared for this session first.
        s.ExecSQL(QStringLiteral("SET SESSION sql_mode = ''"));
        s.ExecSQL(
            QStringLiteral("INSERT INTO t (id, c_date, c_datetime, c_ts, c_year, c_char, "
                           "c_varchar, c_text, c_varbinary, c_blob) "
                           "VALUES (3, '0000-00-00', '0000-00-00 00:00:00', '0000-00-00 00:00:00', "
                           "0, '', '', '', '', '')"));
    }
    // The database is held by a raw static pointer because it outlives the single fixture objects;
    // it is released here, after the last test of the suite.
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }

    static ScratchDatabase* db_;
};

ScratchDatabase* MyReaderTypes::db_ = nullptr;

}  // namespace

TEST_P(MyReaderTypes, DeliversTypeCodesFlagsCharsetsAndValueBytes) {
    const bool useUnicode = GetParam();
    auto session = OpenSession(db_->Name(), useUnicode);

    // The server's own hex of every column, to hold the streamed bytes against.
    QString hexList;
    // CONCAT turns the value into text before HEX sees it. HEX(255) would give FF, the number in
    // base 16, while HEX(CONCAT(255)) gives 323535, the bytes that are actually sent.
    for (const ColumnCase& c : Columns())
        hexList += QStringLiteral(", HEX(CONCAT(%1))").arg(QLatin1String(c.name));
    TMyQuery hex(session.get());
    hex.SetSQL(QStringLiteral("SELECT id") + hexList + QStringLiteral(" FROM t ORDER BY id"));
    // This must be opened before the reader. TMyQuery takes its rows in full, leaving the session
    // free for the stream; once the reader is streaming, the session would refuse this statement.
    hex.Open();

    TMyReader reader(session.get());
    reader.SetSQL(QStringLiteral("SELECT * FROM t ORDER BY id"));
    reader.Open();
    // The extra column is id. A fatal check is used because the loops below index columns by the
    // size of the list.
    ASSERT_EQ(reader.FieldCount(), static_cast<int>(Columns().size()) + 1);
    for (size_t i = 0; i < Columns().size(); ++i) {
        const ColumnCase& c = Columns()[i];
        const TMyColumn& column = reader.Column(static_cast<int>(i) + 1);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(column.Name, QLatin1String(c.name));
        EXPECT_EQ(column.Table, QStringLiteral("t"));
        EXPECT_EQ(column.OrgTable, QStringLiteral("t"));
        EXPECT_EQ(column.TypeCode, c.typeCode);
        EXPECT_EQ(column.Binary, c.binary);
        EXPECT_EQ(column.CharsetNr, c.charsetNr);
    }
    // Upper case is deliberate: it shows that FieldIndex ignores case, as it does in TMyQuery.
    EXPECT_EQ(reader.Column(reader.FieldIndex(QStringLiteral("C_ENUM"))).Flags & MyFlag::Enum,
              MyFlag::Enum);
    EXPECT_EQ(reader.Column(reader.FieldIndex(QStringLiteral("c_set"))).Flags & MyFlag::Set,
              MyFlag::Set);

    qint64 rows = 0;
    // Both results are sorted by id and advance together, so row n of one is always compared with
    // row n of the other.
    for (; !reader.Eof(); reader.Next(), hex.Next()) {
        ++rows;
        ASSERT_FALSE(hex.Eof());
        EXPECT_EQ(reader.RecNo(), rows);
        // This holds even on the third and last row: the reader learns that the result has ended
        // only when Next looks for a further row.
        EXPECT_EQ(reader.RecordCount(), -1) << "count known before the result ended";
        const QByteArray id = Bytes(reader.Value(0));
        for (size_t i = 0; i < Columns().size(); ++i) {
            const ColumnCase& c = Columns()[i];
            const int index = static_cast<int>(i) + 1;
            SCOPED_TRACE(std::string(c.name) + " row " + id.toStdString());
            EXPECT_EQ(reader.IsNull(index), hex.IsNull(index));
            // toHex writes lower-case digits and the server writes upper-case ones, hence toUpper.
            EXPECT_EQ(Bytes(reader.Value(index)).toHex().toUpper(), Bytes(hex.Value(index)));
            if (id == "1" && c.bytes) {
                EXPECT_EQ(Bytes(reader.Value(index)), *c.bytes);
            }
            if (id == "2") {
                EXPECT_TRUE(reader.IsNull(index));
            }
        }
        // Zero dates must come through as their text and not as NULL, and an empty string must
        // stay distinct from NULL although its size is 0.
        if (id == "3") {
            EXPECT_EQ(Bytes(reader.Value(reader.FieldIndex(QStringLiteral("c_date")))),
                      "0000-00-00");
            EXPECT_EQ(Bytes(reader.Value(reader.FieldIndex(QStringLiteral("c_ts")))),
                      "0000-00-00 00:00:00");
            EXPECT_FALSE(reader.IsNull(reader.FieldIndex(QStringLiteral("c_varchar"))));
            EXPECT_EQ(reader.Value(reader.FieldIndex(QStringLiteral("c_varchar"))).size(), 0u);
        }
        if (id == "1") {
            // Text values follow the UTF-8 flag; the bytes do not.
            const int varchar = reader.FieldIndex(QStringLiteral("c_varchar"));
            // In 8-bit mode each UTF-8 byte becomes one character, so Ç, the bytes C3 87, reads as
            // two characters. In Unicode mode the bytes are decoded.
            EXPECT_EQ(reader.AsString(varchar),
                      useUnicode ? kTurkish : QString::fromLatin1(kTurkish.toUtf8()));
        }
    }
    EXPECT_EQ(rows, 3);
    // At Eof the record number stays at the last row, 3, and does not move on to 4.
    EXPECT_EQ(reader.RecNo(), 3);
    EXPECT_EQ(reader.RecordCount(), 3);
    // The finished result has freed the session.
    EXPECT_EQ(Scalar(*session, QStringLiteral("SELECT 7")), QStringLiteral("7"));
}

INSTANTIATE_TEST_SUITE_P(UnicodeMode, MyReaderTypes, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Gives the two runs readable names in place of the indexes 0 and 1.
                             return info.param ? "Unicode" : "EightBit";
                         });

// seq_1_to_1000 is a virtual table of MariaDB's Sequence engine holding the numbers 1 to 1000, so
// no data has to be inserted.
TEST(MyReaderStreaming, KeepsTheSessionBusyUntilTheResultEnds) {
    ScratchDatabase db("readerbusy");
    auto session = OpenSession(db.Name());
    ErrorRecorder errors;
    session->OnError = errors.Handler();
    TMyReader reader(session.get());
    reader.SetSQL(QStringLiteral("SELECT seq FROM seq_1_to_1000"));
    reader.Open();
    // The first row is already available after Open, while the rest of the result is still pending
    // on the connection.
    ASSERT_FALSE(reader.Eof());
    try {
        session->ExecSQL(QStringLiteral("SELECT 1"));
        FAIL() << "a statement ran while rows were streaming";
    } catch (const EDAError& e) {
        // 2014 is the client library's error for commands out of sync: a new statement was issued
        // before the previous result had been read.
        EXPECT_EQ(e.ErrorCode(), 2014);
    }
    // The stream itself is not disturbed by the refused statement.
    qint64 sum = 0;
    // Reading on to Eof is what frees the session. The count of 1000 afterwards shows that the
    // refused statement cost no rows.
    for (; !reader.Eof(); reader.Next()) sum += Bytes(reader.Value(0)).toLongLong();
    EXPECT_GT(sum, 0);
    EXPECT_EQ(reader.RecordCount(), 1000);
    // The refusal is reported through the event exactly once, in addition to being thrown.
    EXPECT_EQ(errors.codes, std::vector<int>{2014});
    session->ExecSQL(QStringLiteral("SELECT 1"));
}

TEST(MyReaderStreaming, CloseInTheMiddleLeavesTheSessionReady) {
    ScratchDatabase db("readerclose");
    TMyConnection& session = db.Admin();
    session.ExecSQL(QStringLiteral(
        "CREATE PROCEDURE two() BEGIN SELECT seq FROM seq_1_to_5000; SELECT 2; END"));
    // The two statements leave different leftovers at Close: a long run of unread rows, and unread
    // rows followed by another row set. Both must be cleared before the session can take a new
    // statement.
    for (const QString& sql :
         {QStringLiteral("SELECT seq FROM seq_1_to_100000"), QStringLiteral("CALL two()")}) {
        SCOPED_TRACE(sql.toStdString());
        TMyReader reader(&session);
        reader.SetSQL(sql);
        reader.Open();
        // Open stands on row 1, so one step reaches row 2, with nearly the whole result still
        // unread.
        reader.Next();
        EXPECT_EQ(reader.RecNo(), 2);
        reader.Close();
        EXPECT_FALSE(reader.Active());
        EXPECT_EQ(Scalar(session, QStringLiteral("SELECT 7")), QStringLiteral("7"));
    }
}

TEST(MyReaderStreaming, ACallIsReadToItsEndAtEof) {
    ScratchDatabase db("readercall");
    TMyConnection& session = db.Admin();
    session.ExecSQL(
        QStringLiteral("CREATE PROCEDURE two() BEGIN SELECT 'a' UNION SELECT 'b'; SELECT 2; END"));
    TMyReader reader(&session);
    reader.SetSQL(QStringLiteral("CALL two()"));
    reader.Open();
    QByteArray seen;
    // Eof comes after the rows of the first set. The 2 from the second SELECT must not show up in
    // seen, yet it has to be read off the connection for the last check to pass.
    for (; !reader.Eof(); reader.Next()) seen += Bytes(reader.Value(0));
    EXPECT_EQ(seen, "ab");
    EXPECT_EQ(reader.RecordCount(), 2);
    EXPECT_EQ(Scalar(session, QStringLiteral("SELECT 7")), QStringLiteral("7"));
}

TEST(MyReaderStreaming, FetchAllKnowsTheCountAtOnceAndLeavesTheSessionFree) {
    ScratchDatabase db("readerall");
    auto session = OpenSession(db.Name());
    TMyReader reader(session.get());
    // Has to be set before Open, which then reads the whole result. The count is known at once
    // instead of being -1, and another statement may run before the first row is visited.
    reader.SetFetchAll(true);
    reader.SetSQL(QStringLiteral("SELECT seq FROM seq_1_to_250"));
    reader.Open();
    EXPECT_EQ(reader.RecordCount(), 250);
    EXPECT_EQ(Scalar(*session, QStringLiteral("SELECT 7")), QStringLiteral("7"));
    qint64 rows = 0;
    for (; !reader.Eof(); reader.Next()) ++rows;
    EXPECT_EQ(rows, 250);
}

TEST(MyReaderStreaming, AStatementWithoutRowsOpensEmpty) {
    auto session = OpenSession();
    TMyReader reader(session.get());
    reader.SetSQL(QStringLiteral("SET @x = 1"));
    reader.Open();
    EXPECT_TRUE(reader.Active());
    EXPECT_TRUE(reader.Eof());
    EXPECT_EQ(reader.FieldCount(), 0);
    // The count is 0 and not -1, because with no row set there is nothing left to wait for.
    EXPECT_EQ(reader.RecordCount(), 0);
}

TEST(MyReaderStreaming, ALostConnectionWhileFetchingReachesTheEvent) {
    ScratchDatabase db("readerlost");
    auto session = OpenSession(db.Name());
    // The id is asked for before the reader opens, because afterwards the session is busy and
    // could not answer.
    const QString id = Scalar(*session, QStringLiteral("SELECT CONNECTION_ID()"));
    ErrorRecorder errors;
    session->OnError = errors.Handler();
    TMyReader reader(session.get());
    // Far more than the socket buffers hold, so the server is still sending.
    reader.SetSQL(QStringLiteral("SELECT seq, REPEAT('x', 200) FROM seq_1_to_2000000"));
    reader.Open();
    ASSERT_FALSE(reader.Eof());
    // The kill needs a second session, as the first is streaming. The temporary one is closed at
    // the end of this statement.
    OpenSession()->ExecSQL(QStringLiteral("KILL CONNECTION ") + id);
    // Rows already received may still be delivered after the kill, so the loop runs until Next
    // fails instead of expecting the very next call to throw.
    try {
        while (!reader.Eof()) reader.Next();
        FAIL() << "all rows arrived although the connection was killed";
    } catch (const EDAError& e) {
        // Two outcomes are possible, depending on what the client sees first: 2013 is a connection
        // lost during a query, and 1927 is the server's notice that the connection was killed.
        EXPECT_TRUE(e.ErrorCode() == 2013 || e.ErrorCode() == 1927) << e.ErrorCode();
    }
    EXPECT_EQ(errors.codes.size(), 1u);
    EXPECT_LT(reader.RecNo(), 2000000);
}

TEST(MyReaderDescribe, LearnsResultColumnsAndTablesWithoutRunningTheQuery) {
    ScratchDatabase db("describe");
    TMyConnection& session = db.Admin();
    session.ExecSQL(QStringLiteral("CREATE TABLE stok (id INT PRIMARY KEY, ad VARCHAR(20))"));
    session.ExecSQL(QStringLiteral("CREATE TABLE fiyat (stok_id INT, tutar DECIMAL(10,2))"));
    session.ExecSQL(QStringLiteral("INSERT INTO stok VALUES (1, 'a'), (2, 'b')"));

    // The subquery yields two rows, so running this fails; describing it
    // does not.
    const QString query = QStringLiteral(
        "SELECT s.id, s.ad AS name, f.tutar, 1 + 1 AS two FROM stok s LEFT JOIN fiyat f "
        "ON f.stok_id = s.id WHERE s.id = (SELECT id FROM stok)");
    // Proves the premise of the test: run for real, this query is rejected because its subquery
    // returns more than one row.
    EXPECT_THROW(session.ExecSQL(query), EDAError);

    const std::vector<TMyColumn> columns = session.DescribeQuery(query);
    ASSERT_EQ(columns.size(), 4u);
    EXPECT_EQ(columns[0].Name, QStringLiteral("id"));
    // Table holds the alias used in the query and OrgTable the real name; Name and OrgName differ
    // in the same way for the renamed column.
    EXPECT_EQ(columns[0].Table, QStringLiteral("s"));
    EXPECT_EQ(columns[0].OrgTable, QStringLiteral("stok"));
    EXPECT_EQ(columns[1].Name, QStringLiteral("name"));
    EXPECT_EQ(columns[1].OrgName, QStringLiteral("ad"));
    EXPECT_EQ(columns[1].TypeCode, MyType::VarString);
    EXPECT_EQ(columns[2].TypeCode, MyType::NewDecimal);
    EXPECT_EQ(columns[2].OrgTable, QStringLiteral("fiyat"));
    // A computed column such as 1 + 1 belongs to no table, so its origin is empty.
    EXPECT_EQ(columns[3].OrgTable, QString());
    // Two columns come from stok but it is listed once, tables appear in the order of their first
    // column, and the computed column adds no entry.
    EXPECT_EQ(ResultTables(columns),
              (QStringList{QStringLiteral("stok"), QStringLiteral("fiyat")}));

    EXPECT_TRUE(ResultTables(session.DescribeQuery(QStringLiteral("SELECT 1, NOW()"))).isEmpty());
    // A statement that returns no columns gives an empty list, not an error.
    EXPECT_TRUE(session.DescribeQuery(QStringLiteral("DELETE FROM stok WHERE id = 0")).empty());
    EXPECT_EQ(Scalar(session, QStringLiteral("SELECT COUNT(*) FROM stok")), QStringLiteral("2"));

    ErrorRecorder errors;
    // The recorder is attached only now, so the failure provoked at the start of the test is not
    // in its list.
    session.OnError = errors.Handler();
    EXPECT_THROW(session.DescribeQuery(QStringLiteral("SELECT * FROM nosuch")), EDAError);
    // 1146 is the server's error for a table that does not exist. Describing fails in the same way
    // as running: an exception plus one event.
    EXPECT_EQ(errors.codes, std::vector<int>{1146});
}
