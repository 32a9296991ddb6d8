#include "script/DAScript.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QIODevice>

#include <utility>

#include "platform/db/EDAError.h"
#include "platform/db/MyCommand.h"
#include "platform/db/MyConnection.h"
#include "platform/rtl/Conversions.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/ScopeGuard.h"
#include "script/ScriptMacros.h"

namespace {

constexpr char16_t kSlash[] = u"/";

// Blanks and control characters, as removed at both ends of a statement.
inline bool IsBlankOrControl(QChar c) {
    return c.unicode() <= u' ';
}

bool IsBlankText(const QString& text) {
    for (QChar c : text) {
        if (!IsBlankOrControl(c)) return false;
    }
    return true;
}

bool HasLineBreak(QStringView text) {
    return text.contains(u'\r') || text.contains(u'\n');
}

// Whether every character of `delimiter` ends a run of the lexer's
// ReadInertRun, so that no delimiter can hide inside a run: punctuation that
// is neither a quote, nor part of a word, nor one of the run's own symbols.
bool StopsInertRuns(QStringView delimiter) {
    if (delimiter.isEmpty()) return false;
    for (QChar c : delimiter) {
        if (!QStringView(u";/!%&*:<=>?@[\\]^{|}~").contains(c)) return false;
    }
    return true;
}

// The largest batch, in characters, that goes to the server as one text.
constexpr qsizetype kMaxBatchLength = 65535;

}  // namespace

// ---------------------------------------------------------------------------
// TDAStatement, TDAStatements

QString TDAStatement::SQL() const {
    const QStringList& lines = collection_->Script()->SQL();
    QString result;
    for (int line = FStartLine; line <= FEndLine && line < lines.size(); ++line) {
        if (line > FStartLine) result += QStringLiteral("\r\n");
        const QString& text = lines[line];
        const int from = line == FStartLine ? FStartOffset : 0;
        const int to = line == FEndLine ? FEndOffset + 1 : static_cast<int>(text.size());
        if (to > from) result += text.mid(from, to - from);
    }
    return result;
}

void TDAStatement::Execute() {
    TDAScript* script = collection_->Script();
    script->CheckProcessor();
    bool stop = false;
    bool omit = FOmit;
    script->Processor()->macroScanDone_ = false;
    script->Processor()->RunStatement(SQL(), FStatementType, nullptr, stop, omit);
}

TDAStatement& TDAStatements::Add() {
    items_.push_back(TDAStatement(this));
    return items_.back();
}

// ---------------------------------------------------------------------------
// TDAScript

TDAScript::TDAScript(QObject* owner)
    : QObject(owner), FCommand(MakeCommand()), macros_(std::make_unique<TMacros>()) {}

TDAScript::~TDAScript() = default;

void TDAScript::SetSQL(const QStringList& lines) {
    if (lines == FSQL) return;
    FSQL = lines;
    macros_->Scan(FSQL.join(QStringLiteral("\r\n")));
    BreakExec();
    FStatements.reset();
}

void TDAScript::SetDelimiter(const QString& delimiter) {
    delimiter_ = delimiter;
    if (FProcessor) FProcessor->SetCurrDelimiter(delimiter);
}

TMyConnection* TDAScript::Connection() const {
    return FCommand->Connection();
}

void TDAScript::SetConnection(TMyConnection* connection) {
    FCommand->SetConnection(connection);
}

bool TDAScript::AutoCommit() const {
    return FCommand->AutoCommit();
}

void TDAScript::SetAutoCommit(bool value) {
    FCommand->SetAutoCommit(value);
}

TMacro* TDAScript::FindMacro(const QString& name) {
    return macros_->FindMacro(name);
}

TMacro& TDAScript::MacroByName(const QString& name) {
    return macros_->MacroByName(name);
}

std::unique_ptr<TMyCommand> TDAScript::MakeCommand() {
    auto command = std::make_unique<TMyCommand>();
    command->SetAutoCommit(false);
    return command;
}

TScriptProcessorClass TDAScript::ProcessorClass() const {
    return ProcessorClassOf<TDAScriptProcessor>();
}

void TDAScript::CheckProcessor() {
    const TScriptProcessorClass wanted = ProcessorClass();
    if (!FProcessor || typeid(*FProcessor) != *wanted.Type) {
        FProcessor.reset();
        FProcessor = wanted.Create(this);
    }
}

std::unique_ptr<TDAStatements> TDAScript::MakeStatementList() {
    return std::make_unique<TDAStatements>(this);
}

