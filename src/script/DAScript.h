#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "script/CRParser.h"

class QIODevice;
class TDAScript;
class TDAScriptProcessor;
class TDAStatements;
// Parameter values of a statement; they arrive with statement execution.
class TDAParams;

// Statement types handed over with every statement.
constexpr int stPlain = 0;         // set at the start of every statement
constexpr int stDelimiter = 1;     // a DELIMITER command
constexpr int stCommentsOnly = 2;  // only comments so far (generic processor)
constexpr int stOrdinary = 3;      // an ordinary statement (generic processor)
constexpr int stBlock = 32768;     // a stored routine or trigger definition

// States of a DELIMITER command being read.
enum TDelimiterState { dsNone, dsDelimiter, dsBlank, dsValue, dsSet };

// How a lexer of a given class is made: over a text or over a stream.
struct TParserClass {
    std::unique_ptr<TSQLParser> (*FromText)(const QString& text);
    std::unique_ptr<TSQLParser> (*FromStream)(QIODevice* stream, TTextEncoding encoding,
                                              qint64 size);
};

template <class P>
TParserClass ParserClassOf() {
    return {
        [](const QString& text) -> std::unique_ptr<TSQLParser> {
            return std::make_unique<P>(text);
        },
        [](QIODevice* stream, TTextEncoding encoding, qint64 size) -> std::unique_ptr<TSQLParser> {
            return std::make_unique<P>(stream, encoding, size);
        }};
}

// The processor class a script wants: its type and how to make one.
struct TScriptProcessorClass {
    const std::type_info* Type;
    std::unique_ptr<TDAScriptProcessor> (*Create)(TDAScript* owner);
};

template <class P>
TScriptProcessorClass ProcessorClassOf() {
    return {&typeid(P), [](TDAScript* owner) -> std::unique_ptr<TDAScriptProcessor> {
                return std::make_unique<P>(owner);
            }};
}

// One entry of a pre-split statement list: where the statement stands in the
// script's lines, its type and omit flag.
class TDAStatement {
  public:
    // The statement's text cut out of the script's lines, from (start line,
    // start column) to (end line, end column) inclusive, lines joined by CR LF.
    QString SQL() const;
    // Runs the statement through the processor's RunStatement with its own
    // type and omit flag.
    void Execute();

    bool Omit() const { return FOmit; }
    int StatementType() const { return FStatementType; }
    int StartPos() const { return FStartPos; }
    int EndPos() const { return FEndPos; }
    int StartLine() const { return FStartLine; }
    int EndLine() const { return FEndLine; }
    int StartOffset() const { return FStartOffset; }
    int EndOffset() const { return FEndOffset; }

  private:
    friend class TDAScriptProcessor;
    friend class TDAStatements;
    explicit TDAStatement(TDAStatements* collection) : FCollection(collection) {}

    TDAStatements* FCollection;
    bool FOmit = false;
    int FStatementType = stPlain;
    int FStartPos = 0;
    int FEndPos = 0;
    int FStartLine = 0;
    int FEndLine = 0;
    int FStartOffset = 0;
    int FEndOffset = 0;
};

// The pre-split statement list of a script (back link to the script).
class TDAStatements {
  public:
    explicit TDAStatements(TDAScript* script) : FScript(script) {}
    TDAStatements(const TDAStatements&) = delete;
    TDAStatements& operator=(const TDAStatements&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TDAStatement& Items(int index) { return FItems.at(index); }
    const TDAStatement& Items(int index) const { return FItems.at(index); }
    TDAStatement& Add();
    TDAScript* Script() const { return FScript; }

  private:
    TDAScript* FScript;
    std::deque<TDAStatement> FItems;  // stable addresses while the list grows
};

// The script component: the script as text lines or an attached stream, the
// delimiter, the positions of the statement being read, and the processor
// that splits the script and hands every statement back to be run.
//
// Statement execution (session, command, events, error actions, macros,
// batching, Execute) is still to come; the processor's RunStatement is its
// entry point.
class TDAScript : public QObject {
  public:
    // `owner`, when given, frees the script with itself.
    explicit TDAScript(QObject* owner = nullptr);
    ~TDAScript() override;
    TDAScript(const TDAScript&) = delete;
    TDAScript& operator=(const TDAScript&) = delete;

