/*
 * Tells what an SQL statement is from its tokens in one pass. Take feeds two readings side by
 * side: ReadHead follows a CREATE or DROP straight through executable comments, while Read puts
 * the words into outside_ or inside_, depending on inComment_, and follows the grammar of the
 * statement's kind. Result picks one of the two readers, lays the head's findings over its class
 * and withdraws what later tokens disproved. Tokens must come in text order, and Reset must come
 * between statements. ClassifyStatement drives the same path for a text on its own.
 */
#include "script/StatementClass.h"

#include <utility>

#include "platform/rtl/Ascii.h"
#include "script/MyParser.h"

namespace {

using Kind = TStatementKind;

// Whether `lexem` is `word` (upper-case ASCII), in any case.
bool Is(QStringView lexem, QLatin1StringView word) {
    if (lexem.size() != word.size()) return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (rtl::AsciiUpper(lexem[i].unicode()) != static_cast<char16_t>(word[i].unicode()))
            return false;
    }
    return true;
}

bool IsExecutableOpener(QStringView comment) {
    return comment.startsWith(u"/*!") || comment.startsWith(u"/*M!");
}

// A quoted name without its quotes, a doubled quote inside standing for
// one; empty when it is never closed.
QString Unquote(QStringView lexem) {
    // `lexem` must not be empty, since front() has no character to return then; the callers test
    // that first.
    const QChar quote = lexem.front();
    // A lone quote is its own first and last character, so the length test is what makes it count
    // as unclosed.
    if (lexem.size() < 2 || lexem.back() != quote) return {};
    QString name;
    const QStringView inner = lexem.mid(1, lexem.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        name += inner[i];
        // Steps over the second quote of a pair: the inner text a``b gives a, one backquote, then
        // b.
        if (inner[i] == quote && i + 1 < inner.size() && inner[i + 1] == quote) ++i;
    }
    return name;
}

// The database a word names: backquoted or double-quoted without the
// quotes, anything else as it stands.
QString DatabaseName(QStringView lexem) {
    // In "USE ;" the token after USE is the terminator, which must not be taken for a name.
    if (lexem.isEmpty() || lexem == u";") return {};
    if (lexem.front() == u'`' || lexem.front() == u'"') return Unquote(lexem);
    return lexem.toString();
}

// A table's name as a dump writes it: backquoted (or double-quoted where
// that quotes names), or a bare word; empty for any other token.
QString TableName(int code, QStringView lexem) {
    if (lexem.isEmpty()) return {};
    // A double-quoted lexeme is a name only if the lexer calls it tcIdent; a backquoted one is a
    // name under any code.
    if (lexem.front() == u'`' || (code == tcIdent && lexem.front() == u'"')) return Unquote(lexem);
    if (code == tcIdent || code >= 29) return lexem.toString();
    return {};
}

// The code is tested along with the character, so that a string or identifier of one character
// does not pass for punctuation.
bool IsSymbol(int code, QStringView lexem, char16_t symbol) {
    return code != tcString && code != tcIdent && lexem.size() == 1 && lexem[0] == symbol;
}

}  // namespace

// None and Other are listed instead of a default label, so a compiler that checks enum switches
// can point out a new kind that lacks a name here. Both leave the switch and give an empty string.
QString DefinedKindName(TDefinedKind kind) {
    switch (kind) {
        case TDefinedKind::View:
            return QStringLiteral("VIEW");
        case TDefinedKind::Procedure:
            return QStringLiteral("PROCEDURE");
        case TDefinedKind::Function:
            return QStringLiteral("FUNCTION");
        case TDefinedKind::Trigger:
            return QStringLiteral("TRIGGER");
        case TDefinedKind::Event:
            return QStringLiteral("EVENT");
        case TDefinedKind::Package:
            return QStringLiteral("PACKAGE");
        case TDefinedKind::PackageBody:
            return QStringLiteral("PACKAGE_BODY");
        case TDefinedKind::Table:
            return QStringLiteral("TABLE");
        case TDefinedKind::Sequence:
            return QStringLiteral("SEQUENCE");
        case TDefinedKind::None:
        case TDefinedKind::Other:
            break;
    }
    return QString();
}

// Needed before each new statement: the counts, steps and the version of the first executable
// comment only build up during Take, so leftovers would be read as the start of the next
// statement.
void TStatementClassifier::Reset() {
    outside_ = {};
    inside_ = {};
    head_ = {};
    inComment_ = false;
    commentFirst_ = false;
    version_ = 0;
    mariaDbOnly_ = false;
}