TDAStatements& TDAScript::Statements() {
    if (!FStatements) {
        // Split once in populating mode: statements are recorded, not run,
        // and no session is needed.
        CheckProcessor();
        {
            std::lock_guard<std::recursive_mutex> lock(FcsBreakMultiThread);
            FProcessor->DropParser();  // start at the beginning of the lines
        }
        FStatements = MakeStatementList();
        FProcessor->SetStatementsPopulating(true);
        FProcessor->SetCurrDelimiter(delimiter_);
        try {
            while (FProcessor->ProcessNext()) {
            }
        } catch (...) {
            FProcessor->SetStatementsPopulating(false);
            FStatements.reset();
            throw;
        }
        FProcessor->SetStatementsPopulating(false);
        std::lock_guard<std::recursive_mutex> lock(FcsBreakMultiThread);
        FProcessor->DropParser();
    }
    return *FStatements;
}

bool TDAScript::ExecuteNext() {
    CheckProcessor();
    return FProcessor->ProcessNext();
}

void TDAScript::Execute() {
    FBreakExecution = false;
    CheckProcessor();
    const bool populating = FProcessor->StatementsPopulating();
    TMyConnection* session = nullptr;
    bool opened = false;
    if (!populating) {
        session = &RequireConnection(Connection());
        if (!noPreconnect_ && !session->Connected()) {
            session->Connect();
            opened = true;
        }
    }
    FAllowOptimization = true;
    FRowsAffected = 0;
    FBuffer.clear();
    bufferBytes_.clear();
    bufferClass_.reset();
    try {
        FProcessor->SetCurrDelimiter(delimiter_);
        FProcessor->FCurrentStatementIdx = -1;
        for (;;) {
            // The flag is read under the section, so a stop request that
            // dropped the lexer between two statements is always seen here
            // and the script does not start again from its beginning.
            std::lock_guard<std::recursive_mutex> lock(FcsBreakMultiThread);
            if (FBreakExecution || !ExecuteNext()) break;
        }
        if (!FBreakExecution) {
            bool stop = false;
            RunBatch(stop);
        }
        FAllowOptimization = false;
        std::lock_guard<std::recursive_mutex> lock(FcsBreakMultiThread);
        FProcessor->DropParser();
    } catch (...) {
        FAllowOptimization = false;
        FBuffer.clear();
        bufferBytes_.clear();
        bufferClass_.reset();
        if (opened && session) session->Disconnect();
        throw;
    }
    if (opened && session) session->Disconnect();
}

void TDAScript::ExecuteStream(QIODevice* stream) {
    TDAScriptUtils::Open(this, stream);
    try {
        Execute();
    } catch (...) {
        TDAScriptUtils::Close(this);
        throw;
    }
    TDAScriptUtils::Close(this);
}

void TDAScript::ExecuteFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2")
                            .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    }
    ExecuteStream(&file);
}

template <class F>
void TDAScript::RunGuarded(const QString& text, const TStatementClass* kind, bool& stop, F&& run) {
    for (bool retried = false;; retried = true) {
        try {
            run();
            return;
        } catch (const EAbort&) {
            throw;  // the session's error event declined the failure: end the run
        } catch (const Exception& e) {
            NoteErrorOffset();
            TErrorAction action = eaException;
            if (OnStatementError) {
                // Read from the text only when the splitter's class is not at hand.
                const TStatementClass read =
                    kind || !FProcessor ? TStatementClass() : FProcessor->ClassifyText(text);
                OnStatementError(this, e, rtl::Trim(text), kind ? *kind : read, action);
            } else if (OnError) {
                OnError(this, e, rtl::Trim(text), action);
            }
            switch (action) {
                case eaAbort:
                    stop = true;
                    return;
                case eaFail:
                    throw;
                case eaException:
                    // The central exception handler shows the error and the run
                    // goes on; without one the error is raised again.
                    if (const rtl::TCentralExceptionHandler handler =
                            rtl::CentralExceptionHandler()) {
                        handler();
                        return;
                    }
                    throw;
                case eaRetry:
                    if (!retried) continue;
                    return;
                case eaContinue:
                    return;
            }
            return;
        }
        // Exceptions of any other kind pass untouched.
    }
}

void TDAScript::RunSQL(const QString& text, bool& stop, const TDAParams* /*params*/,
                       const TStatementClass* kind) {
    RunGuarded(text, kind, stop, [&] {
        FCommand->SetSQL(text);
        FCommand->Execute();
        FRowsAffected += static_cast<int>(FCommand->RowsAffected());
    });
}

void TDAScript::RunBatch(bool& stop) {
    if (FBuffer.isEmpty()) return;
    const QString text = std::move(FBuffer);
    const QByteArray bytes = std::move(bufferBytes_);
    const std::optional<TStatementClass> kind = std::move(bufferClass_);
    FBuffer.clear();
    bufferBytes_.clear();
    bufferClass_.reset();
    RunGuarded(text, kind ? &*kind : nullptr, stop, [&] {
        TMyMultiStatementsScope multi(RequireConnection(Connection()));
        FCommand->ExecuteBytes(bytes);
        FRowsAffected += static_cast<int>(FCommand->RowsAffected());
    });
}

