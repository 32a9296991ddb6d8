/*
 * Runs scripts through the MySQL splitter and compares the statements that come out with literal
 * lists. A script is given as text or opened as a stream; ExecuteNext takes one statement, RunAll
 * takes them all, and the processor keeps the results in `recorded`. The tables check texts, kinds
 * and client commands, the single tests positions, stops and the delimiter in force, which lasts
 * from one statement to the next. Where a command is meant to fail, the test sets OnError to
 * continue before it runs the script. The stream tests require the same statements wherever a
 * block of input ends.
 */
#include <gtest/gtest.h>

#include <QBuffer>

#include <cstring>
#include <random>

#include "script/MyScriptProcessor.h"
#include "support/Script.h"

namespace {

using namespace Qt::Literals::StringLiterals;

// What a case says about one statement. With the defaults, {"SELECT 1"} is enough for a plain
// statement that is not omitted; positions are left out and have tests of their own.
struct Expected {
    QString text;
    int type = stPlain;
    bool omit = false;
    // The comparison of the two vectors in the test rests on this member by member equality.
    bool operator==(const Expected&) const = default;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Expected.
// It prints both lists when they differ; without it a failure would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Expected& e) {
    return os << "{\"" << e.text.toStdString() << "\", " << e.type << ", " << e.omit << "}";
}

struct SplitCase {
    const char* name;
    const char* script;
    // The delimiter in force when the script begins; a DELIMITER line in the script can replace
    // it.
    const char* delimiter;
    std::vector<Expected> statements;
};

// Shows the case by its name instead of its bytes. As with the operator above, gtest finds it only
// in the namespace of its type.
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

// Adds nothing to the base class, but TEST_P and the table need one fixture name in common.
class MySqlSplitting : public testing::TestWithParam<SplitCase> {};

TEST_P(MySqlSplitting, GivesTheStatements) {
    RecordingScript script(QString::fromUtf8(GetParam().script));
    // Has to come before the run, since the very first statement is already cut with it.
    script.SetDelimiter(QString::fromUtf8(GetParam().delimiter));
    std::vector<Expected> got;
    // Positions are dropped here, while omitted statements are kept, so a DELIMITER line must turn
    // up at its right place in the list.
    for (const RecordedStatement& s : script.RunAll()) got.push_back({s.text, s.type, s.omit});
    EXPECT_EQ(got, GetParam().statements);
}

// A DELIMITER line is recorded like a statement, without its line break, but with omit set,
// because it is a command to the client and not SQL. What it sets applies from the next statement
// on.
const Expected kDelimiterDollars{"DELIMITER $$", stDelimiter, true};
const Expected kDelimiterSemicolon{"DELIMITER ;", stDelimiter, true};

// Blanks before a statement are dropped and those before its delimiter stay: `SELECT 1 \r\n;`
// gives `SELECT 1 \r\n`. Semicolons inside an open block end nothing. In `CREATE PROCEDURE p()
// BEGIN BEGIN SELECT 1; END; SELECT 2; END;` two blocks are open at SELECT 1; the first END leaves
// one of them open, and the semicolon after the second END finishes the statement. A trigger
// without BEGIN is of type stBlock too, yet ends at its first semicolon, while a trigger written
// in executable comments stays stPlain.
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
        SplitCase{"glued_END_dollars_ends_the_routine",
                  "DELIMITER $$\r\nCREATE PROCEDURE p()\r\nBEGIN\r\n  SELECT 1;\r\nEND$$\r\n"
                  "DELIMITER ;\r\nSELECT 3;",
                  ";",
                  {kDelimiterDollars,
                   {"CREATE PROCEDURE p()\r\nBEGIN\r\n  SELECT 1;\r\nEND", stBlock},
                   kDelimiterSemicolon,
                   {"SELECT 3"}}},
        SplitCase{"delimiter_inside_a_word_ends_the_statement_there",
                  "DELIMITER $$\r\nSELECT a$$b$$",
                  ";",
                  {kDelimiterDollars, {"SELECT a"}, {"b"}}},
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
        SplitCase{"nested_block_stays_whole",
                  "CREATE PROCEDURE p() BEGIN BEGIN SELECT 1; END; SELECT 2; END;\r\nSELECT 3;",
                  ";",
                  {{"CREATE PROCEDURE p() BEGIN BEGIN SELECT 1; END; SELECT 2; END", stBlock},
                   {"SELECT 3"}}},
        SplitCase{"nested_block_with_dollars_stays_whole",
                  "DELIMITER $$\r\nCREATE PROCEDURE p() BEGIN BEGIN SELECT 1; END; "
                  "IF 1 THEN SELECT 2; END IF; WHILE 0 DO SELECT 3; END WHILE; END $$",
                  ";",
                  {kDelimiterDollars,
                   {"CREATE PROCEDURE p() BEGIN BEGIN SELECT 1; END; IF 1 THEN SELECT 2; END IF; "
                    "WHILE 0 DO SELECT 3; END WHILE; END ",
                    stBlock}}},
        SplitCase{"case_expression_ending_in_END_stays_inside_the_routine",
                  "CREATE FUNCTION f() RETURNS INT BEGIN RETURN CASE WHEN 1 THEN 2 ELSE 3 END; "
                  "END;\r\nSELECT 1;",
                  ";",
                  {{"CREATE FUNCTION f() RETURNS INT BEGIN RETURN CASE WHEN 1 THEN 2 ELSE 3 END; "
                    "END",
                    stBlock},
                   {"SELECT 1"}}},
        SplitCase{"labelled_block_closes_like_a_bare_END",
                  "DELIMITER $$\r\nCREATE PROCEDURE p() BEGIN lbl: BEGIN SELECT 1; END lbl; "
                  "END $$\r\nDELIMITER ;\r\nSELECT 2;",
                  ";",
                  {kDelimiterDollars,
                   {"CREATE PROCEDURE p() BEGIN lbl: BEGIN SELECT 1; END lbl; END ", stBlock},
                   kDelimiterSemicolon,
                   {"SELECT 2"}}},
        SplitCase{"labelled_routine_body_with_semicolons",
                  "CREATE PROCEDURE p() lbl: BEGIN SELECT 1; END lbl;\r\nSELECT 2;",
                  ";",
                  {{"CREATE PROCEDURE p() lbl: BEGIN SELECT 1; END lbl", stBlock}, {"SELECT 2"}}},
        SplitCase{"every_construct_of_a_body_with_semicolons",
                  "CREATE OR REPLACE DEFINER=`u`@`%` PROCEDURE p(x INT)\r\nBEGIN\r\n"
                  "  IF x > 0 THEN SELECT IF(x > 1, 'a', 'b');\r\n"
                  "  ELSEIF x < 0 THEN SELECT CASE WHEN x THEN IF(x, 1, 2) ELSE 2 END;\r\n"
                  "  ELSE BEGIN END; END IF;\r\n"
                  "  l1: LOOP LEAVE l1; END LOOP l1;\r\n"
                  "  WHILE x > 0 DO SET x = x - 1; END WHILE;\r\n"
                  "  REPEAT SET x = x + 1; UNTIL x > 3 END REPEAT;\r\n"
                  "  FOR i IN 1..2 DO SET x = i; END FOR;\r\n"
                  "  CASE x WHEN 1 THEN SELECT 1; ELSE SELECT 2; END CASE;\r\n"
                  "END;\r\nSELECT 3;",
                  ";",
                  {{"CREATE OR REPLACE DEFINER=`u`@`%` PROCEDURE p(x INT)\r\nBEGIN\r\n"
                    "  IF x > 0 THEN SELECT IF(x > 1, 'a', 'b');\r\n"
                    "  ELSEIF x < 0 THEN SELECT CASE WHEN x THEN IF(x, 1, 2) ELSE 2 END;\r\n"
                    "  ELSE BEGIN END; END IF;\r\n"
                    "  l1: LOOP LEAVE l1; END LOOP l1;\r\n"
                    "  WHILE x > 0 DO SET x = x - 1; END WHILE;\r\n"
                    "  REPEAT SET x = x + 1; UNTIL x > 3 END REPEAT;\r\n"
                    "  FOR i IN 1..2 DO SET x = i; END FOR;\r\n"
                    "  CASE x WHEN 1 THEN SELECT 1; ELSE SELECT 2; END CASE;\r\n"
                    "END",
                    stBlock},
                   {"SELECT 3"}}},
        SplitCase{"event_and_trigger_bodies_with_semicolons",
                  "CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO BEGIN DELETE FROM t; END;\r\n"
                  "CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW IF NEW.a < 0 THEN "
                  "SET NEW.a = 0; END IF;\r\nSELECT 2;",
                  ";",
                  {{"CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO BEGIN DELETE FROM t; END", stBlock},
                   {"CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW IF NEW.a < 0 THEN "
                    "SET NEW.a = 0; END IF",
                    stBlock},
                   {"SELECT 2"}}},
        SplitCase{"compound_statements_outside_a_routine",
                  "BEGIN NOT ATOMIC DECLARE x INT; SET x = 1; END;\r\n"
                  "IF @a THEN SELECT 1; ELSE SELECT 2; END IF;\r\nBEGIN;\r\nCOMMIT;",
                  ";",
                  {{"BEGIN NOT ATOMIC DECLARE x INT; SET x = 1; END", stBlock},
                   {"IF @a THEN SELECT 1; ELSE SELECT 2; END IF", stBlock},
                   {"BEGIN"},
                   {"COMMIT"}}},
        SplitCase{"create_table_is_no_block",
                  "CREATE TABLE `procedure` (a INT);\r\nSELECT 2;",
                  ";",
                  {{"CREATE TABLE `procedure` (a INT)"}, {"SELECT 2"}}},
        SplitCase{"word_delimiter_after_the_first_word_is_text",
                  "SELECT a delimiter FROM t;\r\nINSERT INTO delimiter VALUES (1);",
                  ";",
                  {{"SELECT a delimiter FROM t"}, {"INSERT INTO delimiter VALUES (1)"}}},
        SplitCase{"double_semicolon_set_while_semicolon_is_in_force",
                  "DELIMITER ;;\r\nCREATE PROCEDURE p() BEGIN SELECT 1; END ;;\r\n"
                  "/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`%`*/ /*!50003 TRIGGER t BEFORE "
                  "INSERT ON x FOR EACH ROW BEGIN SET NEW.a = ';;'; END */;;\r\n"
                  "SELECT 1 AS a;;SELECT 2;;\r\nDELIMITER ;\r\nSELECT 3;",
                  ";",
                  {{"DELIMITER ;;", stDelimiter, true},
                   {"CREATE PROCEDURE p() BEGIN SELECT 1; END ", stBlock},
                   {"/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`%`*/ /*!50003 TRIGGER t BEFORE "
                    "INSERT ON x FOR EACH ROW BEGIN SET NEW.a = ';;'; END */"},
                   {"SELECT 1 AS a"},
                   {"SELECT 2"},
                   kDelimiterSemicolon,
                   {"SELECT 3"}}},
        SplitCase{"rest_of_a_delimiter_line_is_ignored_and_quotes_are_taken_off",
                  "DELIMITER $$ the rest\r\nSELECT 1 $$\r\nDELIMITER '//'\r\nSELECT 2 //",
                  ";",
                  {kDelimiterDollars,
                   {"SELECT 1 "},
                   {"DELIMITER '//'", stDelimiter, true},
                   {"SELECT 2 "}}},
        SplitCase{"use_is_its_whole_line",
                  "use db1\r\nSELECT 1;\r\nUSE `db 2`; SELECT 2;\r\nUSE db3 -- c\r\n",
                  ";",
                  {{"use db1"}, {"SELECT 1"}, {"USE `db 2`"}, {"SELECT 2"}, {"USE db3 -- c"}}},
        SplitCase{"comment_only_statements_are_not_sent",
                  "SELECT 1;\r\n/* plain */;\r\n/*!40101 SET NAMES utf8mb4 */;\r\n"
                  "-- Dump completed\r\n",
                  ";",
                  {{"SELECT 1"}, {"/*!40101 SET NAMES utf8mb4 */"}}},
        SplitCase{"comments_hide_quotes_as_the_server_reads_them",
                  "SELECT a#it's\r\n, 2;\r\nSELECT 1 --\tit's\r\n;\r\nSELECT `a\\`;",
                  ";",
                  {{"SELECT a#it's\r\n, 2"}, {"SELECT 1 --\tit's\r\n"}, {"SELECT `a\\`"}}},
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
        SplitCase{"double_semicolon_delimiter_needs_its_halves_together",
                  "SELECT 1;;\r\nSELECT ';;' ; ;\r\n;;\r\nSELECT 3;/* c */;",
                  ";;",
                  {{"SELECT 1"}, {"SELECT ';;' ; ;\r\n"}, {"SELECT 3;/* c */;"}}},
        SplitCase{"delimiter_value_runs_to_the_blank",
                  "DELIMITER $$;;\r\nSELECT 1 $$;;",
                  ";;",
                  {{"DELIMITER $$;;", stDelimiter, true}, {"SELECT 1 "}}},
        // Executable comments are read as the stock client reads them:
        // quotes and comments within them hide their end, a delimiter
        // within them ends the statement.
        SplitCase{"quotes_inside_executable_comments_hide_their_end",
                  "CREATE DATABASE IF NOT EXISTS zz_probe;\r\nUSE zz_probe;\r\n"
                  "/*!50001 CREATE VIEW `v` AS select 'a */ b' AS `x` */;\r\n"
                  "CREATE TABLE after1 (a int);\r\n"
                  "/*!50001 CREATE VIEW `w` AS select 1 AS `/* d */` */;\r\n"
                  "CREATE TABLE after2 (a int);",
                  ";",
                  {{"CREATE DATABASE IF NOT EXISTS zz_probe"},
                   {"USE zz_probe"},
                   {"/*!50001 CREATE VIEW `v` AS select 'a */ b' AS `x` */"},
                   {"CREATE TABLE after1 (a int)"},
                   {"/*!50001 CREATE VIEW `w` AS select 1 AS `/* d */` */"},
                   {"CREATE TABLE after2 (a int)"}}},
        SplitCase{"comments_inside_executable_comments_hide_their_end",
                  "/*!50001 SELECT 1 # */;\r\n*/;\r\n/*M!100100 SELECT \"*/\" -- */\r\n*/;\r\n"
                  "/*!50001 SELECT 3\r\n/* ; */ */;",
                  ";",
                  {{"/*!50001 SELECT 1 # */;\r\n*/"},
                   {"/*M!100100 SELECT \"*/\" -- */\r\n*/"},
                   {"/*!50001 SELECT 3\r\n/* ; */ */"}}},
        SplitCase{"a_delimiter_inside_an_executable_comment_ends_the_statement",
                  "/*!50001 SELECT 4; */ SELECT 5;\r\nDELIMITER $$\r\n"
                  "/*!50001 SELECT '$$' $$ */$$",
                  ";",
                  {{"/*!50001 SELECT 4"},
                   {"*/ SELECT 5"},
                   kDelimiterDollars,
                   {"/*!50001 SELECT '$$' "},
                   {"*/"}}},
        // The sandbox switch the stock dump writes first is left out.
        SplitCase{"the_sandbox_switch_is_left_out",
                  "/*M!999999\\- enable the sandbox mode */ \r\n-- MariaDB dump\r\n"
                  "/*!40101 SET NAMES utf8mb4 */;\r\n\\-SELECT 1 \\- ;",
                  ";",
                  {{"/*M!999999 enable the sandbox mode */ \r\n-- MariaDB dump\r\n"
                    "/*!40101 SET NAMES utf8mb4 */"},
                   {"SELECT 1  "}}},
        // Before anything to run, the client drops two minus signs and the
        // rest of their line whatever follows them; the server would not.
        SplitCase{"two_minus_signs_before_anything_to_run_are_a_comment_left_out",
                  "----------\r\n-- c\r\n--x;\r\nSELECT 1; --y\r\nSELECT 2 --1\r\n;",
                  ";",
                  {{"-- c\r\n\r\nSELECT 1"}, {"SELECT 2 --1\r\n"}}},
        // As the client reads them, a delimiter wins over a comment that
        // begins at the same character.
        SplitCase{"a_delimiter_where_a_comment_would_begin_ends_the_statement",
                  "DELIMITER //\r\nSELECT 1///* c */\r\n/*!50001 SELECT 2*///\r\nSELECT 3//",
                  ";",
                  {{"DELIMITER //", stDelimiter, true},
                   {"SELECT 1"},
                   {"/* c */\r\n/*!50001 SELECT 2*"},
                   {"/\r\nSELECT 3"}}},
        SplitCase{"a_statement_opened_by_an_executable_comment_is_no_command",
                  "/*!50001 DELIMITER $$ */;\r\n/*!40000 USE db1 */\r\n;",
                  ";",
                  {{"/*!50001 DELIMITER $$ */"}, {"/*!40000 USE db1 */\r\n"}}},
        // The first half of a delimiter of two is no content of the
        // statement: a statement of comments before it is not sent.
        SplitCase{"comments_before_a_delimiter_of_two_halves_are_not_sent",
                  "DELIMITER //\r\n/* c */\r\n//\r\nSELECT 1//\r\nDELIMITER ;;\r\n# c\r\n;;\r\n"
                  "SELECT 2;;",
                  ";",
                  {{"DELIMITER //", stDelimiter, true},
                   {"SELECT 1"},
                   {"DELIMITER ;;", stDelimiter, true},
                   {"SELECT 2"}}},
        SplitCase{"only_blanks", "  \r\n\t  ", ";", {}}, SplitCase{"empty", "", ";", {}}));

