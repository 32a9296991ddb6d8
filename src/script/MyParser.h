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
constexpr int lxFirstMySQLKeyword = 1000;

// The MySQL lexer: apostrophe and double-quote strings, backquoted
// identifiers, backslash escapes inside all three quotes, "#" and "-- " line
// comments, and the MySQL keyword table. The restore reads dump scripts with it.
class TMyParser : public TSQLParser {
  public:
    explicit TMyParser(const QString& text);
    TMyParser(QIODevice* stream, TTextEncoding encoding = TTextEncoding::Ansi, qint64 size = -1);

  protected:
    void SetDefaults() override;
    bool IsStringQuoteChar(char16_t c) const override;
    bool IsIdentQuoteChar(char16_t c) const override;
    // From Pos to the closing `quote`: a backslash hides the next character
    // (an escaped quote or backslash stays inside); line breaks are counted.
    void SkipQuotedText(char16_t quote) override;
    const char16_t* ScanQuotedInBlock(const char16_t* p, const char16_t* e, char16_t quote,
                                      int& lines, const char16_t*& lineStart) const override;
    // "#", or "-- " with at least one character after the blank.
    bool StartsLineComment(int pos) override;
    bool MayStartLineComment(char16_t c) const override;
};
