/*
 * Checks how the MySQL parser cuts script text into tokens, with the settings used for a restore.
 * Tables of cases give the expected code and text of each token, and smaller tests cover SQL
 * modes, executable comments, refused characters and line counting. The last test feeds random
 * text to a parser over a string and to parsers over streams with small blocks, and demands the
 * same result from both. The joined token texts must give back the input, so blanks and comments
 * are tokens too.
 */
#include <gtest/gtest.h>

#include <QBuffer>

#include <random>

#include "script/MyParser.h"
#include "support/Script.h"

namespace {

// ---------------------------------------------------------------------------
// Token sequences with the restore settings

struct TokenCase {
    const char16_t* text;
    // Each token is a code and its exact text. Codes such as 147 for SELECT or 17 for ";" are the
    // numbers from the SQL word tables, while the tc constants stand for the general kinds.
    std::vector<Tok> tokens;
};

// GoogleTest finds this by argument lookup and prints the script text of a failing case instead of
// the raw bytes of the struct.
void PrintTo(const TokenCase& c, std::ostream* os) {
    *os << QString::fromUtf16(c.text).toStdString();
}

class MySqlTokens : public testing::TestWithParam<TokenCase> {};

TEST_P(MySqlTokens, ReadAs) {
    TMyParser p(QString::fromUtf16(GetParam().text));
    UseRestoreSettings(p);
    // Comparing whole lists also catches a token too many or too few at the end.
    EXPECT_EQ(ReadTokens(p), GetParam().tokens);
}

// One space. Other blanks are written out in the cases, because a run such as CR LF comes as one
// token with its own text.
const Tok kSp{tcBlank, " "};

// A few rules that show only by comparing cases: a keyword keeps its spelling, so "begin" has code
// 103 and the text "begin", but in backquotes it is an identifier. A doubled quote ends one string
// token and starts the next, so 'a''b' comes as two tokens that a caller must join. A full stop
// belongs to a number only between digits, so "1.2.3" gives "1.2", "." and "3".
INSTANTIATE_TEST_SUITE_P(
    Restore, MySqlTokens,
    testing::Values(
        TokenCase{u"SELECT 1;", {{147, "SELECT"}, kSp, {tcNumber, "1"}, {17, ";"}}},
        TokenCase{u"begin", {{103, "begin"}}}, TokenCase{u"`END`", {{tcIdent, "`END`"}}},
        // Comments of all three kinds; a line comment stops before its break.
        TokenCase{u"# c;\nx", {{tcComment, "# c;"}, {tcBlank, "\n"}, {tcIdent, "x"}}},
        TokenCase{u"-- c\r\nx", {{tcComment, "-- c"}, {tcBlank, "\r\n"}, {tcIdent, "x"}}},
        TokenCase{u"--x", {{tcSymbol, "-"}, {tcSymbol, "-"}, {tcIdent, "x"}}},
        // As the server reads them: two minus signs and any blank or control
        // character, or the end of the text, start a comment.
        TokenCase{u"--\tx'", {{tcComment, "--\tx'"}}},
        TokenCase{u"--\r\nx", {{tcComment, "--"}, {tcBlank, "\r\n"}, {tcIdent, "x"}}},
        TokenCase{u"a -- ", {{tcIdent, "a"}, kSp, {tcComment, "-- "}}},
        TokenCase{u"a--", {{tcIdent, "a"}, {tcComment, "--"}}},
        TokenCase{u"/* a\r\n b */x", {{tcComment, "/* a\r\n b */"}, {tcIdent, "x"}}},
        // The end is looked for after the opener.
        TokenCase{u"/*/x", {{tcComment, "/*/x"}}},
        TokenCase{u"/*/ */x", {{tcComment, "/*/ */"}, {tcIdent, "x"}}},
        TokenCase{u"/* open", {{tcComment, "/* open"}}},
        TokenCase{u"/*!40101 SET NAMES utf8mb4 */;",
                  {{tcComment, "/*!40101 SET NAMES utf8mb4 */"}, {17, ";"}}},
        // An executable comment ends where the server ends it: not within
        // quotes or a comment that it holds.
        TokenCase{u"/*!50001 select 'a */ b' AS `x` */;",
                  {{tcComment, "/*!50001 select 'a */ b' AS `x` */"}, {17, ";"}}},
        TokenCase{u"/*!50001 select 1 AS `/* d */` */x",
                  {{tcComment, "/*!50001 select 1 AS `/* d */` */"}, {tcIdent, "x"}}},
        TokenCase{u"/*M!100100 \"*/\" /* */ */x",
                  {{tcComment, "/*M!100100 \"*/\" /* */ */"}, {tcIdent, "x"}}},
        TokenCase{u"/*!50001 a # */\n-- */\n*/x",
                  {{tcComment, "/*!50001 a # */\n-- */\n*/"}, {tcIdent, "x"}}},
        TokenCase{u"/*!50001 'open */", {{tcComment, "/*!50001 'open */"}}},
        // A dollar continues a word; a hash anywhere outside quotes starts a
        // comment, as the server reads it.
        TokenCase{u"a#it's", {{tcIdent, "a"}, {tcComment, "#it's"}}},
        TokenCase{u"#b c", {{tcComment, "#b c"}}}, TokenCase{u"END$$", {{tcIdent, "END$$"}}},
        TokenCase{u"END $$", {{112, "END"}, kSp, {tcIdent, "$$"}}},
        TokenCase{u"a1$_ş", {{tcIdent, "a1$_ş"}}},
        // Escapes and doubled quotes.
        TokenCase{u"'it\\'s'", {{tcString, "'it\\'s'"}}},
        TokenCase{u"'a\\\\'b", {{tcString, "'a\\\\'"}, {tcIdent, "b"}}},
        TokenCase{u"\"a\"\"b\"", {{tcString, "\"a\""}, {tcString, "\"b\""}}},
        TokenCase{u"'a''b'", {{tcString, "'a'"}, {tcString, "'b'"}}},
        // A backslash escapes nothing in a quoted identifier.
        TokenCase{u"`a\\` b", {{tcIdent, "`a\\`"}, kSp, {tcIdent, "b"}}},
        TokenCase{u"'open", {{tcString, "'open"}}},
        TokenCase{u"'a\tb\x01"
                  u"c'",
                  {{tcString,
                    "'a\tb\x01"
                    "c'"}}},
        // Numbers against full stops.
        TokenCase{u"1.5", {{tcNumber, "1.5"}}}, TokenCase{u"1.", {{tcNumber, "1"}, {14, "."}}},
        TokenCase{u".5", {{14, "."}, {tcNumber, "5"}}},
        TokenCase{u"1.2.3", {{tcNumber, "1.2"}, {14, "."}, {tcNumber, "3"}}},
        TokenCase{u"1e5", {{tcNumber, "1"}, {tcIdent, "e5"}}},
        TokenCase{u"t.`c`", {{tcIdent, "t"}, {14, "."}, {tcIdent, "`c`"}}},
        // Symbols outside the SQL table come one character at a time.
        TokenCase{
            u"@a:=-5",
            {{22, "@"}, {tcIdent, "a"}, {16, ":"}, {19, "="}, {tcSymbol, "-"}, {tcNumber, "5"}}},
        TokenCase{u"<>~", {{tcSymbol, "<"}, {tcSymbol, ">"}, {tcSymbol, "~"}}},
        TokenCase{u"\x7f", {{tcSymbol, "\x7f"}}}));

// ---------------------------------------------------------------------------
// Quotes under the session's SQL mode

struct QuotingCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must differ from the other cases.
    const char* name;
    bool backslashEscapes;
    // When set, a double-quoted text follows the rule of a quoted identifier, in which a backslash
    // escapes nothing.
    bool ansiQuotes;
    const char16_t* text;
    std::vector<Tok> tokens;
};