// ---------------------------------------------------------------------------
// Positions

TEST(MySqlSplittingPositions, StatementsRecordWhereTheyStandAndEnd) {
    // Counted from 0, the first statement covers 2 to 9 with its delimiter at 10, the second 15 to
    // 34 with its delimiter at 35, and x stands alone at 36. Lines count from 0 as well, and
    // startOffset and endOffset begin again at 0 on each line.
    const QString text = QStringLiteral("  SELECT 1;\r\n  -- c\r\n  SELECT\r\n 22 ;x");
    RecordingScript script(text);
    const auto statements = script.RunAll();
    ASSERT_EQ(statements.size(), 3u);

    const RecordedStatement& first = statements[0];
    EXPECT_EQ(first.text, QStringLiteral("SELECT 1"));
    EXPECT_EQ(first.startPos, 2);
    EXPECT_EQ(first.stmtOffset, 2);
    // endPos is the last character of the statement and not the place after it: 8 characters from
    // 2 on end at 9.
    EXPECT_EQ(first.endPos, 9);
    EXPECT_EQ(first.startLine, 0);
    EXPECT_EQ(first.endLine, 0);
    EXPECT_EQ(first.startOffset, 2);
    EXPECT_EQ(first.endOffset, 9);

    const RecordedStatement& second = statements[1];
    EXPECT_EQ(second.text, QStringLiteral("-- c\r\n  SELECT\r\n 22 "));
    // The comment is part of the statement, so the start lies at its dashes and not at SELECT.
    EXPECT_EQ(second.startPos, text.indexOf(u"--"));
    EXPECT_EQ(second.stmtOffset, text.indexOf(u"--"));
    EXPECT_EQ(second.startLine, 1);
    EXPECT_EQ(second.startOffset, 2);
    EXPECT_EQ(second.endPos, text.indexOf(u" ;"));  // the blank before the delimiter
    EXPECT_EQ(second.endLine, 3);
    // The last line begins at 31, so the blank at 34 is at offset 3 in it.
    EXPECT_EQ(second.endOffset, 3);
    // As the end is inclusive, the length needs the added 1: 34 - 15 + 1 = 20 characters.
    EXPECT_EQ(text.mid(second.startPos, second.endPos - second.startPos + 1), second.text);

    // A statement of one character starts and ends at the same place. It has no delimiter behind
    // it and is recorded all the same.
    EXPECT_EQ(statements[2].startPos, text.size() - 1);
    EXPECT_EQ(statements[2].endPos, text.size() - 1);
}

