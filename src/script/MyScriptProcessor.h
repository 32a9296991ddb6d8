#pragma once

#include "script/DAScript.h"
#include "script/MyParser.h"

// The MySQL statement splitter: DELIMITER commands (ended by a blank as well),
// and stored routine and trigger definitions kept whole by counting BEGIN
// against END followed by the delimiter.
//
// For a script read from a stream it also switches the session's text mode
// for every statement: a script without a byte-order mark (ANSI) goes to the
// server in 8-bit mode, so each statement reaches it as the bytes that stood
// in the file; a script with a mark goes in Unicode mode. The session's own
// mode is put back after each statement.
class TMyScriptProcessor : public TDAScriptProcessor {
  public:
    explicit TMyScriptProcessor(TDAScript* owner) : TDAScriptProcessor(owner) {}

    TParserClass ParserClass() const override { return ParserClassOf<TMyParser>(); }
    // Also needs a session on which client and server speak protocol 4.1.
    bool CanBatch(const QString& text, int statementType) override;

  protected:
    // Sends the line breaks of a routine or trigger definition as LF. For a
    // stream, sets the text mode after connecting a closed session first:
    // connecting resets the text mode.
    void BeforeStatementHook(QString& sql, int statementType, bool& omit) override;
    void AfterStatementHook(const QString& sql, int statementType) noexcept override;

    void ResetStatementState() override;
    void ClassifyToken(int code, int& statementType, bool& omit) override;
    bool IsInsideBlock(int statementType) override;
    bool BlankEndsDelimiter() const override { return true; }
    // Past the first two significant tokens of anything but a routine,
    // trigger or DELIMITER command.
    bool InertRunsAllowed(int statementType) const override {
        return FLexemNo == 3 && statementType != stBlock && statementType != stDelimiter;
    }

    int FFirstCode = 0;   // code of the first significant token
    int FPrevCode = 0;    // last significant code that was no symbol
    int FLexemNo = 1;     // which significant token is being classified: 1, 2 or 3
    int FBeginCount = 0;  // BEGIN ... END nesting inside a block
    // The session's text mode (Unicode text and UTF-8 flags) before the
    // statement being run; empty when the hook changed nothing.
    std::optional<TMyTextMode> FOldTextMode;
};
