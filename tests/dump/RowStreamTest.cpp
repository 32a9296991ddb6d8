// The rows of a dump's INSERTs as the fields of a LOAD DATA stream: which
// columns and heads can travel so, and that every value's bytes arrive as
// the INSERT's literal means them.
#include "dump/RowStream.h"

#include <gtest/gtest.h>

#include <random>

#include "dump/DumpFormat.h"

using namespace Qt::StringLiterals;

namespace {

TEST(StreamColumns, TakeTheTypesStoredFromTheirTextAndTheSessionsCharacterSetAlone) {
    struct Case {
        const char* type;
        const char* charset;
        std::optional<TStreamColumn> stream;
    };
    const Case cases[] = {
        {"int", "", TStreamColumn::Number},
        {"BIGINT", "", TStreamColumn::Number},
        {"decimal", "", TStreamColumn::Number},
        {"double", "", TStreamColumn::Number},
        {"float", "", TStreamColumn::Number},
        {"year", "", TStreamColumn::Number},
        {"datetime", "", TStreamColumn::Temporal},
        {"timestamp", "", TStreamColumn::Temporal},
        {"time", "", TStreamColumn::Temporal},
        {"bit", "", TStreamColumn::Bit},
        {"varbinary", "", TStreamColumn::Text},
        {"longblob", "", TStreamColumn::Text},
        {"varchar", "utf8mb4", TStreamColumn::Text},
        {"enum", "UTF8MB4", TStreamColumn::Text},
        {"longtext", "utf8mb4", TStreamColumn::Text},  // JSON too
        // Its literal would be converted from the session's character set.
        {"varchar", "latin1", std::nullopt},
        {"char", "utf8mb3", std::nullopt},
        // Stored from a binary form when given bytes.
        {"geometry", "", std::nullopt},
        {"point", "", std::nullopt},
        {"inet6", "", std::nullopt},
        {"uuid", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(
            StreamColumn(QString::fromLatin1(c.type), QString::fromLatin1(c.charset), u"utf8mb4"_s),
            c.stream);
    }
}

TEST(StreamCharsets, AreOneCharacterSetWhoseMultiByteCharactersHideNoQuote) {
    EXPECT_TRUE(StreamableCharset(u"utf8mb4", u"utf8mb4"));
    EXPECT_TRUE(StreamableCharset(u"latin1", u"LATIN1"));
    EXPECT_TRUE(StreamableCharset(u"binary", u"binary"));
    EXPECT_FALSE(StreamableCharset(u"utf8mb4", u"latin1"));
    EXPECT_FALSE(StreamableCharset(u"gbk", u"gbk"));  // a backslash may end a character
    EXPECT_FALSE(StreamableCharset(u"sjis", u"sjis"));
}

TEST(InsertHeads, AreReadWithTheirVerbTableAndColumns) {
    const auto head =
        ReadInsertHead(u"INSERT INTO `Sipariş ``x`` Kalemi`(`id`, `ad`) VALUES", false);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->Verb, TInsertHead::TVerb::Insert);
    EXPECT_EQ(head->Table, u"`Sipariş ``x`` Kalemi`"_s);
    EXPECT_EQ(head->Columns, (QStringList{u"`id`"_s, u"`ad`"_s}));
    EXPECT_EQ(head->BareNames, (QStringList{u"id"_s, u"ad"_s}));

    const auto ignore = ReadInsertHead(u"insert ignore into db.t values", false);
    ASSERT_TRUE(ignore);
    EXPECT_EQ(ignore->Verb, TInsertHead::TVerb::InsertIgnore);
    EXPECT_EQ(ignore->Table, u"db.t"_s);
    EXPECT_TRUE(ignore->Columns.isEmpty());

    const auto replace = ReadInsertHead(u"REPLACE INTO \"t\" (\"a\") VALUES", true);
    ASSERT_TRUE(replace);
    EXPECT_EQ(replace->Verb, TInsertHead::TVerb::Replace);
    EXPECT_EQ(replace->BareNames, QStringList{u"a"_s});

    for (const char16_t* other :
         {u"INSERT DELAYED INTO t VALUES", u"INSERT INTO t SET a = 1", u"INSERT INTO t SELECT 1",
          u"INSERT INTO \"t\" VALUES", u"INSERT INTO t VALUES (1)", u"UPDATE t SET a = 1"}) {
        SCOPED_TRACE(QString::fromUtf16(other).toStdString());
        EXPECT_FALSE(ReadInsertHead(QStringView(other), false));
    }
}

TEST(LoadDataStatements, NameTheTableAndColumnsAsTheInsertAndKeepItsIgnoreOrReplace) {
    TInsertHead head;
    head.Table = u"`t`"_s;
    EXPECT_EQ(LoadDataStatement(head, {u"`a`"_s, u"`b`"_s}),
              u"LOAD DATA LOCAL INFILE 'arkavo-rows' INTO TABLE `t` CHARACTER SET binary FIELDS "
              u"TERMINATED BY 0x09 ESCAPED BY 0x5C LINES TERMINATED BY 0x0A (`a`, `b`)"_s);
    head.Verb = TInsertHead::TVerb::Replace;
    EXPECT_TRUE(LoadDataStatement(head, {u"`a`"_s})
                    .startsWith(u"LOAD DATA LOCAL INFILE 'arkavo-rows' REPLACE INTO TABLE `t` "_s));
    head.Verb = TInsertHead::TVerb::InsertIgnore;
    EXPECT_TRUE(LoadDataStatement(head, {u"`a`"_s}).contains(u"' IGNORE INTO TABLE"_s));
    EXPECT_EQ(StreamColumnName(u"a`b"_s), u"`a``b`"_s);
}

TRowStreamPlan Plan(std::vector<TStreamColumn> columns, bool escapes = true) {
    TRowStreamPlan plan;
    plan.Columns = std::move(columns);
    plan.BackslashEscapes = escapes;
    return plan;
}

TEST(StreamRows, CarryEveryLiteralAsTheFieldThatMeansTheSame) {
    using C = TStreamColumn;
    struct Case {
        const char* rows;
        std::vector<TStreamColumn> columns;
        bool escapes;
        const char* stream;  // null: refused
    };
    const Case cases[] = {
        {" (1,'bir',NULL)", {C::Number, C::Text, C::Text}, true, "1\tbir\t\\N\n"},
        {"\r\n (1,'a'),\r\n (-2.5e3,'b')", {C::Number, C::Text}, true, "1\ta\n-2.5e3\tb\n"},
        // NULL against the word in quotes.
        {" ('NULL',NULL,'\\\\N')", {C::Text, C::Text, C::Text}, true, "NULL\t\\N\t\\\\N\n"},
        // The dump's escapes mean what the stream's do; a tab, which the dump
        // writes as it is, becomes the stream's escape.
        {" ('a\\0b\\nc\\rd\\Ze\\\"f\\'g\\\\h\tI')",
         {C::Text},
         true,
         "a\\0b\\nc\\rd\\Ze\"f'g\\\\h\\tI\n"},
        // A string keeps the backslash before % and _; \N and \x are N and x.
        {" ('\\%\\_\\N\\x')", {C::Text}, true, "\\\\%\\\\_Nx\n"},
        {" ('it''s')", {C::Text}, true, "it's\n"},
        // Without backslash escapes a backslash is itself.
        {" ('a\\b''c')", {C::Text}, false, "a\\\\b'c\n"},
        // Hexadecimal literals are the bytes they stand for.
        {" (0x4109FF,0xABC,'')", {C::Text, C::Bit, C::Text}, true, "A\\t\xFF\t\\n\xBC\t\n"},
        {" ('2024-01-02 03:04:05',2024)",
         {C::Temporal, C::Number},
         true,
         "2024-01-02 03:04:05\t2024\n"},
        {" ('12')", {C::Number}, true, "12\n"},  // text into a number is stored from text too
        // What an INSERT would read otherwise.
        {" (0x41)", {C::Number}, true, nullptr},  // a number there
        {" (12)", {C::Text}, true, nullptr},      // a decimal's or a double's text there
        {" (1)", {C::Bit}, true, nullptr},        // the bits of 1 there, not of "1"
        {" (20240102)", {C::Temporal}, true, nullptr},
        {" (1,2)", {C::Number}, true, nullptr},  // another number of values
        {" (1)", {C::Number, C::Number}, true, nullptr},
        {" (1,f(2))", {C::Number, C::Number}, true, nullptr},
        {" (1, 2)", {C::Number, C::Number}, true, nullptr},
        {" (1) ON DUPLICATE KEY UPDATE id = 2", {C::Number}, true, nullptr},
        {" ('abc", {C::Text}, true, nullptr},
        {" (NULLx)", {C::Text}, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        std::string out;
        const bool carried = AppendStreamRows(c.rows, Plan(c.columns, c.escapes), out);
        EXPECT_EQ(carried, c.stream != nullptr);
        if (c.stream) {
            EXPECT_EQ(out, c.stream);
        }
    }
}

// The bytes the server reads from a stream's field, as LOAD DATA reads them
// with a backslash as its escape.
std::string FieldBytes(std::string_view field) {
    std::string bytes;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            bytes += field[i];
            continue;
        }
        const char e = field[++i];
        switch (e) {
            case '0':
                bytes += '\0';
                break;
            case 'n':
                bytes += '\n';
                break;
            case 'r':
                bytes += '\r';
                break;
            case 't':
                bytes += '\t';
                break;
            case 'Z':
                bytes += '\x1A';
                break;
            case 'b':
                bytes += '\b';
                break;
            default:
                bytes += e;
        }
    }
    return bytes;
}