void PrintTo(const QuotingCase& c, std::ostream* os) {
    *os << c.name;
}

class MySqlQuoting : public testing::TestWithParam<QuotingCase> {};

TEST_P(MySqlQuoting, FollowsTheSqlMode) {
    TMyParser p(QString::fromUtf16(GetParam().text));
    UseRestoreSettings(p);
    // The modes are set after the restore settings, so the case has the last word on them.
    p.BackslashEscapes = GetParam().backslashEscapes;
    p.AnsiQuotes = GetParam().ansiQuotes;
    EXPECT_EQ(ReadTokens(p), GetParam().tokens);
}

// The second and third cases differ in how far the quote reaches. A backslash before a quote keeps
// the string open in single quotes, but under ANSI quotes "a\" ends at that quote although
// backslash escapes are on. The token is still a tcString then, so the code alone does not tell an
// identifier from a string.
INSTANTIATE_TEST_SUITE_P(
    Modes, MySqlQuoting,
    testing::Values(QuotingCase{"no_backslash_escapes_ends_a_string_at_its_quote",
                                false,
                                false,
                                u"'C:\\temp\\';x",
                                {{tcString, "'C:\\temp\\'"}, {17, ";"}, {tcIdent, "x"}}},
                    QuotingCase{"backslash_escapes_keep_the_quote_inside",
                                true,
                                false,
                                u"'a\\';x'",
                                {{tcString, "'a\\';x'"}}},
                    QuotingCase{"ansi_quotes_make_double_quotes_an_identifier",
                                true,
                                true,
                                u"\"a\\\";x",
                                {{tcString, "\"a\\\""}, {17, ";"}, {tcIdent, "x"}}},
                    QuotingCase{"double_quotes_escape_without_ansi_quotes",
                                true,
                                false,
                                u"\"a\\\";x\"",
                                {{tcString, "\"a\\\";x\""}}}),
    [](const testing::TestParamInfo<QuotingCase>& info) { return std::string(info.param.name); });