// As long as words have stood only inside executable comments, nothing is decided, because a first
// word outside them would take over the class. The head must be finished too. An INSERT gets there
// at VALUES, whereas USE, SET or COMMIT never set Done, since a later token can still matter to
// them.
bool TStatementClassifier::Decided() const {
    return outside_.Count > 0 && outside_.Done && head_.Step == THead::TStep::Done;
}

void TStatementClassifier::Take(int code, QStringView lexem, qsizetype at) {
    if (code != tcComment && head_.Step != THead::TStep::Done) ReadHead(code, lexem, at);
    if (code == tcComment) {
        if (!inComment_ && IsExecutableOpener(lexem)) {
            inComment_ = true;
            if (outside_.Count > 0) {
                // The opener counts as a comment after the first word, which costs the statement
                // its Bare flag or its RowsFrom in Result.
                outside_.Commented = true;
            } else if (!commentFirst_) {
                // Only the first executable comment ahead of any outside word sets the version;
                // later ones leave it alone.
                commentFirst_ = true;
                mariaDbOnly_ = lexem[2] == u'M';
                int version = 0;
                for (qsizetype i = mariaDbOnly_ ? 4 : 3; i < lexem.size() && lexem[i].isDigit();
                     ++i) {
                    version = version * 10 + lexem[i].digitValue();
                }
                version_ = version;
            }
            return;
        }
        if (inComment_ && lexem == u"*/") {
            inComment_ = false;
            return;
        }
        TReader& reader = inComment_ ? inside_ : outside_;
        if (reader.Count > 0) reader.Commented = true;
        return;
    }
    if (inComment_) {
        // Once an outside word has come, inside_ can no longer be chosen by Result, so words in
        // later executable comments reach the head alone. Before that, the words of several
        // executable comments run on in the same reader as one statement.
        if (outside_.Count == 0) Read(inside_, code, lexem, at);
        return;
    }
    Read(outside_, code, lexem, at);
}

// Called right after a name was stored, so that Read can join the next token to it. An unquoted
// name clears the note, as nothing can continue it.
void TStatementClassifier::NoteName(TReader& reader, TReader::TName field, QStringView lexem,
                                    qsizetype at) {
    const bool quoted = !lexem.isEmpty() && (lexem.front() == u'`' || lexem.front() == u'"');
    reader.Name = quoted ? field : TReader::TName::None;
    reader.NameEnd = quoted ? at + lexem.size() : -1;
    if (quoted) reader.NameQuote = lexem.front();
}

