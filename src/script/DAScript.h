#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <typeinfo>

#include "platform/db/MyConnection.h"
#include "script/CRParser.h"
#include "script/ScriptTypes.h"

class QIODevice;
class TDAScript;
class TDAScriptProcessor;
class TDAStatements;
class TMacro;
class TMacros;
class TMyCommand;
// Parameter values of a statement. The session command sends statement text
// as written (parameter markers reach the server unchanged), so no statement
// carries values: the pointer handed to RunStatement is always null.
class TDAParams;

// Statement types handed over with every statement.
constexpr int stPlain = 0;         // set at the start of every statement
constexpr int stDelimiter = 1;     // a DELIMITER command
constexpr int stCommentsOnly = 2;  // only comments so far (generic processor)
constexpr int stOrdinary = 3;      // an ordinary statement (generic processor)
constexpr int stBlock = 32768;     // a stored routine or trigger definition

// States of a DELIMITER command being read.
enum TDelimiterState { dsNone, dsDelimiter, dsBlank, dsValue, dsSet };

// A command of the stock command-line client in a script that a run does
// not carry out. It fails like a statement under the script's error policy
// (it is never thrown out of a run), reported at the line it stands on:
//  - Refused: the client would act outside the server (run a program, read
//    or write a file, open another connection): system, \\!, source, \\.,
//    tee, \\T, pager, \\P, edit, \\e, connect, \\r.
//  - Unknown: a backslash and a character that names no command; as the
//    client does, the two characters stay in the statement's text.
//  - Incomplete: a command that needs a value has none (\\u, \\C).
class EClientCommand : public Exception {
  public:
    enum class TReason { Refused, Unknown, Incomplete };
    EClientCommand(TReason reason, QString command, qint64 line)
        : Exception(MessageOf(reason, command, line)),
          reason_(reason),
          command_(std::move(command)),
          line_(line) {}
    TReason Reason() const { return reason_; }
    // The command as the script writes it: its word or its backslash form.
    const QString& Command() const { return command_; }
    qint64 Line() const { return line_; }  // 1-based

  private:
    static QString MessageOf(TReason reason, const QString& command, qint64 line) {
        switch (reason) {
            case TReason::Unknown:
                return QStringLiteral("Unknown command '%1' on line %2")
                    .arg(command, QString::number(line));
            case TReason::Incomplete:
                return QStringLiteral("The client command \"%1\" on line %2 lacks its value")
                    .arg(command, QString::number(line));
            case TReason::Refused:
                break;
        }
        return QStringLiteral(
                   "The client command \"%1\" on line %2 is not carried out: a run starts no "
                   "program, reads or writes no file and opens no other connection")
            .arg(command, QString::number(line));
    }

    TReason reason_;
    QString command_;
    qint64 line_;
};

// What a command of the stock client, met while a statement is read, asks
// of the splitter.
enum class TClientAction : unsigned char {
    None,          // no command here: the token is read as usual
    LeaveOut,      // the command's text is no part of the statement
    EndStatement,  // the statement read so far ends here and runs (\\g, \\G)
    Clear,         // the statement read so far is dropped (\\c)
    Quit,          // the statement read so far runs, and the script ends (\\q)
};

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
    explicit TDAStatement(TDAStatements* collection) : collection_(collection) {}

    TDAStatements* collection_;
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
    explicit TDAStatements(TDAScript* script) : script_(script) {}
    TDAStatements(const TDAStatements&) = delete;
    TDAStatements& operator=(const TDAStatements&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    TDAStatement& Items(int index) { return items_.at(index); }
    const TDAStatement& Items(int index) const { return items_.at(index); }
    TDAStatement& Add();
    TDAScript* Script() const { return script_; }

  private:
    TDAScript* script_;
    std::deque<TDAStatement> items_;  // stable addresses while the list grows
};

// The script component: the script as text lines or an attached stream, the
// delimiter, the session, the events and the error policy. Its processor
// splits the script and hands every statement back to be run: macro
// substitution, BeforeExecute, the processor's statement hooks, execution on
// the session through the script's own command, the error policy, and
// AfterExecute.
//
// Thread: statements run on the caller's thread; only BreakExec may be called
// from another one. The session and an attached stream belong to the caller
// and must outlive every run.
class TDAScript : public QObject {
  public:
    // `owner`, when given, frees the script with itself.
    explicit TDAScript(QObject* owner = nullptr);
    ~TDAScript() override;
    TDAScript(const TDAScript&) = delete;
    TDAScript& operator=(const TDAScript&) = delete;

