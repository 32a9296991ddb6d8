/*
 * Finds the databases, tables, routines and other objects that an SQL text names, as spans of the
 * text, and compares such names. Read first has Collect turn the text into items without blanks or
 * comments, then walks them by Step, where a grammar word sets what the next name stands for and a
 * name is noted or passed over accordingly. That expectation lives in a stack of levels, one for
 * the statement and one more for each open parenthesis, so a subquery does not disturb the text
 * around it. A semicolon resets the whole state, which also lets the statements of a routine's
 * body be read one by one. NameOf turns a noted span back into the bare name, and SameName
 * compares two of them under the naming rule given.
 */
#include "script/NameReferences.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "platform/rtl/Ascii.h"
#include "script/MyParser.h"

namespace {

// The words of the grammar the reader acts on, or looks for before or after
// another word.
// clang-format off
#define ARKAVO_GRAMMAR_WORDS(X) \
    X(AFTER) X(ALL) X(ALTER) X(AND) X(AS) X(BEFORE) X(BEGIN) X(BETWEEN) X(BODY) X(CALL) X(CASE) \
    X(CHARACTER) X(CHARSET) X(CHECK) X(COLLATE) X(COLUMNS) X(COMMENT) X(COMMIT) X(COMPLETION) \
    X(CONSTRAINT) X(CREATE) X(DATABASE) X(DEFAULT) X(DELAYED) X(DELETE) X(DESC) X(DESCRIBE) \
    X(DISTINCT) X(DISTINCTROW) X(DO) X(DROP) X(DUPLICATE) X(ELSE) X(ELSEIF) X(EVENT) X(EXCEPT) \
    X(EXISTS) X(EXPLAIN) X(EXTENDED) X(FIELDS) X(FOR) X(FROM) X(FULL) X(FUNCTION) X(GRANT) \
    X(GROUP) X(HANDLER) X(HAVING) X(HIGH_PRIORITY) X(IF) X(IGNORE) X(IN) X(INDEX) X(INDEXES) \
    X(INSERT) X(INTERSECT) X(INTERVAL) X(INTO) X(IS) X(JOIN) X(KEY) X(KEYS) X(LASTVAL) X(LIKE) \
    X(LIMIT) X(LOOP) X(LOW_PRIORITY) X(NEXTVAL) X(NOT) X(NO_WRITE_TO_BINLOG) X(OF) X(ON) X(OR) \
    X(ORDER) X(PACKAGE) X(PROCEDURE) X(QUICK) X(REFERENCES) X(REPEAT) X(REPLACE) X(REPLICA) \
    X(RETURN) X(RETURNING) X(RETURNS) X(REVOKE) X(ROW) X(ROWTYPE) X(SCHEDULE) X(SCHEMA) \
    X(SELECT) X(SEQUENCE) X(SET) X(SETVAL) X(SHOW) X(SLAVE) X(STRAIGHT_JOIN) X(TABLE) X(TABLES) \
    X(THEN) X(TO) X(TRIGGER) X(TRUNCATE) X(TYPE) X(UNION) X(UNTIL) X(UPDATE) X(UPGRADE) X(USE) \
    X(USING) X(VALUE) X(VALUES) X(VIEW) X(WHEN) X(WHERE) X(WHILE) X(WINDOW) X(WITH)
// clang-format on

enum TWord : uint16_t {
    // Zero, and the empty first entry of kWords: an item that is no grammar word. WordOf starts
    // its table at 1 to leave it out.
    wNone,
#define ARKAVO_WORD_ENUM(word) w##word,
    ARKAVO_GRAMMAR_WORDS(ARKAVO_WORD_ENUM)
#undef ARKAVO_WORD_ENUM
        wCount
};

// In the order of TWord.
constexpr const char* kWords[wCount] = {"",
#define ARKAVO_WORD_NAME(word) #word,
                                        ARKAVO_GRAMMAR_WORDS(ARKAVO_WORD_NAME)
#undef ARKAVO_WORD_NAME
};

// The length of NO_WRITE_TO_BINLOG, the longest word listed. It also sizes the buffer in WordOf,
// so a longer word added to the list needs a larger value here or it is not found.
constexpr std::size_t kLongestWord = 18;

// The word `lexem` is (any letter case), or wNone.
uint16_t WordOf(QStringView lexem) {
    // Built and sorted once, at the first call; the search below depends on the same code unit
    // order.
    static const std::vector<std::pair<std::u16string, uint16_t>> sorted = [] {
        std::vector<std::pair<std::u16string, uint16_t>> words;
        for (uint16_t w = 1; w < wCount; ++w) {
            std::u16string word;
            for (const char* c = kWords[w]; *c; ++c) word += static_cast<char16_t>(*c);
            words.emplace_back(std::move(word), w);
        }
        std::sort(words.begin(), words.end());
        return words;
    }();
    // The shortest words listed have two letters (AS, IF). The upper bound also keeps the loop
    // below inside the buffer.
    if (lexem.size() < 2 || lexem.size() > static_cast<qsizetype>(kLongestWord)) return wNone;
    char16_t upper[kLongestWord];
    for (qsizetype i = 0; i < lexem.size(); ++i) {
        const char16_t c = lexem[i].unicode();
        // The listed words hold just ASCII letters and underscores, so a digit or another letter
        // settles it early.
        if (!rtl::IsAsciiLetter(c) && c != u'_') return wNone;
        upper[i] = rtl::AsciiUpper(c);
    }
    const std::u16string_view word(upper, static_cast<std::size_t>(lexem.size()));
    const auto it =
        std::lower_bound(sorted.begin(), sorted.end(), word,
                         [](const std::pair<std::u16string, uint16_t>& e, std::u16string_view w) {
                             return std::u16string_view(e.first) < w;
                         });
    // The search gives the first entry not less than the word, which may be another one: TAB lands
    // on TABLE, so equality is checked as well.
    return it != sorted.end() && it->first == word ? it->second : uint16_t(wNone);
}

// `name` with every character lower-cased as the server lower-cases names
// (one character for one: İ becomes i).
QString Folded(QStringView name) {
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        // A character outside the basic plane is folded as one code point; its two halves have no
        // lower case by themselves.
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            const char32_t lower = QChar::toLower(QChar::surrogateToUcs4(c, name[i + 1]));
            const char32_t pair[1] = {lower};
            out += QString::fromUcs4(pair, 1);
            ++i;
            continue;
        }
        // Qt keeps İ, whose full lower case is two characters; the server's
        // simple one is i.
        out += c == QChar(0x130) ? QChar(u'i') : c.toLower();
    }
    return out;
}

}  // namespace