// A statement read under one mode and the next under another: the switch
// takes effect from the next token on.
TEST(MySqlQuoting, ModeMayChangeBetweenTokens) {
    // Both halves have the same form, a quote, a letter, a backslash, a quote and a semicolon, so
    // only the mode can make them read differently.
    TMyParser p(QStringLiteral("'a\\';'b\\';"));
    UseRestoreSettings(p);
    p.BackslashEscapes = false;
    EXPECT_EQ(p.GetNext(), tcString);
    EXPECT_EQ(p.Lexem(), QStringLiteral("'a\\'"));
    EXPECT_EQ(p.GetNext(), 17);
    // This works only because the parser has not read ahead past the semicolon. From here on the
    // backslash hides the second quote, so the string stays open and runs to the end of the text,
    // taking in the ";".
    p.BackslashEscapes = true;
    EXPECT_EQ(p.GetNext(), tcString);
    EXPECT_EQ(p.Lexem(), QStringLiteral("'b\\';"));
}

// ---------------------------------------------------------------------------
// Executable comments read as code, as the stock client reads them

TEST(MySqlExecutableComments, AsCodeTheirMarkersAreCommentsAndWhatTheyHoldAreTokens) {
    TMyParser p(QStringLiteral("/*!50001 SELECT ';*/' /*!a*/;*/"));
    UseRestoreSettings(p);
    p.ExecutableCommentsAsCode = true;
    EXPECT_EQ(ReadTokens(p), (std::vector<Tok>{{tcComment, "/*!50001"},
                                               kSp,
                                               {147, "SELECT"},
                                               kSp,
                                               {tcString, "';*/'"},
                                               kSp,
                                               {tcComment, "/*!"},
                                               {tcIdent, "a"},
                                               {tcComment, "*/"},
                                               {17, ";"},
                                               {10, "*"},
                                               {15, "/"}}));
}