void TDAScript::BatchSQL(const QString& text, int statementType, const TStatementClass* kind,
                         bool& stop) {
    if (!FProcessor->CanBatch(text, statementType)) {
        RunBatch(stop);
        // After eaAbort nothing more may run, not even at the end of Execute.
        if (stop) return;
    }
    // The server separates the statements of one text by semicolons,
    // whatever delimiter the script uses.
    if (!FBuffer.isEmpty()) {
        FBuffer += QStringLiteral(";\r\n");
        bufferBytes_ += ";\r\n";
    } else if (kind) {
        bufferClass_ = *kind;
    }
    FBuffer += text;
    TMyConnection* session = Connection();
    bufferBytes_ += session ? session->EncodeText(text) : text.toUtf8();
}

void TDAScript::ReportFailure(const QString& text, const EDAError& error, bool& stop) {
    ReportFailure(text, FProcessor ? FProcessor->ClassifyText(text) : TStatementClass(), error,
                  stop);
}

void TDAScript::ReportFailure(const QString& text, const TStatementClass& kind,
                              const EDAError& error, bool& stop) {
    RunGuarded(text, &kind, stop, [&] {
        TMyConnection* session = Connection();
        bool fail = true;
        if (session && session->OnError) session->OnError(*session, error, fail);
        if (!fail) throw EAbort();
        throw error;
    });
}

void TDAScript::RefuseStatement(const QString& text, const QString& message, bool& stop) {
    RunGuarded(text, nullptr, stop, [&] { throw Exception(message); });
}

void TDAScript::RefuseCommand(const QString& text, const EClientCommand& error, bool& stop) {
    RunGuarded(text, nullptr, stop, [&] { throw error; });
}

void TDAScript::BreakExec() {
    FBreakExecution = true;
    std::lock_guard<std::recursive_mutex> lock(FcsBreakMultiThread);
    if (FProcessor) FProcessor->DropParser();
    FStmtOffset = 0;
    FStartPos = 0;
    FStartLine = 0;
    FEndPos = 0;
    FEndLine = 0;
}

void TDAScriptUtils::Open(TDAScript* script, QIODevice* stream) {
    if (script->FStream) throw Exception(QStringLiteral("A stream is already attached"));
    script->FStream = stream;
}

void TDAScriptUtils::Close(TDAScript* script) {
    std::lock_guard<std::recursive_mutex> lock(script->FcsBreakMultiThread);
    // The lexer reads the stream; it must not outlive the attachment.
    if (script->FProcessor) script->FProcessor->DropParser();
    script->FStream = nullptr;
}

// ---------------------------------------------------------------------------
// TDAScriptProcessor

TDAScriptProcessor::TDAScriptProcessor(TDAScript* owner) : FOwner(owner) {
    SetDelimiterInForce(owner->Delimiter());
}

TDAScriptProcessor::~TDAScriptProcessor() = default;

TParserClass TDAScriptProcessor::ParserClass() const {
    throw Exception(QStringLiteral("Should be overriden"));
}

void TDAScriptProcessor::SetDelimiterInForce(const QString& delimiter) {
    FCurrDelimiter = delimiter;
    FCurrDelimiterLength = static_cast<int>(delimiter.size());
    delimiterStopsRuns_ = StopsInertRuns(delimiter);
    delimiterInWords_ = false;
    for (const QChar c : delimiter) {
        if (c.unicode() >= 128 || c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'.') {
            delimiterInWords_ = true;
        }
    }
    if (FParser) FParser->DelimiterBeforeComments = delimiter;
}

void TDAScriptProcessor::SetMaxStatementLength(qint64 length, qint64 reportedLimit) {
    maxStatementLength_ = length;
    reportedLimit_ = reportedLimit;
    if (FParser) {
        FParser->MaxTokenLength = length;
        FParser->TokenLimitReported = reportedLimit;
    }
}

void TDAScriptProcessor::SetCurrDelimiter(const QString& delimiter) {
    SetDelimiterInForce(delimiter);
    FDelimiterState = dsNone;
}

void TDAScriptProcessor::DropParser() {
    FParser.reset();
    FSt = QStringView();
    skipLine_ = false;
    quitting_ = false;
    resume_ = false;
    lineBegins_ = true;
    tokenBeginsLine_ = true;
}

void TDAScriptProcessor::UseRestoreSettings() {
    // These settings make the lexemes reproduce the text exactly.
    FParser->OmitBlank = false;
    FParser->Uppered = false;
    FParser->QuotedString = true;
    FParser->AdvancedStringParsing = true;
    FParser->MaxTokenLength = maxStatementLength_;
    FParser->TokenLimitReported = reportedLimit_;
    FParser->DelimiterBeforeComments = FCurrDelimiter;
    skipLine_ = false;
    ParserCreated();
}