bool SameName(QStringView a, QStringView b, TNameCase names, bool eightBit) {
    if (names == TNameCase::Exact) return a == b;
    // In eight-bit text each character is one byte of the name, so the bytes are put together and
    // decoded as UTF-8 before folding. É stands there as C3 89; folded byte by byte, C3 would
    // become E3 and the name would be another one. Both names must hold no character above U+00FF.
    if (eightBit) {
        return Folded(QString::fromUtf8(a.toLatin1())) == Folded(QString::fromUtf8(b.toLatin1()));
    }
    return Folded(a) == Folded(b);
}

// `text` must be the text the span was read from, since a span is just two offsets and the quote
// character. A span that is not written, such as the database of an unqualified table, gives an
// empty name.
QString NameOf(const QString& text, const TNameSpan& span) {
    if (!span.Written()) return {};
    const QStringView written = QStringView(text).mid(span.From, span.To - span.From);
    if (span.Quote == 0) return written.toString();
    if (written.size() < 2) return {};
    QString name = written.mid(1, written.size() - 2).toString();
    // A quote inside a quoted name is written twice: `a``b` loses its outer quotes, then the
    // doubled one becomes single, which gives a`b.
    name.replace(QString(2, QChar(span.Quote)), QString(QChar(span.Quote)));
    return name;
}

// --- Reading --------------------------------------------------------------------

const std::vector<TNameReference>& TNameReader::Read(const QString& text, bool backslashEscapes,
                                                     bool ansiQuotes) {
    // The list belongs to the reader and is refilled by the next call, so a caller that reads on
    // must copy what it needs. Cleared before Collect, it comes back empty for a text the lexer
    // rejects.
    references_.clear();
    text_ = &text;
    if (Collect(text, backslashEscapes, ansiQuotes)) ReadItems();
    return references_;
}

