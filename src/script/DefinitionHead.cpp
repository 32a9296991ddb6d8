#include "script/DefinitionHead.h"

#include "platform/rtl/Ascii.h"
#include "script/MyParser.h"

namespace {

struct TToken {
    int code = tcEnd;
    QString lexem;
    qsizetype from = 0;
    qsizetype to = 0;
};

// The statement's tokens other than blanks and comments (what executable
// comments hold counts, their markers do not), at most `most` of them;
// empty when the text cannot be lexed.
std::vector<TToken> Tokens(const QString& sql, bool backslashEscapes, bool ansiQuotes,
                           std::size_t most) {
    std::vector<TToken> tokens;
    TMyParser parser(sql);
    parser.ReadAsTheSplitter();
    parser.BackslashEscapes = backslashEscapes;
    parser.AnsiQuotes = ansiQuotes;
    try {
        while (tokens.size() < most) {
            const int code = parser.GetNext();
            if (code == tcEnd) break;
            if (code == tcBlank || code == tcComment) continue;
            const qsizetype at = parser.PrevPos();
            tokens.push_back({code, parser.Lexem().toString(), at, at + parser.Lexem().size()});
        }
    } catch (const EParserError&) {
        return {};
    }
    return tokens;
}

class TReader {
  public:
    TReader(std::vector<TToken> tokens, bool ansiQuotes)
        : tokens_(std::move(tokens)), ansiQuotes_(ansiQuotes) {}

    bool AtEnd() const { return i_ >= tokens_.size(); }
    const TToken& Current() const { return tokens_[i_]; }
    std::size_t Index() const { return i_; }
    void Skip(std::size_t n = 1) { i_ += n; }
    const std::vector<TToken>& All() const { return tokens_; }

    // The token `ahead` places on is the unquoted word `word`.
    bool Word(const char* word, std::size_t ahead = 0) const {
        const std::size_t at = i_ + ahead;
        if (at >= tokens_.size() || tokens_[at].code == tcString || Quoted(tokens_[at]))
            return false;
        const QString& lexem = tokens_[at].lexem;
        const QLatin1StringView w(word);
        if (lexem.size() != w.size()) return false;
        for (qsizetype k = 0; k < w.size(); ++k)
            if (rtl::AsciiUpper(lexem[k].unicode()) != static_cast<char16_t>(w[k].unicode()))
                return false;
        return true;
    }
    bool Symbol(char16_t c, std::size_t ahead = 0) const {
        const std::size_t at = i_ + ahead;
        return at < tokens_.size() && tokens_[at].code != tcString &&
               tokens_[at].lexem.size() == 1 && tokens_[at].lexem[0] == c;
    }
    // Takes `word` when it comes next.
    bool Take(const char* word) {
        if (!Word(word)) return false;
        ++i_;
        return true;
    }

    // Reads one identifier (quoted or bare) and returns it without quotes;
    // the lexer hands a quoted name holding a doubled quote over as two
    // adjacent quoted tokens, which are joined here. Empty when the next
    // token is no identifier.
    QString Identifier() {
        if (AtEnd()) return {};
        const TToken& t = tokens_[i_];
        if (t.code == tcString && !Quoted(t)) return {};
        if (!Quoted(t)) {
            if (t.lexem.size() == 1 && !t.lexem[0].isLetterOrNumber() && t.lexem[0] != u'_' &&
                t.lexem[0] != u'$')
                return {};
            ++i_;
            return t.lexem;
        }
        const QChar quote = t.lexem.front();
        QString name = Inner(t.lexem);
        qsizetype end = t.to;
        ++i_;
        while (!AtEnd() && tokens_[i_].from == end && Quoted(tokens_[i_]) &&
               tokens_[i_].lexem.front() == quote) {
            name += quote + Inner(tokens_[i_].lexem);
            end = tokens_[i_].to;
            ++i_;
        }
        return name;
    }

    // Reads "[database.]name".
    bool QualifiedName(QString& database, QString& name) {
        name = Identifier();
        if (name.isEmpty()) return false;
        database.clear();
        if (Symbol(u'.')) {
            ++i_;
            database = name;
            name = Identifier();
            if (name.isEmpty()) return false;
        }
        return true;
    }

    // Reads "<user>[@<host>]" after "DEFINER =", or CURRENT_USER[()]; the
    // end of what it read.
    qsizetype Account() {
        if (AtEnd()) return -1;
        qsizetype end = tokens_[i_].to;
        if (Take("CURRENT_USER")) {
            if (Symbol(u'(') && Symbol(u')', 1)) {
                end = tokens_[i_ + 1].to;
                i_ += 2;
            }
            return end;
        }
        ++i_;  // the user: a word, a quoted name or a string
        if (Symbol(u'@')) {
            if (i_ + 1 >= tokens_.size()) return -1;
            end = tokens_[i_ + 1].to;
            i_ += 2;
        } else if (!AtEnd() && tokens_[i_].from == end && tokens_[i_].lexem.startsWith(u'@')) {
            // "@host" read as one token right after the user.
            end = tokens_[i_].to;
            ++i_;
        }
        return end;
    }