void TDAScriptProcessor::Init(QIODevice* stream) {
    DropParser();
    if (!stream->isSequential()) stream->seek(0);
    const QByteArray head = stream->peek(2);
    const auto byte = [&head](int i) { return static_cast<unsigned char>(head[i]); };
    FEncoding = TTextEncoding::Ansi;
    if (head.size() == 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
        FEncoding = TTextEncoding::Utf16LE;
        stream->skip(2);
    } else if (head.size() == 2 && byte(0) == 0xEF && byte(1) == 0xBB) {
        FEncoding = TTextEncoding::Utf8;
        stream->skip(3);  // the third byte of the mark, whatever its value
    }
    FParser = ParserClass().FromStream(stream, FEncoding, -1);
    UseRestoreSettings();
}

void TDAScriptProcessor::CreateParser() {
    if (FOwner->FStream) {
        Init(FOwner->FStream);
    } else {
        QString text = FOwner->FSQL.join(QStringLiteral("\r\n"));
        qsizetype end = text.size();
        while (end > 0 && IsBlankOrControl(text[end - 1])) --end;
        text.truncate(end);
        FEncoding = TTextEncoding::Ansi;
        FParser = ParserClass().FromText(text);
        UseRestoreSettings();
    }
}

void TDAScriptProcessor::NoteStatementStart() {
    FOwner->FStartPos = FParser->CurrPos();
    FOwner->FStartLine = FParser->CurrLine();
    FOwner->FStartOffset = FParser->CurrCol();
}

void TDAScriptProcessor::ClassifyToken(int code, int& statementType, bool& /*omit*/) {
    if (code == tcBlank) return;
    if (code == tcComment) {
        if (statementType == stPlain) statementType = stCommentsOnly;
    } else if (statementType == stPlain || statementType == stCommentsOnly) {
        statementType = stOrdinary;
    }
}

void TDAScriptProcessor::RunStatement(const QString& sql, int statementType,
                                      const TDAParams* params, bool& stop, bool& omit) {
    stop = false;
    const bool classRead = std::exchange(classRead_, false);
    // The splitter has seen every token of its statements: only one with an
    // ampersand outside quotes and comments needs the macro step.
    const bool macros =
        (macroScanDone_ ? macroCandidate_ : sql.contains(u'&')) && FOwner->macros_->AnyDefined();
    macroScanDone_ = false;
    if (FStatementsPopulating) {
        AddStatement(statementType, omit);
        return;
    }
    if (sql.isEmpty()) return;
    QString text = macros ? FOwner->macros_->Expand(sql) : sql;
    if (FOwner->BeforeExecute) FOwner->BeforeExecute(FOwner, text, omit);
    // The splitter's class holds for the text it read (`classed`), unless
    // the macro step, BeforeExecute, the turn or a hook changed it: then it
    // is read from the text when needed.
    const auto unchanged = [](const QString& a, const QString& b) {
        return a.constData() == b.constData() && a.size() == b.size();
    };
    const TStatementClass* kind = classRead ? &readClass_ : nullptr;
    QString classed = sql;
    std::optional<TStatementClass> read;
    if (FOwner->Turn && !omit) {
        if (!kind || !unchanged(text, classed)) {
            kind = &read.emplace(ClassifyText(text));
            classed = text;
        }
        if (!FOwner->Turn(text, *kind)) omit = true;
    }
    BeforeStatementHook(text, statementType, omit);
    if (omit) return;
    if (kind && !unchanged(text, classed)) kind = nullptr;
    if (FOwner->Dispatch && !kind) kind = &read.emplace(ClassifyText(text));
    try {
        if (FOwner->Dispatch && FOwner->Dispatch(text, *kind, stop)) {
            AfterStatementHook(text, statementType);
            return;
        }
        if (FOwner->FAllowOptimization && FOwner->useOptimization_) {
            FOwner->BatchSQL(text, statementType, kind, stop);
        } else {
            FOwner->RunSQL(text, stop, params, kind);
        }
    } catch (...) {
        AfterStatementHook(text, statementType);
        throw;
    }
    AfterStatementHook(text, statementType);
    if (FOwner->AfterExecute) FOwner->AfterExecute(FOwner, text);
}

TStatementClass TDAScriptProcessor::ClassifyText(const QString& /*text*/) const {
    return {};
}

void TDAScriptProcessor::BeforeStatementHook(QString& /*sql*/, int statementType, bool& omit) {
    if (statementType == stCommentsOnly) omit = true;
}

bool TDAScriptProcessor::CanBatch(const QString& text, int /*statementType*/) {
    return text.size() + FOwner->FBuffer.size() < kMaxBatchLength;
}

void TDAScriptProcessor::SetProp(int prop, const QVariant& /*value*/) {
    throw Exception(QStringLiteral("Assertion failure: unknown script property %1").arg(prop));
}

void TDAScriptProcessor::GetProp(int prop, QVariant& /*value*/) const {
    throw Exception(QStringLiteral("Assertion failure: unknown script property %1").arg(prop));
}

