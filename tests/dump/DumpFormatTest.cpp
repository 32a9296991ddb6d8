/*
 * Checks the building blocks of a dump's rows without a server: how a value becomes an SQL
 * literal, when an extended INSERT is full, where transactions round single-row INSERTs begin and
 * end, and how row progress is rounded. A column's type leads to a literal kind, and that kind
 * decides how AppendLiteral writes the value into a TRowBuilder. The budget works as a cycle: Open
 * counts the statement's prefix, AddRow counts one row and returns true when the statement should
 * close, and Open starts the next.
 */
#include "dump/DumpFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Returns a copy of the builder's text, because the builder itself ends with this call.
std::string Literal(std::string_view value, TLiteralKind kind, bool escapes = true,
                    bool isNull = false) {
    TRowBuilder row;
    AppendLiteral(row, value, isNull, kind, escapes);
    return std::string(row.View());
}

TMyColumn Column(int type, bool binaryFlag, int charset) {
    TMyColumn c;
    c.TypeCode = type;
    c.Binary = binaryFlag;
    c.CharsetNr = charset;
    return c;
}

}  // namespace

TEST(DumpLiterals, EscapedStringFollowsTheByteTable) {
    using namespace std::string_literals;
    struct Case {
        std::string value;
        std::string withBackslash;
        std::string withoutBackslash;
    };
    // The two modes differ only in the single quote, which becomes \' or ''. The other escapes
    // keep their backslash in both. The value with a zero byte is a std::string literal, since a
    // plain one would end at the zero.
    const Case cases[] = {
        {"", "''", "''"},
        {"O'Brien", "'O\\'Brien'", "'O''Brien'"},
        {"a\nb\rc", "'a\\nb\\rc'", "'a\\nb\\rc'"},
        {"\0x\x1A"s, "'\\0x\\Z'", "'\\0x\\Z'"},
        {"say \"hi\"", "'say \\\"hi\\\"'", "'say \\\"hi\\\"'"},
        {"back\\slash", "'back\\\\slash'", "'back\\\\slash'"},
        {"\x01\xFF\t%_", "'\x01\xFF\t%_'", "'\x01\xFF\t%_'"},
        // UTF-8 bytes never hold an ASCII byte, so multi-byte text passes whole.
        {"Şükrü 😀", "'Şükrü 😀'", "'Şükrü 😀'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Literal(c.value, TLiteralKind::Escaped, true), c.withBackslash);
        EXPECT_EQ(Literal(c.value, TLiteralKind::Escaped, false), c.withoutBackslash);
    }
}

TEST(DumpLiterals, EveryByteValueSurvivesEscaping) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string literal = Literal(all, TLiteralKind::Escaped);
    // Undo the escapes the way the server reads them.
    std::string back;
    // The loop skips the quotes at both ends. After a backslash, 0, n, r and Z stand for control
    // bytes, and another character stands for itself, which covers the quotes and the backslash.
    for (size_t i = 1; i + 1 < literal.size(); ++i) {
        char c = literal[i];
        if (c == '\\') {
            const char e = literal[++i];
            c = e == '0' ? '\0' : e == 'n' ? '\n' : e == 'r' ? '\r' : e == 'Z' ? '\x1A' : e;
        }
        back.push_back(c);
    }
    EXPECT_EQ(back, all);
    // No raw line break may stay in a literal, so a row keeps to a single line of the dump.
    EXPECT_EQ(literal.find('\n'), std::string::npos);
    EXPECT_EQ(literal.find('\r'), std::string::npos);
}

TEST(DumpLiterals, KindsFollowTypeAndValue) {
    // The null flag wins over the kind, and the value is then ignored.
    EXPECT_EQ(Literal("", TLiteralKind::Plain, true, true), "NULL");
    EXPECT_EQ(Literal("", TLiteralKind::Escaped, true, true), "NULL");
    EXPECT_EQ(Literal("12345.67", TLiteralKind::Plain), "12345.67");
    EXPECT_EQ(Literal("-2.5e-10", TLiteralKind::Plain), "-2.5e-10");
    EXPECT_EQ(Literal("0000-00-00", TLiteralKind::Quoted), "'0000-00-00'");
    EXPECT_EQ(Literal(std::string_view("\x00\xFF", 2), TLiteralKind::Hex), "0x00FF");
    // An empty value has no digits to put after 0x, so it is written as an empty string.
    EXPECT_EQ(Literal("", TLiteralKind::Hex), "''");
    EXPECT_EQ(Literal(std::string_view("\x00\xFF", 2), TLiteralKind::Escaped), "'\\0\xFF'");
    EXPECT_EQ(Literal("\x01", TLiteralKind::Escaped), "'\x01'");
    EXPECT_EQ(Literal(std::string_view("\x00", 1), TLiteralKind::Escaped), "'\\0'");
}

