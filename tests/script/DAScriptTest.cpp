/*
 * Runs short scripts through TDAScript and checks how they are split, typed, positioned, stopped
 * and read from streams. The processors used here record statements instead of sending them to a
 * server, and ExecuteNext hands over one statement a call until it returns false. Text comes in as
 * lines through SetSQL or from a device through TDAScriptUtils::Open. The last part splits random
 * dump fragments with and without inert runs and demands the same statements and positions from
 * both. Lines, columns and offsets count from zero, and the break between two lines of SetSQL
 * counts as two characters.
 */
#include <gtest/gtest.h>

#include <QBuffer>

#include <chrono>
#include <future>
#include <random>

#include "platform/rtl/Exception.h"
#include "script/DAScript.h"
#include "support/Script.h"

namespace {

// ---------------------------------------------------------------------------
// The generic processor

// The generic splitting rules read with the MySQL lexer, recording types.
class GenericProcessor : public TDAScriptProcessor {
  public:
    using TDAScriptProcessor::TDAScriptProcessor;
    TParserClass ParserClass() const override { return ParserClassOf<TMyParser>(); }
    // Stands in for execution: clearing stop lets the run go on, and omit is only read, so the
    // record shows the value the splitter chose.
    void RunStatement(const QString& sql, int statementType, const TDAParams*, bool& stop,
                      bool& omit) override {
        stop = false;
        recorded.push_back({sql, statementType, omit});
    }
    // Statements in the order they were run. Nothing here empties the list, so a second run adds
    // to it.
    std::vector<RecordedStatement> recorded;
};

class GenericScript : public TDAScript {
  public:
    // The lines go in without their breaks, so the text must use CR LF throughout: a lone LF would
    // stay inside a line.
    explicit GenericScript(const QString& text) { SetSQL(text.split(QStringLiteral("\r\n"))); }
    // The cast holds only because ProcessorClass below names GenericProcessor; change one and the
    // other must follow.
    GenericProcessor& processor() { return static_cast<GenericProcessor&>(*Processor()); }

  protected:
    TScriptProcessorClass ProcessorClass() const override {
        return ProcessorClassOf<GenericProcessor>();
    }
};

// A plain TDAScript accepts its lines, and the failure comes only when ExecuteNext needs the class
// that a subclass has to supply. The message is compared letter for letter.
TEST(GenericScriptProcessor, HasNoLexerClassOfItsOwn) {
    TDAScript script;
    script.SetSQL({QStringLiteral("SELECT 1;")});
    try {
        script.ExecuteNext();
        // FAIL returns from the test without throwing, so the handler below sees only what
        // ExecuteNext threw.
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Should be overriden"));
    }
}

TEST(GenericScriptProcessor, MarksCommentOnlyAndOrdinaryStatements) {
    // Three statements: two comments before a delimiter on its own line, a comment followed by a
    // real statement, and a last one that is run although no delimiter ends it.
    GenericScript script(QStringLiteral("/* c */ -- d\r\n;\r\n/* c */ SELECT 1;\r\nDELIMITER $$"));
    while (script.ExecuteNext()) {
    }
    const auto& r = script.processor().recorded;
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].type, stCommentsOnly);
    EXPECT_EQ(r[1].type, stOrdinary);
    // Only the MySQL processor knows DELIMITER commands.
    EXPECT_EQ(r[2].text, QStringLiteral("DELIMITER $$"));
    // With the MySQL processor the same line gives stDelimiter and a set omit flag, as the
    // statement list test below shows.
    EXPECT_EQ(r[2].type, stOrdinary);
    EXPECT_FALSE(r[2].omit);
}

// ---------------------------------------------------------------------------
// The pre-split statement list

const QString kListScript = QStringLiteral(
    "SELECT 1;\r\n"
    "SELECT\r\n"
    "  2 ;\r\n"
    "DELIMITER $$\r\n"
    "CREATE PROCEDURE p() BEGIN SELECT 3; END $$");