void TStatementClassifier::Read(TReader& reader, int code, QStringView lexem, qsizetype at) {
    TStatementClass& c = reader.Class;
    // The next token belongs to the name only if it starts exactly where the last one ended and
    // with the same quote; with a blank between them, `a` `b` stays two tokens. This runs before
    // Count goes up, so a name in two pieces still takes one position and the steps that count
    // words stay right.
    if (reader.Name != TReader::TName::None && at == reader.NameEnd && !lexem.isEmpty() &&
        lexem.front() == reader.NameQuote) {
        // The rest of a quoted name: `a``b` is `a` and `b`.
        switch (reader.Name) {
            case TReader::TName::Database:
                c.Database += lexem.front() + Unquote(lexem);
                c.DatabaseTo = at + lexem.size();
                break;
            case TReader::TName::Table:
                c.Table += lexem.front() + Unquote(lexem);
                break;
            default:
                // Words holds raw lexemes, so the piece is added with its quotes, and DatabaseName
                // later turns the doubled quote into one. Count has not moved since the word was
                // stored, which makes Count - 1 its index.
                reader.Words[reader.Count - 1] += lexem;
                reader.WordsTo[reader.Count - 1] = at + lexem.size();
                break;
        }
        // Moves the end along, so that a third piece can be joined as well.
        reader.NameEnd = at + lexem.size();
        return;
    }
    reader.Name = TReader::TName::None;
    // Count goes on rising after Done. `k` is the position of this token, 0 for the statement's
    // first word.
    const int k = reader.Count++;
    if (reader.Done) return;
    if (k == 0) {
        ReadFirst(reader, lexem);
        // Set for every INSERT or REPLACE at first; Result takes it back if no plain head with
        // rows follows.
        if (c.Kind == Kind::Insert) c.HeadFrom = at;
        return;
    }
    if (reader.Pending != TPending::None) {
        ReadSecond(reader, code, lexem);
        return;
    }
    switch (c.Kind) {
        case Kind::Use:
            // Not done: the name may go on in the next token.
            if (k == 1) {
                c.Database = DatabaseName(lexem);
                c.DatabaseFrom = at;
                c.DatabaseTo = at + lexem.size();
                NoteName(reader, TReader::TName::Database, lexem, at);
            }
            return;
        case Kind::CreateDatabase:
        case Kind::DropDatabase:
            // Kept until the name's place is known: CREATE DATABASE [IF NOT
            // EXISTS] name, DROP DATABASE [IF EXISTS] name.
            if (k >= 6) {
                reader.Done = true;
                return;
            }
            reader.Words[k] = lexem.toString();
            reader.WordsFrom[k] = at;
            reader.WordsTo[k] = at + lexem.size();
            NoteName(reader, TReader::TName::Word, lexem, at);
            return;
        case Kind::CreateTable:
            // Tested ahead of the table's own steps and at every later token, since LIKE or SELECT
            // may follow the name directly or come after a column list. A quoted `like` does not
            // match, as its lexeme includes the quotes.
            if (Is(lexem, QLatin1StringView("LIKE")) || Is(lexem, QLatin1StringView("SELECT"))) {
                c.ReadsTables = true;
                reader.Done = true;
                return;
            }
            [[fallthrough]];
        case Kind::DropTable:
            ReadDefinedTable(reader, code, lexem, at);
            return;
        case Kind::Begin:
        case Kind::Commit:
            if (k == 1 && Is(lexem, QLatin1StringView("WORK"))) return;
            if (k == 1 && c.Kind == Kind::Begin && Is(lexem, QLatin1StringView("NOT"))) {
                c.Kind = Kind::Compound;  // BEGIN NOT ATOMIC
                c.OpensLock = true;
                reader.Done = true;
            }
            // A step of -1 is what denies Bare in Result: "COMMIT WORK" returned above with step
            // 0, while "COMMIT AND CHAIN" comes here at AND.
            reader.Step = -1;  // more than the bare words
            return;
        case Kind::Unlock:
            reader.Step = -1;
            return;
        case Kind::Lock:
            ReadLock(reader, code, lexem, at);
            return;
        case Kind::Insert:
            ReadInsert(reader, code, lexem, at);
            return;
        case Kind::Set:
            if (k == 1) {
                for (const char* word :
                     {"GLOBAL", "PASSWORD", "ROLE", "STATEMENT", "TRANSACTION"}) {
                    if (Is(lexem, QLatin1StringView(word))) c.SessionSetting = false;
                }
                if (Is(lexem, QLatin1StringView("DEFAULT"))) reader.Step = 1;
                // "@@GLOBAL" arrives as two "@" tokens and a word, hence steps 2 and 3 before
                // GLOBAL is looked for. "SET @x = 1" stops at step 2 and remains a session
                // setting.
                if (IsSymbol(code, lexem, u'@')) reader.Step = 2;
            } else if (k == 2 && reader.Step == 1 && Is(lexem, QLatin1StringView("ROLE"))) {
                c.SessionSetting = false;
            } else if (k == 2 && reader.Step == 2 && IsSymbol(code, lexem, u'@')) {
                reader.Step = 3;
            } else if (k == 3 && reader.Step == 3 && Is(lexem, QLatin1StringView("GLOBAL"))) {
                c.SessionSetting = false;  // SET @@GLOBAL.name
            }
            // Looked for in each token after SET, because one SET may assign several variables.
            // The value is not read, so switching autocommit on raises the flag too. The length
            // test spares shorter tokens the search: "autocommit" has 10 characters.
            if (code != tcString && lexem.size() >= 10 &&
                lexem.contains(QLatin1StringView("autocommit"), Qt::CaseInsensitive)) {
                c.OpensTransaction = true;
            }
            return;
        default:
            reader.Done = true;
            return;
    }
}

