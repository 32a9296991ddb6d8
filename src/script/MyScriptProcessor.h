#pragma once

#include <vector>

#include "script/DAScript.h"
#include "script/MyParser.h"
#include "script/StatementClass.h"

// Whether `sql` creates or selects a database (CREATE DATABASE, CREATE
// SCHEMA, USE): a restore whose such statement failed would run the rest in
// the wrong database. The text is read again: where the splitter's class is
// at hand, TStatementClass::SelectsDatabase tells the same.
bool SelectsDatabase(const QString& sql);

// The words of a script the splitter tells apart, and the commands of the
// stock client (defined with the splitter).
enum class TScriptWord : unsigned char;
struct TClientCommand;

// The MySQL statement splitter, reading a script as the stock command-line
// client does:
//  - DELIMITER is a client command only as the first word of a statement;
//    its value is the next word, read to the first blank (so "DELIMITER ;;"
//    sets ";;" while ";" is in force); the rest of its line is ignored.
//  - Any delimiter but ";" ends a statement wherever it stands outside
//    quotes and comments, also glued to a word (END$$, END;;).
//  - With ";" in force, a stored routine, trigger, event or package, or a
//    compound statement outside one (BEGIN NOT ATOMIC, IF, CASE, LOOP,
//    WHILE, REPEAT, FOR), is kept whole by following its nested BEGIN, CASE,
//    IF, LOOP, WHILE, REPEAT and FOR constructs to their END.
//  - USE name is the whole of its line, with or without a delimiter.
//  - The client's other commands are read where the client reads them: a
//    backslash and a letter anywhere outside quotes and plain comments (\\G
//    ends the statement, \\u db selects a database before the statement
//    around it goes on, a command with a value takes the rest of its line
//    up to the delimiter); a command's word at the start of a line while
//    the statement holds nothing to run; and a statement that reads as a
//    command's word (print;). What each one does here is what the client
//    does in its batch mode: it ends or drops the statement read so far,
//    ends the script (\\q, exit, quit: nothing after it is read), selects
//    a database, sends SET NAMES (charset), sets the delimiter, or only
//    prints, which is left out. A command that would act outside the server
//    (system, source, tee, pager, edit, connect) is not carried out: it
//    fails as EClientCommand under the error policy, as does a backslash
//    and a letter that names no command (which stay in the text).
//  - A statement larger than the session's max_allowed_packet ends the run
//    with EStatementTooLarge before it is sent, and the splitter never holds
//    much more than that in memory.
//  - A statement of blanks and plain comments is not sent (the server would
//    call it empty); executable comments (/*! ... */) are.
//  - Quotes are read under the session's SQL mode: after every statement the
//    server's report of NO_BACKSLASH_ESCAPES and ANSI_QUOTES sets how the
//    lexer reads the statements that follow.
//  - Every statement is handed along with its class (TStatementClass), read
//    from the same tokens while splitting.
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
    TStatementClass ClassifyText(const QString& text) const override;

  protected:
    // For a stream, sets the text mode after connecting a closed session
    // first: connecting resets the text mode.
    void BeforeStatementHook(QString& sql, int statementType, bool& omit) override;
    // Puts the session's text mode back and reads the session's quoting
    // rules for the statements that follow.
    void AfterStatementHook(const QString& sql, int statementType) noexcept override;
    void ParserCreated() override;
    TClientAction FollowClientCommand(int& code) override;
    TClientAction CollectedCommand() override;
    // DELIMITER as a statement's first word, also where it is the
    // delimiter in force.
    bool StartsDelimiterCommand(int code) const override {
        return code == lxDELIMITER && FLexemNo == 1 && !hasContent_;
    }

    void ResetStatementState() override;
    void ClassifyToken(int code, int& statementType, bool& omit) override;
    bool IsInsideBlock(int statementType) override;
    bool BlankEndsDelimiter() const override { return true; }
    bool StatementIsEmpty() const override { return !hasContent_; }
    void CollectedCut() override {
        if (hasContent_ && FSQL.size() <= contentStart_) hasContent_ = false;
    }
    // Two minus signs before anything to run followed by neither a blank
    // nor a control character: the stock client drops them with the rest
    // of their line, as a comment; the server would read them as SQL.
    bool LeavesTokenOut(int code) const override {
        return code == tcComment && FSt.size() > 2 && FSt.startsWith(u"--") && FSt[2] > u' ';
    }
    // USE name, as the stock client reads it: its line is the whole
    // command, with or without a delimiter.
    bool LineEndsStatement() const override { return FFirstCode == lxUSE; }
    // Once the statement is known to be neither a block nor a client
    // command, and its class is decided (an INSERT's past VALUES).
    bool InertRunsAllowed(int statementType) const override {
        return FLexemNo == 3 && statementType != stBlock && statementType != stDelimiter &&
               !LineEndsStatement() && classifier_.Decided();
    }
    TStatementClass ReadClass() const override { return classifier_.Result(); }

    int FFirstCode = 0;  // code of the first significant token
    int FLexemNo = 1;    // 1, 2: the statement's kind is still open; 3: decided

  private:
    // The constructs that a block nests, each closed by END.
    enum class Construct : unsigned char {
        Begin,
        CaseStatement,
        CaseExpression,
        If,
        Loop,
        While,
        Repeat,
        For,
    };
    // A backslash outside quotes and comments: the client's command of the
    // character after it.
    TClientAction FollowBackslashCommand(int& code);
    // \\d: the value of `text` (the command and the rest of its line) as
    // the delimiter, or the failure the client reports for it.
    TClientAction SetDelimiterCommand(const QString& text, const TDAScript::TPlace& place);
    // Does what `command` does in the client's batch mode; `written` is how
    // the script names it, `text` the command with its value, `place` where
    // it stands.
    TClientAction CarryOut(const TClientCommand& command, const QString& written,
                           const QString& text, const TDAScript::TPlace& place);
    // Sets `parser` (over a statement's text) to read as the script's lexer
    // reads: its quoting rules, and lexemes that reproduce the text.
    void ReadAsTheScript(TMyParser& parser) const;
    // The statement's text as the client gathers it: plain comments left
    // out (a block comment leaves a blank).
    QString WithoutPlainComments(const QString& sql) const;
    // The session's quoting rules into the lexer.
    void ReadQuotingRules() noexcept;
    // Writes back the literal of every long-value word in `sql` that may not
    // stand for its value (see the definition); returns the size of the
    // largest value a word left stands for.
    qint64 PutBackMisplacedWords(QString& sql) const;
    // Whether the next token may be a comment of two minus signs followed by
    // anything (only while the statement holds nothing to run).
    void AllowLooseDashComment(bool allow) {
        if (myParser_ && myParser_ == FParser.get()) myParser_->LooseDashComment = allow;
    }
    // The statement's first significant tokens: DELIMITER, a CREATE or ALTER
    // of a routine, trigger, event or package, a compound statement.
    void ClassifyStart(TScriptWord word, int code, int& statementType);
    // A significant token inside a block.
    void FollowBlock(TScriptWord word, int code);
    void Open(Construct construct) { constructs_.push_back(construct); }

    TMyParser* myParser_ = nullptr;      // FParser, when it is a MySQL lexer
    TStatementClassifier classifier_;    // the class of the statement being read
    std::vector<Construct> constructs_;  // open constructs of the block, innermost last
    bool statementStart_ = false;        // the next token may begin a statement of the body
    bool afterEnd_ = false;              // the last token was END: its word follows
    bool afterCreate_ = false;           // between CREATE/ALTER and the object's kind
    int headerTokens_ = 0;               // significant tokens read after CREATE/ALTER
    bool labelPending_ = false;          // a first word followed by ":" (a label)
    bool beginPending_ = false;          // a first BEGIN: NOT ATOMIC makes it a block
    bool hasContent_ = false;            // more than blanks and plain comments
    qsizetype contentStart_ = 0;         // where that begins in the collected text
    bool commandCandidate_ = false;      // the first word names a command of the client
    QString commandText_;                // the text a backslash command leaves in the statement
    // The session's max_allowed_packet, read when the lexer is made; 0 when
    // unknown.
    qint64 maxPacket_ = 0;
    // The session's text mode (Unicode text and UTF-8 flags) before the
    // statement being run; empty when the hook changed nothing.
    std::optional<TMyTextMode> oldTextMode_;
};