TEST(ScriptStatementList, SplitsTheLinesOnceWithPositionsTypesAndOmitFlags) {
    RecordingScript script(kListScript);
    TDAStatements& list = script.Statements();
    ASSERT_EQ(list.Count(), 4);
    EXPECT_TRUE(script.processor().recorded.empty());  // recorded, not run
    EXPECT_EQ(list.Items(0).SQL(), QStringLiteral("SELECT 1"));
    // The text keeps the line break and the blank before the semicolon, but not the semicolon
    // itself.
    EXPECT_EQ(list.Items(1).SQL(), QStringLiteral("SELECT\r\n  2 "));
    EXPECT_EQ(list.Items(1).StartLine(), 1);
    EXPECT_EQ(list.Items(1).EndLine(), 2);
    // The statement's last line is "  2 ;", so offset 3 is the blank after the digit, the last
    // character kept; the semicolon stands at 4.
    EXPECT_EQ(list.Items(1).EndOffset(), 3);
    // A DELIMITER command keeps its $$, for there it is the argument. In the next entry $$ is the
    // delimiter and is cut off, while the semicolons inside the body no longer split it.
    EXPECT_EQ(list.Items(2).SQL(), QStringLiteral("DELIMITER $$"));
    EXPECT_EQ(list.Items(2).StatementType(), stDelimiter);
    EXPECT_TRUE(list.Items(2).Omit());
    EXPECT_EQ(list.Items(3).SQL(), QStringLiteral("CREATE PROCEDURE p() BEGIN SELECT 3; END "));
    EXPECT_EQ(list.Items(3).StatementType(), stBlock);
    // A second call returns the same object, so the reference taken above stays good while the
    // lines are unchanged.
    EXPECT_EQ(&script.Statements(), &list);
}

TEST(ScriptStatementList, ExecuteNextRunsTheEntriesInOrderThenStartsAgain) {
    RecordingScript script(kListScript);
    // Building the list first is the point of this test: ExecuteNext then goes through its
    // entries.
    script.Statements();
    std::vector<RecordedStatement> run = script.RunAll();
    ASSERT_EQ(run.size(), 4u);
    EXPECT_EQ(run[1].text, QStringLiteral("SELECT\r\n  2 "));
    EXPECT_EQ(run[2].type, stDelimiter);
    EXPECT_TRUE(run[2].omit);
    EXPECT_EQ(run[3].type, stBlock);
    // RunAll went on to the end, so this call begins again with the first entry.
    EXPECT_TRUE(script.ExecuteNext());
    EXPECT_EQ(script.processor().recorded.back().text, QStringLiteral("SELECT 1"));

    // One entry can be run by itself, out of turn.
    script.Statements().Items(3).Execute();
    EXPECT_EQ(script.processor().recorded.back().type, stBlock);
}

TEST(ScriptStatementList, ChangedLinesDropTheListAndAnEmptyListRunsNothing) {
    RecordingScript script(kListScript);
    script.Statements();
    script.SetSQL(kListScript.split(QStringLiteral("\r\n")));  // same text: list kept
    EXPECT_EQ(script.Statements().Count(), 4);
    script.SetSQL({QStringLiteral("SELECT 9;")});
    EXPECT_EQ(script.Statements().Count(), 1);
    // A line of blanks holds no statement, so the list is empty and ExecuteNext must report the
    // end at once.
    script.SetSQL({QStringLiteral("  ")});
    EXPECT_EQ(script.Statements().Count(), 0);
    EXPECT_FALSE(script.ExecuteNext());
}

// ---------------------------------------------------------------------------
// Runs, stops and failures

TEST(ScriptRun, BreakExecDropsTheLexerAndThePositions) {
    RecordingScript script(QStringLiteral("SELECT 1;\r\nSELECT 2;"));
    ASSERT_TRUE(script.ExecuteNext());
    // Makes sure that the position has moved, or the zeros expected after BreakExec would prove
    // nothing.
    EXPECT_GT(script.StartPos(), 0);
    script.BreakExec();
    EXPECT_EQ(script.Processor()->Parser(), nullptr);
    EXPECT_EQ(script.StartPos(), 0);
    EXPECT_EQ(script.EndPos(), 0);
    EXPECT_EQ(script.stmtOffset(), 0);
    // With the lexer gone, the next call starts from the first statement, not from the second.
    ASSERT_TRUE(script.ExecuteNext());
    EXPECT_EQ(script.processor().recorded.back().text, QStringLiteral("SELECT 1"));
}

