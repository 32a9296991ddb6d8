#include "dump/InsertJoiner.h"

#include <optional>
#include <utility>

#include "dump/DumpFormat.h"
#include "platform/db/EDAError.h"
#include "platform/db/MyConnection.h"
#include "platform/db/MyReader.h"
#include "platform/rtl/Ascii.h"

namespace {

constexpr QStringView kDumpHeader = u"-- Arkavo dump version:";

bool IsBlank(QChar c) {
    return c.unicode() <= u' ';
}

bool IsNameChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
           u == u'_' || u == u'$' || u >= 0x80;
}

qsizetype SkipBlanks(QStringView text, qsizetype i) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    return i;
}

// Where the statement's first word stands: blanks and plain comments passed
// over (a dump puts a comment block before a table's first statements;
// executable comments are statement text).
qsizetype SkipToText(QStringView text) {
    qsizetype i = 0;
    for (;;) {
        i = SkipBlanks(text, i);
        const QStringView rest = text.mid(i);
        const bool dashes = rest.startsWith(u"--") && (rest.size() == 2 || IsBlank(rest[2]));
        if (dashes || rest.startsWith(u'#')) {
            const qsizetype end = text.indexOf(u'\n', i);
            if (end < 0) return text.size();
            i = end + 1;
            continue;
        }
        if (rest.startsWith(u"/*") && !rest.startsWith(u"/*!") && !rest.startsWith(u"/*M!")) {
            const qsizetype end = text.indexOf(u"*/", i + 2);
            if (end < 0) return text.size();
            i = end + 2;
            continue;
        }
        return i;
    }
}

// Whether `word` (upper-case ASCII) stands at `i`, followed by no name
// character; `i` moves past it.
bool Word(QStringView text, qsizetype& i, QStringView word) {
    if (text.size() - i < word.size()) return false;
    for (qsizetype k = 0; k < word.size(); ++k) {
        if (rtl::AsciiUpper(text[i + k].unicode()) != word[k].unicode()) return false;
    }
    if (i + word.size() < text.size() && IsNameChar(text[i + word.size()])) return false;
    i += word.size();
    return true;
}

// The statement is exactly `word` (blanks around it aside).
bool IsOnly(QStringView text, QStringView word) {
    qsizetype i = SkipToText(text);
    return Word(text, i, word) && SkipBlanks(text, i) == text.size();
}

// A table name as a dump writes it, `quoted` or bare, unquoted; empty when
// none stands at `i`.
QString Name(QStringView text, qsizetype& i) {
    QString name;
    if (i < text.size() && text[i] == u'`') {
        for (qsizetype k = i + 1; k < text.size(); ++k) {
            if (text[k] != u'`') {
                name += text[k];
                continue;
            }
            if (k + 1 < text.size() && text[k + 1] == u'`') {
                name += u'`';
                ++k;
                continue;
            }
            i = k + 1;
            return name;
        }
        return {};
    }
    const qsizetype start = i;
    while (i < text.size() && IsNameChar(text[i])) ++i;
    return text.mid(start, i - start).toString();
}

// The table of "LOCK TABLES <table> WRITE" (one table, as a dump writes
// it); empty for anything else.
QString LockedTable(QStringView text) {
    qsizetype i = SkipToText(text);
    if (!Word(text, i, u"LOCK")) return {};
    i = SkipBlanks(text, i);
    if (!Word(text, i, u"TABLES")) return {};
    i = SkipBlanks(text, i);
    const QString name = Name(text, i);
    if (name.isEmpty()) return {};
    i = SkipBlanks(text, i);
    if (!Word(text, i, u"WRITE")) return {};
    return SkipBlanks(text, i) == text.size() ? name : QString();
}

// The head of "INSERT [IGNORE] INTO <table>[(<columns>)] VALUES" or
// "REPLACE INTO ..." as a dump writes it: where it starts and ends, and the
// table. Nothing for any other statement.
struct THead {
    qsizetype Start = 0;
    qsizetype End = 0;  // just after VALUES
    QString Table;
};

std::optional<THead> InsertHead(QStringView text) {
    THead head;
    qsizetype i = SkipToText(text);
    head.Start = i;
    if (Word(text, i, u"INSERT")) {
        i = SkipBlanks(text, i);
        if (Word(text, i, u"IGNORE")) i = SkipBlanks(text, i);
    } else if (Word(text, i, u"REPLACE")) {
        i = SkipBlanks(text, i);
    } else {
        return std::nullopt;
    }
    if (!Word(text, i, u"INTO")) return std::nullopt;
    i = SkipBlanks(text, i);
    head.Table = Name(text, i);
    if (head.Table.isEmpty()) return std::nullopt;
    i = SkipBlanks(text, i);
    if (i < text.size() && text[i] == u'(') {
        // The column list: names, commas and blanks only.
        for (++i;;) {
            i = SkipBlanks(text, i);
            if (Name(text, i).isEmpty()) return std::nullopt;
            i = SkipBlanks(text, i);
            if (i >= text.size()) return std::nullopt;
            if (text[i] == u')') break;
            if (text[i] != u',') return std::nullopt;
            ++i;
        }
        i = SkipBlanks(text, i + 1);
    }
    if (!Word(text, i, u"VALUES")) return std::nullopt;
    head.End = i;
    return head;
}