// Fills items_ from the text. The two flags must match the session's SQL mode, because they decide
// where a string ends and whether double quotes hold a name or a string.
bool TNameReader::Collect(const QString& text, bool backslashEscapes, bool ansiQuotes) {
    items_.clear();
    TMyParser parser(text);
    parser.ReadAsTheSplitter();
    parser.BackslashEscapes = backslashEscapes;
    parser.AnsiQuotes = ansiQuotes;
    using TType = TItem::TType;
    // A number part of a bare name (1abc is a name, as the server reads it):
    // one without a decimal point.
    const auto bare = [&text](const TItem& item) {
        if (item.Type == TType::Name) return item.Quote == 0;
        return item.Type == TType::Number &&
               !QStringView(text).mid(item.From, item.To - item.From).contains(u'.');
    };
    try {
        for (;;) {
            const int code = parser.GetNext();
            if (code == tcEnd) break;
            // Items keep their offsets in the text, so what is dropped here still shows as a gap
            // between neighbours, and `a` `b` with a blank between stays two items.
            if (code == tcBlank || code == tcComment) continue;
            const QStringView lexem = parser.Lexem();
            TItem item{TType::Symbol};
            item.From = parser.PrevPos();
            item.To = item.From + lexem.size();
            if (code == tcString) {
                // Under ANSI quotes a double-quoted lexeme is a name; otherwise it is a string
                // like a single-quoted one.
                const bool name = ansiQuotes && lexem.front() == u'"';
                item.Type = name ? TType::Name : TType::String;
                item.Quote = name ? u'"' : 0;
            } else if (code == tcIdent || code >= 29) {
                item.Type = TType::Name;
                item.Quote = lexem.front() == u'`' ? u'`' : 0;
            } else if (code == tcNumber) {
                item.Type = TType::Number;
            } else {
                // Of a symbol longer than one character just the first is kept.
                item.Symbol = lexem.isEmpty() ? 0 : lexem.front().unicode();
            }
            if (!items_.empty() && items_.back().To == item.From) {
                // The lexer hands `a``b` over as `a` and `b`, one right after
                // the other, and 1abc as 1 and abc.
                TItem& last = items_.back();
                // Parts join only with the same quote, so a backquoted name right after a bare one
                // stays an item of its own.
                const bool quoted = item.Type == TType::Name && item.Quote != 0 &&
                                    last.Type == TType::Name && last.Quote == item.Quote;
                if (quoted || (bare(last) && bare(item))) {
                    // The earlier item grows in place: 1 at 0 to 1 and abc at 1 to 4 become one
                    // name from 0 to 4. Its type is set anew because it may have begun as a
                    // number.
                    last.To = item.To;
                    last.Type = TType::Name;
                    continue;
                }
            }
            items_.push_back(item);
        }
    } catch (const EParserError&) {
        // A text read halfway would give names out of context, so nothing of it is kept.
        items_.clear();
        return false;
    }
    // Words are looked up after the parts are joined: 1from is one name by now and no longer
    // yields FROM. Quoted names are passed over, so `from` in backquotes does not act as the word.
    for (TItem& item : items_) {
        if (item.Type == TType::Name && item.Quote == 0)
            item.Word = WordOf(QStringView(text).mid(item.From, item.To - item.From));
    }
    return true;
}

void TNameReader::ReadItems() {
    StartStatement(0);
    // Step returns the index to go on from, which must lie past `i` or the loop would not end.
    for (std::size_t i = 0; i < items_.size();) i = Step(i);
}

// Sets back everything that one statement may leave behind. One level is put in place at once,
// since the reading methods take levels_.back() without asking whether there is one. SIZE_MAX as
// objectParenAt_ means that no parenthesis is awaited.
void TNameReader::StartStatement(std::size_t at) {
    statementStart_ = at;
    levels_.assign(1, TLevel{});
    levels_.back().Start = static_cast<qsizetype>(at);
    show_ = false;
    showTableFirst_ = false;
    showTableRead_ = false;
    grant_ = TGrant::None;
    headOpen_ = false;
    objectParenAt_ = SIZE_MAX;
    functionParen_ = false;
}

// Past the end it answers wNone, so callers may look one or two items ahead without checking the
// size; IsSymbolAt does likewise.
uint16_t TNameReader::WordAt(std::size_t i) const {
    return i < items_.size() ? items_[i].Word : uint16_t(wNone);
}

bool TNameReader::IsSymbolAt(std::size_t i, char16_t symbol) const {
    return i < items_.size() && items_[i].Type == TItem::TType::Symbol &&
           items_[i].Symbol == symbol;
}

