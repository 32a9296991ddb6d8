#include "script/MyScriptProcessor.h"

#include <array>

#include "platform/db/LongValues.h"
#include "platform/db/MyReader.h"

#include <optional>

using namespace Qt::Literals::StringLiterals;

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

// What a command of the stock client does in its batch mode.
enum class TClientEffect : unsigned char {
    Print,      // it only prints (or changes how the client prints): nothing to do
    Go,         // sends the statement read so far
    Clear,      // drops the statement read so far
    Quit,       // sends the statement read so far and ends the script
    Use,        // selects a database
    Charset,    // SET NAMES its value
    Delimiter,  // sets the delimiter
    Refuse,     // acts outside the server: not carried out here
};

struct TClientCommand {
    const char* name;
    char16_t letter;  // its backslash form
    bool takesValue;  // it reads a value, and its backslash form the rest up to the delimiter
    TClientEffect effect;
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

// The commands of the stock client, as its help lists them.
// clang-format off
constexpr std::array kClientCommands{
    TClientCommand{"?", u'?', true, TClientEffect::Print},
    TClientCommand{"charset", u'C', true, TClientEffect::Charset},
    TClientCommand{"clear", u'c', false, TClientEffect::Clear},
    TClientCommand{"connect", u'r', true, TClientEffect::Refuse},
    TClientCommand{"delimiter", u'd', true, TClientEffect::Delimiter},
    TClientCommand{"edit", u'e', false, TClientEffect::Refuse},
    TClientCommand{"ego", u'G', false, TClientEffect::Go},
    TClientCommand{"exit", u'q', false, TClientEffect::Quit},
    TClientCommand{"go", u'g', false, TClientEffect::Go},
    TClientCommand{"help", u'h', true, TClientEffect::Print},
    TClientCommand{"nopager", u'n', false, TClientEffect::Print},
    TClientCommand{"notee", u't', false, TClientEffect::Print},
    TClientCommand{"nowarning", u'w', false, TClientEffect::Print},
    TClientCommand{"pager", u'P', true, TClientEffect::Refuse},
    TClientCommand{"print", u'p', false, TClientEffect::Print},
    TClientCommand{"prompt", u'R', true, TClientEffect::Print},
    TClientCommand{"quit", u'q', false, TClientEffect::Quit},
    TClientCommand{"rehash", u'#', false, TClientEffect::Print},
    // The sandbox switch the stock dump writes first: it only forbids the
    // client commands that this reader refuses anyway.
    TClientCommand{"sandbox", u'-', false, TClientEffect::Print},
    TClientCommand{"source", u'.', true, TClientEffect::Refuse},
    TClientCommand{"status", u's', false, TClientEffect::Print},
    TClientCommand{"system", u'!', true, TClientEffect::Refuse},
    TClientCommand{"tee", u'T', true, TClientEffect::Refuse},
    TClientCommand{"use", u'u', true, TClientEffect::Use},
    TClientCommand{"warnings", u'W', false, TClientEffect::Print},
};
// clang-format on

const TClientCommand* CommandOfLetter(QChar letter) {
    for (const TClientCommand& c : kClientCommands) {
        if (c.letter == letter.unicode()) return &c;
    }
    return nullptr;
}

const TClientCommand* CommandNamed(QStringView name) {
    if (name.isEmpty() || name.size() > 9) return nullptr;
    for (const TClientCommand& c : kClientCommands) {
        const QLatin1StringView text(c.name);
        if (text.size() == name.size() && name.compare(text, Qt::CaseInsensitive) == 0) return &c;
    }
    return nullptr;
}

// Whether the token may be a command's word: a plain word, or "?". USE and
// DELIMITER have readings of their own (see the class).
const TClientCommand* CommandWord(int code, QStringView lexem) {
    if (!IsPlainWord(code, lexem) && !(lexem.size() == 1 && lexem[0] == u'?')) return nullptr;
    const TClientCommand* command = CommandNamed(lexem);
    if (!command || command->effect == TClientEffect::Use ||
        command->effect == TClientEffect::Delimiter)
        return nullptr;
    return command;
}

bool IsClientSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

bool IsCharsetName(QStringView name) {
    for (const QChar c : name) {
        if (!(c.unicode() < 128 && (c.isLetterOrNumber() || c == u'_'))) return false;
    }
    return true;
}

// The first word of `text`, after blanks, up to a space or a TAB.
QString FirstWord(QStringView text) {
    qsizetype start = 0;
    while (start < text.size() && IsClientSpace(text[start])) ++start;
    qsizetype end = start;
    while (end < text.size() && text[end] != u' ' && text[end] != u'\t') ++end;
    return text.mid(start, end - start).toString();
}

// The value of a client command as the stock client reads it from `text`
// (the command and what follows it on its line): after the command (a
// backslash and its letter, or its word) and blanks, a word up to the next
// space, or a quoted text ('...', "..." or `...`) in which a backslash
// escapes the next character (not within backquotes) and a doubled quote
// stands for one; the backslash form reads only backslash escapes. Empty:
// no value, or a quote left open.
std::optional<QString> ClientValue(QStringView text) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && IsClientSpace(text[i])) ++i;
    const bool backslashForm = i < n && text[i] == u'\\';
    if (backslashForm) {
        i += 2;
    } else {
        while (i < n && !IsClientSpace(text[i])) ++i;
    }
    if (i >= n) return std::nullopt;
    while (i < n && IsClientSpace(text[i])) ++i;
    QChar quote;
    if (i < n && (text[i] == u'\'' || text[i] == u'"' || text[i] == u'`')) quote = text[i++];
    const qsizetype start = i;
    QString value;
    for (; i < n; ++i) {
        const QChar c = text[i];
        const bool next = i + 1 < n;
        const bool escape =
            backslashForm ? c == u'\\' && next
                          : (c == u'\\' && next && quote != u'`') ||
                                (!quote.isNull() && c == quote && next && text[i + 1] == quote);
        if (escape) {
            value += text[++i];
            continue;
        }
        if (c == (quote.isNull() ? QChar(u' ') : quote)) {
            quote = QChar();
            break;
        }
        value += c;
    }
    if (i == start || !quote.isNull()) return std::nullopt;
    return value;
}