// Whether `text` from `i` on is nothing but rows of plain literals: "(v,
// ...)" separated by commas, each v NULL, a number, a quoted string or a
// hexadecimal literal. Such rows mean the same in one statement as in
// several; an expression might not (a subquery reads the table).
bool PlainRows(QStringView text, qsizetype i, bool backslashEscapes) {
    const qsizetype n = text.size();
    for (;;) {
        i = SkipBlanks(text, i);
        if (i >= n || text[i] != u'(') return false;
        ++i;
        for (;;) {
            if (i >= n) return false;
            const char16_t c = text[i].unicode();
            if (c == u'\'') {
                for (++i;; ++i) {
                    if (i >= n) return false;
                    const char16_t s = text[i].unicode();
                    if (s == u'\\' && backslashEscapes) {
                        ++i;
                    } else if (s == u'\'') {
                        if (i + 1 < n && text[i + 1] == u'\'') {
                            ++i;
                        } else {
                            ++i;
                            break;
                        }
                    }
                }
            } else if (c == u'N') {
                qsizetype k = i;
                if (!Word(text, k, u"NULL")) return false;
                i = k;
            } else if (c == u'0' && i + 1 < n && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
                const qsizetype start = i += 2;
                while (i < n && isxdigit(text[i].unicode() < 128 ? text[i].unicode() : 0)) ++i;
                if (i == start) return false;
            } else if ((c >= u'0' && c <= u'9') || c == u'-' || c == u'+' || c == u'.') {
                while (i < n) {
                    const char16_t d = text[i].unicode();
                    if (!((d >= u'0' && d <= u'9') || d == u'.' || d == u'e' || d == u'E' ||
                          d == u'-' || d == u'+')) {
                        break;
                    }
                    ++i;
                }
            } else {
                return false;
            }
            if (i >= n) return false;
            if (text[i] == u',') {
                ++i;
                continue;
            }
            if (text[i] != u')') return false;
            ++i;
            break;
        }
        i = SkipBlanks(text, i);
        if (i == n) return true;
        if (text[i] != u',') return false;
        ++i;
    }
}

// Restores the script's place when a held statement has run at its own.
class TPlaceGuard {
  public:
    explicit TPlaceGuard(TDAScript& script) : script_(script), saved_(script.Place()) {}
    ~TPlaceGuard() { script_.SetPlace(saved_); }
    TPlaceGuard(const TPlaceGuard&) = delete;
    TPlaceGuard& operator=(const TPlaceGuard&) = delete;

  private:
    TDAScript& script_;
    TDAScript::TPlace saved_;
};

// Keeps the session's error event out of a statement whose failure is no
// failure of the script (the joined INSERT, its rollback).
class TQuietSession {
  public:
    explicit TQuietSession(TMyConnection& session)
        : session_(session), saved_(std::exchange(session.OnError, {})) {}
    ~TQuietSession() { session_.OnError = std::move(saved_); }
    TQuietSession(const TQuietSession&) = delete;
    TQuietSession& operator=(const TQuietSession&) = delete;

  private:
    TMyConnection& session_;
    TMyConnection::TErrorEvent saved_;
};

std::optional<EDAError> Attempt(TMyConnection& session, const QByteArray& statement) noexcept {
    try {
        session.ExecSQLBytes(statement);
        return std::nullopt;
    } catch (const EDAError& e) {
        return e;
    } catch (const Exception& e) {
        return EDAError(0, e.Message());
    } catch (...) {
        return EDAError(0, QStringLiteral("Unknown error"));
    }
}

}  // namespace

qsizetype TJoinedInsert::Bytes() const {
    qsizetype bytes = 0;
    for (const TUnit& unit : Units)
        bytes += unit.Begin.size() + unit.Insert.size() + unit.Commit.size();
    return bytes;
}