TEST(DumpLiterals, ColumnKindReadsTheBinaryCharacterSet) {
    constexpr int utf8mb4 = 45;
    constexpr int utf8mb4Bin = 46;
    struct Case {
        const char* what;
        TMyColumn column;
        TLiteralKind plain;    // no HexBlob, no Unicode
        TLiteralKind hexBlob;  // HexBlob
        TLiteralKind unicode;  // Unicode mode
    };
    using K = TLiteralKind;
    // The Binary flag alone does not make a value binary: VARCHAR _bin and JSON carry it and stay
    // text, because their character set is a text one. Dates have both the flag and 63, yet their
    // type makes them Quoted. BIT turns to hexadecimal in Unicode mode but not for HexBlob.
    const Case cases[] = {
        {"INT", Column(MyType::Long, false, 63), K::Plain, K::Plain, K::Plain},
        {"DECIMAL", Column(MyType::NewDecimal, false, 63), K::Plain, K::Plain, K::Plain},
        {"YEAR", Column(MyType::Year, false, 63), K::Plain, K::Plain, K::Plain},
        {"DOUBLE", Column(MyType::Double, false, 63), K::Plain, K::Plain, K::Plain},
        {"DATE", Column(MyType::Date, true, 63), K::Quoted, K::Quoted, K::Quoted},
        {"DATETIME", Column(MyType::DateTime, true, 63), K::Quoted, K::Quoted, K::Quoted},
        {"TIMESTAMP", Column(MyType::Timestamp, true, 63), K::Quoted, K::Quoted, K::Quoted},
        {"TIME", Column(MyType::Time, true, 63), K::Quoted, K::Quoted, K::Quoted},
        {"VARCHAR", Column(MyType::VarString, false, utf8mb4), K::Escaped, K::Escaped, K::Escaped},
        {"VARCHAR _bin", Column(MyType::VarString, true, utf8mb4Bin), K::Escaped, K::Escaped,
         K::Escaped},
        {"ENUM", Column(MyType::String, false, utf8mb4), K::Escaped, K::Escaped, K::Escaped},
        {"TEXT", Column(MyType::Blob, false, utf8mb4), K::Escaped, K::Escaped, K::Escaped},
        {"JSON", Column(MyType::Blob, true, utf8mb4Bin), K::Escaped, K::Escaped, K::Escaped},
        {"BINARY", Column(MyType::String, true, 63), K::Escaped, K::Hex, K::Hex},
        {"VARBINARY", Column(MyType::VarString, true, 63), K::Escaped, K::Hex, K::Hex},
        {"BLOB", Column(MyType::Blob, true, 63), K::Escaped, K::Hex, K::Hex},
        {"GEOMETRY", Column(MyType::Geometry, true, 63), K::Escaped, K::Hex, K::Hex},
        {"BIT", Column(MyType::Bit, false, 63), K::Escaped, K::Escaped, K::Hex},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LiteralKind(c.column, false, false), c.plain);
        EXPECT_EQ(LiteralKind(c.column, true, false), c.hexBlob);
        EXPECT_EQ(LiteralKind(c.column, false, true), c.unicode);
    }
}

TEST(DumpRowBuilder, ReusesItsMemoryAcrossRows) {
    TRowBuilder row;
    row.Append(std::string(10000, 'x'));
    const size_t capacity = row.Capacity();
    for (int i = 0; i < 100; ++i) {
        row.Clear();
        // Each quote doubles and two more enclose the value, 2 * 4000 + 2 = 8002 bytes. That fits
        // in the memory taken for the first 10000, so the capacity must not change.
        AppendEscaped(row, std::string(4000, '\''), true);
        EXPECT_EQ(row.Size(), 8002u);
    }
    EXPECT_EQ(row.Capacity(), capacity);
}

