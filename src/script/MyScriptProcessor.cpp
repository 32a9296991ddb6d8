#include "script/MyScriptProcessor.h"

#include <array>

#include "platform/db/LongValues.h"
#include "platform/db/MyReader.h"

// The words the splitter looks at. Most are not in the lexer's keyword
// table, so they are told apart by their text.
enum class TScriptWord : unsigned char {
    Other,
    Begin,
    End,
    Case,
    If,
    Loop,
    While,
    Repeat,
    For,
    Then,
    Else,
    Do,
    Not,
    Atomic,
    As,
    Is,
    Row,
    Characteristic,  // DETERMINISTIC, DATA (READS SQL DATA ...), SQL, INVOKER
    Create,
    Alter,
    BlockKind,  // PROCEDURE, FUNCTION, TRIGGER, EVENT, PACKAGE
    OtherKind,  // TABLE, VIEW, INDEX, DATABASE, ... : never a block
};

namespace {

using Word = TScriptWord;

struct TWordEntry {
    const char* text;
    Word word;
};

// clang-format off
constexpr std::array kWords{
    TWordEntry{"BEGIN", Word::Begin}, TWordEntry{"END", Word::End},
    TWordEntry{"CASE", Word::Case}, TWordEntry{"IF", Word::If},
    TWordEntry{"LOOP", Word::Loop}, TWordEntry{"WHILE", Word::While},
    TWordEntry{"REPEAT", Word::Repeat}, TWordEntry{"FOR", Word::For},
    TWordEntry{"THEN", Word::Then}, TWordEntry{"ELSE", Word::Else},
    TWordEntry{"DO", Word::Do}, TWordEntry{"NOT", Word::Not},
    TWordEntry{"ATOMIC", Word::Atomic}, TWordEntry{"AS", Word::As},
    TWordEntry{"IS", Word::Is}, TWordEntry{"ROW", Word::Row},
    TWordEntry{"DETERMINISTIC", Word::Characteristic}, TWordEntry{"DATA", Word::Characteristic},
    TWordEntry{"SQL", Word::Characteristic}, TWordEntry{"INVOKER", Word::Characteristic},
    TWordEntry{"CREATE", Word::Create}, TWordEntry{"ALTER", Word::Alter},
    TWordEntry{"PROCEDURE", Word::BlockKind}, TWordEntry{"FUNCTION", Word::BlockKind},
    TWordEntry{"TRIGGER", Word::BlockKind}, TWordEntry{"EVENT", Word::BlockKind},
    TWordEntry{"PACKAGE", Word::BlockKind},
    TWordEntry{"TABLE", Word::OtherKind}, TWordEntry{"VIEW", Word::OtherKind},
    TWordEntry{"INDEX", Word::OtherKind}, TWordEntry{"DATABASE", Word::OtherKind},
    TWordEntry{"SCHEMA", Word::OtherKind}, TWordEntry{"USER", Word::OtherKind},
    TWordEntry{"ROLE", Word::OtherKind}, TWordEntry{"SEQUENCE", Word::OtherKind},
    TWordEntry{"SERVER", Word::OtherKind}, TWordEntry{"TABLESPACE", Word::OtherKind},
    TWordEntry{"LOGFILE", Word::OtherKind}, TWordEntry{"TEMPORARY", Word::OtherKind},
    TWordEntry{"UNIQUE", Word::OtherKind}, TWordEntry{"FULLTEXT", Word::OtherKind},
    TWordEntry{"SPATIAL", Word::OtherKind}, TWordEntry{"ONLINE", Word::OtherKind},
    TWordEntry{"IGNORE", Word::OtherKind},
};
// clang-format on

// More tokens than any CREATE needs before its object's kind (OR REPLACE,
// a definer, an algorithm, SQL SECURITY, AGGREGATE ...).
constexpr int kMaxHeaderTokens = 32;

bool IsPlainWord(int code, QStringView lexem) {
    return (code == tcIdent && !lexem.isEmpty() && lexem[0] != u'`') || code >= 29;
}

Word WordOf(int code, QStringView lexem) {
    if (!IsPlainWord(code, lexem) || lexem.size() > 13) return Word::Other;
    for (const TWordEntry& e : kWords) {
        if (lexem.compare(QLatin1String(e.text), Qt::CaseInsensitive) == 0) return e.word;
    }
    return Word::Other;
}

// The stock client's own commands that may stand as a statement's first
// word. None of them is SQL.
constexpr std::array kClientCommands{
    "charset", "clear",   "connect", "edit",      "ego",    "exit",  "go",
    "help",    "nopager", "notee",   "nowarning", "pager",  "print", "prompt",
    "quit",    "rehash",  "source",  "status",    "system", "tee",   "warnings",
};

bool IsClientCommand(int code, QStringView lexem) {
    if (!IsPlainWord(code, lexem) || lexem.size() > 9) return false;
    for (const char* command : kClientCommands) {
        if (lexem.compare(QLatin1String(command), Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// How much more than the server takes the splitter reads of one statement
// before it gives up on it.
constexpr qint64 kStatementMargin = 64 * 1024;

// Comments the server runs: /*!version ... */ and /*M!version ... */.
bool IsExecutableComment(QStringView comment) {
    return comment.startsWith(u"/*!") || comment.startsWith(u"/*M!");
}

}  // namespace

bool SelectsDatabase(const QString& sql) {
    return ClassifyStatement(sql).SelectsDatabase();
}

QString DatabaseNamedBy(const QString& sql) {
    // Asked of statements one by one: rows and most others are told apart
    // by their first character, without a lexer.
    qsizetype first = 0;
    while (first < sql.size() && sql[first].unicode() <= u' ') ++first;
    if (first == sql.size() || !QStringView(u"UuCcDd/-#").contains(sql[first])) return {};
    return ClassifyStatement(sql).Database;
}

TStatementClass TMyScriptProcessor::ClassifyText(const QString& text) const {
    return ClassifyStatement(text);
}

void TMyScriptProcessor::ResetStatementState() {
    FLexemNo = 1;
    FFirstCode = 0;
    constructs_.clear();
    statementStart_ = false;
    afterEnd_ = false;
    afterCreate_ = false;
    headerTokens_ = 0;
    labelPending_ = false;
    beginPending_ = false;
    hasContent_ = false;
    classifier_.Reset();
    AllowLooseDashComment(true);
}

void TMyScriptProcessor::ClassifyToken(int code, int& statementType, bool& /*omit*/) {
    if (code == tcBlank) return;
    if (!classifier_.Decided()) classifier_.Take(code, FSt, CollectedLength());
    if (code == tcComment) {
        if (!hasContent_ && IsExecutableComment(FSt)) {
            hasContent_ = true;
            // The stock client reads a statement that opens with one as
            // text: no command of its own, and it ends at the first
            // delimiter, also within the comment.
            if (FLexemNo == 1) FLexemNo = 3;
            AllowLooseDashComment(false);
        }
        return;
    }
    if (!hasContent_) AllowLooseDashComment(false);
    hasContent_ = true;
    if (FLexemNo == 3 && statementType != stBlock) return;  // the fast common case
    const Word word = WordOf(code, FSt);
    if (FLexemNo < 3) {
        ClassifyStart(word, code, statementType);
    } else {
        FollowBlock(word, code);
    }
}

void TMyScriptProcessor::ClassifyStart(TScriptWord word, int code, int& statementType) {
    if (FLexemNo == 1) {
        if (IsClientCommand(code, FSt))
            throw EClientCommand(FSt.toString(), FParser->PrevLine() + 1);
        FFirstCode = code;
        FLexemNo = 3;
        switch (word) {
            case Word::Create:
            case Word::Alter:
                afterCreate_ = true;
                FLexemNo = 2;
                return;
            case Word::Begin:
                beginPending_ = true;
                FLexemNo = 2;
                return;
            case Word::Case:
            case Word::If:
            case Word::Loop:
            case Word::While:
            case Word::Repeat:
            case Word::For:
                // A compound statement outside a stored program.
                statementType = stBlock;
                statementStart_ = true;
                FollowBlock(word, code);
                return;
            default:
                break;
        }
        if (code == lxDELIMITER && statementType != stBlock) {
            FDelimiterState = dsDelimiter;
            statementType = stDelimiter;
            return;
        }
        if (code == tcIdent && IsPlainWord(code, FSt)) {
            labelPending_ = true;  // "label:" before a compound statement
            FLexemNo = 2;
        }
        return;
    }

    // The second and later tokens while the kind is still open.
    if (beginPending_) {
        beginPending_ = false;
        FLexemNo = 3;
        if (word == Word::Not) {  // BEGIN NOT ATOMIC; a plain BEGIN starts a transaction
            statementType = stBlock;
            Open(Construct::Begin);
        }
        return;
    }
    if (labelPending_) {
        labelPending_ = false;
        // After "label:" the next token is read like a first one.
        FLexemNo = code == lxColon ? 1 : 3;
        return;
    }
    if (afterCreate_) {
        ++headerTokens_;
        if (word == Word::BlockKind) {
            statementType = stBlock;
        } else if (word != Word::OtherKind && code != lxLeftParenthesis &&
                   headerTokens_ < kMaxHeaderTokens) {
            return;  // OR REPLACE, a definer, AGGREGATE ... : still in the header
        }
        afterCreate_ = false;
        FLexemNo = 3;
    }
}

void TMyScriptProcessor::FollowBlock(TScriptWord word, int code) {
    const bool start = statementStart_;
    const bool caseExpression =
        !constructs_.empty() && constructs_.back() == Construct::CaseExpression;
    statementStart_ = false;

    if (afterEnd_) {
        afterEnd_ = false;
        // The word after END names what it closes (END IF, END LOOP ...) or
        // repeats a label; neither opens anything.
        switch (word) {
            case Word::If:
            case Word::Case:
            case Word::Loop:
            case Word::While:
            case Word::Repeat:
            case Word::For:
                return;
            default:
                if (code == tcIdent) return;
                break;
        }
    }

    switch (word) {
        case Word::Begin:
            Open(Construct::Begin);
            statementStart_ = true;
            return;
        case Word::Case:
            Open(start && !caseExpression ? Construct::CaseStatement : Construct::CaseExpression);
            return;
        case Word::If:
            if (start) Open(Construct::If);
            return;
        case Word::Loop:
            if (start) Open(Construct::Loop);
            statementStart_ = true;
            return;
        case Word::While:
            if (start) Open(Construct::While);
            return;
        case Word::Repeat:
            if (start) Open(Construct::Repeat);
            statementStart_ = true;
            return;
        case Word::For:
            if (start) Open(Construct::For);
            return;
        case Word::End:
            if (!constructs_.empty()) constructs_.pop_back();
            afterEnd_ = true;
            return;
        case Word::Then:
        case Word::Else:
            // Inside a CASE expression these lead to values, not statements.
            statementStart_ = !caseExpression;
            return;
        case Word::Do:
        case Word::Atomic:
        case Word::As:
        case Word::Is:
        case Word::Row:
            statementStart_ = true;
            return;
        case Word::Characteristic:
            statementStart_ = constructs_.empty();
            return;
        default:
            break;
    }
    // A statement begins after ";" and after a label's colon; the routine's
    // body after its parameter list or a COMMENT '...'.
    statementStart_ = code == lxSemicolon || code == lxColon ||
                      (constructs_.empty() && (code == lxRightParenthesis || code == tcString));
}

bool TMyScriptProcessor::IsInsideBlock(int statementType) {
    // Only ";" is followed into a block: any other delimiter was set by the
    // script's author to end the block, as the stock client reads it.
    return statementType == stBlock && !constructs_.empty() && FCurrDelimiter == QLatin1String(";");
}

bool TMyScriptProcessor::CanBatch(const QString& text, int statementType) {
    if (!TDAScriptProcessor::CanBatch(text, statementType)) return false;
    const TMyConnection* session = FOwner->Connection();
    return session && session->IsProtocol41();
}

void TMyScriptProcessor::ParserCreated() {
    // What an executable comment holds is read as the client reads it:
    // quotes, comments and delimiters inside it count.
    FParser->ExecutableCommentsAsCode = true;
    myParser_ = dynamic_cast<TMyParser*>(FParser.get());
    AllowLooseDashComment(true);
    ReadQuotingRules();
    maxPacket_ = 0;
    TMyConnection* session = FOwner->Connection();
    if (!session || !session->Connected() || FStatementsPopulating) return;
    TMyReader reader(session);
    reader.SetFetchAll(true);
    reader.SetSQL(QStringLiteral("SELECT @@max_allowed_packet"));
    reader.Open();
    if (!reader.Eof()) maxPacket_ = reader.AsString(0).toLongLong();
    reader.Close();
    if (maxPacket_ > 0) SetMaxStatementLength(maxPacket_ + kStatementMargin, maxPacket_);
}

void TMyScriptProcessor::FollowClientCommand(int& code) {
    // A backslash outside quotes and comments is no SQL: the stock client
    // reads it as one of its commands.
    if (code != tcSymbol || FSt.size() != 1 || FSt[0] != u'\\') return;
    const qint64 line = FParser->PrevLine() + 1;
    const int next = FParser->GetNext();
    const QStringView word = FParser->Lexem();
    const bool named = next != tcEnd && next != tcBlank && !word.isEmpty();
    if (named && word == u"-") {
        // The client's sandbox switch, which the stock dump writes into its
        // first line: it leaves it out of the statement, and the restore
        // runs no command of the client's anyway.
        FSt = QStringView(kSandboxSwitch);
        code = tcComment;
        return;
    }
    if (named && word[0] == u'u' && FLexemNo == 1) {
        // \u name: USE name.
        rewritten_ = QStringLiteral("USE");
        if (word.size() > 1) rewritten_ += u' ' + word.mid(1).toString();
        FSt = rewritten_;
        code = lxUSE;
        return;
    }
    throw EClientCommand(u'\\' + (named ? QString(word[0]) : QString()), line);
}

void TMyScriptProcessor::ReadQuotingRules() noexcept {
    auto* parser = dynamic_cast<TMyParser*>(FParser.get());
    const TMyConnection* session = FOwner->Connection();
    if (!parser || !session || !session->Connected()) return;
    parser->BackslashEscapes = session->BackslashEscapes();
    parser->AnsiQuotes = session->AnsiQuotes();
}

qint64 TMyScriptProcessor::PutBackMisplacedWords(QString& sql) const {
    // The filter that made the words reads quotes with backslash escapes;
    // the server reads them under the session's mode, as the statement was
    // cut. A word stands for a value only where the server reads it as a
    // word, and for a string only while backslashes escape as the filter
    // read them; anywhere else the literal goes back.
    TMyParser parser(sql);
    if (const auto* reading = dynamic_cast<const TMyParser*>(FParser.get())) {
        parser.BackslashEscapes = reading->BackslashEscapes;
        parser.AnsiQuotes = reading->AnsiQuotes;
    }
    parser.OmitBlank = false;
    parser.Uppered = false;
    parser.QuotedString = true;
    parser.AdvancedStringParsing = true;
    const bool unicode = FEncoding != TTextEncoding::Ansi;
    const QLatin1StringView start(TLongValues::kWordStart.data(), TLongValues::kWordStart.size());
    QString text;
    bool changed = false;
    qint64 largest = 0;
    try {
        for (int code = parser.GetNext(); code != tcEnd; code = parser.GetNext()) {
            const QStringView lexem = parser.Lexem();
            if (!lexem.contains(start)) {
                text += lexem;
                continue;
            }
            if (code == tcIdent) {
                const std::string word = lexem.toLatin1().toStdString();
                const auto value = TLongValues::WordLength(word) == word.size()
                                       ? TLongValues::Describe(word)
                                       : std::nullopt;
                if (value &&
                    (value->first == TLongValues::TValue::TKind::Hex || parser.BackslashEscapes)) {
                    largest = std::max(largest, value->second);
                    text += lexem;
                    continue;
                }
            }
            QString token = lexem.toString();
            for (qsizetype at = token.indexOf(start); at >= 0; at = token.indexOf(start, at + 1)) {
                const std::string rest = token.mid(at).toLatin1().toStdString();
                const std::size_t length = TLongValues::WordLength(rest);
                if (length == 0) continue;
                if (const std::optional<QByteArray> literal =
                        TLongValues::LiteralText(rest.substr(0, length))) {
                    const QString back =
                        unicode ? QString::fromUtf8(*literal) : QString::fromLatin1(*literal);
                    token.replace(at, static_cast<qsizetype>(length), back);
                    at += back.size() - 1;
                    changed = true;
                }
            }
            text += token;
        }
    } catch (const Exception&) {
        return 0;  // the statement was cut by this lexer; it cannot fail here
    }
    if (changed) sql = text;
    return largest;
}

void TMyScriptProcessor::BeforeStatementHook(QString& sql, int statementType, bool& omit) {
    TDAScriptProcessor::BeforeStatementHook(sql, statementType, omit);
    // A long literal's value goes as long data of its own, which the server
    // takes up to the same size as a statement.
    const qint64 largestValue =
        !omit && TLongValues::MayHoldWords(sql) ? PutBackMisplacedWords(sql) : 0;
    if (!omit && maxPacket_ > 0) {
        // The server would refuse it and drop the connection: every
        // statement after it would fail. Counted cheaply first, exactly only
        // when it may not fit.
        if (largestValue + 1 > maxPacket_) throw EStatementTooLarge(largestValue, maxPacket_);
        const bool unicode = FParser && FParser->GetStream() && FEncoding != TTextEncoding::Ansi;
        qint64 bytes = sql.size() * (unicode ? 3 : 1);
        if (bytes + 1 > maxPacket_) {
            bytes = TMyConnection::EncodeText(sql, unicode).size();
            if (bytes + 1 > maxPacket_) throw EStatementTooLarge(bytes, maxPacket_);
        }
    }
    if (omit || !FParser || !FParser->GetStream()) return;
    TMyConnection* session = FOwner->Connection();
    if (!session) return;
    if (!session->Connected()) session->Connect();
    oldTextMode_ = session->TextMode();
    const bool unicode = FEncoding != TTextEncoding::Ansi;
    session->SetTextMode({unicode, unicode});
}

void TMyScriptProcessor::AfterStatementHook(const QString& /*sql*/,
                                            int /*statementType*/) noexcept {
    // Put back whatever was saved, even when a stop request dropped the
    // lexer during the statement.
    if (oldTextMode_) {
        if (TMyConnection* session = FOwner->Connection()) session->SetTextMode(*oldTextMode_);
        oldTextMode_.reset();
    }
    // The statement may have changed the SQL mode (SET sql_mode, or a
    // routine's own mode set before it): the next one is read under the mode
    // the server now reports.
    ReadQuotingRules();
}