// An index past the end, SIZE_MAX above all, gives an empty span; that is how Note records a
// reference without a database or without an object.
TNameSpan TNameReader::SpanOf(std::size_t i) const {
    if (i >= items_.size()) return {};
    return {items_[i].From, items_[i].To, items_[i].Quote};
}

void TNameReader::Note(TReferred what, std::size_t database, std::size_t object) {
    references_.push_back({what, SpanOf(database), SpanOf(object)});
}

// Makes the next name of the level an object of kind `what`. `list` lets a comma after it bring
// another one; `join` makes a following ON a join condition instead of the word before a table.
// Calling it again before a name is read replaces the expectation, as in DELETE FROM t, where both
// words call it.
void TNameReader::ExpectObject(TReferred what, bool list, bool join) {
    TLevel& level = levels_.back();
    level.Mode = TMode::Object;
    level.What = what;
    level.List = list;
    level.Join = join;
    level.Condition = false;
}

std::size_t TNameReader::Step(std::size_t i) {
    const TItem& item = items_[i];
    // A grant's accounts follow its object: no names of the database.
    if (grant_ == TGrant::Done && !IsSymbolAt(i, u';')) return i + 1;
    switch (item.Type) {
        case TItem::TType::Symbol:
            return StepSymbol(i);
        case TItem::TType::Name: {
            std::size_t next = i + 1;
            // A bare name followed by a dot is part of a qualified name even if it spells a
            // grammar word. When StepWord declines a word, it is read as a name and `next` is not
            // used.
            if (item.Quote == 0 && !IsSymbolAt(i + 1, u'.') && StepWord(i, next)) return next;
            return StepChain(i);
        }
        default:
            // A string or number ends what the names before it started.
            levels_.back().Mode = TMode::Expression;
            return i + 1;
    }
}

std::size_t TNameReader::StepSymbol(std::size_t i) {
    TLevel& level = levels_.back();
    switch (items_[i].Symbol) {
        case u'(': {
            TLevel inner;
            inner.Start = static_cast<qsizetype>(i + 1);
            // The parenthesis StepWord pointed out, after UNION= or a sequence function: what it
            // holds are object names, though the mode outside is not Object.
            if (objectParenAt_ == i) {
                inner.Mode = TMode::Object;
                inner.List = true;
            } else if (level.Mode == TMode::Object) {
                // FROM (SELECT ...), FROM (a JOIN b): what it holds is the
                // object, and an alias may follow.
                inner.Mode = TMode::Object;
                inner.What = level.What;
                inner.List = true;
                // Handed down so that ON inside FROM (a JOIN b ON ...) is still read as a
                // condition.
                inner.Join = level.Join;
                inner.ObjectOnClose = true;
            } else {
                // Remembers that the parenthesis belongs to a call. In EXTRACT(YEAR FROM d) the
                // FROM then belongs to the function, and d is not taken for a table.
                inner.Function = functionParen_;
            }
            // Both marks concern this one parenthesis; left set, they would apply to a later one.
            objectParenAt_ = SIZE_MAX;
            functionParen_ = false;
            // Adding a level may move the others in memory, so `level` must not be used after this
            // line.
            levels_.push_back(inner);
            return i + 1;
        }
        case u')':
            // A closing parenthesis too many is passed over, which keeps the statement's own level
            // in place.
            if (levels_.size() > 1) {
                const bool object = levels_.back().ObjectOnClose;
                levels_.pop_back();
                if (object) levels_.back().Mode = TMode::AfterObject;
            }
            return i + 1;
        case u',':
            // FROM a, b: after a the level is at AfterObject, and the comma makes b an object of
            // the same kind.
            if (level.Mode == TMode::AfterObject && level.List) {
                level.Mode = TMode::Object;
            } else if (level.Mode == TMode::Expression && level.Condition) {
                // FROM a JOIN b ON a.x = b.x, c: the next table.
                level.Mode = TMode::Object;
                level.What = TReferred::Table;
                level.List = true;
                level.Join = true;
                level.Condition = false;
            } else {
                level.Mode = TMode::Expression;
            }
            return i + 1;
        case u';':
            // Done at whatever depth the semicolon stands, so parentheses left open do not reach
            // into the next statement.
            StartStatement(i + 1);
            return i + 1;
        case u'@':
            return SkipVariable(i);
        default:
            level.Mode = TMode::Expression;
            return i + 1;
    }
}