    const QStringList& SQL() const { return FSQL; }
    // Copies the lines when their text differs; a change stops a running
    // script (BreakExec) and frees the pre-split statement list.
    void SetSQL(const QStringList& lines);
    const QString& Delimiter() const { return FDelimiter; }
    // Stores the delimiter; an existing processor takes it as the delimiter
    // in force and forgets any half-read DELIMITER command.
    void SetDelimiter(const QString& delimiter);
    bool Debug() const { return FDebug; }
    void SetDebug(bool debug) { FDebug = debug; }

    // The statements of the script's lines, split on first use (recorded,
    // not run).
    TDAStatements& Statements();
    TDAScriptProcessor* Processor() const { return FProcessor.get(); }
    QIODevice* Stream() const { return FStream; }

    // Where the statement last read starts and ends (0-based offsets, lines
    // and columns), and the offset of the statement that failed last.
    qint64 StartPos() const { return FStartPos; }
    qint64 EndPos() const { return FEndPos; }
    qint64 StartLine() const { return FStartLine; }
    qint64 EndLine() const { return FEndLine; }
    qint64 StartOffset() const { return FStartOffset; }
    qint64 EndOffset() const { return FEndOffset; }
    qint64 ErrorOffset() const { return FErrorOffset; }

    // Reads and runs the next statement; false at the end of the script or
    // when execution asked to stop. Lexer and execution exceptions pass.
    virtual bool ExecuteNext();
    // Stops a run: may be called from another thread; waits until the
    // statement being run has finished, then drops the lexer and the
    // positions.
    virtual void BreakExec();
    // Makes the processor when missing or of another class than
    // ProcessorClass.
    void CheckProcessor();

  protected:
    virtual TScriptProcessorClass ProcessorClass() const;
    virtual void NoteErrorOffset() { FErrorOffset = FStmtOffset; }
    virtual std::unique_ptr<TDAStatements> MakeStatementList();

    QStringList FSQL;
    QString FDelimiter = QStringLiteral(";");
    bool FDebug = false;
    QIODevice* FStream = nullptr;  // attached, not owned
    std::unique_ptr<TDAScriptProcessor> FProcessor;
    std::unique_ptr<TDAStatements> FStatements;
    bool FBreakExecution = false;
    // Held by the processor for a whole statement and by BreakExec.
    std::recursive_mutex FcsBreakMultiThread;

    // Maintained by the processor.
    qint64 FStartPos = 0;
    qint64 FEndPos = 0;
    qint64 FStartLine = 0;
    qint64 FEndLine = 0;
    qint64 FStartOffset = 0;
    qint64 FEndOffset = 0;
    qint64 FStmtOffset = 0;
    qint64 FErrorOffset = 0;

  private:
    friend class TDAScriptProcessor;
    friend class TDAScriptUtils;
};

// Stream attachment of a script, for the restore.
class TDAScriptUtils {
  public:
    // Attaches `stream` (not owned; it must outlive the attachment). Throws
    // Exception when a stream is already attached.
    static void Open(TDAScript* script, QIODevice* stream);
    // Detaches the stream and drops the lexer that reads it.
    static void Close(TDAScript* script);
};

// The generic statement splitter: reads the script one statement at a time
// under the delimiter in force, follows DELIMITER commands, and hands each
// statement to RunStatement. Owned by its script; runs on the caller's thread
// under the script's critical section.
class TDAScriptProcessor {
  public:
    explicit TDAScriptProcessor(TDAScript* owner);
    virtual ~TDAScriptProcessor();
    TDAScriptProcessor(const TDAScriptProcessor&) = delete;
    TDAScriptProcessor& operator=(const TDAScriptProcessor&) = delete;