void RunJoinedInsert(TMyConnection& session, const QByteArray& joined, const TJoinedInsert& units,
                     const std::function<void(const QByteArray& statement, const EDAError& error)>&
                         failed) noexcept {
    if (!Attempt(session, joined)) return;
    // Nothing of the joined statement stays; the units run as the script
    // has them, the first one's BEGIN again (it ran, and was reported if it
    // failed, before the joined statement).
    Attempt(session, QByteArrayLiteral("ROLLBACK"));
    for (std::size_t k = 0; k < units.Units.size(); ++k) {
        const TJoinedInsert::TUnit& unit = units.Units[k];
        for (const QByteArray* statement : {&unit.Begin, &unit.Insert, &unit.Commit}) {
            const std::optional<EDAError> error = Attempt(session, *statement);
            if (error && !(k == 0 && statement == &unit.Begin)) {
                try {
                    failed(*statement, *error);
                } catch (...) {
                    // The taker's report must not stop the units that follow.
                }
            }
        }
    }
}

TInsertJoiner::TInsertJoiner(TDAScript& script, bool unicode, TDownstream downstream)
    : script_(script), unicode_(unicode), downstream_(std::move(downstream)), target_(0) {
    qint64 maxPacket = 0;
    TMyConnection* session = script_.Connection();
    if (session && session->Connected()) {
        try {
            TMyReader reader(session);
            reader.SetFetchAll(true);
            reader.SetSQL(QStringLiteral("SELECT @@max_allowed_packet"));
            reader.Open();
            if (!reader.Eof()) maxPacket = reader.AsString(0).toLongLong();
            reader.Close();
        } catch (const Exception&) {
            maxPacket = 0;  // the client's default bounds it then
        }
    }
    target_ = InsertBudget(maxPacket);
}

bool TInsertJoiner::Joinable(const QString& table) {
    TMyConnection* session = script_.Connection();
    if (!session || !session->Connected()) return false;
    // The name as the script's bytes in a hexadecimal literal, so that
    // nothing in it can change the query.
    const QString hex = QString::fromLatin1(TMyConnection::EncodeText(table, unicode_).toHex());
    try {
        TMyReader reader(session);
        reader.SetFetchAll(true);
        reader.SetSQL(QStringLiteral("SELECT ENGINE, TABLE_TYPE FROM information_schema.TABLES "
                                     "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = "
                                     "CONVERT(X'%1' USING utf8mb4) AND BINARY TABLE_NAME = X'%1'")
                          .arg(hex));
        reader.Open();
        const bool joinable =
            !reader.Eof() && reader.AsString(0) == u"InnoDB" && reader.AsString(1) == u"BASE TABLE";
        reader.Close();
        return joinable;
    } catch (const Exception&) {
        return false;  // then its rows run as the script has them
    }
}

bool TInsertJoiner::Dispatch(const QString& text, bool& stop) {
    if (!decided_) {
        decided_ = true;
        enabled_ = QStringView(text).trimmed().startsWith(kDumpHeader);
    }
    if (!enabled_) return Send(text, stop);
    if (!sectionTable_.isEmpty()) {
        if (Hold(text, stop)) return true;
        SendAll(stop);
        if (stop) return true;
        qsizetype i = SkipToText(text);
        if (Word(text, i, u"UNLOCK")) sectionTable_.clear();
        return Send(text, stop);
    }
    const QString table = LockedTable(text);
    if (!table.isEmpty() && Joinable(table)) sectionTable_ = table;
    return Send(text, stop);
}

void TInsertJoiner::Finish(bool& stop) {
    if (group_.empty() && partialParts_ == 0) return;
    // Past the script's last statement: its text mode is set here.
    TMyConnection* session = script_.Connection();
    const std::optional<TMyTextMode> saved =
        session ? std::optional(session->TextMode()) : std::nullopt;
    if (session) session->SetTextMode({unicode_, unicode_});
    try {
        SendAll(stop);
    } catch (...) {
        if (session) session->SetTextMode(*saved);
        throw;
    }
    if (session) session->SetTextMode(*saved);
}

