#pragma once

#include "script/CRParser.h"

// MySQL keyword codes the statement splitter relies on; every keyword that
// only MySQL has carries a code of 1000 or more.
constexpr int lxALTER = 1000;
constexpr int lxCREATE = 1003;
constexpr int lxDELIMITER = 1005;
constexpr int lxFUNCTION = 1011;
constexpr int lxPROCEDURE = 1016;
constexpr int lxTRIGGER = 1023;
constexpr int lxUSE = 1024;
constexpr int lxFirstMySQLKeyword = 1000;

// The MySQL lexer: apostrophe and double-quote strings, backquoted
// identifiers, "#" and "--" line comments, and the MySQL keyword table. The
// restore reads dump scripts with it.
//
// Quotes follow the server's own reading, which depends on the session's SQL
// mode: a backslash escapes the next character inside strings unless the
// mode holds NO_BACKSLASH_ESCAPES, never inside backquoted identifiers, and
// not inside double quotes while ANSI_QUOTES makes them identifiers. The two
// switches below may change between tokens (the splitter sets them after
// every statement from what the server reports).
class TMyParser : public TSQLParser {
  public:
    explicit TMyParser(const QString& text);
    TMyParser(QIODevice* stream, TTextEncoding encoding = TTextEncoding::Ansi, qint64 size = -1);

    // The session's SQL mode, as far as quotes are concerned.
    bool BackslashEscapes = true;  // false under NO_BACKSLASH_ESCAPES
    bool AnsiQuotes = false;       // true under ANSI_QUOTES (double quotes name identifiers)
    // Two minus signs start a line comment whatever follows them, as the
    // stock client reads them at the start of a statement.
    bool LooseDashComment = false;

    // Lexemes that reproduce the text, comments kept and executable comments
    // read as code: a statement read again as the restore's splitter read it.
    void ReadAsTheSplitter();

  protected:
    void SetDefaults() override;
    // As the server reads an unquoted word: a hash ends it (and starts a
    // comment), a dollar sign continues it.
    bool IsWordChar(char16_t c) const override;
    bool IsStringQuoteChar(char16_t c) const override;
    bool IsIdentQuoteChar(char16_t c) const override;
    // From Pos to the closing `quote`. Where backslashes escape (see the
    // class comment) one hides the next character, so an escaped quote or
    // backslash stays inside; line breaks are counted.
    void SkipQuotedText(char16_t quote) override;
    const char16_t* ScanQuotedInBlock(const char16_t* p, const char16_t* e, char16_t quote,
                                      int& lines, const char16_t*& lineStart) const override;
    // "#", or two minus signs followed by a blank, a control character or
    // the end of the text, as the server reads comments.
    bool StartsLineComment(int pos) override;
    bool MayStartLineComment(char16_t c) const override;
    // "/*!" and "/*M!", each with the version that follows it (five or six
    // digits): the server runs what they hold.
    int ExecutableCommentOpener(int pos) override;

  private:
    bool Escapes(char16_t quote) const {
        return BackslashEscapes && quote != u'`' && !(quote == u'"' && AnsiQuotes);
    }
};