    const QStringList& SQL() const { return FSQL; }
    // Copies the lines when their text differs; a change rescans the macro
    // references, stops a running script (BreakExec) and frees the
    // pre-split statement list.
    void SetSQL(const QStringList& lines);
    const QString& Delimiter() const { return delimiter_; }
    // Stores the delimiter; an existing processor takes it as the delimiter
    // in force and forgets any half-read DELIMITER command.
    void SetDelimiter(const QString& delimiter);
    bool Debug() const { return FDebug; }
    void SetDebug(bool debug) { FDebug = debug; }

    // The session statements run on (not owned); nullptr when none is set or
    // it was destroyed.
    TMyConnection* Connection() const;
    void SetConnection(TMyConnection* connection);
    // False (the default): Execute opens a closed session for the run and
    // closes it again afterwards.
    bool NoPreconnect() const { return noPreconnect_; }
    void SetNoPreconnect(bool value) { noPreconnect_ = value; }
    // Within Execute, consecutive statements go to the server as one text of
    // several statements while they fit (see CanBatch). Off by default.
    bool UseOptimization() const { return useOptimization_; }
    void SetUseOptimization(bool value) { useOptimization_ = value; }
    // The command commits after each statement that leaves a transaction
    // open. Off by default: the script's own statements decide.
    bool AutoCommit() const;
    void SetAutoCommit(bool value);
    // Rows changed by the statements of the last Execute (reset when it
    // starts).
    int RowsAffected() const { return FRowsAffected; }

    // The macros the script's text references, filled by SetSQL; values set
    // here replace the references when a statement runs.
    TMacros& Macros() { return *macros_; }
    TMacro* FindMacro(const QString& name);
    // Throws Exception "Macro <name> not found".
    TMacro& MacroByName(const QString& name);

    // The statements of the script's lines, split on first use (recorded,
    // not run; no session needed).
    TDAStatements& Statements();
    TDAScriptProcessor* Processor() const { return FProcessor.get(); }
    QIODevice* Stream() const { return FStream; }

    // Where the statement last read starts and ends (0-based offsets, lines
    // and columns), and the offset of the statement that failed last (0 again
    // as soon as the next statement starts).
    qint64 StartPos() const { return FStartPos; }
    qint64 EndPos() const { return FEndPos; }
    qint64 StartLine() const { return FStartLine; }
    qint64 EndLine() const { return FEndLine; }
    qint64 StartOffset() const { return FStartOffset; }
    qint64 EndOffset() const { return FEndOffset; }
    qint64 ErrorOffset() const { return FErrorOffset; }

    // Runs the whole script from the delimiter Delimiter on. Throws EDAError
    // "Connection is not defined" before anything runs when no session is
    // set; passes what the error policy raises (eaFail, the session's silent
    // abort, a lexer error) after closing a session it opened.
    virtual void Execute();
    // Reads and runs the next statement; false at the end of the script or
    // when the error policy asked to stop. Neither opens the session for the
    // run nor batches. Lexer and re-raised statement errors pass; the next
    // call then goes on after the failing statement.
    virtual bool ExecuteNext();
    // Execute on `stream` (not owned, open for reading), read from its
    // start; the stream is detached afterwards, also on failure. Throws
    // Exception when a stream is attached already.
    void ExecuteStream(QIODevice* stream);
    // ExecuteStream on the file, opened read-only and closed afterwards.
    // Throws Exception "Cannot open file "<name>". <reason>" when it cannot
    // be opened.
    void ExecuteFile(const QString& fileName);
    // Stops a run: may be called from another thread; waits until the
    // statement being run has finished, then drops the lexer and the
    // positions. Execute returns before its next statement.
    virtual void BreakExec();
    // Makes the processor when missing or of another class than
    // ProcessorClass.
    void CheckProcessor();

    // Events; Sender is the script. They run on the thread of the run and
    // may throw (the exception leaves the run).
    TBeforeStatementExecuteEvent BeforeExecute;
    TAfterStatementExecuteEvent AfterExecute;
    TOnErrorEvent OnError;
    // When set, called instead of OnError, with the failing statement's
    // class.
    TOnStatementErrorEvent OnStatementError;