std::size_t TNameReader::SkipVariable(std::size_t i) const {
    // @name, @@scope.name, @'name', and the host of `user`@`host`.
    std::size_t j = i + 1;
    if (IsSymbolAt(j, u'@')) ++j;
    // An @ at the very end gives the number of items, which ends the walk.
    if (j >= items_.size()) return j;
    // Read as a chain so that the scope and the name of @@global.x are passed over together;
    // nothing is noted.
    if (items_[j].Type == TItem::TType::Name) return ReadChain(j).Next;
    if (items_[j].Type == TItem::TType::String) return j + 1;
    return j;
}

// Gathers a dotted name starting at item `i`. Parts keeps the indexes of the first three parts
// while Count goes on counting, so a.b.c.d gives a Count of 4. Slots past Count must not be read,
// and Next is the first item after the chain.
TNameReader::TChain TNameReader::ReadChain(std::size_t i) const {
    TChain chain;
    chain.Parts[0] = i;
    chain.Count = 1;
    std::size_t j = i + 1;
    while (IsSymbolAt(j, u'.') && j + 1 < items_.size()) {
        const TItem& part = items_[j + 1];
        // After a dot any word is a name (t.select), and so are digits (db.1).
        if (part.Type == TItem::TType::Name || part.Type == TItem::TType::Number) {
            if (chain.Count < 3) chain.Parts[chain.Count] = j + 1;
            ++chain.Count;
            j += 2;
            continue;
        }
        // The star is not counted as a part: db.* has a Count of 1 with Star set, db.t.* a Count
        // of 2.
        if (IsSymbolAt(j + 1, u'*')) {
            chain.Star = true;
            j += 2;
        }
        break;
    }
    chain.Next = j;
    return chain;
}

// Decides by the level's mode what a name stands for: a database, an object to note, an alias to
// pass over, or a part of an expression.
std::size_t TNameReader::StepChain(std::size_t i) {
    const TChain chain = ReadChain(i);
    TLevel& level = levels_.back();
    switch (level.Mode) {
        case TMode::DatabaseName:
            // The expectation holds for one name, so it is dropped before the name is looked at.
            level.Mode = TMode::Expression;
            if (chain.Count == 1 && !chain.Star) {
                Note(TReferred::Database, i, SIZE_MAX);
                return chain.Next;
            }
            ExpressionChain(chain);
            return chain.Next;
        case TMode::Object:
            // With a star the single part is the database, as in GRANT SELECT ON db.* TO u.
            if (chain.Count == 1 && chain.Star) {
                Note(TReferred::Database, i, SIZE_MAX);
            } else if (chain.Count == 1) {
                Note(level.What, SIZE_MAX, i);
            } else {
                Note(level.What, chain.Parts[0], chain.Parts[1]);
            }
            // The object has been named, so names after it are aliases or options, and the
            // definition's head is closed: from here on VIEW, SEQUENCE, PACKAGE and EVENT may be
            // plain names. For a grant, Done makes Step skip the accounts up to the semicolon.
            level.Mode = TMode::AfterObject;
            headOpen_ = false;
            if (grant_ == TGrant::Object) grant_ = TGrant::Done;
            return chain.Next;
        case TMode::AfterObject:
            // An alias, or an option's word (READ, ENGINE, USE INDEX (...)).
            if (chain.Count == 1 && !chain.Star) return chain.Next;
            level.Mode = TMode::Expression;
            ExpressionChain(chain);
            return chain.Next;
        case TMode::Expression:
            ExpressionChain(chain);
            return chain.Next;
    }
    return chain.Next;
}

// Notes a name inside an expression where its form tells what it is: a.b.c and a.b.* name table b
// of database a, and a.b( names routine b of a. A plain a.b is left out, since a may just as well
// be a table or an alias, and so is a single name.
void TNameReader::ExpressionChain(const TChain& chain) {
    const std::size_t next = chain.Next;
    const bool call = IsSymbolAt(next, u'(');
    if (chain.Count >= 3) {
        Note(call ? TReferred::Routine : TReferred::Table, chain.Parts[0], chain.Parts[1]);
    } else if (chain.Count == 2 && chain.Star) {
        Note(TReferred::Table, chain.Parts[0], chain.Parts[1]);
    } else if (chain.Count == 2 && call) {
        Note(TReferred::Routine, chain.Parts[0], chain.Parts[1]);
    } else if (chain.Count == 2 && IsSymbolAt(next, u'%') && WordAt(next + 1) == wROWTYPE) {
        Note(TReferred::Table, chain.Parts[0], chain.Parts[1]);
    }
    // Holds for single names too. The parenthesis is the very next item, so StepSymbol takes the
    // mark up at once.
    if (call) functionParen_ = true;
}

