#include "app/jobs/TableWatch.h"

#include <utility>

#include "dump/DumpLayout.h"
#include "dump/InsertJoiner.h"
#include "platform/db/MyConnection.h"
#include "script/MyParser.h"

namespace {

// A statement's first `count` tokens other than blanks and comments (what
// executable comments hold counts), as the splitter's lexer reads them;
// empty when the text cannot be read.
std::vector<std::pair<int, QString>> HeadTokens(const QString& text, int count) {
    std::vector<std::pair<int, QString>> tokens;
    TMyParser parser(text);
    parser.ReadAsTheSplitter();
    try {
        while (static_cast<int>(tokens.size()) < count) {
            const int code = parser.GetNext();
            if (code == tcEnd) break;
            if (code == tcBlank || code == tcComment) continue;
            tokens.emplace_back(code, parser.Lexem().toString());
        }
    } catch (const EParserError&) {
        return {};
    }
    return tokens;
}

// An unquoted word, in any case.
bool IsWord(const std::pair<int, QString>& token, const char* word) {
    return token.first != tcString && !token.second.startsWith(u'`') &&
           !token.second.startsWith(u'"') &&
           token.second.compare(QLatin1StringView(word), Qt::CaseInsensitive) == 0;
}

QString Unquoted(const QString& name) {
    if (name.size() >= 2 && (name.front() == u'`' || name.front() == u'"') &&
        name.back() == name.front()) {
        const QString quote(name.front());
        return name.mid(1, name.size() - 2).replace(quote + quote, quote);
    }
    return name;
}

}  // namespace

TTableWatch::TTableWatch(QString database, bool eventsMayRun, qint64 minimumBytes)
    : database_(std::move(database)), eventsMayRun_(eventsMayRun), minimumBytes_(minimumBytes) {}

QString TTableWatch::DatabaseText(const QString& name) const {
    return unicode_ ? name : TMyConnection::TextForm(name);
}

QString TTableWatch::SessionName(const QString& table) const {
    return unicode_ ? TMyConnection::EightBitForm(table) : table;
}

void TTableWatch::Changes(const QString& table) {
    changed_[table.toLower()] = ++clock_;
}

void TTableWatch::ChangesAll() {
    allChanged_ = ++clock_;
}

void TTableWatch::Statement(const QString& text, const TStatementClass& kind, bool unicode,
                            bool backslashEscapes) {
    if (gaveUp_) return;
    unicode_ = unicode;
    switch (kind.Kind) {
        case TStatementKind::Use:
            inTarget_ = !kind.Database.isEmpty() && DatabaseText(kind.Database) == database_;
            return;
        case TStatementKind::CreateDatabase:
            return;
        case TStatementKind::DropDatabase: {
            const QString name = kind.Database.isEmpty() ? QString() : DatabaseText(kind.Database);
            if (name == database_) {
                // Whatever the database held is gone, and what it will hold
                // comes from the script's own statements.
                ChangesAll();
                clean_ = true;
                for (auto& ended : ended_) ended.second = false;
            } else if (name.isEmpty() || name.compare(database_, Qt::CaseInsensitive) == 0) {
                GiveUp();
            }
            return;
        }
        case TStatementKind::CreateTable:
            // A new table (one that exists makes it fail): nothing read
            // changes, unless it is filled from a query.
            if (kind.ReadsTables) GiveUp();
            return;
        case TStatementKind::DropTable:
            DropTables(text);
            return;
        case TStatementKind::AlterTable:
            if (!dumplayout::IsKeysSwitch(kind)) GiveUp();
            return;
        case TStatementKind::CreateSequence:
        case TStatementKind::Flush:
            return;
        case TStatementKind::Begin:
        case TStatementKind::StartTransaction:
        case TStatementKind::Xa:
            // A section's unit; elsewhere a transaction whose rows no other
            // session sees until it ends, whenever that is.
            if (section_.isEmpty()) GiveUp();
            unitOpen_ = true;
            return;
        case TStatementKind::Commit:
        case TStatementKind::Rollback:
            unitOpen_ = false;
            return;
        case TStatementKind::Lock:
            if (dumplayout::OpensSection(kind)) {
                sectionName_ = kind.Table;
                section_ = kind.Table.toLower();
                sectionEligible_ = inTarget_ && clean_;
                sectionBytes_ = 0;
            }
            return;
        case TStatementKind::Unlock:
            if (!section_.isEmpty()) {
                // A unit left open holds its rows past the section's end.
                if (unitOpen_) GiveUp();
                ended_.emplace_back(section_, sectionEligible_ && sectionBytes_ >= minimumBytes_);
                section_.clear();
                sectionName_.clear();
            }
            return;
        case TStatementKind::SetSequence:
            // SELECT SETVAL(<sequence>, <number>, ...): no function besides.
            if (text.count(u'(') != 1) GiveUp();
            return;
        case TStatementKind::Set:
            // A setting of the session to values: no function may run.
            if (!kind.SessionSetting || kind.OpensTransaction || text.contains(u'(')) GiveUp();
            return;
        case TStatementKind::Insert: {
            const bool replace =
                kind.HeadFrom >= 0 &&
                QStringView(text).mid(kind.HeadFrom, 7).compare(u"REPLACE", Qt::CaseInsensitive) ==
                    0;
            // Rows of another table in a section load with the section, on
            // whichever session it went to: when they are in is not known.
            const bool elsewhere =
                !section_.isEmpty() && kind.Table.compare(section_, Qt::CaseInsensitive) != 0;
            if (!inTarget_ || kind.Table.isEmpty() || kind.RowsFrom < 0 || replace || triggers_ ||
                elsewhere || !PlainRows(text, kind.RowsFrom, backslashEscapes)) {
                GiveUp();
                return;
            }
            Changes(kind.Table);
            if (!section_.isEmpty()) sectionBytes_ += text.size();
            return;
        }
        case TStatementKind::Compound:
        case TStatementKind::Truncate:
            GiveUp();
            return;
        case TStatementKind::Other:
            Other(text);
            return;
    }
    GiveUp();
}