    // Offered every statement after BeforeExecute (and before the
    // processor's hooks), with what the splitter found it to be (read from
    // the text when BeforeExecute changed it). It may change `text`, whose
    // class is then read again for what follows, or return false to leave
    // the statement out. Empty: the statements go on as they are.
    std::function<bool(QString& text, const TStatementClass& kind)> Turn;

    // Offered every statement that is about to run (after BeforeExecute and
    // the processor's hooks, with `text` as it would be sent, and `kind`,
    // what the splitter found it to be). Returning true
    // takes the statement over: it is not run here and AfterExecute is not
    // called for it; `stop` (false on entry) ends the run as eaAbort does.
    // Empty: every statement runs here.
    std::function<bool(const QString& text, const TStatementClass& kind, bool& stop)> Dispatch;

    // A statement that failed elsewhere with `error` (on another session,
    // run on this script's behalf) goes through this script's failure path
    // as if it had failed here: the session's error event first, then
    // OnError and the error policy. `stop` is set for eaAbort; passes what
    // the policy raises (eaFail, the session event's silent abort).
    // `kind`: what the statement is (as the splitter handed it over).
    void ReportFailure(const QString& text, const TStatementClass& kind, const EDAError& error,
                       bool& stop);
    // The same for a text without its class: it is read from the text.
    void ReportFailure(const QString& text, const EDAError& error, bool& stop);

    // Where a statement stands in the script: the positions above and the
    // offset a failure notes (see ErrorOffset).
    struct TPlace {
        qint64 StartPos = 0;
        qint64 EndPos = 0;
        qint64 StartLine = 0;
        qint64 EndLine = 0;
        qint64 StartOffset = 0;
        qint64 EndOffset = 0;
        qint64 StmtOffset = 0;
    };
    // The place of the statement last read.
    TPlace Place() const {
        return {FStartPos, FEndPos, FStartLine, FEndLine, FStartOffset, FEndOffset, FStmtOffset};
    }
    // Puts the script at `place`: a statement held back and run later (see
    // RunText) is reported where it stands.
    void SetPlace(const TPlace& place) {
        FStartPos = place.StartPos;
        FEndPos = place.EndPos;
        FStartLine = place.StartLine;
        FEndLine = place.EndLine;
        FStartOffset = place.StartOffset;
        FEndOffset = place.EndOffset;
        FStmtOffset = place.StmtOffset;
    }
    // Runs `text`, a statement of the script that a Dispatch hook held back,
    // on the session under the error policy; `stop` is set for eaAbort.
    // Passes what the policy raises.
    // `kind`: what the statement is (as the splitter handed it over).
    void RunText(const QString& text, const TStatementClass& kind, bool& stop) {
        RunSQL(text, stop, nullptr, &kind);
    }
    void RunText(const QString& text, bool& stop) { RunSQL(text, stop, nullptr); }

  protected:
    virtual TScriptProcessorClass ProcessorClass() const;
    // The command statements run through; its own automatic commit is off.
    // The constructor makes the command with this class's own version.
    virtual std::unique_ptr<TMyCommand> MakeCommand();
    virtual void NoteErrorOffset() { FErrorOffset = FStmtOffset; }
    virtual std::unique_ptr<TDAStatements> MakeStatementList();

    // Runs one statement text on the session under the error policy (see
    // TErrorAction); `stop` is set for eaAbort. `kind`: the statement's
    // class, when known (else it is read from the text if a failure needs
    // it).
    void RunSQL(const QString& text, bool& stop, const TDAParams* params,
                const TStatementClass* kind = nullptr);
    // Runs the batch gathered so far (if any) as one text and empties it.
    void RunBatch(bool& stop);

    QStringList FSQL;
    QString delimiter_ = QStringLiteral(";");
    bool FDebug = false;
    bool noPreconnect_ = false;
    bool useOptimization_ = false;
    QIODevice* FStream = nullptr;  // attached, not owned
    std::unique_ptr<TMyCommand> FCommand;
    std::unique_ptr<TMacros> macros_;
    std::unique_ptr<TDAScriptProcessor> FProcessor;
    std::unique_ptr<TDAStatements> FStatements;
    // The batch: the statements' text (for the error event) and the bytes
    // they went to the wire as, each encoded in the text mode of its own
    // statement.
    QString FBuffer;
    QByteArray bufferBytes_;
    // The class of the batch's first statement, when known.
    std::optional<TStatementClass> bufferClass_;
    bool FAllowOptimization = false;  // true only while Execute runs
    int FRowsAffected = 0;
    std::atomic<bool> FBreakExecution = false;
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