// Sorts the first words into three groups: those that settle the kind alone set Done, those that
// need the next word leave a Pending for ReadSecond, and the rest set a Kind whose grammar Read
// goes on with. An unknown word leaves Kind at Other.
void TStatementClassifier::ReadFirst(TReader& reader, QStringView lexem) {
    TStatementClass& c = reader.Class;
    const auto is = [lexem](const char* word) { return Is(lexem, QLatin1StringView(word)); };
    if (is("USE")) {
        c.Kind = Kind::Use;
    } else if (is("CREATE")) {
        reader.Pending = TPending::Create;
    } else if (is("DROP")) {
        reader.Pending = TPending::Drop;
    } else if (is("ALTER")) {
        reader.Pending = TPending::Alter;
    } else if (is("START")) {
        reader.Pending = TPending::Start;
    } else if (is("UNLOCK")) {
        reader.Pending = TPending::Unlock;
    } else if (is("SELECT")) {
        reader.Pending = TPending::Select;
    } else if (is("BEGIN")) {
        c.Kind = Kind::Begin;
        c.OpensTransaction = true;
    } else if (is("COMMIT")) {
        c.Kind = Kind::Commit;
    } else if (is("ROLLBACK")) {
        c.Kind = Kind::Rollback;
        reader.Done = true;
    } else if (is("TRUNCATE")) {
        c.Kind = Kind::Truncate;
        reader.Done = true;
    } else if (is("XA")) {
        c.Kind = Kind::Xa;
        c.OpensTransaction = true;
        reader.Done = true;
    } else if (is("LOCK")) {
        c.Kind = Kind::Lock;
        c.OpensLock = true;
    } else if (is("FLUSH")) {
        c.Kind = Kind::Flush;
        c.OpensLock = true;
        reader.Done = true;
    } else if (is("INSERT") || is("REPLACE")) {
        c.Kind = Kind::Insert;
        // REPLACE gets a step of its own, since IGNORE is part of a plain head after INSERT only:
        // "REPLACE IGNORE INTO t" ends up Plainless.
        reader.Step = is("INSERT") ? 0 : 10;
    } else if (is("SET")) {
        c.Kind = Kind::Set;
        // Assumed until one of the next words, such as GLOBAL or ROLE, shows otherwise.
        c.SessionSetting = true;
    } else if (is("IF") || is("CASE") || is("LOOP") || is("WHILE") || is("REPEAT") || is("FOR")) {
        // A compound statement: its body may open a transaction or lock.
        c.Kind = Kind::Compound;
        c.OpensTransaction = true;
        c.OpensLock = true;
        reader.Done = true;
    } else {
        reader.Done = true;
    }
}

void TStatementClassifier::ReadSecond(TReader& reader, int code, QStringView lexem) {
    TStatementClass& c = reader.Class;
    const auto is = [lexem](const char* word) { return Is(lexem, QLatin1StringView(word)); };
    // Pending is cleared at once, so that the following token goes to the kind's own grammar; only
    // SELECT SETVAL sets it again, to look at a third token.
    const TPending pending = std::exchange(reader.Pending, TPending::None);
    // Unless a branch below clears it, the kind is final here. "CREATE OR REPLACE TABLE t"
    // therefore keeps Kind Other, and its table is known from the head alone, as Object and
    // ObjectName.
    reader.Done = true;  // unless the kind reads on
    switch (pending) {
        case TPending::Create:
        case TPending::Drop:
            if (is("DATABASE") || is("SCHEMA")) {
                c.Kind = pending == TPending::Create ? Kind::CreateDatabase : Kind::DropDatabase;
                reader.Done = false;
            } else if (is("TABLE")) {
                c.Kind = pending == TPending::Create ? Kind::CreateTable : Kind::DropTable;
                reader.Done = false;
            } else if (pending == TPending::Create && is("SEQUENCE")) {
                c.Kind = Kind::CreateSequence;
            }
            return;
        case TPending::Alter:
            if (is("TABLE")) c.Kind = Kind::AlterTable;
            return;
        case TPending::Start:
            if (is("TRANSACTION")) {
                c.Kind = Kind::StartTransaction;
                c.OpensTransaction = true;
            }
            return;
        case TPending::Unlock:
            if (is("TABLES") || is("TABLE")) {
                c.Kind = Kind::Unlock;
                reader.Done = false;
            }
            return;
        case TPending::Select:
            if (is("SETVAL")) {
                reader.Pending = TPending::Setval;
                reader.Done = false;
            }
            return;
        case TPending::Setval:
            // The parenthesis is required, so that a mere column called setval does not make the
            // SELECT a SetSequence.
            if (IsSymbol(code, lexem, u'(')) c.Kind = Kind::SetSequence;
            return;
        case TPending::None:
            return;
    }
}