  private:
    // A quoted name: backquoted, or double-quoted while ANSI_QUOTES makes
    // double quotes name identifiers (the lexer hands both kinds of quotes
    // over as strings).
    bool Quoted(const TToken& t) const {
        return !t.lexem.isEmpty() &&
               (t.lexem.front() == u'`' || (ansiQuotes_ && t.lexem.front() == u'"'));
    }
    static QString Inner(const QString& lexem) {
        if (lexem.size() < 2) return {};
        const QChar quote = lexem.front();
        QString inner = lexem.mid(1, lexem.size() - 2);
        inner.replace(QString(2, quote), QString(quote));
        return inner;
    }

    std::vector<TToken> tokens_;
    bool ansiQuotes_;
    std::size_t i_ = 0;
};

// ON SCHEDULE ... up to the body: where the status, the comment and the
// word DO stand, at the top level of brackets.
void ReadEventClauses(TReader& r, TDefinitionHead& head) {
    int depth = 0;
    for (; !r.AtEnd(); r.Skip()) {
        if (r.Symbol(u'(')) {
            ++depth;
            continue;
        }
        if (r.Symbol(u')')) {
            --depth;
            continue;
        }
        if (depth > 0) continue;
        const TToken& t = r.Current();
        if (r.Word("DO")) {
            head.BodyAt = t.from;
            return;
        }
        if (r.Word("COMMENT") && head.CommentAt < 0) {
            head.CommentAt = t.from;
        } else if (r.Word("ENABLE")) {
            head.StatusFrom = t.from;
            head.StatusTo = t.to;
        } else if (r.Word("DISABLE")) {
            head.StatusFrom = t.from;
            head.StatusTo = t.to;
            if (r.Word("ON", 1) && (r.Word("SLAVE", 2) || r.Word("REPLICA", 2))) {
                head.StatusTo = r.All()[r.Index() + 2].to;
                r.Skip(2);
            }
        }
    }
}

}  // namespace

TDefinitionHead ReadDefinitionHead(const QString& sql, bool backslashEscapes, bool ansiQuotes) {
    TDefinitionHead head;
    // A head and an event's clauses fit in a few hundred tokens; a body is
    // never read past its first word.
    TReader r(Tokens(sql, backslashEscapes, ansiQuotes, 512), ansiQuotes);
    bool alter = false;
    if (r.Take("ALTER")) {
        alter = true;
    } else if (!r.Take("CREATE")) {
        return head;
    }
    if (!alter && r.Word("OR") && r.Word("REPLACE", 1)) r.Skip(2);
    for (;;) {
        if (r.Word("ALGORITHM") && r.Symbol(u'=', 1)) {
            r.Skip(3);
        } else if (r.Word("SQL") && r.Word("SECURITY", 1)) {
            r.Skip(3);
        } else if (r.Word("DEFINER") && r.Symbol(u'=', 1)) {
            head.DefinerFrom = r.Current().from;
            r.Skip(2);
            head.DefinerTo = r.Account();
            if (head.DefinerTo < 0) return {};
        } else {
            break;
        }
    }
    if (r.AtEnd()) return {};
    head.DefinerAt = r.Current().from;
    TDefinedKind kind = TDefinedKind::None;
    if (r.Take("VIEW")) {
        kind = TDefinedKind::View;
    } else if (r.Take("EVENT")) {
        kind = TDefinedKind::Event;
    } else if (!alter && r.Take("PROCEDURE")) {
        kind = TDefinedKind::Procedure;
    } else if (!alter && r.Take("TRIGGER")) {
        kind = TDefinedKind::Trigger;
    } else if (!alter && (r.Take("FUNCTION") || (r.Take("AGGREGATE") && r.Take("FUNCTION")))) {
        kind = TDefinedKind::Function;
    } else if (!alter && r.Take("PACKAGE")) {
        kind = r.Take("BODY") ? TDefinedKind::PackageBody : TDefinedKind::Package;
    }
    if (kind == TDefinedKind::None) return {};
    if (r.Word("IF") && r.Word("NOT", 1) && r.Word("EXISTS", 2)) r.Skip(3);
    if (!r.QualifiedName(head.Database, head.Name)) return {};
    head.Kind = kind;
    head.Alter = alter;
    switch (kind) {
        case TDefinedKind::Trigger:
            // {BEFORE | AFTER} {INSERT | UPDATE | DELETE} ON table
            while (!r.AtEnd() && !r.Word("ON")) r.Skip();
            if (!r.Take("ON") || !r.QualifiedName(head.TableDatabase, head.Table)) return {};
            break;
        case TDefinedKind::Function: {
            if (!r.Symbol(u'(')) {
                // name RETURNS <type> SONAME <library>: no parameter list.
                head.Loadable = true;
                break;
            }
            int depth = 0;
            for (; !r.AtEnd(); r.Skip()) {
                if (r.Symbol(u'(')) ++depth;
                if (r.Symbol(u')') && --depth == 0) break;
            }
            r.Skip();
            if (!r.Take("RETURNS")) return {};
            for (std::size_t n = 0; n < 16 && !r.AtEnd(); ++n, r.Skip())
                head.ReturnsEnds.push_back(r.Current().to);
            for (; !r.AtEnd(); r.Skip())
                if (r.Word("SONAME")) head.Loadable = true;
            break;
        }
        case TDefinedKind::Event:
            ReadEventClauses(r, head);
            break;
        default:
            break;
    }
    return head;
}