void TDAScriptProcessor::RefuseStatement(const QString& sql, int /*statementType*/,
                                         const QString& message, bool& stop) {
    FOwner->RefuseStatement(sql, message, stop);
}

void TDAScriptProcessor::AddStatement(int statementType, bool omit) {
    if (!FOwner->FStatements) FOwner->FStatements = FOwner->MakeStatementList();
    TDAStatement& statement = FOwner->FStatements->Add();
    statement.FStatementType = statementType;
    statement.FOmit = omit;
    statement.FStartPos = static_cast<int>(FOwner->FStartPos);
    statement.FEndPos = static_cast<int>(FOwner->FEndPos);
    statement.FStartLine = static_cast<int>(FOwner->FStartLine);
    statement.FEndLine = static_cast<int>(FOwner->FEndLine);
    statement.FStartOffset = static_cast<int>(FOwner->FStartOffset);
    statement.FEndOffset = static_cast<int>(FOwner->FEndOffset);
}

bool TDAScriptProcessor::ProcessNextListed() {
    TDAStatements& list = *FOwner->FStatements;
    if (FCurrentStatementIdx < 0) FCurrentStatementIdx = 0;
    if (FCurrentStatementIdx >= list.Count()) {
        FCurrentStatementIdx = -1;
        return false;
    }
    const TDAStatement& statement = list.Items(FCurrentStatementIdx);
    bool stop = false;
    bool omit = statement.Omit();
    const int type = statement.StatementType();
    const QString sql = statement.SQL();
    ++FCurrentStatementIdx;  // also when running fails
    macroScanDone_ = false;
    RunStatement(sql, type, nullptr, stop, omit);
    return !stop;
}

void TDAScriptProcessor::FlushPending() {
    if (pendingLength_ > 0) {
        FSQL.append(reinterpret_cast<const QChar*>(pendingData_), pendingLength_);
        pendingLength_ = 0;
    }
}

void TDAScriptProcessor::StartPending(QStringView lexem, bool isCopy) {
    FlushPending();
    if (isCopy) {
        FSQL.append(lexem);  // the lexer reuses its copy buffer
    } else {
        pendingData_ = lexem.utf16();
        pendingLength_ = lexem.size();
    }
}

bool TDAScriptProcessor::ProcessNext() {
    std::lock_guard<std::recursive_mutex> lock(FOwner->FcsBreakMultiThread);
    if (FOwner->FStatements && !FStatementsPopulating && !FOwner->FStream) {
        return ProcessNextListed();
    }
    if (quitting_) {
        // A client command ended the script after the statement run last.
        DropParser();
        return false;
    }
    commandStopped_ = false;
    commandRan_ = false;
    if (!FParser) CreateParser();
    if (!std::exchange(resume_, false)) {
        StartStatement();
        // Where the last statement ended, also after a new lexer (an earlier
        // run) or an exception out of RunStatement; leading blanks are added
        // below.
        FOwner->FStmtOffset = FParser->CurrPos();
    }

    bool result = false;
    for (int code = tcBlank; code != tcEnd;) {
        NoteLineStart(code);
        code = ReadToken();
        if (SkipsRestOfLine(code)) continue;
        const TClientAction action =
            FDelimiterState == dsNone ? FollowClientCommand(code) : TClientAction::None;
        if (commandStopped_ || !FParser) break;  // what the command ran stopped the run
        bool ends = true;
        switch (action) {
            case TClientAction::LeaveOut:
                LeaveOutCommand();
                code = tcComment;
                ends = false;
                break;
            case TClientAction::Clear:
                // Nothing of what was read runs; the next statement starts here.
                StartStatement();
                FOwner->FStmtOffset = FParser->CurrPos();
                code = tcComment;
                ends = false;
                break;
            case TClientAction::None:
                FollowDelimiterCommand(code);
                ends = EndsStatement(code);
                if (!ends) TakeToken(code);
                break;
            case TClientAction::EndStatement:
            case TClientAction::Quit:
                // The statement ends where the command stands.
                delimiterCut_ = {};
                if (action == TClientAction::Quit) quitting_ = true;
                break;
        }
        if (!ends) {
            if (std::exchange(commandRan_, false)) {
                // What the command stood for was this call's statement; the
                // next call reads on in the statement around it.
                resume_ = true;
                result = true;
                break;
            }
            continue;
        }
        const TOutcome outcome = RunCollected(code);
        if (outcome == TOutcome::Stopped || commandStopped_) break;
        // The next statement starts here. The collected text is done with
        // even when nothing ran.
        FSQL.resize(0);
        if (!FParser) break;  // running stopped the script and dropped the lexer
        if (quitting_) {
            // Nothing after the command is read; a statement that ran is
            // this call's, and the next call ends the script.
            result = outcome == TOutcome::Ran;
            if (!result) quitting_ = false;
            break;
        }
        if (outcome == TOutcome::Ran) {
            FOwner->FStmtOffset = FParser->CurrPos();
            NoteStatementStart();
            result = true;
            break;
        }
        // A blank statement just starts the next one in the same call.
        StartStatement();
        FOwner->FStmtOffset = FParser->CurrPos();
    }

    if (!result) DropParser();
    return result;
}

