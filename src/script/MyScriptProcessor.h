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

// The database that `sql` selects, creates or drops (USE name, CREATE
// DATABASE|SCHEMA [IF NOT EXISTS] name, DROP DATABASE|SCHEMA [IF EXISTS]
// name), without its quotes; empty for any other statement. The name is in
// the form the statement holds it (in an 8-bit script: its bytes). The text
// is read again: where the splitter's class is at hand,
// TStatementClass::Database tells the same.
QString DatabaseNamedBy(const QString& sql);

// The words of a script the splitter tells apart (defined with the splitter).
enum class TScriptWord : unsigned char;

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
//  - USE name (or \\u name) is the whole of its line, with or without a
//    delimiter. The sandbox switch \\- is left out. Any other command of the
//    client (source, \\., \\g, pager ...) ends the run with EClientCommand:
//    it is no SQL and cannot be carried out here.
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
    void FollowClientCommand(int& code) override;

    void ResetStatementState() override;
    void ClassifyToken(int code, int& statementType, bool& omit) override;
    bool IsInsideBlock(int statementType) override;
    bool BlankEndsDelimiter() const override { return true; }
    bool StatementIsEmpty() const override { return !hasContent_; }
    // The client's sandbox switch, and two minus signs before anything to
    // run followed by neither a blank nor a control character: the stock
    // client drops them (the latter with the rest of their line, as a
    // comment), the server would read them as SQL.
    bool LeavesTokenOut(int code) const override {
        return code == tcComment && (FSt.utf16() == kSandboxSwitch ||
                                     (FSt.size() > 2 && FSt.startsWith(u"--") && FSt[2] > u' '));
    }
    // The text that stands for the sandbox switch once read.
    static constexpr char16_t kSandboxSwitch[] = u"\\-";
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
    QString rewritten_;                  // the text that stands for a \\u command
    // The session's max_allowed_packet, read when the lexer is made; 0 when
    // unknown.
    qint64 maxPacket_ = 0;
    // The session's text mode (Unicode text and UTF-8 flags) before the
    // statement being run; empty when the hook changed nothing.
    std::optional<TMyTextMode> oldTextMode_;
};