TEST(MySqlExecutableComments, BackOverTheEndAndLeavingOne) {
    // The digits after an opener belong to the marker only when they form a version number:
    // "100100" does, while the single "2" is read as a number token of its own.
    TMyParser p(QStringLiteral("/*M!100100 1*/ /*!2 */"));
    UseRestoreSettings(p);
    p.ExecutableCommentsAsCode = true;
    EXPECT_EQ(p.GetNext(), tcComment);
    EXPECT_EQ(p.Lexem(), QStringLiteral("/*M!100100"));
    EXPECT_EQ(p.GetNext(), tcBlank);
    EXPECT_EQ(p.GetNext(), tcNumber);
    EXPECT_EQ(p.GetNext(), tcComment);
    // Reading the end marker has already left the comment.
    EXPECT_FALSE(p.InExecutableComment());
    p.Back();
    EXPECT_TRUE(p.InExecutableComment());
    EXPECT_EQ(p.GetNext(), tcComment);
    EXPECT_EQ(p.Lexem(), QStringLiteral("*/"));
    EXPECT_EQ(p.GetNext(), tcBlank);
    EXPECT_EQ(p.GetNext(), tcComment);
    EXPECT_EQ(p.Lexem(), QStringLiteral("/*!"));
    EXPECT_EQ(p.GetNext(), tcNumber);
    EXPECT_EQ(p.GetNext(), tcBlank);
    p.LeaveExecutableComment();  // where the server starts reading anew
    EXPECT_EQ(p.GetNext(), 10);
    EXPECT_EQ(p.GetNext(), 15);
}

// As one token from a stream, wherever its blocks end.
TEST(MySqlExecutableComments, OneTokenAcrossStreamBlocks) {
    // The comment holds three false ends: in single quotes, in backquotes and after a hash. It is
    // 45 characters long, so even the largest read of 16 splits it more than once.
    const QByteArray text = "x/*!50001 select 'a */ b' AS `/* d */` # */\n*/;";
    // The step of 2 moves the block borders over different characters while the read size stays
    // even, as in the round trip below.
    for (int readSize = 8; readSize <= 16; readSize += 2) {
        QBuffer buffer;
        buffer.setData(text);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        SmallBlockParser p(&buffer, TTextEncoding::Ansi, readSize);
        // Executable comments are not switched to code here, so the whole comment has to come as
        // one token.
        UseRestoreSettings(p);
        EXPECT_EQ(ReadTokens(p),
                  (std::vector<Tok>{{tcIdent, "x"},
                                    {tcComment, "/*!50001 select 'a */ b' AS `/* d */` # */\n*/"},
                                    {17, ";"}}))
            << readSize;
    }
}

// ---------------------------------------------------------------------------
// Unknown symbols

struct UnknownCase {
    const char16_t* text;
    const char16_t* message;
    // Counted from 0, the place of the refused character itself: the 9 characters of "SELECT 1;"
    // put the next one at 9.
    qint64 position;
};

class MySqlUnknownSymbol : public testing::TestWithParam<UnknownCase> {};

TEST_P(MySqlUnknownSymbol, RaisesWithCodeAndCharacterAndStaysThere) {
    TMyParser p(QString::fromUtf16(GetParam().text));
    UseRestoreSettings(p);
    try {
        // The body is empty because the only way out that passes is the exception; reaching the
        // end of the text leads to the failure below.
        while (p.GetNext() != tcEnd) {
        }
        FAIL() << "no exception";
    } catch (const EParserError& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf16(GetParam().message));
        EXPECT_EQ(p.CurrPos(), GetParam().position);
    }
    // The position does not move past the character, so calling again raises again. A caller that
    // simply retries gets no further.
    EXPECT_THROW(p.GetNext(), EParserError);  // it stays at the character
}

// The message gives the code as "$" with four hexadecimal digits and then, after two spaces, the
// character itself in quotes.
INSTANTIATE_TEST_SUITE_P(
    ControlCharacters, MySqlUnknownSymbol,
    testing::Values(UnknownCase{u"a\fb", u"Parser: The unknown symbol $000C  '\f'", 1},
                    UnknownCase{u"SELECT 1;\x1a", u"Parser: The unknown symbol $001A  '\x1a'", 9},
                    UnknownCase{u"x\x01", u"Parser: The unknown symbol $0001  '\x01'", 1}));