void TStatementClassifier::ReadLock(TReader& reader, int code, QStringView lexem, qsizetype at) {
    // LOCK TABLE[S] <table> WRITE, and nothing else: a dump's section.
    const int k = reader.Count - 1;
    TStatementClass& c = reader.Class;
    if (k == 1 &&
        (Is(lexem, QLatin1StringView("TABLES")) || Is(lexem, QLatin1StringView("TABLE")))) {
        reader.Step = 1;
    } else if (k == 2 && reader.Step == 1) {
        c.Table = TableName(code, lexem);
        NoteName(reader, TReader::TName::Table, lexem, at);
        reader.Step = c.Table.isEmpty() ? -1 : 2;
        reader.Done = c.Table.isEmpty();
    } else if (k == 3 && reader.Step == 2 && Is(lexem, QLatin1StringView("WRITE"))) {
        // Done is left unset on purpose: in "LOCK TABLES a WRITE, b WRITE" the comma still has to
        // arrive at the branch below and clear the table.
        reader.Step = 3;
    } else {
        // Also reached by "LOCK TABLES d.t WRITE", where the dot stands in the place of WRITE.
        reader.Step = -1;
        c.Table.clear();
        reader.Done = true;
    }
}

void TStatementClassifier::ReadDefinedTable(TReader& reader, int code, QStringView lexem,
                                            qsizetype at) {
    // CREATE TABLE [IF NOT EXISTS] <table> ..., DROP TABLE [IF EXISTS]
    // <table>: the table, unless a database qualifies it (or, for DROP,
    // anything follows it: another table, RESTRICT, ...). Steps: 0 after
    // TABLE, 1 after IF, 2 after NOT, 3 after EXISTS, 4 after the table;
    // -1 past the name. The rest of a CREATE is still read for LIKE and
    // SELECT.
    TStatementClass& c = reader.Class;
    const bool drop = c.Kind == Kind::DropTable;
    int& step = reader.Step;
    // Moves on to step `then` if the expected word is there. If not, a DROP is finished, but a
    // CREATE has to be read on for LIKE and SELECT.
    const auto next = [&](const char* word, int then) {
        step = Is(lexem, QLatin1StringView(word)) ? then : -1;
        if (step < 0 && drop) reader.Done = true;
    };
    switch (step) {
        case 0:
            // Any word other than IF is already the table's name, hence the fall into step 3.
            if (Is(lexem, QLatin1StringView("IF"))) {
                step = 1;
                return;
            }
            [[fallthrough]];
        case 3:
            c.Table = TableName(code, lexem);
            NoteName(reader, TReader::TName::Table, lexem, at);
            step = c.Table.isEmpty() ? -1 : 4;
            if (step < 0 && drop) reader.Done = true;
            return;
        case 1:
            // DROP has no NOT and skips step 2: its IF EXISTS goes 1, 3, while IF NOT EXISTS of a
            // CREATE goes 1, 2, 3.
            next(drop ? "EXISTS" : "NOT", drop ? 3 : 2);
            return;
        case 2:
            next("EXISTS", 3);
            return;
        case 4:
            // For a CREATE only a dot matters, as it shows that the name just read was the
            // database; the column list that normally follows leaves Table as it is.
            if (drop || IsSymbol(code, lexem, u'.')) c.Table.clear();
            step = -1;
            reader.Done = drop;
            return;
        default:
            return;
    }
}