// StartPos passes over the delimiter but not over the blanks behind it. The first semicolon is at
// 8, which gives 9, where the line break stands; the second is at 19 and gives 20, the length of
// the text.
TEST(MySqlSplittingPositions, StartPosAfterEachStatementIsJustPastItsDelimiter) {
    RecordingScript script(QStringLiteral("SELECT 1;\r\nSELECT 2;"));
    ASSERT_TRUE(script.ExecuteNext());
    EXPECT_EQ(script.StartPos(), 9);
    ASSERT_TRUE(script.ExecuteNext());
    EXPECT_EQ(script.StartPos(), 20);
    // With nothing left to read the call reports the end and does not give an empty statement.
    EXPECT_FALSE(script.ExecuteNext());
}

// ---------------------------------------------------------------------------
// Stop, restart, delimiter in force

TEST(MySqlSplittingRun, StopEndsTheRunAndKeepsTheStatementStart) {
    RecordingScript script(QStringLiteral("SELECT 1;\r\nSELECT 2;\r\nSELECT 3;"));
    // Statements count from 0 here, so this asks for the stop at SELECT 2.
    script.processor().stopAt = 1;
    EXPECT_TRUE(script.ExecuteNext());
    EXPECT_FALSE(script.ExecuteNext());
    // The place stays at the start of the statement that was stopped, 11, and does not move past
    // it, so it shows where the run broke off.
    EXPECT_EQ(script.StartPos(), 11);
    // The stop also ends the parser, so no half-read state is left for the next call.
    EXPECT_EQ(script.Processor()->Parser(), nullptr);
    // A further call starts again at the beginning.
    script.processor().stopAt = -1;
    ASSERT_TRUE(script.ExecuteNext());
    // The last entry belongs to the call just made, whatever the earlier run left in the list.
    EXPECT_EQ(script.processor().recorded.back().text, QStringLiteral("SELECT 1"));
}

