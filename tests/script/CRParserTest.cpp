/*
 * Feeds short texts to the lexers TParser, TSQLParser and TMyParser and compares the token codes,
 * lexemes and positions they give. Tokens are pulled with GetNext or ReadTokens, and ToBegin or
 * SetText starts the same parser again, which a test needs after it has read to the end. Under
 * UseRestoreSettings blanks become tokens and quotes stay in the lexemes, so the lexemes joined
 * together give the source text back. The last group reads from a QBuffer instead of a string and
 * checks decoding at block borders, the size limit and how many passed blocks stay in memory.
 */
#include <gtest/gtest.h>

#include <QBuffer>

#include "platform/rtl/FormatSettings.h"
#include "script/CRParser.h"
#include "script/MyParser.h"
#include "support/Script.h"

namespace {

// ---------------------------------------------------------------------------
// Defaults and the character rules of the generic and SQL classes

TEST(ParserDefaults, EachClassHasItsTablesAndOptions) {
    // The braces matter: with QString() in their place the line would declare a function, not an
    // object.
    TParser generic(QString{});
    TSQLParser sql(QString{});
    TMyParser my(QString{});
    // The addresses are compared, not the contents: parsers of one class share a single table, and
    // an equal copy would fail here.
    EXPECT_EQ(generic.SymbolLexems, &GenericSymbolLexems());
    EXPECT_EQ(generic.KeywordLexems, &GenericKeywordLexems());
    EXPECT_EQ(sql.SymbolLexems, &SQLSymbolLexems());
    EXPECT_EQ(sql.KeywordLexems, &SQLKeywordLexems());
    EXPECT_EQ(my.SymbolLexems, &SQLSymbolLexems());
    EXPECT_EQ(my.KeywordLexems, &MySQLKeywordLexems());
    // The casts give the list elements one common type, without which the loop could not deduce
    // the type of the list.
    for (TParser* p : {&generic, static_cast<TParser*>(&sql), static_cast<TParser*>(&my)}) {
        EXPECT_EQ(p->CommentBegin, QStringLiteral("/*"));
        EXPECT_EQ(p->CommentEnd, QStringLiteral("*/"));
        EXPECT_TRUE(p->OmitBlank);
        EXPECT_TRUE(p->Uppered);
        EXPECT_FALSE(p->QuotedString);
        EXPECT_FALSE(p->OmitComment);
        EXPECT_FALSE(p->OmitInlineComment);
        EXPECT_FALSE(p->OmitKeywords);
        EXPECT_FALSE(p->AdvancedStringParsing);
        // Before the first GetNext the current token counts as a blank.
        EXPECT_EQ(p->Token(), tcBlank);
    }
    EXPECT_EQ(sql.DecSeparator, QChar(u'.'));
    EXPECT_EQ(my.DecSeparator, QChar(u'.'));
}

TEST(ParserDefaults, GenericDecimalSeparatorFollowsTheProcessFormat) {
    rtl::TFormatSettings& settings = rtl::FormatSettings();
    // The format settings are shared by the whole process, so the old separator is put back for
    // the tests that follow. This happens before any token is read: the comma still works below
    // because the generic parser took it when it was built.
    const QChar saved = settings.DecimalSeparator;
    settings.DecimalSeparator = u',';
    TParser generic(QStringLiteral("1,5 1.5"));
    TSQLParser sql(QStringLiteral("1,5"));
    settings.DecimalSeparator = saved;
    // With a comma as separator "1,5" is one number, while "1.5" falls apart into 1, the symbol 14
    // and 5. The SQL parser ignores the setting and splits "1,5" instead.
    EXPECT_EQ(ReadTokens(generic),
              (std::vector<Tok>{{tcNumber, "1,5"}, {tcNumber, "1"}, {14, "."}, {tcNumber, "5"}}));
    EXPECT_EQ(ReadTokens(sql), (std::vector<Tok>{{tcNumber, "1"}, {12, ","}, {tcNumber, "5"}}));
}

TEST(GenericParser, HashIsASymbolSlashesCommentAndKeywordsAreUppered) {
    TParser p(QStringLiteral("a#b $x 'it' and // note\n\"q\" ~"));
    // Both kinds of quotes make a string here and are dropped from the lexeme. The tilde has no
    // code in the symbol table and comes out as the general tcSymbol.
    EXPECT_EQ(ReadTokens(p), (std::vector<Tok>{{tcIdent, "a"},
                                               {3, "#"},
                                               {tcIdent, "b"},
                                               {4, "$"},
                                               {tcIdent, "x"},
                                               {tcString, "it"},
                                               {29, "AND"},
                                               {tcComment, "// note"},
                                               {tcString, "q"},
                                               {tcSymbol, "~"}}));
}

TEST(SqlParser, DoubleQuotesAnIdentifierAndDashesStartAComment) {
    TSQLParser p(QStringLiteral("\"end\" --x\n#a$b 'a\\'b'"));
    UseRestoreSettings(p);
    // The SQL scanner knows no escapes: the backslash ends nothing, the
    // second apostrophe closes the string.
    EXPECT_EQ(ReadTokens(p), (std::vector<Tok>{{tcIdent, "\"end\""},
                                               {tcBlank, " "},
                                               {tcComment, "--x"},
                                               {tcBlank, "\n"},
                                               {tcIdent, "#a$b"},
                                               {tcBlank, " "},
                                               {tcString, "'a\\'"},
                                               {tcIdent, "b"},
                                               {tcString, "'"}}));
}

TEST(SqlParser, PredicatesOfTheMacroStep) {
    TSQLParser p(QString{});
    EXPECT_FALSE(p.IsMacroAllowed(tcString));
    EXPECT_TRUE(p.IsMacroAllowed(tcIdent));
    EXPECT_TRUE(p.IsSelectModifier(100));
    EXPECT_TRUE(p.IsSelectModifier(110));
    EXPECT_FALSE(p.IsSelectModifier(147));
    EXPECT_FALSE(p.IsNumericMacroNameAllowed());
    EXPECT_TRUE(p.IsFunctionOrConst(QStringLiteral("NULL")));
    EXPECT_FALSE(p.IsFunctionOrConst(QStringLiteral("NOW")));
    EXPECT_FALSE(p.IsQuasiColumn(QStringLiteral("ROWNUM")));
}

// ---------------------------------------------------------------------------
// Options

TEST(ParserOptions, QuotesAndCaseFollowQuotedStringAndUppered) {
    TMyParser p(QStringLiteral("begin 'x' `y`"));
    // By default the apostrophes are removed but the backquotes stay, so a quoted identifier can
    // still be told from a plain one.
    EXPECT_EQ(ReadTokens(p), (std::vector<Tok>{{103, "BEGIN"}, {tcString, "x"}, {tcIdent, "`y`"}}));
    UseRestoreSettings(p);
    // The first reading stopped at the end of the text; without ToBegin the new settings would
    // have nothing left to read.
    p.ToBegin();
    // The code 103 stays the same; only the text of the keyword now keeps its case.
    EXPECT_EQ(
        ReadTokens(p),
        (std::vector<Tok>{
            {103, "begin"}, {tcBlank, " "}, {tcString, "'x'"}, {tcBlank, " "}, {tcIdent, "`y`"}}));
}

TEST(ParserOptions, OmittedCommentsAndKeywords) {
    TMyParser p(QStringLiteral("/* a */ x # b\n-- c\nselect"));
    // OmitComment swallows all three forms: the block comment, # and --.
    p.OmitComment = true;
    EXPECT_EQ(ReadTokens(p), (std::vector<Tok>{{tcIdent, "x"}, {147, "SELECT"}}));
    p.OmitComment = false;
    // OmitInlineComment alone drops # and -- but keeps the block comment. With OmitKeywords the
    // word select comes back as an identifier in its own case, as upper case is applied to
    // keywords only.
    p.OmitInlineComment = true;
    p.OmitKeywords = true;
    p.ToBegin();
    EXPECT_EQ(ReadTokens(p),
              (std::vector<Tok>{{tcComment, "/* a */"}, {tcIdent, "x"}, {tcIdent, "select"}}));
}

// ---------------------------------------------------------------------------
// Positions, Back, ToLexem

TEST(ParserPositions, OffsetsLinesAndColumnsOfTokens) {
    TMyParser p(QStringLiteral("ab cd\r\n  ef"));
    ASSERT_EQ(p.GetNext(), tcIdent);  // ab
    EXPECT_EQ(p.PrevPos(), 0);
    EXPECT_EQ(p.CurrPos(), 2);
    ASSERT_EQ(p.GetNext(), tcIdent);  // cd: with blanks omitted the token
    EXPECT_EQ(p.PrevPos(), 2);        // starts where the skipped blanks start
    EXPECT_EQ(p.PrevPrevPos(), 0);
    EXPECT_EQ(p.PrevCol(), 2);
    EXPECT_EQ(p.CurrPos(), 5);
    ASSERT_EQ(p.GetNext(), tcIdent);  // ef
    EXPECT_EQ(p.PrevPos(), 5);
    EXPECT_EQ(p.PrevPrevPos(), 2);
    EXPECT_EQ(p.PrevLine(), 0);
    EXPECT_EQ(p.CurrLine(), 1);
    EXPECT_EQ(p.CurrCol(), 4);
    EXPECT_EQ(p.CurrPos(), 11);
    EXPECT_EQ(p.GetNext(), tcEnd);
    EXPECT_EQ(p.Lexem().size(), 0);
}

TEST(ParserPositions, BackUndoesOneTokenWithItsLine) {
    TMyParser p(QStringLiteral("a\nb c"));
    UseRestoreSettings(p);
    p.GetNext();  // a
    p.GetNext();  // \n
    EXPECT_EQ(p.CurrLine(), 1);
    // Going back over a line break has to lower the line number as well, or reading the break
    // again would count it twice.
    p.Back();
    EXPECT_EQ(p.CurrLine(), 0);
    EXPECT_EQ(p.CurrPos(), 1);
    EXPECT_EQ(p.GetNext(), tcBlank);
    EXPECT_EQ(p.GetNext(), tcIdent);
    EXPECT_EQ(p.Lexem(), u"b");
    // The column counts from the line break: b is the first character of its line, so the position
    // after it is 1.
    EXPECT_EQ(p.CurrCol(), 1);
}

TEST(ParserPositions, SetTextAndToBeginStartAgain) {
    TMyParser p(QStringLiteral("a b"));
    p.GetNext();
    p.GetNext();
    p.ToBegin();
    EXPECT_EQ(p.CurrPos(), 0);
    EXPECT_EQ(p.GetNext(), tcIdent);
    EXPECT_EQ(p.Lexem(), u"a");
    p.SetText(QStringLiteral("select"));
    EXPECT_EQ(p.GetNext(), 147);
    // The new text counts from 0, whatever position the old one had reached.
    EXPECT_EQ(p.PrevPos(), 0);
}

TEST(ParserToLexem, SkipsSubQueriesAndStopsAtNestedEnd) {
    TMyParser p(QStringLiteral("a (b ; c) ; d"));
    // With true the semicolon inside the parentheses at offset 5 is passed over and the one at 10
    // found, so the position after it is 11. With false the inner one is taken and the position is
    // 6.
    EXPECT_EQ(p.ToLexem(lxSemicolon, true), lxSemicolon);
    EXPECT_EQ(p.CurrPos(), 11);
    p.ToBegin();
    EXPECT_EQ(p.ToLexem(lxSemicolon, false), lxSemicolon);
    EXPECT_EQ(p.CurrPos(), 6);
    p.ToBegin();
    const int codes[] = {116, lxSemicolon};  // FROM or a semicolon
    EXPECT_EQ(p.ToLexem(codes), lxSemicolon);
    EXPECT_EQ(p.CurrPos(), 11);
    // A search goes on from the current position; after the outer semicolon only d is left, so it
    // runs to the end.
    EXPECT_EQ(p.ToLexem(codes), tcEnd);

    TMyParser nested(QStringLiteral("x (y) ) from"));
    // The pair around y is balanced and skipped. The parenthesis at offset 6 closes a level that
    // the search never opened, and with true it is returned although it is not among the codes
    // asked for.
    EXPECT_EQ(nested.ToLexem(codes, true), lxRightParenthesis);
    EXPECT_EQ(nested.CurrPos(), 7);
    nested.ToBegin();
    EXPECT_EQ(nested.ToLexem(codes, false), tcEnd);  // FROM stands below depth 0

    TMyParser sub(QStringLiteral("x (from) from"));
    // The FROM in parentheses at offset 3 is skipped; the one at 9 to 12 is found, leaving the
    // position at 13.
    EXPECT_EQ(sub.ToLexem(codes), 116);
    EXPECT_EQ(sub.CurrPos(), 13);
}

TEST(ParserSymbols, CodesAndTheirTexts) {
    // The symbol codes run from 1 to 28, both included; 0 and 29 lie just outside.
    EXPECT_TRUE(TParser::IsSymbolCode(1));
    EXPECT_TRUE(TParser::IsSymbolCode(28));
    EXPECT_FALSE(TParser::IsSymbolCode(0));
    EXPECT_FALSE(TParser::IsSymbolCode(29));
    TMyParser p(QString{});
    EXPECT_EQ(p.GetSymbolByCode(17), QStringLiteral(";"));
    // A code without a symbol in the parser's own table gives an empty string, not an error.
    EXPECT_EQ(p.GetSymbolByCode(13), QString());  // minus is no SQL symbol
    TParser generic(QString{});
    EXPECT_EQ(generic.GetSymbolByCode(13), QStringLiteral("-"));
}

// ---------------------------------------------------------------------------
// The stream source

QByteArray Repeat(char c, int n) {
    return QByteArray(n, c);
}

// Reads every token of `bytes` through a stream lexer with the restore
// settings and returns the concatenated lexemes.
QString ConcatStream(const QByteArray& bytes, TTextEncoding encoding) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    TMyParser p(&buffer, encoding);
    UseRestoreSettings(p);
    // The joined text equals the decoded input only if no character is lost or read twice where
    // two blocks meet.
    QString text;
    while (p.GetNext() != tcEnd) text += p.Lexem();
    return text;
}