    // Runs `run` under the error policy; `text` is what OnError sees, `kind`
    // its class when known.
    template <class F>
    void RunGuarded(const QString& text, const TStatementClass* kind, bool& stop, F&& run);
    // Appends a statement to the batch, first running the batch when the
    // statement does not fit (CanBatch).
    void BatchSQL(const QString& text, int statementType, const TStatementClass* kind, bool& stop);
    // Treats `text` as a statement that failed with `message`, under the
    // error policy, without sending it.
    void RefuseStatement(const QString& text, const QString& message, bool& stop);
    // The same for a client command the run does not carry out.
    void RefuseCommand(const QString& text, const EClientCommand& error, bool& stop);
};

// Stream attachment of a script, for the restore.
class TDAScriptUtils {
  public:
    // Attaches `stream` (not owned; it must outlive the attachment). Throws
    // Exception when a stream is already attached.
    static void Open(TDAScript* script, QIODevice* stream);
    // Detaches the stream and drops the lexer that reads it.
    static void Close(TDAScript* script);
    // The command the script runs its statements through.
    static TMyCommand& GetCommand(TDAScript* script) { return *script->FCommand; }
    static TMyConnection* GetConnection(TDAScript* script) { return script->Connection(); }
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
    // command): true when one was run or omitted, or when a command of the
    // client ran or failed what it stands for (the statement around it is
    // read on in the next call); false at the end of the text (the lexer is
    // freed; the next call starts again at the beginning), after a command
    // that ends the script, or when running asked to stop. Lexer and
    // execution exceptions pass; the lexer then stays.
    virtual bool ProcessNext();
    // Runs one statement: macro substitution, BeforeExecute, the statement
    // hooks, execution (or batching) under the error policy, AfterExecute.
    // While the list is being populated it only records the statement.
    // `stop` asks the caller to end the run; `omit` may be set (by
    // BeforeExecute or a hook) to skip the statement. Passes what the error
    // policy raises.
    virtual void RunStatement(const QString& sql, int statementType, const TDAParams* params,
                              bool& stop, bool& omit);
    // What a statement's text read on its own is (the generic processor
    // tells nothing apart: TStatementKind::Other).
    virtual TStatementClass ClassifyText(const QString& text) const;
    // Whether `text` may join the batch: it and the batch stay below 65,535
    // characters.
    virtual bool CanBatch(const QString& text, int statementType);
    // The property channel: no property is supported; any call throws
    // Exception naming the property number.
    virtual void SetProp(int prop, const QVariant& value);
    virtual void GetProp(int prop, QVariant& value) const;
    // Appends a record of the statement just read to the script's list.
    virtual void AddStatement(int statementType, bool omit);
    // A statement the splitter itself refuses (a DELIMITER command the stock
    // client would refuse): it is not sent and fails with `message` under the
    // script's error policy.
    virtual void RefuseStatement(const QString& sql, int statementType, const QString& message,
                                 bool& stop);
    // A client command the splitter does not carry out: it is not sent and
    // fails with `error` under the script's error policy.
    virtual void RefuseCommand(const QString& sql, const EClientCommand& error, bool& stop);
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
    // The longest statement the splitter collects, in characters (0: no
    // limit); a longer one throws EStatementTooLarge with `reportedLimit`.
    // The lexer is held to the same bound, so that memory stays bounded
    // however long a script's statement or string runs on.
    void SetMaxStatementLength(qint64 length, qint64 reportedLimit);
    // The longest statement it reads (0: no limit).
    qint64 MaxStatementLength() const noexcept { return maxStatementLength_; }
    TSQLParser* Parser() const { return FParser.get(); }
    bool StatementsPopulating() const { return FStatementsPopulating; }
    void SetStatementsPopulating(bool populating) { FStatementsPopulating = populating; }