TEST(ScriptRun, ErrorOffsetIsClearedWhenTheNextStatementStarts) {
    RecordingScript script(QStringLiteral("SELECT 1;\r\n  SELECT 2;\r\nSELECT 3;"));
    // failAt counts from 0, so 1 is the second statement. Unlike throwAt in a later test, it lets
    // ExecuteNext return true and leaves the failure in ErrorOffset.
    script.processor().failAt = 1;
    ASSERT_TRUE(script.ExecuteNext());
    ASSERT_TRUE(script.ExecuteNext());
    // "SELECT 1;" takes 9 characters, the line break 2 and the indent 2, which makes 13.
    EXPECT_EQ(script.ErrorOffset(), 13);  // the first token of the failing statement
    ASSERT_TRUE(script.ExecuteNext());
    EXPECT_EQ(script.ErrorOffset(), 0);
}

TEST(ScriptRun, ASecondRunCountsOffsetsFromTheStartAgain) {
    RecordingScript script(QStringLiteral("  SELECT 1;  "));
    script.RunAll();
    script.RunAll();
    const auto& r = script.processor().recorded;
    // Both runs are in the one list, and the blanks after the semicolon made no statement of their
    // own.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].stmtOffset, 2);
    EXPECT_EQ(r[1].stmtOffset, 2);
}

TEST(ScriptRun, AFailingStatementLetsTheNextOneStartWhereItStands) {
    RecordingScript script(QStringLiteral("SELECT 1;\r\n  SELECT 2;\r\n  SELECT 3;"));
    script.processor().throwAt = 1;
    ASSERT_TRUE(script.ExecuteNext());
    // The exception leaves ExecuteNext, yet the position has to be past the failed statement, or
    // the next call would run it again.
    EXPECT_THROW(script.ExecuteNext(), Exception);
    ASSERT_TRUE(script.ExecuteNext());
    const RecordedStatement& third = script.processor().recorded.back();
    EXPECT_EQ(third.text, QStringLiteral("SELECT 3"));
    // The second statement starts at 13 and takes 9 characters with its semicolon; the line break
    // and the indent add 4, so the third starts at 26.
    EXPECT_EQ(third.stmtOffset, 26);
    EXPECT_EQ(third.startPos, 26);
}

TEST(ScriptRun, LexerFailureLeavesTheRunWithTheSectionFreeAndTheLexerKept) {
    // The form feed is a character this lexer rejects, so the error arises while the second
    // statement is being read, before it can be recorded.
    RecordingScript script(QStringLiteral("SELECT 1;\r\nSELECT \f;"));
    ASSERT_TRUE(script.ExecuteNext());
    EXPECT_THROW(script.ExecuteNext(), EParserError);
    EXPECT_NE(script.Processor()->Parser(), nullptr);
    // A stop request from another thread gets the critical section.
    auto other = std::async(std::launch::async, [&script] { script.BreakExec(); });
    // The wait is bounded so that a section still held shows as a failed expectation here.
    EXPECT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(script.Processor()->Parser(), nullptr);
}

// ---------------------------------------------------------------------------
// Streams

struct MarkCase {
    QByteArray bytes;
    TTextEncoding encoding;
};