TEST(ParserStream, Utf8CharactersAcrossTheBlockBoundaryAreDecodedOnce) {
    // A three-byte character (the euro sign) at bytes 65,535..65,537, and a
    // four-byte one (a surrogate pair in UTF-16) across the next boundary.
    QByteArray bytes = "'" + Repeat('a', 65534) + "\xE2\x82\xAC" + "' ";
    // The first part is 65,540 bytes long, so x and 65,529 times b bring it to 131,070. The
    // four-byte character then has two bytes on each side of the border at 131,072.
    bytes += "x" + Repeat('b', 65536 * 2 - bytes.size() - 3) + "\xF0\x9F\x98\x80" + ";";
    ASSERT_EQ(bytes.indexOf("\xE2\x82\xAC"), 65535);
    ASSERT_EQ(bytes.indexOf("\xF0\x9F\x98\x80"), 65536 * 2 - 2);

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    TMyParser p(&buffer, TTextEncoding::Utf8);
    UseRestoreSettings(p);
    ASSERT_EQ(p.GetNext(), tcString);
    // The opening quote, 65,534 letters, the euro sign as one character and the closing quote.
    EXPECT_EQ(p.Lexem().size(), 65537);
    EXPECT_EQ(p.Lexem().right(2), QStringView(u"\u20AC'"));
    ASSERT_EQ(p.GetNext(), tcBlank);
    ASSERT_EQ(p.GetNext(), tcIdent);
    EXPECT_TRUE(p.Lexem().endsWith(QStringView(u"b\U0001F600")));
    ASSERT_EQ(p.GetNext(), lxSemicolon);
    EXPECT_EQ(p.GetNext(), tcEnd);
    const QString expected = QString::fromUtf8(bytes);
    // Length and position count UTF-16 units, not bytes: the 131,075 bytes give 131,071, since the
    // euro sign shrinks from three to one and the other character from four to two.
    EXPECT_EQ(p.StreamLength(), expected.size());
    EXPECT_EQ(p.CurrPos(), expected.size());
    EXPECT_EQ(ConcatStream(bytes, TTextEncoding::Utf8), expected);
}