void TDAScriptProcessor::StartStatement() {
    // The server reads every statement anew: a "*/" left over from an
    // executable comment cut by a delimiter is no longer its end.
    if (FParser) FParser->LeaveExecutableComment();
    FSQL.resize(0);
    pendingLength_ = 0;
    statementType_ = stPlain;
    omit_ = false;
    FDelimiterState = dsNone;
    newDelimiter_.clear();
    delimiterTail_.clear();
    lineStart_ = true;
    FOwner->FErrorOffset = 0;
    NoteStatementStart();
    ResetStatementState();
    macroCandidate_ = false;
}

void TDAScriptProcessor::NoteLineStart(int code) {
    if (code == tcBlank || code == tcComment) {
        if (FParser->CurrLine() > FParser->PrevLine()) lineStart_ = true;
    } else {
        lineStart_ = false;
    }
}

int TDAScriptProcessor::ReadToken() {
    const int code = FParser->GetNext();
    FSt = FParser->Lexem();
    NoteLineBlanks(code, FSt);
    return code;
}

void TDAScriptProcessor::NoteLineBlanks(int code, QStringView read) {
    tokenBeginsLine_ = lineBegins_;
    if (code != tcBlank) {
        // What follows the last line break of the text, when it holds one.
        lineBegins_ = false;
        for (qsizetype i = read.size(); i-- > 0;) {
            const QChar c = read[i];
            if (c == u'\n' || c == u'\r') {
                lineBegins_ = true;
                break;
            }
            if (c != u' ' && c != u'\t') break;
        }
    } else if (HasLineBreak(read)) {
        lineBegins_ = true;
    }
}

void TDAScriptProcessor::LeaveOutCommand() {
    delimiterTail_.clear();
    lineBegins_ = false;
    if (pendingLength_ == 0 && FSQL.isEmpty()) {
        // Before anything of the statement: it starts after the command.
        FOwner->FStmtOffset = FParser->CurrPos();
        NoteStatementStart();
    }
}

TDAScript::TPlace TDAScriptProcessor::TokenPlace() const {
    TDAScript::TPlace place = FOwner->Place();
    place.StartPos = place.StmtOffset = FParser->PrevPos();
    place.StartLine = FParser->PrevLine();
    place.StartOffset = FParser->PrevCol();
    place.EndPos = FParser->CurrPos() - 1;
    place.EndLine = FParser->CurrLine();
    place.EndOffset = FParser->CurrCol() - 1;
    return place;
}

template <class F>
void TDAScriptProcessor::AtPlace(const TDAScript::TPlace& place, F&& run) {
    const TDAScript::TPlace statement = FOwner->Place();
    FOwner->SetPlace(place);
    const rtl::TScopeGuard back([this, &statement] { FOwner->SetPlace(statement); });
    bool stop = false;
    run(stop);
    commandRan_ = true;
    if (stop) commandStopped_ = true;
}

void TDAScriptProcessor::RunClientStatement(const QString& sql, const TDAScript::TPlace& place) {
    AtPlace(place, [&](bool& stop) {
        bool omit = false;
        macroScanDone_ = false;
        classRead_ = false;
        RunStatement(sql, stOrdinary, nullptr, stop, omit);
        if (omit) stop = false;
    });
}

void TDAScriptProcessor::RefuseClientCommand(const EClientCommand& error, const QString& text,
                                             const TDAScript::TPlace& place) {
    if (FStatementsPopulating) return;
    AtPlace(place, [&](bool& stop) { RefuseCommand(text, error, stop); });
}

void TDAScriptProcessor::RefuseDelimiterCommand(const QString& text, const QString& message,
                                                const TDAScript::TPlace& place) {
    if (FStatementsPopulating) return;
    AtPlace(place, [&](bool& stop) { RefuseStatement(text, stDelimiter, message, stop); });
}

QString TDAScriptProcessor::DelimiterRefusal(QStringView value) {
    // As the stock client refuses them: no value, or a backslash in it.
    if (value.isEmpty())
        return QStringLiteral("DELIMITER must be followed by a 'delimiter' character or string");
    if (value.contains(u'\\'))
        return QStringLiteral("DELIMITER cannot contain a backslash character");
    return {};
}

void TDAScriptProcessor::RefuseCommand(const QString& sql, const EClientCommand& error,
                                       bool& stop) {
    FOwner->RefuseCommand(sql, error, stop);
}