TEST(MySqlUnknownSymbol, NulIsACharacterNotTheEnd) {
    // The length of 3 is needed, as without it the conversion would stop at the NUL and the parser
    // would see only "a".
    TMyParser p(QString::fromUtf16(u"a\0b", 3));
    EXPECT_EQ(p.GetNext(), tcIdent);
    try {
        p.GetNext();
        FAIL() << "no exception";
    } catch (const EParserError& e) {
        // The expected text holds a NUL as well, so its length is given: 34 characters up to the
        // opening quote, then the quote, the NUL and the closing quote make 37.
        EXPECT_EQ(e.Message(), QString::fromUtf16(u"Parser: The unknown symbol $0000  '\0'", 37));
    }
}

// ---------------------------------------------------------------------------
// Lines

TEST(MySqlLines, CrLfAndCrLfEachCountOneLineInBlanksCommentsAndQuotes) {
    // blanks: CR, LF, CR LF; comment: CR LF, LF; string: CR, LF; escaped LF
    TMyParser p(QStringLiteral("a\r\n\rb\nc/*\r\n\n*/d'\r\n\n\r'e'\\\nx'f"));
    UseRestoreSettings(p);
    std::vector<std::pair<QString, qint64>> lines;
    while (p.GetNext() != tcEnd) {
        if (p.Token() != tcBlank) lines.push_back({p.Lexem().toString(), p.PrevLine()});
    }
    const std::vector<std::pair<QString, qint64>> expected = {
        {"a", 0},          {"b", 2}, {"c", 3},       {"/*\r\n\n*/", 3}, {"d", 5},
        {"'\r\n\n\r'", 5}, {"e", 8}, {"'\\\nx'", 8}, {"f", 9}};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(p.CurrLine(), 9);
    // The column starts anew after the last break, which lies inside the last string: x, the quote
    // and f make 3.
    EXPECT_EQ(p.CurrCol(), 3);
}

// ---------------------------------------------------------------------------
// Round trip of random inputs

// Pieces that make tokens of every kind and their borders likely.
const char16_t* const kPieces[] = {
    u" ",        u"  ",         u"\t",   u"\r",   u"\n",    u"\r\n",      u"'",   u"\"", u"`",
    u"\\",       u"\\'",        u"''",   u"#",    u"--",    u"-- ",       u"-",   u"/*", u"*/",
    u"/*!40101", u"*",          u"/",    u";",    u";;",    u"$$",        u"$",   u".",  u"1",
    u"23",       u"4.5",        u"a",    u"END",  u"begin", u"DELIMITER", u"x_y", u"ş",  u"İ",
    u"\u20AC",   u"\U0001F600", u"(",    u")",    u",",     u"=",         u"@",   u"~",  u"%",
    u"\x7f",     u"\u00e9",     u"NULL", u"\x01",
};

QString RandomInput(std::mt19937& rng) {
    std::uniform_int_distribution<int> count(0, 40);
    // Both ends of the range count, hence the 1 taken off the number of pieces.
    std::uniform_int_distribution<int> piece(0, std::size(kPieces) - 1);
    QString text;
    // Up to 40 pieces are joined without a separator, so neighbours can form new tokens: "-", "-"
    // and a space become the start of a comment. No pieces at all gives an empty input, which must
    // work too.
    for (int n = count(rng); n > 0; --n) text += QString::fromUtf16(kPieces[piece(rng)]);
    return text;
}

struct Read {
    std::vector<Tok> tokens;
    // This list and the next run parallel to the tokens, with one entry for each.
    std::vector<qint64> starts;
    std::vector<qint64> lines;
    bool failed = false;
    QString message;
    // Stays -1 when nothing was refused, so a reading without failure compares equal to another
    // one.
    qint64 failedAt = -1;
};

// Takes the base class, so the string parser and the stream parser go through the same loop. The
// end token is not recorded, and what was read before a failure is kept for comparison.
Read ReadAll(TParser& p) {
    Read r;
    try {
        for (int code = p.GetNext(); code != tcEnd; code = p.GetNext()) {
            // Each lexeme is copied into a string of its own, so the list does not depend on the
            // parser moving on.
            r.tokens.push_back({code, p.Lexem().toString()});
            r.starts.push_back(p.PrevPos());
            r.lines.push_back(p.PrevLine());
        }
    } catch (const EParserError& e) {
        r.failed = true;
        r.message = e.Message();
        r.failedAt = p.CurrPos();
    }
    return r;
}