QByteArray Utf16Bytes(const QString& text) {
    // The length is counted in UTF-16 units of two bytes. The units are copied as they lie in
    // memory, so they match the FF FE mark only on a little-endian machine.
    return QByteArray("\xFF\xFE", 2) +
           QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

TEST(ScriptStream, ByteOrderMarkChoosesTheEncodingAndIsNoText) {
    const QString text = QStringLiteral("SELECT 'ş'; SELECT 2;");
    // The second case has a zero as its third byte and must still be read as UTF-8. Its length is
    // passed explicitly because a plain C string would end at that zero.
    const MarkCase cases[] = {{"\xEF\xBB\xBF" + text.toUtf8(), TTextEncoding::Utf8},
                              {QByteArray("\xEF\xBB\x00", 3) + text.toUtf8(), TTextEncoding::Utf8},
                              {Utf16Bytes(text), TTextEncoding::Utf16LE}};
    for (const MarkCase& c : cases) {
        // QBuffer needs an array it may write to, and the case is const, so each round works on a
        // copy that outlives the buffer.
        QByteArray bytes = c.bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        RecordingScript script;
        TDAScriptUtils::Open(&script, &buffer);
        const auto statements = script.RunAll();
        EXPECT_EQ(script.Processor()->GetEncoding(), c.encoding);
        // A mark left in the text would show up at the head of the first statement.
        EXPECT_EQ(Texts(statements), (QStringList{"SELECT 'ş'", "SELECT 2"}));
        TDAScriptUtils::Close(&script);
    }
}

TEST(ScriptStream, WithoutAMarkTheBytesPassThroughUnchanged) {
    // utf8mb4 bytes of Turkish text, read as ANSI: one character per byte.
    const QByteArray bytes =
        QByteArray("INSERT INTO t VALUES ('") + QStringLiteral("Işık ğüşöç İ").toUtf8() + "');\r\n";
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    RecordingScript script;
    TDAScriptUtils::Open(&script, &buffer);
    const auto statements = script.RunAll();
    EXPECT_EQ(script.Processor()->GetEncoding(), TTextEncoding::Ansi);
    ASSERT_EQ(statements.size(), 1u);
    // The three bytes cut off are the semicolon and the line break. Turning the characters back
    // into Latin-1 must give the very bytes that went in.
    EXPECT_EQ(statements[0].text.toLatin1(), bytes.left(bytes.size() - 3));
    // With one character for each byte, the position at the end equals the size in bytes; decoding
    // as UTF-8 would make it smaller.
    EXPECT_EQ(script.StartPos(), bytes.size());
    TDAScriptUtils::Close(&script);
}

TEST(ScriptStream, ARunAfterTheEndReadsTheStreamFromItsStartAgain) {
    QByteArray data("SELECT 1;");
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    RecordingScript script;
    TDAScriptUtils::Open(&script, &buffer);
    // A script that already has a stream refuses another one until it is closed.
    EXPECT_THROW(TDAScriptUtils::Open(&script, &buffer), Exception);
    script.RunAll();
    // The first run leaves the device at its end, so the second can only find the statement by
    // going back to the start.
    EXPECT_EQ(buffer.pos(), data.size());
    script.RunAll();
    EXPECT_EQ(Texts(script.processor().recorded), (QStringList{"SELECT 1", "SELECT 1"}));
    TDAScriptUtils::Close(&script);
    EXPECT_EQ(script.Stream(), nullptr);
}

TEST(ScriptStream, EmptyStreamAndLoneMarkRunNothing) {
    for (QByteArray data : {QByteArray(), QByteArray("\xFF\xFE"), QByteArray("\xEF\xBB\xBF")}) {
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        RecordingScript script;
        TDAScriptUtils::Open(&script, &buffer);
        EXPECT_FALSE(script.ExecuteNext());
        TDAScriptUtils::Close(&script);
    }
}

// ---------------------------------------------------------------------------
// Inert runs: reading the rows of a statement as one run changes nothing

// Pieces of dump scripts, with every character that may end or change a run.
// clang-format off
const char16_t* const kRowPieces[] = {
    u"INSERT INTO t VALUES", u" (", u")", u",", u".", u"-", u"--", u"-- c\r\n", u"+", u"1",
    u"2.5", u"3.", u".5", u"1e5", u"'a'", u"'a\\'b'", u"'x\r\ny'", u"'\\", u"\"q\\\"\"",
    u"`id`", u"NULL", u"ş", u"\U0001F600", u" ", u"\r\n", u"\r", u"\n", u"\t", u";", u";;",
    u"/", u"\r\n/\r\n", u"#c\r\n", u"/* c */", u"&m", u"& m", u"DELIMITER", u"delimiter $$\r\n",
    u"DELIMITER ;\r\n", u"$$", u" BEGIN", u" END", u"CREATE PROCEDURE p() ", u"abc#d", u"x$y",
    u"'open", u"SELECT 7", u"_u", u"\\", u"# a;'b\r\n", u"-- a;b\r\n", u"/* ;' */", u"--x;"};
// clang-format on

std::vector<RecordedStatement> Split(const QString& text, bool stream, bool smallBlocks,
                                     bool inertRuns) {
    // The mark makes the stream decode as UTF-8, so both sources give the same characters. The
    // script also holds the text as lines, which are what it reads when no stream is opened.
    QByteArray data = "\xEF\xBB\xBF" + text.toUtf8();
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    RecordingScript script(text);
    script.processor().smallBlocks = smallBlocks;
    script.processor().inertRuns = inertRuns;
    if (stream) TDAScriptUtils::Open(&script, &buffer);
    std::vector<RecordedStatement> statements;
    try {
        statements = script.RunAll();
    } catch (const EParserError&) {
        // The exception took away the result of RunAll, so the statements before the error come
        // from the processor. The entry added after them makes two runs agree only if both fail,
        // and after the same statements.
        statements = script.processor().recorded;
        statements.push_back({QStringLiteral("<lexer error>")});
    }
    if (stream) TDAScriptUtils::Close(&script);
    return statements;
}

TEST(ScriptInertRuns, GiveTheSameStatementsAndPositionsAsSingleTokens) {
    // The fixed seed lets a failing round be repeated; the trace below also prints its text.
    std::mt19937 rng(20240305);
    std::uniform_int_distribution<int> count(1, 80);
    std::uniform_int_distribution<int> piece(0, std::size(kRowPieces) - 1);
    for (int round = 0; round < 600; ++round) {
        QString text;
        for (int n = count(rng); n > 0; --n) text += QString::fromUtf16(kRowPieces[piece(rng)]);
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << text.toStdString());
        for (const bool stream : {false, true}) {
            for (const bool smallBlocks : {false, true}) {
                // Small blocks are tried only with a stream, which leaves three ways of reading
                // and six splits a round.
                if (smallBlocks && !stream) continue;
                const auto expected = Split(text, stream, smallBlocks, false);
                const auto got = Split(text, stream, smallBlocks, true);
                // The sizes must agree before the loop indexes both lists.
                ASSERT_EQ(got.size(), expected.size());
                for (size_t i = 0; i < got.size(); ++i) {
                    const RecordedStatement& g = got[i];
                    const RecordedStatement& x = expected[i];
                    ASSERT_EQ(g.text, x.text) << "statement " << i;
                    ASSERT_EQ(g.type, x.type);
                    ASSERT_EQ(g.omit, x.omit);
                    ASSERT_EQ(std::tie(g.startPos, g.endPos, g.startLine, g.endLine, g.startOffset,
                                       g.endOffset, g.stmtOffset),
                              std::tie(x.startPos, x.endPos, x.startLine, x.endLine, x.startOffset,
                                       x.endOffset, x.stmtOffset))
                        << "statement " << i;
                }
            }
        }
    }
}