bool TDAScriptProcessor::SkipsRestOfLine(int code) {
    if (!skipLine_ || code == tcEnd) {
        skipLine_ = false;
        return false;
    }
    if (code == tcBlank && HasLineBreak(FSt)) skipLine_ = false;
    // Passed over like blanks before a statement.
    FOwner->FStmtOffset += FSt.size();
    NoteStatementStart();
    return true;
}

void TDAScriptProcessor::FollowDelimiterCommand(int code) {
    if (FDelimiterState == dsNone) return;
    if (BlankEndsDelimiter() && (FDelimiterState == dsDelimiter || FDelimiterState == dsBlank) &&
        (code == tcEnd || (code == tcBlank && HasLineBreak(FSt)))) {
        // A command without a value (refused when it is run).
        FDelimiterState = dsSet;
        newDelimiter_.clear();
        return;
    }
    if ((FDelimiterState == dsDelimiter || FDelimiterState == dsBlank) && code != tcBlank) {
        FDelimiterState = dsValue;
    }
    if (FDelimiterState == dsValue) {
        if (BlankEndsDelimiter()) {
            // The value is one word, read to the first blank: it may hold
            // the delimiter in force (DELIMITER ;; while ";" is in force).
            if (code == tcBlank || code == tcEnd) {
                FDelimiterState = dsSet;
                if (newDelimiter_.size() >= 2 && QStringView(u"'\"`").contains(newDelimiter_[0]) &&
                    newDelimiter_.back() == newDelimiter_[0]) {
                    newDelimiter_ = newDelimiter_.mid(1, newDelimiter_.size() - 2);  // quoted
                }
                // The rest of the command's line is no statement.
                if (code == tcBlank && !HasLineBreak(FSt)) skipLine_ = true;
            } else {
                newDelimiter_ += FSt;
            }
        } else if (FSt == FCurrDelimiter) {
            FDelimiterState = dsSet;
            if (newDelimiter_.isEmpty()) newDelimiter_ = FCurrDelimiter;
        } else if (code != tcBlank && code != tcEnd) {
            newDelimiter_ += FSt;
        }
    }
    if (FDelimiterState == dsDelimiter && code == tcBlank) FDelimiterState = dsBlank;
}

bool TDAScriptProcessor::EndsStatement(int code) {
    delimiterCut_ = {};
    if (FDelimiterState == dsSet || code == tcEnd || IsTerminatorCode(code)) return true;
    // While a DELIMITER command is read, its value may hold the delimiter.
    if (BlankEndsDelimiter() && FDelimiterState != dsNone) return false;
    if (code == tcBlank && LineEndsStatement() && HasLineBreak(FSt)) return true;
    // A DELIMITER command is read as one also where its word is the
    // delimiter in force (DELIMITER delimiter, then delimiter ;).
    if (StartsDelimiterCommand(code)) return false;
    if (MatchDelimiter(code)) {
        if (!IsInsideBlock(statementType_)) return true;
        delimiterCut_ = {};  // the delimiter stays inside the block as text
        return false;
    }
    if (FSt.size() == 1 && FSt[0] == u'/' && FCurrDelimiter == FOwner->delimiter_) {
        return SlashEndsStatement();
    }
    return false;
}

bool TDAScriptProcessor::MatchDelimiter(int code) {
    const int n = FCurrDelimiterLength;
    const bool quoted = code == tcIdent && !FSt.isEmpty() && (FSt[0] == u'`' || FSt[0] == u'"');
    if (n == 0 || code == tcBlank || code == tcComment || code == tcString || code == tcEnd ||
        quoted) {
        delimiterTail_.clear();
        return false;
    }
    if (n == 1) {
        // The common case: ";" can only be a token of its own.
        qsizetype at = -1;
        if (FSt.size() == 1) {
            if (FSt[0] == FCurrDelimiter[0]) at = 0;
        } else if (delimiterInWords_) {
            at = FSt.indexOf(FCurrDelimiter[0]);
        }
        if (at < 0) return false;
        delimiterCut_.keep = static_cast<int>(at);
        delimiterCut_.resume = static_cast<int>(at) + 1;
        return true;
    }
    // A longer delimiter may start in the tokens before this one ("; ;" is
    // no ";;", but ";" followed directly by ";" is).
    const QString probe = delimiterTail_ + FSt.toString();
    const qsizetype at = probe.indexOf(FCurrDelimiter);
    const int tail = static_cast<int>(delimiterTail_.size());
    if (at < 0) {
        delimiterTail_ = probe.right(n - 1);
        return false;
    }
    const int start = static_cast<int>(at);
    delimiterCut_.before = std::max(0, tail - start);
    delimiterCut_.keep = std::max(0, start - tail);
    delimiterCut_.resume = start + n - tail;
    return true;
}