void TStatementClassifier::ReadInsert(TReader& reader, int code, QStringView lexem, qsizetype at) {
    // INSERT [LOW_PRIORITY | DELAYED | HIGH_PRIORITY] [IGNORE] [INTO] <table>
    // [(<column>, ...)] VALUES ...: the table, and whether the head is the
    // plain one a dump writes (INSERT [IGNORE] INTO, REPLACE INTO). Steps:
    // 0 after INSERT, 10 after REPLACE, 1 after IGNORE, 2 after INTO, 3
    // after the table, 4 in the column list before a name, 5 after a name,
    // 6 after the list.
    TStatementClass& c = reader.Class;
    const auto is = [lexem](const char* word) { return Is(lexem, QLatin1StringView(word)); };
    int& step = reader.Step;
    switch (step) {
        case 0:
        case 1:
        case 10:
            if (is("INTO")) {
                step = 2;
                return;
            }
            if (step == 0 && is("IGNORE")) {
                step = 1;
                return;
            }
            // From here on the head is not a plain one. The step stays the same on a modifier, so
            // several may follow one another before INTO or the table.
            reader.Plainless = true;
            if (is("LOW_PRIORITY") || is("DELAYED") || is("HIGH_PRIORITY") || is("IGNORE")) return;
            // INTO left out: the table stands here.
            [[fallthrough]];
        case 2:
            c.Table = TableName(code, lexem);
            NoteName(reader, TReader::TName::Table, lexem, at);
            step = 3;
            if (c.Table.isEmpty()) reader.Done = true;
            return;
        case 3:
            if (IsSymbol(code, lexem, u'(')) {
                step = 4;
                return;
            }
            // The word read as the table was the database, so it is dropped. The dot then falls
            // into the next case, which ends the reading without RowsFrom.
            if (IsSymbol(code, lexem, u'.')) c.Table.clear();  // a table of another database
            [[fallthrough]];
        case 6:
            if (is("VALUES") && !reader.Plainless && !reader.Commented)
                c.RowsFrom = at + lexem.size();
            reader.Done = true;
            return;
        case 4:
            if (TableName(code, lexem).isEmpty()) {
                reader.Plainless = true;
                reader.Done = true;
            }
            step = 5;
            return;
        case 5:
            if (IsSymbol(code, lexem, u',')) {
                step = 4;
            } else if (IsSymbol(code, lexem, u')')) {
                step = 6;
            } else {
                reader.Plainless = true;
                reader.Done = true;
            }
            return;
        default:
            reader.Done = true;
            return;
    }
}

// Does more than report a match: it also sets the head's kind and its next step. PACKAGE gets a
// step of its own because BODY may follow.
bool TStatementClassifier::ReadObjectWord(QStringView lexem) {
    static const std::pair<const char*, TDefinedKind> kWords[] = {
        {"TABLE", TDefinedKind::Table},         {"VIEW", TDefinedKind::View},
        {"PROCEDURE", TDefinedKind::Procedure}, {"FUNCTION", TDefinedKind::Function},
        {"TRIGGER", TDefinedKind::Trigger},     {"EVENT", TDefinedKind::Event},
        {"SEQUENCE", TDefinedKind::Sequence},   {"PACKAGE", TDefinedKind::Package}};
    for (const auto& [word, kind] : kWords) {
        if (!Is(lexem, QLatin1StringView(word))) continue;
        head_.Kind = kind;
        head_.Step = kind == TDefinedKind::Package ? THead::TStep::Package : THead::TStep::Name;
        return true;
    }
    return false;
}

// Stores a name and overwrites the one before it, so after "DROP TABLE a, b" Name is b while
// Tables holds both. The table list is kept for DROP alone.
void TStatementClassifier::TakeName(QStringView lexem, qsizetype at) {
    THead& h = head_;
    const bool quoted = !lexem.isEmpty() && (lexem.front() == u'`' || lexem.front() == u'"');
    const QString name = quoted ? Unquote(lexem) : lexem.toString();
    h.Name = name;
    h.NameEnd = quoted ? at + lexem.size() : -1;
    if (quoted) h.NameQuote = lexem.front();
    if (h.Kind == TDefinedKind::Table && h.Drop) h.Tables << name;
    h.Step = THead::TStep::AfterName;
}