void TTableWatch::Other(const QString& text) {
    // CREATE [OR REPLACE] [ALGORITHM = <word>] [DEFINER = <user>] [SQL
    // SECURITY <word>] <what> ..., DROP <what> ...
    const std::vector<std::pair<int, QString>> head = HeadTokens(text, 16);
    const auto word = [&head](std::size_t i, const char* w) {
        return i < head.size() && IsWord(head[i], w);
    };
    const auto symbol = [&head](std::size_t i, char16_t c) {
        return i < head.size() && head[i].first != tcString && head[i].second.size() == 1 &&
               head[i].second.front() == c;
    };
    if (word(0, "DROP")) {
        for (const char* what : {"PROCEDURE", "FUNCTION", "TRIGGER", "EVENT", "VIEW"})
            if (word(1, what)) return;
        GiveUp();
        return;
    }
    if (!word(0, "CREATE")) {
        GiveUp();
        return;
    }
    std::size_t i = 1;
    if (word(i, "OR") && word(i + 1, "REPLACE")) i += 2;
    for (;;) {
        if (word(i, "ALGORITHM") && symbol(i + 1, u'=')) {
            i += 3;
        } else if (word(i, "SQL") && word(i + 1, "SECURITY")) {
            i += 3;
        } else if (word(i, "DEFINER") && symbol(i + 1, u'=')) {
            // <user>, <user>@<host>, CURRENT_USER or CURRENT_USER().
            i += 3;
            if (symbol(i, u'@')) i += 2;
            if (symbol(i, u'(') && symbol(i + 1, u')')) i += 2;
        } else {
            break;
        }
    }
    if (word(i, "PROCEDURE")) return;
    if (word(i, "TRIGGER") || word(i, "VIEW")) {
        // Rows written from now on may write other tables too.
        triggers_ = true;
        return;
    }
    if (word(i, "EVENT") && !eventsMayRun_) return;
    GiveUp();
}

void TTableWatch::DropTables(const QString& text) {
    // DROP TABLE [IF EXISTS] <name>[, <name> ...]: each name, and a name of
    // another database changes nothing read here.
    const std::vector<std::pair<int, QString>> tokens = HeadTokens(text, 4096);
    if (tokens.size() < 3) {
        ChangesAll();
        return;
    }
    for (std::size_t i = 2; i < tokens.size(); ++i) {
        if (tokens[i].second == u".") {
            // A qualified name: which of ours it is not worth telling.
            ChangesAll();
            return;
        }
        if (tokens[i].first != tcString && tokens[i].second != u",")
            Changes(Unquoted(tokens[i].second));
    }
    if (tokens.size() >= 4096) ChangesAll();
}

std::optional<quint64> TTableWatch::SectionLoaded(const QString& table) {
    const QString lower = table.toLower();
    for (auto it = ended_.begin(); it != ended_.end(); ++it) {
        if (it->first != lower) continue;
        const bool early = it->second;
        ended_.erase(it);
        if (gaveUp_ || !early) return std::nullopt;
        return clock_;
    }
    return std::nullopt;
}

bool TTableWatch::Stands(const QString& table, quint64 stamp) const {
    if (gaveUp_ || allChanged_ > stamp) return false;
    // The session's 8-bit name, compared in the script's form.
    const QString name = unicode_ ? TMyConnection::TextForm(table) : table;
    return changed_.value(name.toLower(), 0) <= stamp;
}