// The command that the stock client reads in `text` (a line that begins
// with one, or a statement's text without its plain comments), or nullptr:
// the first word, up to a space or a TAB, names it; a value after it is
// allowed only for a command that takes one, and only when it reads whole.
// A text that holds "\\g" or the delimiter in force is no command.
const TClientCommand* ClientCommandIn(QStringView text, QStringView delimiter) {
    qsizetype i = 0;
    while (i < text.size() && IsClientSpace(text[i])) ++i;
    text = text.mid(i);
    if (text.contains(u"\\g") || (!delimiter.isEmpty() && text.contains(delimiter))) return nullptr;
    qsizetype end = 0;
    while (end < text.size() && text[end] != u' ' && text[end] != u'\t') ++end;
    const TClientCommand* command = CommandNamed(text.left(end));
    if (!command || command->effect == TClientEffect::Use ||
        command->effect == TClientEffect::Delimiter)
        return nullptr;
    qsizetype rest = end;
    while (rest < text.size() && IsClientSpace(text[rest])) ++rest;
    if (rest < text.size() && (!command->takesValue || !ClientValue(text))) return nullptr;
    return command;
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
    commandCandidate_ = false;
    classifier_.Reset();
    AllowLooseDashComment(true);
}

void TMyScriptProcessor::ClassifyToken(int code, int& statementType, bool& /*omit*/) {
    if (code == tcBlank) return;
    if (!classifier_.Decided()) classifier_.Take(code, FSt, CollectedLength());
    if (code == tcComment) {
        if (!hasContent_ && IsExecutableComment(FSt)) {
            hasContent_ = true;
            contentStart_ = CollectedLength();
            // The stock client reads a statement that opens with one as
            // text: no command of its own, and it ends at the first
            // delimiter, also within the comment.
            if (FLexemNo == 1) FLexemNo = 3;
            AllowLooseDashComment(false);
        }
        return;
    }
    if (!hasContent_) {
        AllowLooseDashComment(false);
        contentStart_ = CollectedLength();
    }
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
        // Its text is looked at again once the delimiter is read.
        commandCandidate_ = CommandWord(code, FSt) != nullptr;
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

TClientAction TMyScriptProcessor::FollowClientCommand(int& code) {
    if (code == tcSymbol && FSt.size() == 1 && FSt[0] == u'\\') return FollowBackslashCommand(code);
    // A command's word that begins a line while the statement holds
    // nothing to run: the stock client reads the line as that command.
    if (hasContent_ || !TokenBeginsLine() || !CommandWord(code, FSt)) return TClientAction::None;
    FlushCollected();
    FParser->Back();
    const QStringView line = FParser->ReadRestOfLine();
    const TClientCommand* command = ClientCommandIn(line, FCurrDelimiter);
    if (!command) {
        // No command after all: the word is read again.
        FParser->Back();
        code = FParser->GetNext();
        FSt = FParser->Lexem();
        return TClientAction::None;
    }
    code = tcComment;
    return CarryOut(*command, FirstWord(line), line.toString(), TokenPlace());
}

TClientAction TMyScriptProcessor::FollowBackslashCommand(int& code) {
    const TDAScript::TPlace place = TokenPlace();
    const qint64 line = FParser->PrevLine() + 1;
    FlushCollected();
    // The command is the one character after the backslash, whatever it
    // would begin (a quote, a comment); a backslash that ends its line (or
    // the text) is dropped.
    const QChar letter = FParser->PeekChar();
    if (letter.isNull() || letter == u'\r' || letter == u'\n') return TClientAction::LeaveOut;
    FParser->ReadChar();
    const TClientCommand* command = CommandOfLetter(letter);
    if (!command) {
        // As the stock client does: the backslash and its character stay
        // in the statement (\\N is NULL to the server), and a character
        // that names no command is reported.
        commandText_ = u'\\' + QString(letter);
        if (letter != u'N')
            RefuseClientCommand(
                EClientCommand(EClientCommand::TReason::Unknown, commandText_, line), commandText_,
                place);
        FSt = commandText_;
        // Read as quoted text: no delimiter begins or ends in the pair.
        code = tcString;
        return TClientAction::None;
    }
    QString text = u'\\' + QString(letter);
    if (command->takesValue) {
        // The value is read from the rest of the line, and the rest up to
        // the delimiter (within a /*! comment: up to its end) is the
        // command's.
        const QStringView rest = FParser->ReadRestOfLine();
        const QString whole = text + rest.toString();
        if (command->effect == TClientEffect::Delimiter) {
            const TClientAction action = SetDelimiterCommand(whole, place);
            if (CommandStopped()) return action;
        }
        qsizetype end = rest.size();
        // The client knows only the comments of /*! as the server's.
        if (FParser->InExecutableComment() && FParser->ExecutableCommentMark() == u'!') {
            const qsizetype close = rest.indexOf(u"*/");
            if (close >= 0) end = close;
        } else if (const qsizetype at = rest.indexOf(FCurrDelimiter); at >= 0) {
            end = at + FCurrDelimiter.size();
        }
        FParser->CutToken(static_cast<int>(end));
        if (command->effect == TClientEffect::Delimiter) return TClientAction::LeaveOut;
        text = whole;
    }
    code = tcComment;
    return CarryOut(*command, u'\\' + QString(letter), text, place);
}

TClientAction TMyScriptProcessor::SetDelimiterCommand(const QString& text,
                                                      const TDAScript::TPlace& place) {
    const QString value = ClientValue(text).value_or(QString());
    if (const QString refusal = DelimiterRefusal(value); !refusal.isEmpty()) {
        RefuseDelimiterCommand(text, refusal, place);
    } else {
        SetCurrDelimiter(value);
    }
    return TClientAction::LeaveOut;
}

TClientAction TMyScriptProcessor::CarryOut(const TClientCommand& command, const QString& written,
                                           const QString& text, const TDAScript::TPlace& place) {
    const qint64 line = place.StartLine + 1;
    switch (command.effect) {
        case TClientEffect::Go:
            return TClientAction::EndStatement;
        case TClientEffect::Clear:
            return TClientAction::Clear;
        case TClientEffect::Quit:
            return TClientAction::Quit;
        case TClientEffect::Use:
        case TClientEffect::Charset: {
            const std::optional<QString> value = ClientValue(text);
            if (!value || value->isEmpty()) {
                RefuseClientCommand(
                    EClientCommand(EClientCommand::TReason::Incomplete, written, line), text,
                    place);
            } else if (command.effect == TClientEffect::Use) {
                QString name = *value;
                RunClientStatement(u"USE `"_s + name.replace(u'`', u"``"_s) + u'`', place);
            } else if (IsCharsetName(*value)) {
                // As the stock client sets the character set of its session;
                // a name that is no word names none, and it sends nothing.
                RunClientStatement(u"SET NAMES "_s + *value, place);
            }
            return TClientAction::LeaveOut;
        }
        case TClientEffect::Refuse:
            RefuseClientCommand(EClientCommand(EClientCommand::TReason::Refused, written, line),
                                text, place);
            return TClientAction::LeaveOut;
        case TClientEffect::Delimiter:
        case TClientEffect::Print:
            break;
    }
    return TClientAction::LeaveOut;
}

TClientAction TMyScriptProcessor::CollectedCommand() {
    if (!commandCandidate_) return TClientAction::None;
    // The stock client looks at the statement as it gathered it: without
    // its plain comments.
    const QString gathered = WithoutPlainComments(FSQL);
    const TClientCommand* command = ClientCommandIn(gathered, FCurrDelimiter);
    if (!command) return TClientAction::None;
    switch (command->effect) {
        case TClientEffect::Go:
            return TClientAction::None;  // it sends what it gathered: the word itself
        case TClientEffect::Quit:
            return TClientAction::Quit;  // the same, and the script ends
        default:
            break;
    }
    return CarryOut(*command, FirstWord(gathered), gathered, FOwner->Place());
}

void TMyScriptProcessor::ReadAsTheScript(TMyParser& parser) const {
    if (const auto* reading = dynamic_cast<const TMyParser*>(FParser.get())) {
        parser.BackslashEscapes = reading->BackslashEscapes;
        parser.AnsiQuotes = reading->AnsiQuotes;
    }
    parser.OmitBlank = false;
    parser.Uppered = false;
    parser.QuotedString = true;
    parser.AdvancedStringParsing = true;
}

QString TMyScriptProcessor::WithoutPlainComments(const QString& sql) const {
    TMyParser parser(sql);
    ReadAsTheScript(parser);
    QString text;
    try {
        for (int code = parser.GetNext(); code != tcEnd; code = parser.GetNext()) {
            const QStringView lexem = parser.Lexem();
            if (code != tcComment || IsExecutableComment(lexem)) {
                text += lexem;
            } else if (lexem.startsWith(u"/*")) {
                text += u' ';
            }
        }
    } catch (const Exception&) {
        return sql;  // the statement was cut by this lexer; it cannot fail here
    }
    return text;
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
    ReadAsTheScript(parser);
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