// The stop is asked for at 0, which is the DELIMITER line. As that line is omitted, the stop does
// not take hold: the call returns true, and the next one goes on to SELECT 1.
TEST(MySqlSplittingRun, AnOmittedStatementDoesNotStop) {
    RecordingScript script(QStringLiteral("DELIMITER $$\r\nSELECT 1 $$"));
    script.processor().stopAt = 0;
    EXPECT_TRUE(script.ExecuteNext());
    EXPECT_TRUE(script.processor().recorded[0].omit);
    EXPECT_TRUE(script.ExecuteNext());
}

// Two delimiters have to be kept apart. Delimiter() is the setting of the script and stays `;`
// throughout, while CurrDelimiter() is what the last DELIMITER line put in force, and it is still
// there after the run.
TEST(MySqlSplittingRun, DelimiterInForceLastsForTheRunAndSetDelimiterResetsIt) {
    RecordingScript script(QStringLiteral("DELIMITER $$\r\nSELECT 1 $$\r\nSELECT 2; SELECT 3 $$"));
    script.RunAll();
    EXPECT_EQ(script.processor().CurrDelimiter(), QStringLiteral("$$"));
    // With $$ in force a semicolon is ordinary text, so SELECT 2 and SELECT 3 come out as one
    // statement.
    EXPECT_EQ(Texts(script.processor().recorded),
              (QStringList{"DELIMITER $$", "SELECT 1 ", "SELECT 2; SELECT 3 "}));
    EXPECT_EQ(script.Delimiter(), QStringLiteral(";"));
    // The value equals the one Delimiter() already returns, and the setter still has to act: a
    // shortcut for an unchanged value would leave $$ in force.
    script.SetDelimiter(QStringLiteral(";"));
    EXPECT_EQ(script.processor().CurrDelimiter(), QStringLiteral(";"));
    EXPECT_EQ(script.processor().DelimiterState(), dsNone);
}