    // The lexer class; the generic processor has none and throws Exception
    // "Should be overriden".
    virtual TParserClass ParserClass() const;
    // Reads the next statement and runs it (or omits it, for a DELIMITER
    // command): true when one was run or omitted, false at the end of the
    // text (the lexer is freed; the next call starts again at the beginning)
    // or when running asked to stop. Lexer and execution exceptions pass;
    // the lexer then stays.
    virtual bool ProcessNext();
    // Runs one statement. While the list is being populated it only records
    // the statement. `stop` asks the caller to end the run; `omit` may be
    // set to skip the statement.
    virtual void RunStatement(const QString& sql, int statementType, const TDAParams* params,
                              bool& stop, bool& omit);
    // Appends a record of the statement just read to the script's list.
    virtual void AddStatement(int statementType, bool omit);
    // Frees the lexer.
    virtual void DropParser();

    // Makes the lexer for `stream`: detects a byte-order mark (FF FE:
    // UTF-16LE, EF BB: UTF-8, else ANSI) from position 0 and reads from
    // after it to the end.
    void Init(QIODevice* stream);
    TTextEncoding GetEncoding() const { return FEncoding; }

    const QString& CurrDelimiter() const { return FCurrDelimiter; }
    // Makes `delimiter` the delimiter in force and forgets a half-read
    // DELIMITER command.
    void SetCurrDelimiter(const QString& delimiter);
    TDelimiterState DelimiterState() const { return FDelimiterState; }
    TSQLParser* Parser() const { return FParser.get(); }
    bool StatementsPopulating() const { return FStatementsPopulating; }
    void SetStatementsPopulating(bool populating) { FStatementsPopulating = populating; }

  protected:
    virtual void ResetStatementState() {}
    // Classifies a token that does not end the statement.
    virtual void ClassifyToken(int code, int& statementType, bool& omit);
    virtual bool IsTerminatorCode(int /*code*/) { return false; }
    // Asked when the delimiter is met: does the statement go on?
    virtual bool IsInsideBlock(int statementType) { return statementType == stBlock; }
    virtual bool BlankEndsDelimiter() const { return false; }
    virtual bool SlashAnyColumn() const { return false; }

    TDAScript* FOwner;
    std::unique_ptr<TSQLParser> FParser;
    QString FCurrDelimiter;
    int FCurrDelimiterLength = 0;
    TDelimiterState FDelimiterState = dsNone;
    QStringView FSt;  // lexeme of the token just read (valid until the next read)
    int FCurrentStatementIdx = -1;
    bool FStatementsPopulating = false;
    QString FSQL;  // the statement being collected; reused from statement to statement
    TTextEncoding FEncoding = TTextEncoding::Ansi;

  private:
    bool IsDelimiter() const {
        if (FSt.size() == FCurrDelimiterLength && FCurrDelimiterLength > 0 &&
            FSt[0] == FCurrDelimiter[0] && FSt == FCurrDelimiter) {
            return true;
        }
        // Two one-character tokens ("; ;", "//") make a two-character
        // delimiter, whatever blanks or comments stand between them.
        return FCurrDelimiterLength == 2 && FPrevSignificantLength == 1 &&
               FPrevSignificantFirst == FCurrDelimiter[0].unicode() && FSt.size() == 1 &&
               FSt[0] == FCurrDelimiter[1];
    }
    void NoteSignificant(QStringView lexem) {
        FPrevSignificantLength = lexem.size();
        FPrevSignificantFirst = lexem.isEmpty() ? u'\0' : lexem[0].unicode();
    }
    void AppendLexem(QStringView lexem, bool isCopy) {
        if (FPendingLength > 0 && !isCopy && lexem.utf16() == FPendingData + FPendingLength) {
            FPendingLength += lexem.size();
        } else {
            StartPending(lexem, isCopy);
        }
    }
    void StartPending(QStringView lexem, bool isCopy);
    void FlushPending();
    void CreateParser();
    void NoteStatementStart();
    bool ProcessNextListed();

    // Consecutive lexemes of one text block, not yet copied into FSQL: most
    // statements lie in one or two blocks and are copied in as many pieces.
    const char16_t* FPendingData = nullptr;
    qsizetype FPendingLength = 0;
    QString FNewDelimiter;  // the text of a DELIMITER command being read
    // The previous significant lexeme, as far as IsDelimiter needs it: its
    // length and first character.
    qsizetype FPrevSignificantLength = 0;
    char16_t FPrevSignificantFirst = 0;
};