TEST(ScriptInertRuns, ReadTheRowsOfAnInsertAsOneRun) {
    TMyParser lexer(QStringLiteral("INSERT INTO t VALUES (1,'a;b',-2.5),\r\n (2,NULL,.5);"));
    UseRestoreSettings(lexer);
    // Four words and the blank after each make eight tokens, so the run starts at the first
    // parenthesis.
    for (int i = 0; i < 8; ++i) lexer.GetNext();  // INSERT INTO t VALUES and a blank
    QStringView last;
    // The semicolon inside the string does not end the run, nor does the line break between the
    // rows; the semicolon after the last row does.
    EXPECT_EQ(lexer.ReadInertRun(&last).toString(),
              QStringLiteral("(1,'a;b',-2.5),\r\n (2,NULL,.5)"));
    EXPECT_EQ(last.toString(), QStringLiteral(")"));
    EXPECT_EQ(lexer.Token(), lxRightParenthesis);
    EXPECT_EQ(lexer.CurrLine(), 1);
    // In the second line, " (2,NULL,.5);", the closing parenthesis stands at column 11, so the
    // lexer is left as if it had read that token singly.
    EXPECT_EQ(lexer.PrevCol(), 11);
    EXPECT_EQ(lexer.GetNext(), lxSemicolon);
    EXPECT_TRUE(lexer.ReadInertRun().isEmpty());
}

}  // namespace