qsizetype CharacteristicsEnd(const QString& sql, qsizetype from, bool backslashEscapes,
                             bool ansiQuotes) {
    std::vector<TToken> tokens = Tokens(sql, backslashEscapes, ansiQuotes, 512);
    std::erase_if(tokens, [from](const TToken& t) { return t.from < from; });
    TReader r(std::move(tokens), ansiQuotes);
    qsizetype end = from;
    const auto take = [&r, &end](std::size_t n) {
        end = r.All()[r.Index() + n - 1].to;
        r.Skip(n);
    };
    // In any order, up to the body.
    while (!r.AtEnd()) {
        if ((r.Word("CONTAINS") || r.Word("NO") || r.Word("LANGUAGE")) && r.Word("SQL", 1)) {
            take(2);
        } else if ((r.Word("READS") || r.Word("MODIFIES")) && r.Word("SQL", 1) &&
                   r.Word("DATA", 2)) {
            take(3);
        } else if (r.Word("NOT") && r.Word("DETERMINISTIC", 1)) {
            take(2);
        } else if (r.Word("DETERMINISTIC")) {
            take(1);
        } else if (r.Word("SQL") && r.Word("SECURITY", 1) && r.Index() + 2 < r.All().size()) {
            take(3);
        } else if (r.Word("COMMENT") && r.Index() + 1 < r.All().size()) {
            take(2);
        } else {
            break;
        }
    }
    return end;
}

std::vector<std::pair<qsizetype, qsizetype>> ForeignKeysElsewhere(const QString& sql,
                                                                  const QString& database,
                                                                  bool backslashEscapes,
                                                                  bool ansiQuotes) {
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    TReader r(Tokens(sql, backslashEscapes, ansiQuotes, 1u << 16), ansiQuotes);
    if (!r.Take("CREATE")) return spans;
    if (r.Word("OR") && r.Word("REPLACE", 1)) r.Skip(2);
    r.Take("TEMPORARY");
    if (!r.Take("TABLE")) return spans;
    while (!r.AtEnd() && !r.Symbol(u'(')) r.Skip();
    if (r.AtEnd()) return spans;
    // The definitions between the outer brackets, separated by commas: a
    // table-level foreign key starts with CONSTRAINT or FOREIGN.
    qsizetype separator = r.Current().from;  // the bracket or comma before an item
    r.Skip();
    while (!r.AtEnd()) {
        const bool key = r.Word("CONSTRAINT") || r.Word("FOREIGN");
        bool elsewhere = false;
        int depth = 0;
        while (!r.AtEnd()) {
            if (r.Symbol(u')') && depth == 0) break;
            if (r.Symbol(u',') && depth == 0) break;
            if (r.Symbol(u'(')) ++depth;
            if (r.Symbol(u')')) --depth;
            if (key && depth == 0 && r.Word("REFERENCES")) {
                r.Skip();
                QString qualifier, table;
                if (r.QualifiedName(qualifier, table) && !qualifier.isEmpty() &&
                    qualifier != database)
                    elsewhere = true;
                continue;
            }
            r.Skip();
        }
        if (r.AtEnd()) return {};
        const qsizetype end = r.Current().from;
        const bool last = r.Symbol(u')');
        if (elsewhere) {
            // The comma before it goes with it; the first item takes the one
            // after it instead.
            if (sql[separator] == u'(') {
                spans.emplace_back(separator + 1, last ? end : r.Current().to);
            } else {
                spans.emplace_back(separator, end);
            }
        }
        if (last) break;
        separator = r.Current().from;
        r.Skip();
    }
    return spans;
}