bool TDAScriptProcessor::SlashEndsStatement() {
    // A slash alone on its line ends the statement.
    if (!SlashAnyColumn()) lineStart_ = FParser->PrevCol() == 0;
    if (!lineStart_) return false;
    FlushPending();  // the peek may reuse the memory of passed blocks
    const int next = FParser->GetNext();
    bool end = false;
    if (next == tcEnd || (next == tcBlank && HasLineBreak(FParser->Lexem()))) {
        end = true;  // the blank run is consumed
        NoteLineBlanks(next, FParser->Lexem());
    } else {
        FParser->Back();
    }
    FSt = kSlash;  // the peek replaced the lexeme
    return end;
}

void TDAScriptProcessor::TakeToken(int code) {
    if (code == tcSymbol && FSt.size() == 1 && FSt[0] == u'&') macroCandidate_ = true;
    ClassifyToken(code, statementType_, omit_);
    const bool leftOut = LeavesTokenOut(code);
    if ((code == tcBlank || leftOut) && pendingLength_ == 0 && FSQL.isEmpty()) {
        // Leading blanks never enter the statement.
        FOwner->FStmtOffset += FSt.size();
        NoteStatementStart();
        return;
    }
    if (leftOut) return;
    AppendLexem(FSt, FSt.utf16() != kSlash && FParser->LexemIsCopy());
    // The rows of an INSERT: tokens that change nothing here are read as one
    // run.
    if (FDelimiterState == dsNone && InertRunsAllowed(statementType_) && delimiterStopsRuns_) {
        QStringView lastSignificant;
        const QStringView run = FParser->ReadInertRun(&lastSignificant);
        if (!run.isEmpty()) {
            if (code != tcBlank || !lastSignificant.isEmpty()) lineStart_ = false;
            // No delimiter character stands in a run, so none begins in it.
            delimiterTail_.clear();
            AppendLexem(run, false);
            NoteLineBlanks(tcSymbol, run);
            FSt = FParser->Lexem();
        }
    }
    FOwner->FEndPos = FParser->CurrPos() - 1;
    FOwner->FEndLine = FParser->CurrLine();
    FOwner->FEndOffset = FParser->CurrCol() - 1;
    if (maxStatementLength_ > 0 && FSQL.size() + pendingLength_ > maxStatementLength_)
        throw EStatementTooLarge(FSQL.size() + pendingLength_, reportedLimit_);
}

void TDAScriptProcessor::TakeDelimiterCut(int code) {
    const TDelimiterCut cut = delimiterCut_;
    if (cut.before > 0) {
        // The delimiter began in tokens already collected.
        FlushPending();
        FSQL.chop(cut.before);
        FOwner->FEndPos -= cut.before;
        FOwner->FEndOffset -= cut.before;
        CollectedCut();
    }
    if (cut.keep > 0) {
        // The delimiter is glued to the end of a word (END$$).
        const QStringView whole = FSt;
        FSt = whole.left(cut.keep);
        ClassifyToken(code, statementType_, omit_);
        AppendLexem(FSt, FParser->LexemIsCopy());
        FSt = whole;
        FOwner->FEndPos = FParser->PrevPos() + cut.keep - 1;
        FOwner->FEndLine = FParser->CurrLine();
        FOwner->FEndOffset = FParser->PrevCol() + cut.keep - 1;
    }
    if (cut.resume > 0 && cut.resume < FSt.size()) {
        FlushPending();  // the lexeme's memory stays, but not its length
        FParser->CutToken(cut.resume);
    }
}

TDAScriptProcessor::TOutcome TDAScriptProcessor::RunCollected(int code) {
    TakeDelimiterCut(code);
    FlushPending();
    const bool terminator = IsTerminatorCode(code);
    if ((IsBlankText(FSQL) || StatementIsEmpty()) && !terminator) return TOutcome::NothingRan;
    if (FDelimiterState != dsSet) {
        switch (CollectedCommand()) {
            case TClientAction::LeaveOut:
            case TClientAction::Clear:
                if (commandStopped_) return TOutcome::Stopped;
                return std::exchange(commandRan_, false) ? TOutcome::Ran : TOutcome::NothingRan;
            case TClientAction::Quit:
                quitting_ = true;
                break;
            default:
                break;
        }
    }
    omit_ = omit_ || FDelimiterState == dsSet;
    bool stop = false;
    if (FDelimiterState == dsSet) {
        const QString refusal = BlankEndsDelimiter() ? DelimiterRefusal(newDelimiter_) : QString();
        if (!refusal.isEmpty() && !FStatementsPopulating) {
            RefuseStatement(FSQL, statementType_, refusal, stop);
            return stop ? TOutcome::Stopped : TOutcome::Ran;
        }
        if (refusal.isEmpty())
            SetDelimiterInForce(newDelimiter_.isEmpty() ? FCurrDelimiter : newDelimiter_);
    }
    macroScanDone_ = true;
    readClass_ = ReadClass();
    classRead_ = true;
    RunStatement(FSQL, statementType_, nullptr, stop, omit_);
    if (!omit_ && stop) return TOutcome::Stopped;
    return TOutcome::Ran;
}