// Every byte value comes out of the stream as the INSERT's literal means it:
// seeded random values written as the dump writes them (with backslash
// escapes) or as a server without them reads them (the quote doubled, all
// else as it is), through the stream and the server's reading of it.
TEST(StreamRows, GiveBackEveryByteOfTheDumpsStringsAndHexValues) {
    std::mt19937 random(20270104);
    for (const bool escapes : {true, false}) {
        for (int n = 0; n < 300; ++n) {
            std::string value(random() % 40, '\0');
            for (char& c : value) c = static_cast<char>(random() % 256);
            TRowBuilder row;
            row.Append(std::string_view(" ("));
            if (escapes) {
                AppendEscaped(row, value, true);
            } else {
                row.Append('\'');
                for (const char c : value) {
                    if (c == '\'') row.Append('\'');
                    row.Append(c);
                }
                row.Append('\'');
            }
            row.Append(',');
            AppendHex(row, value);
            row.Append(')');
            std::string out;
            ASSERT_TRUE(AppendStreamRows(
                row.View(), Plan({TStreamColumn::Text, TStreamColumn::Text}, escapes), out));
            ASSERT_EQ(out.back(), '\n');
            // Fields hold no raw separator: the line splits at the one tab.
            const std::string_view line(out.data(), out.size() - 1);
            ASSERT_EQ(std::count(line.begin(), line.end(), '\t'), 1);
            ASSERT_EQ(line.find('\n'), std::string_view::npos);
            const std::size_t tab = line.find('\t');
            EXPECT_EQ(FieldBytes(line.substr(0, tab)), value);
            EXPECT_EQ(FieldBytes(line.substr(tab + 1)), value);
        }
    }
}

TEST(StreamSources, ServeTheRowsOfEachInsertInPiecesOfAnySizeAndStopAtOneThatCannotTravel) {
    const TRowStreamPlan plan = Plan({TStreamColumn::Number, TStreamColumn::Text});
    TRowStreamSource source(plan, {" (1,'a'),(2,'b')", " (3,'c')"});
    std::string served;
    char piece[3];
    for (qint64 n; (n = source.Read(piece, sizeof piece)) > 0;) served.append(piece, n);
    EXPECT_EQ(served, "1\ta\n2\tb\n3\tc\n");
    EXPECT_FALSE(source.Refused());

    TRowStreamSource refusing(plan, {" (1,'a')", " (f(),'b')"});
    char buffer[64];
    EXPECT_EQ(refusing.Read(buffer, sizeof buffer), 4);
    EXPECT_EQ(refusing.Read(buffer, sizeof buffer), -1);
    EXPECT_TRUE(refusing.Refused());
    EXPECT_FALSE(refusing.Failure().isEmpty());
}

}  // namespace
