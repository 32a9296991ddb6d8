#pragma once

#include "script/DAScript.h"
#include "script/MyParser.h"

// The MySQL statement splitter: DELIMITER commands (ended by a blank as well),
// and stored routine and trigger definitions kept whole by counting BEGIN
// against END followed by the delimiter.
class TMyScriptProcessor : public TDAScriptProcessor {
  public:
    explicit TMyScriptProcessor(TDAScript* owner) : TDAScriptProcessor(owner) {}

    TParserClass ParserClass() const override { return ParserClassOf<TMyParser>(); }

  protected:
    void ResetStatementState() override;
    void ClassifyToken(int code, int& statementType, bool& omit) override;
    bool IsInsideBlock(int statementType) override;
    bool BlankEndsDelimiter() const override { return true; }

    int FFirstCode = 0;   // code of the first significant token
    int FPrevCode = 0;    // last significant code that was no symbol
    int FLexemNo = 1;     // which significant token is being classified: 1, 2 or 3
    int FBeginCount = 0;  // BEGIN ... END nesting inside a block
};