bool TInsertJoiner::Hold(const QString& text, bool& stop) {
    const THeld held{text, script_.Place()};
    if (partialParts_ == 0) {
        if (!IsOnly(text, u"BEGIN")) return false;
        partial_.Begin = held;
        partialParts_ = 1;
        return true;
    }
    if (partialParts_ == 1) {
        const std::optional<THead> head = InsertHead(text);
        if (!head || head->Table != sectionTable_) return false;
        partial_.Insert = held;
        partial_.RowsFrom = head->End;
        partialHead_ = text.mid(head->Start, head->End - head->Start);
        partialParts_ = 2;
        return true;
    }
    if (!IsOnly(text, u"COMMIT")) return false;
    partial_.Commit = held;
    partialParts_ = 0;
    TUnit unit = std::move(partial_);
    partial_ = {};
    const qint64 bytes = unit.Insert.Text.size();
    if (!group_.empty() && (partialHead_ != groupHead_ || groupBytes_ + bytes > target_)) {
        SendGroup(stop);
        if (stop) return true;
    }
    if (!group_.empty()) {
        // Only rows that mean the same in one statement as in several join;
        // the group's first unit is looked at once a second one comes.
        TMyConnection* session = script_.Connection();
        const bool escapes = !session || session->BackslashEscapes();
        if (group_.size() == 1 &&
            !PlainRows(group_.front().Insert.Text, group_.front().RowsFrom, escapes)) {
            SendGroup(stop);
            if (stop) return true;
        }
        if (!group_.empty() && !PlainRows(unit.Insert.Text, unit.RowsFrom, escapes)) {
            SendGroup(stop);
            if (stop) return true;
            SendHeld(unit.Begin, stop);
            if (!stop) SendHeld(unit.Insert, stop);
            if (!stop) SendHeld(unit.Commit, stop);
            return true;
        }
    }
    groupHead_ = partialHead_;
    groupBytes_ += bytes;
    group_.push_back(std::move(unit));
    // A unit this large gains nothing from joining: it goes at once.
    if (groupBytes_ >= target_ / 4 * 3) SendGroup(stop);
    return true;
}

void TInsertJoiner::SendGroup(bool& stop) {
    // Taken out first: whatever happens below, nothing is sent twice.
    std::vector<TUnit> group = std::move(group_);
    group_.clear();
    groupBytes_ = 0;
    if (group.empty()) return;
    if (group.size() == 1) {
        SendHeld(group.front().Begin, stop);
        if (!stop) SendHeld(group.front().Insert, stop);
        if (!stop) SendHeld(group.front().Commit, stop);
        return;
    }
    qsizetype length = 0;
    for (const TUnit& unit : group) length += unit.Insert.Text.size() + 1;
    QString joined;
    joined.reserve(length);
    joined += group.front().Insert.Text;
    for (std::size_t k = 1; k < group.size(); ++k) {
        joined += u',';
        joined += QStringView(group[k].Insert.Text).mid(group[k].RowsFrom);
    }
    ++joinedCount_;

    const TUnit& first = group.front();
    SendHeld(first.Begin, stop);
    if (stop) return;
    std::shared_ptr<TJoinedInsert> units;
    if (downstream_) {
        units = std::make_shared<TJoinedInsert>();
        units->Units.reserve(group.size());
        for (const TUnit& unit : group) {
            units->Units.push_back({TMyConnection::EncodeText(unit.Begin.Text, unicode_),
                                    TMyConnection::EncodeText(unit.Insert.Text, unicode_),
                                    TMyConnection::EncodeText(unit.Commit.Text, unicode_)});
        }
    }
    // Where the unit's BEGIN went, its other statements follow.
    const bool away = Send(joined, stop, units);
    if (stop) return;
    if (away || RunJoinedHere(joined, group, stop)) SendHeld(group.back().Commit, stop);
}

bool TInsertJoiner::RunJoinedHere(const QString& joined, const std::vector<TUnit>& group,
                                  bool& stop) {
    TMyConnection* session = script_.Connection();
    if (!session) return false;
    {
        const TQuietSession quiet(*session);
        if (!Attempt(*session, session->EncodeText(joined))) return true;
        // Nothing of the joined statement stays; the units run as the
        // script has them, the first one's BEGIN again (it ran, and was
        // reported if it failed, before the joined statement).
        Attempt(*session, QByteArrayLiteral("ROLLBACK"));
        Attempt(*session, session->EncodeText(group.front().Begin.Text));
    }
    // Every failure is reported for its own statement, at its own place.
    for (std::size_t k = 0; k < group.size() && !stop; ++k) {
        if (k > 0) RunHere(group[k].Begin, stop);
        if (!stop) RunHere(group[k].Insert, stop);
        if (!stop) RunHere(group[k].Commit, stop);
    }
    return false;
}

void TInsertJoiner::RunHere(const THeld& held, bool& stop) {
    const TPlaceGuard guard(script_);
    script_.SetPlace(held.Place);
    script_.RunText(held.Text, stop);
}

void TInsertJoiner::SendHeld(const THeld& held, bool& stop) {
    if (!Send(held.Text, stop) && !stop) RunHere(held, stop);
}

void TInsertJoiner::SendAll(bool& stop) {
    SendGroup(stop);
    const int parts = std::exchange(partialParts_, 0);
    TUnit partial = std::move(partial_);
    partial_ = {};
    if (stop) return;
    if (parts >= 1) SendHeld(partial.Begin, stop);
    if (parts >= 2 && !stop) SendHeld(partial.Insert, stop);
}

bool TInsertJoiner::Send(const QString& text, bool& stop,
                         const std::shared_ptr<const TJoinedInsert>& joined) {
    return downstream_ && downstream_(text, stop, joined);
}