TEST(ExtendedInsertBudget, PrefixOf30AndRowsOf100BytesGive159RowsPerStatement) {
    TExtendedInsertBudget budget;
    std::vector<int> statementSizes;
    int rows = 0;
    budget.Open(30);
    for (int i = 0; i < 1000; ++i) {
        ++rows;
        // The row that makes AddRow return true still belongs to the statement being closed, so it
        // is counted before the reset.
        if (budget.AddRow(100)) {
            statementSizes.push_back(rows);
            rows = 0;
            budget.Open(30);
        }
    }
    // 1000 rows hold six full statements of 159, 954 rows in all. The remaining 46 never fill one
    // and are not recorded.
    ASSERT_GE(statementSizes.size(), 6u);
    for (int size : statementSizes) EXPECT_EQ(size, 159);
}

TEST(ExtendedInsertBudget, LongRowsStandAlone) {
    TExtendedInsertBudget budget;
    budget.Open(30);
    EXPECT_TRUE(budget.AddRow(5500));  // more than a third of the budget
    budget.Open(30);
    EXPECT_FALSE(budget.AddRow(5400));
    EXPECT_TRUE(budget.AddRow(5400));  // two such rows never share with a third
}

TEST(ExtendedInsertBudget, FollowsTheServersPacketWithinTheStockClientsDefault) {
    struct Case {
        qint64 maxAllowedPacket;
        qint64 budget;
    };
    // A known packet size is halved and then limited to the best size; zero counts as unknown and
    // gives the best size at once.
    const Case cases[] = {
        {0, kBestInsertBytes},                 // unknown: the best size
        {64 * 1024 * 1024, kBestInsertBytes},  // a large packet gains nothing more
        {64 * 1024, 32 * 1024},                // half a small packet
        {16 * 1024, 8 * 1024},                 // however small
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InsertBudget(c.maxAllowedPacket), c.budget) << c.maxAllowedPacket;
        EXPECT_LE(InsertBudget(c.maxAllowedPacket), kClientMaxPacket / 2);
    }
    // Rows of 100 bytes after a prefix of 30 under the best budget: the
    // statement closes once it is within two rows of the limit.
    TExtendedInsertBudget budget(kBestInsertBytes);
    budget.Open(30);
    int rows = 1;
    while (!budget.AddRow(100)) ++rows;
    // The prefix counts as 32 and each row as 102, two more than their own sizes, and 200 is the
    // room of two rows. The added 1 is the row that crosses the line and closes the statement.
    EXPECT_EQ(rows, (kBestInsertBytes - 32 - 200) / 102 + 1);
    EXPECT_LE(budget.Counter(), kBestInsertBytes);
}

TEST(SingleRowBatches, WrapGroupsOfTheBatchSize) {
    struct Case {
        int batch;
        int rows;
        std::vector<int> begins;
        std::vector<int> commits;
    };
    // Rows are numbered from 1. With 120 rows in batches of 50, the last commit comes at 120
    // because the row is the last, though its batch is not full. When row 50 is both the last and
    // the end of its batch, it commits once. A size of zero or less gives no transactions.
    const Case cases[] = {
        {50, 120, {1, 51, 101}, {50, 100, 120}},
        {50, 50, {1}, {50}},
        {50, 1, {1}, {1}},
        {2, 5, {1, 3, 5}, {2, 4, 5}},
        // A batch of one wraps every row in its own pair.
        {1, 3, {1, 2, 3}, {1, 2, 3}},
        {0, 120, {}, {}},
        {-5, 3, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "batch " << c.batch << ", rows " << c.rows);
        std::vector<int> begins;
        std::vector<int> commits;
        for (int n = 1; n <= c.rows; ++n) {
            if (BatchBegins(n, c.batch)) begins.push_back(n);
            if (BatchEnds(n, c.batch, n == c.rows)) commits.push_back(n);
        }
        EXPECT_EQ(begins, c.begins);
        EXPECT_EQ(commits, c.commits);
    }
}

TEST(RowProgress, IsTruncatedPercentCappedAt99) {
    struct Case {
        qint64 n;
        qint64 total;
        int percent;
    };
    // A finished count stays at 99, and so does one that runs past its total, such as 4 of 3.
    const Case cases[] = {
        {1, 3, 33},
        {2, 3, 66},
        {3, 3, 99},
        {1, 1, 99},
        {1, 200, 0},
        {7, 10, 70},
        {4, 3, 99},
        // Division first, in floating point: 29 / 100 * 100 is 28.999...
        {29, 100, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << "/" << c.total);
        EXPECT_EQ(RowPercent(c.n, c.total), c.percent);
    }
}