TEST(MySqlRoundTrip, LexemesReproduceRandomInputsInEveryEncodingAndBlockSize) {
    // The fixed seed gives the same inputs on every run with the same standard library, so a
    // failing round can be repeated.
    std::mt19937 rng(20240305);
    std::uniform_int_distribution<int> blockSizes(4, 12);
    int accepted = 0;
    for (int round = 0; round < 2000; ++round) {
        const QString input = RandomInput(rng);
        // Puts the round and its input into the message of any failure below.
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << input.toStdString());

        TMyParser textLexer(input);
        UseRestoreSettings(textLexer);
        const Read fromText = ReadAll(textLexer);

        if (!fromText.failed) {
            ++accepted;
            QString joined;
            qint64 previous = -1;
            for (size_t i = 0; i < fromText.tokens.size(); ++i) {
                const Tok& t = fromText.tokens[i];
                // An empty token would mean that the parser can stand still, and the loop in
                // ReadAll might then never end.
                ASSERT_FALSE(t.lexem.isEmpty());
                ASSERT_GT(fromText.starts[i], previous);  // positions only grow
                // Each token starts where the texts before it end, so there is neither a gap nor
                // an overlap. For "a--" the starts are 0 and 1, with 0 and 1 characters joined
                // before them.
                ASSERT_EQ(fromText.starts[i], joined.size());
                previous = fromText.starts[i];
                joined += t.lexem;
            }
            ASSERT_EQ(joined, input);
        } else {
            // Only a control character outside quotes and comments is refused.
            const QChar bad = input[fromText.failedAt];
            // A delete character (127) is not among these: it passes as a symbol. Of the pieces,
            // only the one with code 1 can be refused.
            ASSERT_TRUE(bad.unicode() < 32 && bad != u'\t' && bad != u'\r' && bad != u'\n');
        }

        // The stream source gives the same tokens, positions, lines and
        // failure, whatever the encoding and wherever the blocks end.
        const bool latin1 =
            std::all_of(input.begin(), input.end(), [](QChar c) { return c.unicode() < 256; });
        // Doubling keeps the size even, from 8 to 24, small enough that longer inputs cross
        // several blocks.
        const int readSize = 2 * blockSizes(rng);
        for (TTextEncoding encoding :
             {TTextEncoding::Utf8, TTextEncoding::Utf16LE, TTextEncoding::Ansi}) {
            QByteArray bytes;
            if (encoding == TTextEncoding::Utf8) {
                bytes = input.toUtf8();
            } else if (encoding == TTextEncoding::Utf16LE) {
                // Hands over the string's memory as it is, two bytes for each unit, which is
                // little-endian only on a little-endian machine.
                bytes = QByteArray(reinterpret_cast<const char*>(input.utf16()), input.size() * 2);
            } else if (latin1) {
                bytes = input.toLatin1();
            } else {
                // A character from 256 up has no Latin-1 byte and would be changed by the
                // conversion, so just this encoding is left out for such an input.
                continue;
            }
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            SmallBlockParser streamLexer(&buffer, encoding, readSize);
            UseRestoreSettings(streamLexer);
            const Read fromStream = ReadAll(streamLexer);
            ASSERT_EQ(fromStream.tokens, fromText.tokens) << "encoding " << int(encoding);
            // Positions count UTF-16 units, not bytes of the stream. The euro sign takes three
            // bytes in UTF-8 but must move the next start by 1, as it does in the string.
            ASSERT_EQ(fromStream.starts, fromText.starts);
            ASSERT_EQ(fromStream.lines, fromText.lines);
            // For an input without a failure both messages are empty and both places are -1, so
            // these two checks hold in either case.
            ASSERT_EQ(fromStream.message, fromText.message);
            ASSERT_EQ(fromStream.failedAt, fromText.failedAt);
        }
    }
    // Guards the test itself: if nearly all inputs were refused, the checks on joined text would
    // hardly run. More than 700 of the 2000 must be read to the end.
    EXPECT_GT(accepted, 700);
}

}  // namespace