TEST(ParserStream, Utf16OddTrailingByteIsDropped) {
    const QString text = QStringLiteral("SELECT 'ş';");
    // The units are copied as they lie in memory, which is the Utf16LE layout on a little-endian
    // machine.
    QByteArray bytes(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    bytes += '\x41';
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    TMyParser p(&buffer, TTextEncoding::Utf16LE);
    UseRestoreSettings(p);
    // The 23 bytes make 11 whole characters; the half one is left out of the length before any
    // token is read.
    EXPECT_EQ(p.StreamLength(), text.size());
    EXPECT_EQ(
        ReadTokens(p),
        (std::vector<Tok>{{147, "SELECT"}, {tcBlank, " "}, {tcString, "'ş'"}, {lxSemicolon, ";"}}));
    EXPECT_EQ(p.CurrPos(), text.size());
}

TEST(ParserStream, AnsiIsByteTransparent) {
    QByteArray bytes = "INSERT INTO t VALUES ('";
    for (int b = 0x20; b < 0x100; ++b) {
        // These two would close the quoted value or escape the character after them, and the bytes
        // that follow would be read as something else.
        if (b != '\'' && b != '\\') bytes += char(b);
    }
    bytes += "\xC5\x9F');";  // utf8mb4 bytes of a Turkish letter, read as two characters
    QString text;
    // Without the cast a byte such as 0xC5 could be negative as a char and become U+FFC5 instead
    // of U+00C5.
    for (char b : bytes) text += QChar(static_cast<unsigned char>(b));
    EXPECT_EQ(ConcatStream(bytes, TTextEncoding::Ansi), text);
    EXPECT_EQ(text.toLatin1(), bytes);
}

TEST(ParserStream, SizeLimitsTheTextAndReadsNoFurther) {
    QBuffer buffer;
    buffer.setData("xx SELECT 1; SELECT 2;");
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(3);
    // The text starts at the device's current position, 3, and the limit of 9 covers exactly
    // "SELECT 1;". Hence the device must stand at 12 afterwards, with the second statement unread.
    TMyParser p(&buffer, TTextEncoding::Ansi, 9);
    UseRestoreSettings(p);
    EXPECT_EQ(p.StartStreamPosition(), 3);
    EXPECT_EQ(
        ReadTokens(p),
        (std::vector<Tok>{{147, "SELECT"}, {tcBlank, " "}, {tcNumber, "1"}, {lxSemicolon, ";"}}));
    EXPECT_EQ(buffer.pos(), 12);
}

TEST(ParserStream, PassedBlocksAreReleasedAndLongTokensKeepTheirs) {
    // 12 blocks of short statements, one quoted value across four blocks.
    QByteArray bytes;
    while (bytes.size() < 4 * 65536) bytes += "INSERT INTO t VALUES (1,'abc',NULL);\r\n";
    const int longStart = bytes.size();
    bytes += "SELECT '" + Repeat('z', 3 * 65536) + "';\r\n";
    while (bytes.size() < 12 * 65536) bytes += "INSERT INTO t VALUES (2,'def',NULL);\r\n";

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    TMyParser p(&buffer, TTextEncoding::Ansi);
    UseRestoreSettings(p);
    int maxStored = 0;
    bool longSeen = false;
    qint64 total = 0;
    for (int code = p.GetNext(); code != tcEnd; code = p.GetNext()) {
        total += p.Lexem().size();
        // The check waits for the next token, because the long lexeme needs its blocks for as long
        // as it is the current one.
        if (longSeen) {
            // The token after the long value no longer needs its blocks.
            EXPECT_EQ(p.StoredBlockCount(), 0);
            longSeen = false;
        }
        if (code == tcString && p.Lexem().size() > 65536) {
            EXPECT_EQ(p.Lexem().size(), 3 * 65536 + 2);
            // A token of 3 * 65536 + 2 characters crosses at least three block borders wherever it
            // starts, so at least three earlier blocks must be kept for it.
            EXPECT_GE(p.StoredBlockCount(), 3);
            longSeen = true;
        } else if (p.PrevPos() < longStart) {
            // Only tokens ahead of the long value are counted here. A short token can cross one
            // border at most, hence the limit of one stored block below.
            maxStored = std::max(maxStored, p.StoredBlockCount());
        }
    }
    // Ansi gives one character per byte, so equal sums show that releasing blocks neither dropped
    // nor repeated any text.
    EXPECT_EQ(total, bytes.size());
    EXPECT_LE(maxStored, 1);
    EXPECT_GT(p.Offset(), 11 * 65536);
    EXPECT_EQ(p.StoredBlockCount(), 0);
}

}  // namespace