void TStatementClassifier::ReadHead(int code, QStringView lexem, qsizetype at) {
    using Step = THead::TStep;
    THead& h = head_;
    const auto is = [lexem](const char* word) { return Is(lexem, QLatin1StringView(word)); };
    // A string or a quoted name can't be a keyword, whatever it spells.
    const bool word =
        code != tcString && !lexem.isEmpty() && lexem.front() != u'`' && lexem.front() != u'"';
    // The rest of a quoted name: `a``b` is `a` and `b`.
    if (h.NameEnd >= 0 && at == h.NameEnd && !lexem.isEmpty() && lexem.front() == h.NameQuote) {
        const QString more = lexem.front() + Unquote(lexem);
        h.Name += more;
        if (h.Kind == TDefinedKind::Table && h.Drop && !h.Tables.isEmpty()) h.Tables.last() += more;
        h.NameEnd = at + lexem.size();
        return;
    }
    h.NameEnd = -1;
    switch (h.Step) {
        case Step::First:
            if (is("CREATE")) {
                h.Step = Step::Clauses;
            } else if (is("DROP")) {
                h.Drop = true;
                h.Step = Step::Clauses;
            } else {
                h.Step = Step::Done;
            }
            return;
        case Step::Clauses:
            if (word && ReadObjectWord(lexem)) return;
            if (!h.Drop && is("OR")) {
                h.Step = Step::Replace;
            } else if (!h.Drop && (is("ALGORITHM") || is("DEFINER"))) {
                // ALGORITHM and DEFINER share the step that waits for "=", so where to go after it
                // has to be remembered here.
                h.AfterEquals = is("DEFINER") ? Step::User : Step::Value;
                h.Step = Step::Equals;
            } else if (!h.Drop && is("SQL")) {
                h.Step = Step::Security;
            } else if (!h.Drop && is("AGGREGATE")) {
                h.Step = Step::Clauses;
            } else {
                // A database (read by the statement's kind), an index, a
                // user, a temporary table ...
                h.Kind = is("DATABASE") || is("SCHEMA") ? TDefinedKind::None : TDefinedKind::Other;
                // A DROP DATABASE leaves ObjectDropped false, in keeping with its Object of None;
                // DROP INDEX keeps it true with Other.
                h.Drop = h.Drop && h.Kind != TDefinedKind::None;
                h.Step = Step::Done;
            }
            return;
        case Step::Replace:
            h.Step = is("REPLACE") ? Step::Clauses : Step::Done;
            return;
        case Step::Equals:
            h.Step = IsSymbol(code, lexem, u'=') ? h.AfterEquals : Step::Done;
            return;
        case Step::Value:
        case Step::Mode:
        case Step::Host:
            // After a host the account is complete, but AfterUser is the step that passes on to
            // the next clause. For DEFINER=`u`@`h` VIEW v the steps are Equals, User, AfterUser,
            // Host, AfterUser, and VIEW is then read under Clauses.
            h.Step = h.Step == Step::Host ? Step::AfterUser : Step::Clauses;
            return;
        case Step::User:
            h.Step = Step::AfterUser;
            return;
        case Step::AfterUser:
            // <user>@<host>, CURRENT_USER or CURRENT_USER(), then the next clause.
            if (IsSymbol(code, lexem, u'@')) {
                h.Step = Step::Host;
            } else if (IsSymbol(code, lexem, u'(')) {
                h.Step = Step::Paren;
            } else {
                h.Step = Step::Clauses;
                // This token already belongs to the next clause, so it is read again under the new
                // step. The recursion goes one level deep, as Clauses does not call ReadHead.
                ReadHead(code, lexem, at);
            }
            return;
        case Step::Paren:
            h.Step = IsSymbol(code, lexem, u')') ? Step::Clauses : Step::Done;
            return;
        case Step::Security:
            h.Step = is("SECURITY") ? Step::Mode : Step::Done;
            return;
        case Step::Package:
            if (is("BODY")) {
                h.Kind = TDefinedKind::PackageBody;
                h.Step = Step::Name;
                return;
            }
            h.Step = Step::Name;
            // No BODY, so the token is the name itself or the start of IF NOT EXISTS, which the
            // Name step handles.
            ReadHead(code, lexem, at);
            return;
        case Step::Name:
            if (word && (is("IF") || is("NOT"))) return;
            if (word && is("EXISTS")) {
                h.Step = Step::Exists;
                return;
            }
            TakeName(lexem, at);
            return;
        case Step::Exists:
            // After EXISTS, or after the comma of a DROP TABLE, the token is taken as a name
            // without a look at what it says.
            TakeName(lexem, at);
            return;
        case Step::AfterName:
            if (IsSymbol(code, lexem, u'.')) {
                h.Step = Step::Qualified;
                return;
            }
            if (h.Kind == TDefinedKind::Table && h.Drop && IsSymbol(code, lexem, u',')) {
                h.Step = Step::Exists;  // the next table
                return;
            }
            if (h.Kind == TDefinedKind::Table && !h.Drop) {
                h.Step = Step::Rest;
                // Reads the token again under Rest, so that no token after the name escapes the
                // search for REFERENCES.
                ReadHead(code, lexem, at);
                return;
            }
            // DROP TABLE reads on for more tables; any other kind is read.
            if (!(h.Kind == TDefinedKind::Table && h.Drop)) h.Step = Step::Done;
            return;
        case Step::Qualified:
            // The dot shows that the last name was a database, so it moves there and its entry
            // leaves the list. "DROP TABLE a, d.t" goes from [a, d] to [a] to [a, t].
            h.Database = h.Name;
            h.Qualified = true;
            if (h.Kind == TDefinedKind::Table && h.Drop && !h.Tables.isEmpty())
                h.Tables.removeLast();
            TakeName(lexem, at);
            return;
        case Step::Rest:
            if (word && is("REFERENCES")) {
                h.ForeignKeys = true;
                h.Step = Step::Done;
            }
            return;
        case Step::Done:
            return;
    }
}

