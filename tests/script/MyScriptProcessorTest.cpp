#include <gtest/gtest.h>

#include <QBuffer>

#include <random>

#include "script/MyScriptProcessor.h"
#include "script/ScriptTestSupport.h"

namespace {

struct Expected {
    QString text;
    int type = stPlain;
    bool omit = false;
    bool operator==(const Expected&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Expected& e) {
    return os << "{\"" << e.text.toStdString() << "\", " << e.type << ", " << e.omit << "}";
}

struct SplitCase {
    const char* name;
    const char* script;
    const char* delimiter;
    std::vector<Expected> statements;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class MySqlSplitting : public testing::TestWithParam<SplitCase> {};

TEST_P(MySqlSplitting, GivesTheStatements) {
    RecordingScript script(QString::fromUtf8(GetParam().script));
    script.SetDelimiter(QString::fromUtf8(GetParam().delimiter));
    std::vector<Expected> got;
    for (const RecordedStatement& s : script.RunAll()) got.push_back({s.text, s.type, s.omit});
    EXPECT_EQ(got, GetParam().statements);
}

const Expected kDelimiterDollars{"DELIMITER $$", stDelimiter, true};
const Expected kDelimiterSemicolon{"DELIMITER ;", stDelimiter, true};

INSTANTIATE_TEST_SUITE_P(
    Scripts, MySqlSplitting,
    testing::Values(
        SplitCase{
            "two_statements", "SELECT 1;\r\n  SELECT 2;\r\n", ";", {{"SELECT 1"}, {"SELECT 2"}}},
        SplitCase{"header_comments_travel_with_the_first",
                  "-- Arkavo\r\n# dump\r\n\r\nSELECT 1;",
                  ";",
                  {{"-- Arkavo\r\n# dump\r\n\r\nSELECT 1"}}},
        SplitCase{"conditional_comment_is_a_statement",
                  "/*!40101 SET NAMES utf8mb4 */;\r\n/*!40014 SET FOREIGN_KEY_CHECKS=0 */;",
                  ";",
                  {{"/*!40101 SET NAMES utf8mb4 */"}, {"/*!40014 SET FOREIGN_KEY_CHECKS=0 */"}}},
        SplitCase{"empty_statements_are_skipped",
                  "SELECT 1;;  ;\r\n;SELECT 2;",
                  ";",
                  {{"SELECT 1"}, {"SELECT 2"}}},
        SplitCase{"text_after_the_last_delimiter_runs",
                  "SELECT 1; SELECT 2 -- tail",
                  ";",
                  {{"SELECT 1"}, {"SELECT 2 -- tail"}}},
        SplitCase{"blanks_before_the_delimiter_stay", "SELECT 1 \r\n;", ";", {{"SELECT 1 \r\n"}}},
        SplitCase{"delimiters_inside_quotes_and_comments_end_nothing",
                  "SELECT ';', \";\", `;` /* ; */ # ;\r\n;",
                  ";",
                  {{"SELECT ';', \";\", `;` /* ; */ # ;\r\n"}}},
        SplitCase{"routine_between_delimiter_lines",
                  "DELIMITER $$\r\nCREATE PROCEDURE p()\r\nBEGIN\r\n  SELECT 1;\r\n  SELECT 2;\r\n"
                  "END $$\r\nDELIMITER ;\r\nSELECT 3;",
                  ";",
                  {kDelimiterDollars,
                   {"CREATE PROCEDURE p()\r\nBEGIN\r\n  SELECT 1;\r\n  SELECT 2;\r\nEND ", stBlock},
                   kDelimiterSemicolon,
                   {"SELECT 3"}}},
        SplitCase{"glued_END_dollars_runs_to_the_end",
                  "DELIMITER $$\r\nCREATE PROCEDURE p()\r\nBEGIN\r\n  SELECT 1;\r\nEND$$\r\n"
                  "DELIMITER ;\r\nSELECT 3;",
                  ";",
                  {kDelimiterDollars,
                   {"CREATE PROCEDURE p()\r\nBEGIN\r\n  SELECT 1;\r\nEND$$\r\nDELIMITER ;\r\n"
                    "SELECT 3;",
                    stBlock}}},
        SplitCase{"definer_clause_before_the_routine_kind",
                  "CREATE DEFINER=`root`@`localhost` FUNCTION f() RETURNS INT\r\n"
                  "BEGIN\r\n  DECLARE x INT;\r\n  RETURN 1;\r\nEND;\r\nSELECT 2;",
                  ";",
                  {{"CREATE DEFINER=`root`@`localhost` FUNCTION f() RETURNS INT\r\n"
                    "BEGIN\r\n  DECLARE x INT;\r\n  RETURN 1;\r\nEND",
                    stBlock},
                   {"SELECT 2"}}},
        SplitCase{"trigger_with_begin",
                  "CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW BEGIN SET NEW.a = 1; "
                  "SET NEW.b = 2; END;\r\nSELECT 1;",
                  ";",
                  {{"CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW BEGIN SET NEW.a = 1; "
                    "SET NEW.b = 2; END",
                    stBlock},
                   {"SELECT 1"}}},
        SplitCase{"trigger_without_begin",
                  "CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW SET NEW.a = 1;\r\nSELECT 1;",
                  ";",
                  {{"CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW SET NEW.a = 1", stBlock},
                   {"SELECT 1"}}},
        SplitCase{"nested_block_counts_the_inner_END_twice",
                  "CREATE PROCEDURE p() BEGIN BEGIN SELECT 1; END; SELECT 2; END;",
                  ";",
                  {{"CREATE PROCEDURE p() BEGIN BEGIN SELECT 1; END; SELECT 2", stBlock}, {"END"}}},
        SplitCase{"nested_block_with_dollars_stays_whole",
                  "DELIMITER $$\r\nCREATE PROCEDURE p() BEGIN BEGIN SELECT 1; END; "
                  "IF 1 THEN SELECT 2; END IF; WHILE 0 DO SELECT 3; END WHILE; END $$",
                  ";",
                  {kDelimiterDollars,
                   {"CREATE PROCEDURE p() BEGIN BEGIN SELECT 1; END; IF 1 THEN SELECT 2; END IF; "
                    "WHILE 0 DO SELECT 3; END WHILE; END ",
                    stBlock}}},
        SplitCase{"case_closed_by_a_bare_END_closes_the_block",
                  "CREATE FUNCTION f() RETURNS INT BEGIN RETURN CASE WHEN 1 THEN 2 ELSE 3 END; "
                  "END;\r\nSELECT 1;",
                  ";",
                  {{"CREATE FUNCTION f() RETURNS INT BEGIN RETURN CASE WHEN 1 THEN 2 ELSE 3 END",
                    stBlock},
                   {"END"},
                   {"SELECT 1"}}},
        SplitCase{"labelled_block_keeps_the_count_above_zero",
                  "DELIMITER $$\r\nCREATE PROCEDURE p() BEGIN lbl: BEGIN SELECT 1; END lbl; "
                  "END $$\r\nDELIMITER ;\r\nSELECT 2;",
                  ";",
                  {kDelimiterDollars,
                   {"CREATE PROCEDURE p() BEGIN lbl: BEGIN SELECT 1; END lbl; END $$\r\n"
                    "DELIMITER ;\r\nSELECT 2;",
                    stBlock}}},
        SplitCase{"word_delimiter_outside_a_block_is_a_command",
                  "SELECT a delimiter FROM t;\r\nSELECT 2;",
                  ";",
                  {{"SELECT a delimiter FROM", stDelimiter, true}, {"t;\r\nSELECT 2;"}}},
        SplitCase{"delimiter_value_is_the_next_word_after_blanks",
                  "DELIMITER\r\n\r\nSELECT 1;",
                  ";",
                  {{"DELIMITER\r\n\r\nSELECT", stDelimiter, true}, {"1;"}}},
        SplitCase{"slash_line_ends_a_statement",
                  "SELECT 1\r\n/\r\nSELECT 2\r\n/",
                  ";",
                  {{"SELECT 1\r\n"}, {"SELECT 2\r\n"}}},
        SplitCase{
            "indented_slash_is_text", "SELECT 4\r\n /\r\n 2;", ";", {{"SELECT 4\r\n /\r\n 2"}}},
        SplitCase{"slash_followed_by_text_is_text", "SELECT 4\r\n/ 2;", ";", {{"SELECT 4\r\n/ 2"}}},
        SplitCase{"slash_after_delimiter_dollars_is_text",
                  "DELIMITER $$\r\nSELECT 1\r\n/\r\nSELECT 2 $$",
                  ";",
                  {kDelimiterDollars, {"SELECT 1\r\n/\r\nSELECT 2 "}}},
        SplitCase{"double_semicolon_delimiter",
                  "SELECT 1;;\r\nSELECT ';;' ; ;\r\n;;\r\nSELECT 3;;",
                  ";;",
                  {{"SELECT 1"}, {"SELECT ';;' ; "}, {"SELECT 3"}}},
        SplitCase{"delimiter_command_from_a_double_delimiter",
                  "DELIMITER $$;;\r\nSELECT 1 $$",
                  ";;",
                  {{"DELIMITER $$", stDelimiter, true}, {"SELECT 1 "}}},
        SplitCase{"only_blanks", "  \r\n\t  ", ";", {}}, SplitCase{"empty", "", ";", {}}));

// ---------------------------------------------------------------------------
// Positions

TEST(MySqlSplittingPositions, StatementsRecordWhereTheyStandAndEnd) {
    const QString text = QStringLiteral("  SELECT 1;\r\n  -- c\r\n  SELECT\r\n 22 ;x");
    RecordingScript script(text);
    const auto statements = script.RunAll();
    ASSERT_EQ(statements.size(), 3u);

    const RecordedStatement& first = statements[0];
    EXPECT_EQ(first.text, QStringLiteral("SELECT 1"));
    EXPECT_EQ(first.startPos, 2);
    EXPECT_EQ(first.stmtOffset, 2);
    EXPECT_EQ(first.endPos, 9);
    EXPECT_EQ(first.startLine, 0);
    EXPECT_EQ(first.endLine, 0);
    EXPECT_EQ(first.startOffset, 2);
    EXPECT_EQ(first.endOffset, 9);

    const RecordedStatement& second = statements[1];
    EXPECT_EQ(second.text, QStringLiteral("-- c\r\n  SELECT\r\n 22 "));
    EXPECT_EQ(second.startPos, text.indexOf(u"--"));
    EXPECT_EQ(second.stmtOffset, text.indexOf(u"--"));
    EXPECT_EQ(second.startLine, 1);
    EXPECT_EQ(second.startOffset, 2);
    EXPECT_EQ(second.endPos, text.indexOf(u" ;"));  // the blank before the delimiter
    EXPECT_EQ(second.endLine, 3);
    EXPECT_EQ(second.endOffset, 3);
    EXPECT_EQ(text.mid(second.startPos, second.endPos - second.startPos + 1), second.text);

    EXPECT_EQ(statements[2].startPos, text.size() - 1);
    EXPECT_EQ(statements[2].endPos, text.size() - 1);
}

TEST(MySqlSplittingPositions, StartPosAfterEachStatementIsJustPastItsDelimiter) {
    RecordingScript script(QStringLiteral("SELECT 1;\r\nSELECT 2;"));
    ASSERT_TRUE(script.ExecuteNext());
    EXPECT_EQ(script.StartPos(), 9);
    ASSERT_TRUE(script.ExecuteNext());
    EXPECT_EQ(script.StartPos(), 20);
    EXPECT_FALSE(script.ExecuteNext());
}

// ---------------------------------------------------------------------------
// Stop, restart, delimiter in force

TEST(MySqlSplittingRun, StopEndsTheRunAndKeepsTheStatementStart) {
    RecordingScript script(QStringLiteral("SELECT 1;\r\nSELECT 2;\r\nSELECT 3;"));
    script.processor().stopAt = 1;
    EXPECT_TRUE(script.ExecuteNext());
    EXPECT_FALSE(script.ExecuteNext());
    EXPECT_EQ(script.StartPos(), 11);
    EXPECT_EQ(script.Processor()->Parser(), nullptr);
    // A further call starts again at the beginning.
    script.processor().stopAt = -1;
    ASSERT_TRUE(script.ExecuteNext());
    EXPECT_EQ(script.processor().recorded.back().text, QStringLiteral("SELECT 1"));
}

TEST(MySqlSplittingRun, AnOmittedStatementDoesNotStop) {
    RecordingScript script(QStringLiteral("DELIMITER $$\r\nSELECT 1 $$"));
    script.processor().stopAt = 0;
    EXPECT_TRUE(script.ExecuteNext());
    EXPECT_TRUE(script.processor().recorded[0].omit);
    EXPECT_TRUE(script.ExecuteNext());
}

TEST(MySqlSplittingRun, DelimiterInForceLastsForTheRunAndSetDelimiterResetsIt) {
    RecordingScript script(QStringLiteral("DELIMITER $$\r\nSELECT 1 $$\r\nSELECT 2; SELECT 3 $$"));
    script.RunAll();
    EXPECT_EQ(script.processor().CurrDelimiter(), QStringLiteral("$$"));
    EXPECT_EQ(Texts(script.processor().recorded),
              (QStringList{"DELIMITER $$", "SELECT 1 ", "SELECT 2; SELECT 3 "}));
    EXPECT_EQ(script.Delimiter(), QStringLiteral(";"));
    script.SetDelimiter(QStringLiteral(";"));
    EXPECT_EQ(script.processor().CurrDelimiter(), QStringLiteral(";"));
    EXPECT_EQ(script.processor().DelimiterState(), dsNone);
}

TEST(MySqlSplittingRun, DelimiterCommandWithoutAValueKeepsTheDelimiterInForce) {
    RecordingScript script(QStringLiteral("SELECT 1;\r\nDELIMITER"));
    const auto statements = script.RunAll();
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_EQ(statements[1].text, QStringLiteral("DELIMITER"));
    EXPECT_TRUE(statements[1].omit);
    EXPECT_EQ(script.processor().CurrDelimiter(), QStringLiteral(";"));
}

// ---------------------------------------------------------------------------
// Block boundaries

const char16_t* const kScriptPieces[] = {
    u"SELECT 1",
    u";",
    u"\r\n",
    u" ",
    u"/",
    u"\r\n/\r\n",
    u"DELIMITER $$\r\n",
    u"DELIMITER ;\r\n",
    u"$$",
    u" $$",
    u"BEGIN",
    u" END",
    u"CREATE PROCEDURE p()",
    u"CREATE TRIGGER t",
    u"'a;b'",
    u"'x\\'y'",
    u"-- c\r\n",
    u"# c\r\n",
    u"/* c */",
    u"ş",
    u"`q`",
    u";;",
    u"x",
    u"12.5",
    u"\U0001F600",
};

std::vector<RecordedStatement> SplitStream(const QByteArray& bytes, bool smallBlocks) {
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    RecordingScript script;
    script.processor().smallBlocks = smallBlocks;
    TDAScriptUtils::Open(&script, &buffer);
    auto statements = script.RunAll();
    TDAScriptUtils::Close(&script);
    return statements;
}

TEST(MySqlSplittingStream, StatementsDoNotDependOnWhereBlocksEnd) {
    std::mt19937 rng(3314);
    std::uniform_int_distribution<int> count(0, 60);
    std::uniform_int_distribution<int> piece(0, std::size(kScriptPieces) - 1);
    for (int round = 0; round < 400; ++round) {
        QString text;
        for (int n = count(rng); n > 0; --n) text += QString::fromUtf16(kScriptPieces[piece(rng)]);
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << text.toStdString());

        const QByteArray utf16 =
            QByteArray("\xFF\xFE", 2) +
            QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        const QByteArray utf8 = "\xEF\xBB\xBF" + text.toUtf8();
        const auto expected = SplitStream(utf16, false);
        for (const QByteArray& bytes : {utf16, utf8}) {
            const auto got = SplitStream(bytes, true);
            ASSERT_EQ(got.size(), expected.size());
            for (size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(got[i].text, expected[i].text) << "statement " << i;
                ASSERT_EQ(got[i].type, expected[i].type);
                ASSERT_EQ(got[i].omit, expected[i].omit);
                ASSERT_EQ(got[i].startPos, expected[i].startPos);
                ASSERT_EQ(got[i].endPos, expected[i].endPos);
                ASSERT_EQ(got[i].endLine, expected[i].endLine);
                ASSERT_EQ(got[i].stmtOffset, expected[i].stmtOffset);
            }
        }
    }
}

}  // namespace