// The stock client refuses a DELIMITER without a value or with a backslash
// in it: a failed statement, and the delimiter in force stays (the next
// line's first word does not become the delimiter).
TEST(MySqlSplittingRun, DelimiterCommandsTheClientRefusesFailAndKeepTheDelimiter) {
    struct Case {
        const char* text;
        // The text of the failed statement, expected both from the error handler and in the
        // recorded list.
        const char* refused;
        const char* message;
    };
    const Case cases[] = {
        {"DELIMITER\r\n\r\nSELECT 1;", "DELIMITER",
         "DELIMITER must be followed by a 'delimiter' character or string"},
        {"DELIMITER a\\b\r\nSELECT 1;", "DELIMITER a\\b",
         "DELIMITER cannot contain a backslash character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RecordingScript script(QString::fromLatin1(c.text));
        QStringList errors;
        script.OnError = [&](QObject*, const Exception& e, const QString& sql,
                             TErrorAction& action) {
            // Text and message go into one entry, so a single list tells which command failed,
            // with what message, and that it failed once.
            errors << sql + u'|' + e.Message();
            // Lets the run go on, since the statement after the refused command is the one that
            // shows which delimiter is in force.
            action = eaContinue;
        };
        EXPECT_TRUE(script.ExecuteNext());  // the refused command
        EXPECT_TRUE(script.ExecuteNext());
        // Two statements and no third: what is left of the refused line must not come out as one
        // of its own.
        EXPECT_FALSE(script.ExecuteNext());
        EXPECT_EQ(errors, QStringList{QLatin1String(c.refused) + u'|' + QLatin1String(c.message)});
        // The refused command is recorded as well as reported, and SELECT 1 is whole, with no word
        // of it lost to the command before it.
        EXPECT_EQ(Texts(script.processor().recorded),
                  (QStringList{QLatin1String(c.refused), QStringLiteral("SELECT 1")}));
        // In the first script a reader that went on to the next line for its value would have
        // SELECT here.
        EXPECT_EQ(script.processor().CurrDelimiter(), QStringLiteral(";"));
    }
}

// The stock client's own commands, read as its batch mode reads them: what
// reaches the server (each statement) and what fails instead ("!" and the
// command, with its line), in order.
struct CommandCase {
    const char* name;
    const char* script;
    // The entries in order. A failed command is written with the line it stands on, counted from 1
    // and not from 0 as in the position tests: `!system@2` is a system command on the second line.
    // Failures of another kind show their message after the exclamation mark.
    QStringList events;
};

// Does for CommandCase what the function above does for SplitCase: a failure names the case.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

// Kept apart from MySqlSplitting because its rows are of another type, and a fixture takes a
// single parameter type.
class MySqlClientCommands : public testing::TestWithParam<CommandCase> {};

TEST_P(MySqlClientCommands, DoWhatTheStockClientDoes) {
    // The scripts in the table have bare line feeds; each becomes a carriage return and a line
    // feed here, and the comparison turns them back.
    RecordingScript script(QString::fromUtf8(GetParam().script).replace(u"\n"_s, u"\r\n"_s));
    // The error handler writes into the same list as the processor, so statements and failures
    // form one sequence and their order can be checked.
    std::vector<RecordedStatement>& recorded = script.processor().recorded;
    script.OnError = [&recorded](QObject*, const Exception& e, const QString&,
                                 TErrorAction& action) {
        // A command that cannot be carried out arrives as EClientCommand, which knows its name and
        // line. Other exceptions, such as the one for a DELIMITER without a value, have just a
        // message; for them the pointer form of the cast gives null instead of throwing.
        const auto* command = dynamic_cast<const EClientCommand*>(&e);
        // Gives the text alone and leaves the other members at their defaults; the entry has to
        // pass the omit test below to be compared.
        recorded.push_back({command ? u"!%1@%2"_s.arg(command->Command()).arg(command->Line())
                                    : u"!"_s + e.Message()});
        // A case can hold many failures, and the statements between them still have to come out.
        action = eaContinue;
    };
    // Nothing is left for the body to do, as the results gather in `recorded`. A command that
    // fails returns true like a statement, so the loop ends with the script or at a command that
    // ends it, such as quit.
    while (script.ExecuteNext()) {
    }
    QStringList events;
    for (const RecordedStatement& s : recorded) {
        // Omitted entries do not reach the server and are left out of the events. The text is
        // copied first, because replace works in place and `s` is const.
        if (!s.omit) events << QString(s.text).replace(u"\r\n"_s, u"\n"_s);
    }
    // Joined into one string each, so a failure shows both sequences whole. The texts in the table
    // therefore must not hold the separator.
    EXPECT_EQ(events.join(u" | "_s).toStdString(), GetParam().events.join(u" | "_s).toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, MySqlClientCommands,
    testing::Values(
        CommandCase{"backslash_g_and_G_end_the_statement_anywhere",
                    "SELECT 1\\G\nSELECT 2 \\g SELECT 3;\n\\g\nSELECT '\\g' \\gSELECT 4;",
                    {"SELECT 1", "SELECT 2 ", "SELECT 3", "SELECT '\\g' ", "SELECT 4"}},
        CommandCase{"a_word_at_the_start_of_a_line_before_anything_to_run",
                    "SELECT 1;\ngo\nGO\n  Print  \nego\nclear\n\tstatus\nnotee\nnopager\n"
                    "warnings\nnowarning\nrehash\nhelp contents\n? x\nprompt >\nsandbox\n"
                    "SELECT 2;",
                    {"SELECT 1", "SELECT 2"}},
        CommandCase{
            "a_word_within_a_statement_or_after_text_on_its_line_is_text",
            "SELECT 1\ngo\n;\nSELECT 2; go\nSELECT 3;\n/* c */ print\n;\nquit now\n;\n"
            "go \\g",
            {"SELECT 1\ngo\n", "SELECT 2", "go\nSELECT 3", "/* c */ print\n", "quit now\n", "go "}},
        CommandCase{"a_statement_that_reads_as_a_command",
                    "SELECT 1; go;\nprint;\nSELECT 2; help foo; ego ;\nclear /* c */;\n"
                    "SELECT 0; print\n;\nprint # c\n;\nstatus foo;\n",
                    {"SELECT 1", "go", "SELECT 2", "ego ", "SELECT 0", "print\n", "status foo"}},
        CommandCase{"backslash_c_drops_what_was_read",
                    "SELECT 1 \\c SELECT 2;\nSELECT 3\n\\c\nSELECT 4;",
                    {"SELECT 2", "SELECT 4"}},
        CommandCase{"printing_commands_are_left_out",
                    "SELECT 1 \\p;\nSELECT 2\\t\\n\\w\\W\\s\\#;\nSELECT 3 \\h foo; SELECT 4;\n"
                    "SELECT 5 \\R x SELECT 6;\nSELECT 7;",
                    {"SELECT 1 ", "SELECT 2", "SELECT 3  SELECT 4", "SELECT 5 \nSELECT 7"}},
        CommandCase{"backslash_q_sends_what_was_read_and_ends_the_script",
                    "SELECT 1;\nSELECT 9 \\q SELECT 10;\nSELECT 11;",
                    {"SELECT 1", "SELECT 9 "}},
        CommandCase{"exit_on_its_line_ends_the_script", "SELECT 1;\nexit\nSELECT 2;", {"SELECT 1"}},
        CommandCase{"quit_as_a_statement_is_sent_and_ends_the_script",
                    "SELECT 1; QUIT;\nSELECT 2;",
                    {"SELECT 1", "QUIT"}},
        CommandCase{
            "within_an_executable_comment_a_command_counts",
            "SELECT '\\q', \"\\q\", `\\q` /* \\q */ ;\nSELECT 1 # \\q\n;\n"
            "SELECT /*! 3 \\q */;\nSELECT 4;",
            {"SELECT '\\q', \"\\q\", `\\q` /* \\q */ ", "SELECT 1 # \\q\n", "SELECT /*! 3 "}},
        CommandCase{"backslash_u_selects_before_the_statement_around_it",
                    "SELECT 1 \\u db2\nSELECT 2;\n\\u db; SELECT 3;\n\\u `d``b` SELECT 4;\n"
                    "SELECT 5;\n\\u\n",
                    {"USE `db2`", "SELECT 1 \nSELECT 2", "USE `db;`", "SELECT 3", "USE `d`",
                     "SELECT 5", "!\\u@6"}},
        CommandCase{"charset_sends_set_names",
                    "charset latin1\nSELECT 1;\n\\C utf8mb4\nSELECT 2; charset utf8mb4;\ncharset\n",
                    {"SET NAMES latin1", "SELECT 1", "SET NAMES utf8mb4", "SELECT 2",
                     "SET NAMES utf8mb4", "!charset@5"}},
        CommandCase{
            "backslash_d_sets_the_delimiter_where_it_stands",
            "\\d $$\nSELECT 1; $$\nSELECT 2 \\d ;\n;\n\\d\nSELECT 3;",
            {"SELECT 1; ", "SELECT 2 \n",
             "!DELIMITER must be followed by a 'delimiter' character or string", "SELECT 3"}},
        CommandCase{"commands_that_would_act_outside_the_server_fail",
                    "SELECT 1;\nsystem touch /tmp/x\n\\! touch /tmp/y\n"
                    "SELECT 2 \\! touch z; SELECT 3;\nsource f.sql\nSELECT 4 \\. f.sql\n;\n"
                    "tee /tmp/t\n\\T /tmp/t\npager cat\n\\P cat\nedit\n\\e\nconnect\n\\r db\n"
                    "SELECT 5; system ls;",
                    {"SELECT 1", "!system@2", "!\\!@3", "!\\!@4", "SELECT 2  SELECT 3", "!source@5",
                     "!\\.@6", "SELECT 4 \n", "!tee@8", "!\\T@9", "!pager@10", "!\\P@11",
                     "!edit@12", "!\\e@13", "!connect@14", "!\\r@15", "SELECT 5", "!system@16"}},
        CommandCase{"a_backslash_that_names_no_command_stays_and_fails",
                    "SELECT 10 \\l SELECT 11;\nSELECT \\N;\nSELECT 5 \\;\nSELECT 6;\n"
                    "SELECT 1 \\\nSELECT 2;",
                    {"!\\l@1", "SELECT 10 \\l SELECT 11", "SELECT \\N", "!\\;@3",
                     "SELECT 5 \\;\nSELECT 6", "SELECT 1 \nSELECT 2"}},
        CommandCase{"delimiter_semicolon_while_the_delimiter_is_the_word_delimiter",
                    "DELIMITER delimiter\nSELECT 1 delimiter\ndelimiter ;\nSELECT 2;",
                    {"SELECT 1 ", "SELECT 2"}}));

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

// Splits raw bytes instead of a string, so decoding takes part in the test: the encoding has to be
// told from the mark at the start of the data.
std::vector<RecordedStatement> SplitStream(const QByteArray& bytes, bool smallBlocks) {
    // QBuffer needs an array it could write to, so the const argument is copied, and the copy
    // lives as long as the buffer.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    RecordingScript script;
    // Set before the stream is opened, so that it holds from the first block on.
    script.processor().smallBlocks = smallBlocks;
    TDAScriptUtils::Open(&script, &buffer);
    // The results are held in a variable of their own before the script is closed and both script
    // and buffer go out of scope.
    auto statements = script.RunAll();
    TDAScriptUtils::Close(&script);
    return statements;
}

// A stream that cannot tell its length ahead (another program's output)
// says it is longer than any script: the reader stops where its data ends.
class EndlessLooking : public QIODevice {
  public:
    explicit EndlessLooking(QByteArray data) : data_(std::move(data)) {
        // A device has to be open before it can be read. Unbuffered, it passes reads on to
        // readData instead of filling a buffer of its own first.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // A sequential device has no seeking, so the reader cannot jump to the end to find out the
    // true length.
    bool isSequential() const override { return true; }
    // This is 3,221,225,472, more than a signed 32-bit number can hold. The 3 is widened before
    // the shift, which would overflow an int.
    qint64 size() const override { return qint64(3) << 30; }

  protected:
    qint64 readData(char* into, qint64 most) override {
        // Once all the data is handed out, at_ equals the size and n is 0. The length claimed
        // above is not reached, so this 0 is the sign of the end the reader has to go by.
        const qint64 n = std::min(most, data_.size() - at_);
        std::memcpy(into, data_.constData() + at_, static_cast<size_t>(n));
        // at_ moves by what was copied and so cannot pass the end of the data.
        at_ += n;
        return n;
    }
    // Pure virtual in QIODevice, so it has to be defined; -1 reports an error to a caller that
    // tries to write.
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    QByteArray data_;
    qint64 at_ = 0;
};

// The stream claims about 3 GB and delivers some 146,000 bytes. A reader that went by the claim
// would look for data that does not come; the run has to finish with the last byte instead.
TEST(MySqlSplittingStream, AStreamThatSaysItIsLongerThanTheWindowEndsWhereItsDataEnds) {
    // More than one block of the reader's, so that it reads on past the first.
    QByteArray data;
    // Each line has a semicolon and comment marks inside a string. If the splitter forgot at the
    // end of a block that it was within quotes, it would cut a statement there and the count would
    // be wrong.
    for (int i = 0; i < 3000; ++i)
        data += "INSERT INTO t VALUES (" + QByteArray::number(i) + ", 'satir /* ; */ x');\r\n";
    // The closing comment has nothing to run behind it and is not sent, so the count stays at
    // 3000.
    EndlessLooking stream(data + "-- the end\r\n");
    RecordingScript script;
    TDAScriptUtils::Open(&script, &stream);
    const auto statements = script.RunAll();
    TDAScriptUtils::Close(&script);
    // An ASSERT, because back() must not be called on an empty list.
    ASSERT_EQ(statements.size(), 3000u);
    EXPECT_EQ(statements.back().text, u"INSERT INTO t VALUES (2999, 'satir /* ; */ x')"_s);
}

// Builds scripts from random pieces and splits each three times: once for reference and twice in
// small blocks. With pieces such as `;;`, `$$` and quoted text, a block can end in the middle of a
// delimiter, a string, a comment or a word. Whether the statements are the right ones is left to
// the tables; here they just have to be the same.
TEST(MySqlSplittingStream, StatementsDoNotDependOnWhereBlocksEnd) {
    // A fixed seed gives the same scripts on each run with the same standard library, so the
    // number of a failing round means something.
    std::mt19937 rng(3314);
    // Both bounds are included, so a script has from 0 to 60 pieces, and the empty script is tried
    // too.
    std::uniform_int_distribution<int> count(0, 60);
    // The upper bound is included here as well, hence the 1 taken off to stay within the array.
    std::uniform_int_distribution<int> piece(0, std::size(kScriptPieces) - 1);
    for (int round = 0; round < 400; ++round) {
        QString text;
        // The count is drawn once, before the loop, and a piece is drawn on each turn.
        for (int n = count(rng); n > 0; --n) text += QString::fromUtf16(kScriptPieces[piece(rng)]);
        // Shows the script with a failure; the checks below would name no more than a statement in
        // it.
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << text.toStdString());

        // The units are taken as they lie in memory, which fits the mark FF FE on a little-endian
        // machine. size() counts units of two bytes, so the length in bytes is twice that; U+1F600
        // is two units and takes 4 bytes.
        const QByteArray utf16 =
            QByteArray("\xFF\xFE", 2) +
            QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        // The same text with the UTF-8 mark in front. Here an ASCII letter takes 1 byte and ş
        // takes 2, so blocks end at other characters than in the UTF-16 form, and some end inside
        // a character.
        const QByteArray utf8 = "\xEF\xBB\xBF" + text.toUtf8();
        // The reference is the UTF-16 form, read with small blocks turned off.
        const auto expected = SplitStream(utf16, false);
        for (const QByteArray& bytes : {utf16, utf8}) {
            // The UTF-8 result is held against the UTF-16 reference, so the encoding must not
            // change anything either.
            const auto got = SplitStream(bytes, true);
            // The sizes come first, since the loop uses one index for both lists; an ASSERT leaves
            // the test before it could run past the end.
            ASSERT_EQ(got.size(), expected.size());
            for (size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(got[i].text, expected[i].text) << "statement " << i;
                ASSERT_EQ(got[i].type, expected[i].type);
                ASSERT_EQ(got[i].omit, expected[i].omit);
                // Positions can agree between the encodings only if they count in the decoded text
                // and leave the mark out: the mark has 2 bytes in one form and 3 in the other.
                ASSERT_EQ(got[i].startPos, expected[i].startPos);
                ASSERT_EQ(got[i].endPos, expected[i].endPos);
                ASSERT_EQ(got[i].endLine, expected[i].endLine);
                ASSERT_EQ(got[i].stmtOffset, expected[i].stmtOffset);
            }
        }
    }
}

// The name is found behind comments and behind IF NOT EXISTS, even where that stands in an
// executable comment, and a doubled backquote in it becomes one. Statements about tables and a USE
// inside a string give an empty name, which stands for no database.
TEST(StatementDatabase, NamesTheDatabaseAStatementSelectsCreatesOrDropsWithoutItsQuotes) {
    const struct {
        const char16_t* sql;
        const char16_t* name;
    } cases[] = {
        {u"USE selvira_db", u"selvira_db"},
        {u"use `selvira_db_2024`", u"selvira_db_2024"},
        {u"CREATE DATABASE `a``b` CHARACTER SET utf8mb4", u"a`b"},
        {u"CREATE SCHEMA IF NOT EXISTS x", u"x"},
        {u"/*!40000 x */ CREATE DATABASE /*!32312 IF NOT EXISTS*/ `y` /*!40100 DEFAULT */", u"y"},
        {u"DROP DATABASE IF EXISTS `Müşteri`", u"Müşteri"},
        {u"drop schema z", u"z"},
        {u"CREATE TABLE t (a INT)", u""},
        {u"DROP TABLE IF EXISTS t", u""},
        {u"SELECT 'USE x'", u""},
        {u"-- \r\n-- Database `d` structure\r\n-- \r\n\r\nUSE mysql", u"mysql"},
        {u"/* a */ # b\ndrop database if exists `q\"r`", u"q\"r"},
    };
    for (const auto& c : cases) {
        // The statement goes in with the comments before it, since the splitter hands them out
        // together, as its table shows for a script that opens with comments.
        EXPECT_EQ(ClassifyStatement(QString::fromUtf16(c.sql)).Database, QString::fromUtf16(c.name))
            << QString::fromUtf16(c.sql).toStdString();
    }
}

}  // namespace