// Returns true when the word at `i` was taken as grammar and false when it is to be read as a
// name. The order of the tests matters: a grant's privileges, an awaited database and an awaited
// object give a word a meaning of their own before the general switch sees it.
bool TNameReader::StepWord(std::size_t i, std::size_t& next) {
    const uint16_t w = items_[i].Word;
    if (w == wNone) return false;
    TLevel& level = levels_.back();
    // Looks back no further than the start of the statement.
    const uint16_t prev = i > statementStart_ ? WordAt(i - 1) : uint16_t(wNone);
    const bool afterComma = i > statementStart_ && IsSymbolAt(i - 1, u',');
    const bool call = IsSymbolAt(i + 1, u'(');
    next = i + 1;
    const auto expression = [&level] {
        level.Mode = TMode::Expression;
        return true;
    };

    if (grant_ == TGrant::Privileges) {
        // The privileges, up to the object they are granted on.
        if (w == wON) {
            // The kind starts as Other, but a following TABLE, PROCEDURE or FUNCTION now reaches
            // the switch below and corrects it, as in GRANT EXECUTE ON PROCEDURE db.p.
            grant_ = TGrant::Object;
            ExpectObject(TReferred::Other, false, false);
        }
        return true;
    }
    if (level.Mode == TMode::DatabaseName) {
        if (w == wIF || w == wNOT || w == wEXISTS) return true;
        // ALTER DATABASE without a name: the database selected.
        if (w == wCHARACTER || w == wCHARSET || w == wCOLLATE || w == wDEFAULT || w == wCOMMENT ||
            w == wUPGRADE)
            return expression();
        // Another word listed in the grammar is taken here as the database's name.
        return false;
    }
    // Words that may stand between a statement's verb and its object are passed over without
    // leaving the mode: after DROP TABLE IF EXISTS the next name is still the table. IF and QUICK
    // count as such only beside the words that follow them there; otherwise they can be the name
    // itself.
    if (level.Mode == TMode::Object) {
        if (w == wIF && (WordAt(i + 1) == wNOT || WordAt(i + 1) == wEXISTS)) return true;
        if ((w == wNOT || w == wEXISTS) && (prev == wIF || prev == wNOT)) return true;
        if (w == wLOW_PRIORITY || w == wDELAYED || w == wHIGH_PRIORITY || w == wIGNORE ||
            w == wNO_WRITE_TO_BINLOG)
            return true;
        if (w == wQUICK && (WordAt(i + 1) == wFROM || WordAt(i + 1) == wIGNORE)) return true;
        if (w == wBODY && prev == wPACKAGE) return true;
    }
    if (i == statementStart_) {
        switch (w) {
            case wUSE:
                level.Mode = TMode::DatabaseName;
                return true;
            case wSHOW: {
                show_ = true;
                // For SHOW CREATE VIEW v: VIEW names a kind only while a head is open.
                headOpen_ = true;
                std::size_t k = i + 1;
                while (WordAt(k) == wFULL || WordAt(k) == wEXTENDED) ++k;
                const uint16_t of = WordAt(k);
                // These lists take a table first and then a database: SHOW FULL COLUMNS FROM t
                // FROM db notes t as a table and db as a database. In SHOW TABLES FROM db the
                // first FROM already names the database.
                showTableFirst_ = of == wCOLUMNS || of == wFIELDS || of == wINDEX ||
                                  of == wINDEXES || of == wKEYS;
                return true;
            }
            case wDESC:
            case wDESCRIBE:
            case wEXPLAIN:
            case wHANDLER:
                // DESC t names a table. In EXPLAIN SELECT the word SELECT replaces this
                // expectation before a name is read.
                ExpectObject(TReferred::Table, false, false);
                return true;
            case wGRANT:
            case wREVOKE:
                grant_ = TGrant::Privileges;
                return true;
            case wCREATE:
            case wALTER:
            case wDROP:
                headOpen_ = true;
                return true;
            default:
                break;
        }
    }
    // SHOW names the kind of objects it lists (SHOW TRIGGERS, SHOW
    // PROCEDURE STATUS); SHOW CREATE names one.
    const bool listing = show_ && prev != wCREATE;
    switch (w) {
        case wFROM:
        case wIN:
            if (show_) {
                if (showTableFirst_ && !showTableRead_) {
                    showTableRead_ = true;
                    ExpectObject(TReferred::Table, false, false);
                } else {
                    level.Mode = TMode::DatabaseName;
                }
                return true;
            }
            // Outside SHOW, IN begins a list of values or a subquery. A FROM in a call's
            // parenthesis names a table only once a SELECT has been read at that level.
            if (w == wIN || (level.Function && !level.Query)) return expression();
            ExpectObject(TReferred::Table, true, true);
            return true;
        case wJOIN:
            ExpectObject(TReferred::Table, true, true);
            return true;
        case wSTRAIGHT_JOIN:
            // Also a modifier of SELECT.
            if (prev == wSELECT || prev == wALL || prev == wDISTINCT || prev == wDISTINCTROW ||
                prev == wHIGH_PRIORITY)
                return true;
            ExpectObject(TReferred::Table, true, true);
            return true;
        case wINTO:
        case wREFERENCES:
            // No list: in a INT REFERENCES p, b INT the comma leads to the next column and not to
            // another table.
            ExpectObject(TReferred::Table, false, false);
            return true;
        case wUPDATE:
            // Not a statement's: ON DUPLICATE KEY UPDATE, FOR UPDATE, ON
            // UPDATE, BEFORE UPDATE, a privilege's.
            if (prev == wKEY || prev == wFOR || prev == wON || prev == wBEFORE || prev == wAFTER ||
                afterComma)
                return expression();
            ExpectObject(TReferred::Table, true, true);
            return true;
        case wINSERT:
        case wREPLACE:
            if (call) return false;  // the functions INSERT() and REPLACE()
            if (prev == wBEFORE || prev == wAFTER || prev == wOR || afterComma) return expression();
            ExpectObject(TReferred::Table, false, false);
            return true;
        case wDELETE:
            if (prev == wON || prev == wBEFORE || prev == wAFTER || afterComma) return expression();
            // A list, since a delete from several tables names them before FROM: DELETE a, b FROM
            // a JOIN b.
            ExpectObject(TReferred::Table, true, true);
            return true;
        case wTABLE:
        case wTABLES:
            if (listing) return true;
            // In LOCK TABLES a READ, b WRITE the word READ is passed over like an alias, and the
            // comma then brings b.
            ExpectObject(TReferred::Table, true, false);
            return true;
        // Words a column may be named by: kinds only in a definition's head.
        case wVIEW:
        case wSEQUENCE:
            if (!headOpen_ || listing) return false;
            ExpectObject(TReferred::Table, true, false);
            return true;
        case wPACKAGE:
            if (!headOpen_ || listing) return false;
            ExpectObject(TReferred::Routine, false, false);
            return true;
        case wEVENT:
            if (!headOpen_ || listing) return false;
            ExpectObject(TReferred::Other, false, false);
            return true;
        case wPROCEDURE:
        case wFUNCTION:
            if (listing) return true;
            ExpectObject(TReferred::Routine, false, false);
            return true;
        case wTRIGGER:
            if (listing) return true;
            ExpectObject(TReferred::Other, false, false);
            return true;
        case wCALL:
            ExpectObject(TReferred::Routine, false, false);
            return true;
        case wLIKE:
            // CREATE TABLE t LIKE u, CREATE TABLE t (LIKE u); else a pattern.
            if (!show_ &&
                (level.Mode == TMode::AfterObject || static_cast<qsizetype>(i) == level.Start)) {
                // The test above finds LIKE right after an object or as the first item of its
                // parenthesis; in WHERE x LIKE y the mode is Expression and y is not noted.
                ExpectObject(TReferred::Table, false, false);
                return true;
            }
            return expression();
        case wUSING:
            // CONVERT(x USING utf8mb4), JOIN ... USING (columns).
            if (level.Function || call) return expression();
            ExpectObject(TReferred::Table, true, true);
            return true;
        case wON: {
            const uint16_t then = WordAt(i + 1);
            if (then == wDUPLICATE || then == wCOMPLETION || then == wSCHEDULE || then == wDELETE ||
                then == wUPDATE || then == wCOMMIT || then == wSLAVE || then == wREPLICA)
                return expression();
            // In FROM a JOIN b ON the JOIN has set Join, so a condition begins, and Condition
            // remembers that a later comma brings a table. In CREATE TRIGGER g BEFORE INSERT ON t
            // there is no join, so t is noted as the table.
            if (level.Mode == TMode::AfterObject && level.Join) {
                level.Mode = TMode::Expression;
                level.Condition = true;
                return true;
            }
            // A trigger's, an index's table.
            ExpectObject(TReferred::Table, false, false);
            return true;
        }
        case wTO:
            // A list, for RENAME TABLE a TO b, c TO d: the comma after b makes c an object, and
            // the second TO does the same for d.
            ExpectObject(TReferred::Table, true, false);
            return true;
        case wFOR:
            if (prev == wVALUE) {  // NEXT VALUE FOR, PREVIOUS VALUE FOR
                ExpectObject(TReferred::Table, false, false);
                return true;
            }
            return expression();
        case wOF:
            // The check on `i` comes first because the index is unsigned and i - 2 would wrap
            // around.
            if (prev == wTYPE && i >= 2 && WordAt(i - 2) == wROW) {  // ROW TYPE OF
                ExpectObject(TReferred::Table, false, false);
                return true;
            }
            return expression();
        case wUNION:
            if (IsSymbolAt(i + 1, u'=') && IsSymbolAt(i + 2, u'(')) {  // a MERGE table's tables
                // The equals sign between is read on its own and sets the mode to Expression, so
                // the place of the parenthesis is kept for StepSymbol.
                objectParenAt_ = i + 2;
                return true;
            }
            level.Condition = false;
            return expression();
        case wNEXTVAL:
        case wLASTVAL:
        case wSETVAL:
            if (!call) return false;
            // The first argument is a sequence. In SETVAL(s, 100) the comma awaits another object,
            // but the number ends that, so just s is noted.
            objectParenAt_ = i + 1;
            return true;
        case wTRUNCATE:
            if (call) return false;
            ExpectObject(TReferred::Table, false, false);
            return true;
        case wDATABASE:
        case wSCHEMA:
            if (call) return false;
            if (prev == wCREATE || prev == wDROP || prev == wALTER || prev == wREPLACE) {
                level.Mode = TMode::DatabaseName;
                return true;
            }
            return expression();
        case wSELECT:
            // Stays set until the level closes or the statement ends, so a FROM of this query
            // names tables even inside a call's parenthesis.
            level.Query = true;
            level.Condition = false;
            return expression();
        case wAS:
            // The mode is kept so that a comma after the alias still continues the list.
            if (level.Mode == TMode::AfterObject) return true;  // an alias follows
            return expression();
        case wWHERE:
        case wHAVING:
        case wGROUP:
        case wORDER:
        case wLIMIT:
        case wSET:
        case wVALUES:
        case wRETURNING:
        case wWINDOW:
        case wEXCEPT:
        case wINTERSECT:
            // Ends the join condition. Without it, in FROM a JOIN b ON a.x = b.x ORDER BY p, q the
            // comma would make q a table.
            level.Condition = false;
            return expression();
        case wIF:
            if (call) return false;  // the function IF()
            return expression();
        case wVALUE:
        case wRETURN:
        case wRETURNS:
        case wWITH:
        case wBEGIN:
        case wTHEN:
        case wELSE:
        case wELSEIF:
        case wDO:
        case wLOOP:
        case wREPEAT:
        case wWHILE:
        case wUNTIL:
        case wCASE:
        case wWHEN:
        case wAND:
        case wOR:
        case wNOT:
        case wEXISTS:
        case wIS:
        case wBETWEEN:
        case wINTERVAL:
        case wKEY:
        case wCHECK:
        case wCONSTRAINT:
        case wDEFAULT:
            // Condition is left as it is: in ON a.x = b.x AND a.y = b.y, c the AND belongs to the
            // condition, and the comma still brings table c.
            return expression();
        default:
            // Words that matter beside another (BEFORE UPDATE, ROW TYPE OF):
            // names here.
            return false;
    }
}