// Changes nothing in the classifier. The words outside win as soon as there is one; otherwise
// those in executable comments make the class, and Version is filled in for them alone. Several
// fields were set early, during reading, so the switch below confirms or clears them now that the
// end is known.
TStatementClass TStatementClassifier::Result() const {
    const bool outside = outside_.Count > 0;
    const TReader& reader = outside ? outside_ : inside_;
    TStatementClass c = reader.Class;
    c.Object = head_.Kind;
    c.ObjectDropped = head_.Drop;
    c.ObjectName = head_.Name;
    c.ObjectDatabase = head_.Database;
    if (head_.Kind == TDefinedKind::Table && head_.Drop) {
        c.DroppedTables = head_.Tables;
        c.DropsQualified = head_.Qualified;
    }
    c.ForeignKeys = head_.ForeignKeys;
    if (!outside) {
        c.Version = version_;
        c.MariaDbOnly = mariaDbOnly_;
    }
    // Words after an executable comment are no statement a dump writes bare.
    const bool commented = reader.Commented || (outside && commentFirst_);
    switch (c.Kind) {
        case Kind::CreateDatabase:
        case Kind::DropDatabase: {
            const auto is = [&reader](int k, const char* word) {
                return k < reader.Count && k < 6 && Is(reader.Words[k], QLatin1StringView(word));
            };
            // The name's position: 2 in the short form, 5 after IF NOT EXISTS, 4 after IF EXISTS.
            // It never exceeds 5, so it fits Words, and the comparison with Count covers a
            // statement that ends before its name.
            int at = 2;
            if (c.Kind == Kind::CreateDatabase && is(2, "IF") && is(3, "NOT") && is(4, "EXISTS"))
                at = 5;
            if (c.Kind == Kind::DropDatabase && is(2, "IF") && is(3, "EXISTS")) at = 4;
            if (at < reader.Count) {
                c.Database = DatabaseName(reader.Words[at]);
                if (!c.Database.isEmpty()) {
                    c.DatabaseFrom = reader.WordsFrom[at];
                    c.DatabaseTo = reader.WordsTo[at];
                }
            }
            break;
        }
        case Kind::Begin:
        case Kind::Commit:
            c.Bare = reader.Step >= 0 && !commented;
            break;
        case Kind::Unlock:
            c.Bare = reader.Step >= 0 && !commented && reader.Count == 2;
            break;
        case Kind::Lock:
            // Step 3 means that WRITE was the last token. "LOCK TABLES a" ends at step 2 with
            // Table already filled, which is cleared here.
            if (reader.Step != 3 || commented) c.Table.clear();
            break;
        case Kind::Insert:
            if (commented) c.RowsFrom = -1;
            // HeadFrom and RowsFrom are valid together or both -1, so a caller may test either
            // one.
            if (c.RowsFrom < 0) c.HeadFrom = -1;
            break;
        default:
            break;
    }
    return c;
}

TStatementClass ClassifyStatement(const QString& sql) {
    TMyParser parser(sql);
    // Has to come before the first GetNext, so that all tokens are read the way the splitter reads
    // them.
    parser.ReadAsTheSplitter();
    TStatementClassifier classifier;
    try {
        for (;;) {
            const int code = parser.GetNext();
            if (code == tcEnd) break;
            if (code == tcBlank) continue;
            classifier.Take(code, parser.Lexem(), parser.PrevPos());
            // Spares an INSERT the reading of its rows, as the class is settled at VALUES.
            if (classifier.Decided()) break;
        }
    } catch (const EParserError&) {
        // A text the lexer rejects gets the default class, Kind Other, even if its first words
        // were already recognised.
        return {};
    }
    return classifier.Result();
}