  protected:
    // Before a statement runs (after BeforeExecute): a statement of comments
    // only is omitted. May change the text or set `omit`.
    virtual void BeforeStatementHook(QString& sql, int statementType, bool& omit);
    // After a statement that was not omitted ran, also when it failed.
    // Must not throw.
    virtual void AfterStatementHook(const QString& /*sql*/, int /*statementType*/) noexcept {}
    // Right after the lexer was made, before it reads anything.
    virtual void ParserCreated() {}
    // Looks at the token just read (FSt) before anything else does, for a
    // command of the client: may replace the token (FSt and `code`), read on
    // over the command's text, and run what it stands for (RunClientStatement,
    // RefuseClientCommand).
    virtual TClientAction FollowClientCommand(int& /*code*/) { return TClientAction::None; }
    // Whether the statement collected whole (FSQL, the delimiter just read)
    // is a command of the client rather than SQL: None runs it as usual,
    // LeaveOut does not, Quit runs it and ends the script. May run what it
    // stands for instead.
    virtual TClientAction CollectedCommand() { return TClientAction::None; }
    // Whether the token just read (a word DELIMITER) starts a DELIMITER
    // command even where it reads as the delimiter in force.
    virtual bool StartsDelimiterCommand(int /*code*/) const { return false; }
    // Runs `sql`, the statement a client command stands for (USE for \\u),
    // at once, before the statement being read, reported at `place`. Sets
    // the run's stop when the error policy asks for it.
    void RunClientStatement(const QString& sql, const TDAScript::TPlace& place);
    // Fails the command under the error policy, reported at `place`; `text`
    // is what the error event sees.
    void RefuseClientCommand(const EClientCommand& error, const QString& text,
                             const TDAScript::TPlace& place);
    // Fails a DELIMITER command (\\d) with `message` under the error
    // policy, reported at `place`.
    void RefuseDelimiterCommand(const QString& text, const QString& message,
                                const TDAScript::TPlace& place);
    // Why the stock client refuses `value` as a delimiter; empty when it
    // takes it.
    static QString DelimiterRefusal(QStringView value);
    // Where the token just read stands, as a statement's place.
    TDAScript::TPlace TokenPlace() const;
    // Whether only blanks stand before the token just read on its line.
    bool TokenBeginsLine() const { return tokenBeginsLine_; }
    // Copies what is collected of the statement into FSQL: before reading
    // more than a token (lexemes gathered in place may go).
    void FlushCollected() { FlushPending(); }
    // Whether what a client command ran asked to stop the run.
    bool CommandStopped() const { return commandStopped_; }

    virtual void ResetStatementState() {}
    // Classifies a token that does not end the statement; FSt holds its
    // lexeme.
    virtual void ClassifyToken(int code, int& statementType, bool& omit);
    virtual bool IsTerminatorCode(int /*code*/) { return false; }
    // Asked when the delimiter is met: does the statement go on?
    virtual bool IsInsideBlock(int statementType) { return statementType == stBlock; }
    // A DELIMITER command's value ends at the first blank (and the rest of
    // its line is ignored) rather than at the delimiter in force.
    virtual bool BlankEndsDelimiter() const { return false; }
    // Whether a line break ends the statement read so far (a client command
    // that takes the rest of its line, such as USE name).
    virtual bool LineEndsStatement() const { return false; }
    // Whether the statement read so far holds nothing to run: it is then
    // skipped like a blank one.
    virtual bool StatementIsEmpty() const { return false; }
    // The end of FSQL was cut off: the first half of the delimiter, which
    // was taken for the statement's own.
    virtual void CollectedCut() {}
    // Whether the token just read (FSt) is left out of the statement's text:
    // a comment the client drops that the server would not read as one.
    virtual bool LeavesTokenOut(int /*code*/) const { return false; }
    // Whether the statement is far enough that only the delimiter, a
    // DELIMITER word or a token outside the lexer's inert runs can still
    // matter to it (see TParser::ReadInertRun).
    virtual bool InertRunsAllowed(int statementType) const { return statementType == stOrdinary; }
    // The class of the statement just read, from the tokens it was read
    // from; handed to RunStatement's hooks with it.
    virtual TStatementClass ReadClass() const { return {}; }
    // How much of the statement being read is collected so far: where the
    // next token starts in its text.
    qsizetype CollectedLength() const { return FSQL.size() + pendingLength_; }
    virtual bool SlashAnyColumn() const { return false; }

    TDAScript* FOwner;
    std::unique_ptr<TSQLParser> FParser;
    QString FCurrDelimiter;
    int FCurrDelimiterLength = 0;
    bool delimiterStopsRuns_ = false;  // see StopsInertRuns
    TDelimiterState FDelimiterState = dsNone;
    QStringView FSt;  // lexeme of the token just read (valid until the next read)
    int FCurrentStatementIdx = -1;
    bool FStatementsPopulating = false;
    QString FSQL;  // the statement being collected; reused from statement to statement
    TTextEncoding FEncoding = TTextEncoding::Ansi;

  private:
    friend class TDAScript;
    friend class TDAStatement;

    // What ProcessNext did with a finished statement.
    enum class TOutcome { NothingRan, Ran, Stopped };
    // Where the delimiter lies in the token just read: the first `keep`
    // characters still belong to the statement, `before` characters already
    // collected belong to the delimiter, and reading goes on at `resume`.
    struct TDelimiterCut {
        int keep = 0;
        int before = 0;
        int resume = 0;
    };

    void AppendLexem(QStringView lexem, bool isCopy) {
        if (pendingLength_ > 0 && !isCopy && lexem.utf16() == pendingData_ + pendingLength_) {
            pendingLength_ += lexem.size();
        } else {
            StartPending(lexem, isCopy);
        }
    }
    void StartPending(QStringView lexem, bool isCopy);
    void FlushPending();
    void CreateParser();
    void UseRestoreSettings();
    void NoteStatementStart();
    bool ProcessNextListed();

    // The steps of ProcessNext.
    void StartStatement();
    void NoteLineStart(int code);
    int ReadToken();
    bool SkipsRestOfLine(int code);
    void FollowDelimiterCommand(int code);
    bool EndsStatement(int code);
    void TakeToken(int code);
    void TakeDelimiterCut(int code);
    TOutcome RunCollected(int code);

    // Whether the token just read holds the delimiter in force, found as the
    // stock client finds it: anywhere outside quotes and comments, also
    // across adjacent tokens and inside a word. Sets delimiterCut_.
    bool MatchDelimiter(int code);
    // Whether the slash just read stands alone on its line (it then ends the
    // statement; the line break after it is consumed).
    bool SlashEndsStatement();
    void SetDelimiterInForce(const QString& delimiter);

    // Consecutive lexemes of one text block, not yet copied into FSQL: most
    // statements lie in one or two blocks and are copied in as many pieces.
    const char16_t* pendingData_ = nullptr;
    qsizetype pendingLength_ = 0;
    QString newDelimiter_;  // the text of a DELIMITER command being read
    // The statement being read holds an ampersand outside quotes and
    // comments; macroScanDone_ while ProcessNext hands it to RunStatement.
    bool macroCandidate_ = false;
    bool macroScanDone_ = false;
    // The class of the statement ProcessNext hands to RunStatement (valid
    // while classRead_).
    TStatementClass readClass_;
    bool classRead_ = false;
    // The statement being read.
    int statementType_ = stPlain;
    bool omit_ = false;
    bool lineStart_ = true;
    // The last characters of the adjacent tokens read since the last blank,
    // comment or quoted token, as far as a delimiter may begin in them.
    QString delimiterTail_;
    TDelimiterCut delimiterCut_;
    // Whether a delimiter character can stand inside a word or number token.
    bool delimiterInWords_ = false;
    qint64 maxStatementLength_ = 0;
    qint64 reportedLimit_ = 0;
    // The rest of a DELIMITER command's line is being passed over.
    bool skipLine_ = false;
    // A client command ended the script: the next ProcessNext returns false.
    bool quitting_ = false;
    // What a client command ran asked to stop the run; that it ran (or
    // failed) something, this call's statement; and that the statement
    // around it is read on in the next call.
    bool commandStopped_ = false;
    bool commandRan_ = false;
    bool resume_ = false;
    // Only blanks since the last line break, before and at the token just read.
    bool lineBegins_ = true;
    bool tokenBeginsLine_ = true;
    // Runs `run(stop)`, what a client command stands for, with the script
    // at `place`, and notes that it ran and whether it asked to stop.
    template <class F>
    void AtPlace(const TDAScript::TPlace& place, F&& run);
    // Notes what the text `read` (a token or a run) leaves of the line.
    void NoteLineBlanks(int code, QStringView read);
    // A client command's text, left out of the statement.
    void LeaveOutCommand();
};
