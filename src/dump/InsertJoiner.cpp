#include "dump/InsertJoiner.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <optional>
#include <utility>

#include "dump/DumpFormat.h"
#include "dump/DumpLayout.h"
#include "platform/db/EDAError.h"
#include "platform/db/MyConnection.h"
#include "platform/db/MyReader.h"
#include "platform/rtl/Ascii.h"

namespace {

bool IsBlank(QChar c) {
    return c.unicode() <= u' ';
}

qsizetype SkipBlanks(QStringView text, qsizetype i) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    return i;
}

// Whether "NULL", in any case, stands at `i`, followed by no name
// character; `i` moves past it.
bool Null(QStringView text, qsizetype& i) {
    if (text.size() - i < 4) return false;
    for (qsizetype k = 0; k < 4; ++k) {
        if (rtl::AsciiUpper(text[i + k].unicode()) != u"NULL"[k]) return false;
    }
    if (i + 4 < text.size()) {
        const char16_t u = text[i + 4].unicode();
        if ((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
            u == u'_' || u == u'$' || u >= 0x80) {
            return false;
        }
    }
    i += 4;
    return true;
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

// Where `a` or `b` first stands in `text` from `i` on; the text's size when
// neither does. Eight characters at a time where the processor can.
qsizetype FindEither(QStringView text, qsizetype i, char16_t a, char16_t b) {
    const qsizetype n = text.size();
    const char16_t* p = text.utf16();
#if defined(__SSE2__)
    const __m128i wantA = _mm_set1_epi16(static_cast<short>(a));
    const __m128i wantB = _mm_set1_epi16(static_cast<short>(b));
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const int hits =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, wantA), _mm_cmpeq_epi16(v, wantB)));
        if (hits != 0) return i + (__builtin_ctz(static_cast<unsigned>(hits)) >> 1);
    }
#endif
    for (; i < n; ++i)
        if (p[i] == a || p[i] == b) return i;
    return n;
}

}  // namespace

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
                // The string's quotes and backslashes are looked for in runs
                // (rows are mostly string bytes): the next quote, and a
                // backslash before it that hides the character after it.
                const char16_t escape = backslashEscapes ? u'\\' : u'\'';
                for (++i;;) {
                    i = FindEither(text, i, u'\'', escape);
                    if (i >= n) return false;
                    if (text[i] == u'\\') {
                        i += 2;  // the character after it stays in the string
                    } else if (i + 1 < n && text[i + 1] == u'\'') {
                        i += 2;
                    } else {
                        ++i;
                        break;
                    }
                }
            } else if (c == u'N') {
                if (!Null(text, i)) return false;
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

qsizetype TJoinedInsert::Bytes() const {
    qsizetype bytes = 0;
    for (const TUnit& unit : Units)
        bytes += unit.Begin.size() + unit.Insert.size() + unit.Commit.size();
    return bytes;
}

void RunJoinedInsert(
    TMyConnection& session, const QByteArray& joined, const TJoinedInsert& units,
    const std::function<void(const QByteArray& statement, const TStatementClass& kind,
                             const TDAScript::TPlace& place, const EDAError& error)>&
        failed) noexcept {
    if (!Attempt(session, joined)) return;
    // Nothing of the joined statement stays; the units run as the script
    // has them, the first one's BEGIN again (it ran, and was reported if it
    // failed, before the joined statement).
    Attempt(session, QByteArrayLiteral("ROLLBACK"));
    for (std::size_t k = 0; k < units.Units.size(); ++k) {
        const TJoinedInsert::TUnit& unit = units.Units[k];
        const std::pair<const QByteArray*, const TStatementClass*> statements[] = {
            {&unit.Begin, &units.BeginClass},
            {&unit.Insert, &units.InsertClass},
            {&unit.Commit, &units.CommitClass}};
        for (const auto& [statement, kind] : statements) {
            const std::optional<EDAError> error = Attempt(session, *statement);
            if (error && !(k == 0 && statement == &unit.Begin)) {
                try {
                    failed(*statement, *kind, unit.Place, *error);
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
                                     "_utf8mb4 X'%1' AND BINARY TABLE_NAME = X'%1'")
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

bool TInsertJoiner::Dispatch(const QString& text, const TStatementClass& kind, bool& stop) {
    if (!decided_) {
        decided_ = true;
        enabled_ = dumplayout::IsDumpScript(text);
    }
    if (!enabled_) return Send(text, kind, stop);
    if (!sectionTable_.isEmpty()) {
        if (Hold(text, kind, stop)) return true;
        SendAll(stop);
        if (stop) return true;
        if (dumplayout::ClosesSection(kind)) sectionTable_.clear();
        return Send(text, kind, stop);
    }
    if (dumplayout::OpensSection(kind)) {
        sectionTable_ = kind.Table;
        joinable_ = TJoinable::Unknown;
    }
    return Send(text, kind, stop);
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

bool TInsertJoiner::Hold(const QString& text, const TStatementClass& kind, bool& stop) {
    if (joinable_ == TJoinable::No) return false;
    // A unit: "BEGIN", the plain INSERT of the section's table, "COMMIT".
    const THeld held{text, kind, script_.Place()};
    if (partialParts_ == 0) {
        if (!dumplayout::OpensUnit(kind)) return false;
        partial_.Begin = held;
        partialParts_ = 1;
        return true;
    }
    if (partialParts_ == 1) {
        if (!dumplayout::IsRows(kind) || kind.RowsFrom < 0 || kind.Table != sectionTable_)
            return false;
        partial_.Insert = held;
        partial_.RowsFrom = kind.RowsFrom;
        partialHead_ = text.mid(kind.HeadFrom, kind.RowsFrom - kind.HeadFrom);
        partialParts_ = 2;
        return true;
    }
    if (!dumplayout::ClosesUnit(kind) || !kind.Bare) return false;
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
        if (joinable_ == TJoinable::Unknown)
            joinable_ = Joinable(sectionTable_) ? TJoinable::Yes : TJoinable::No;
        // Only rows that mean the same in one statement as in several join;
        // the group's first unit is looked at once a second one comes. A
        // table that does not join has its units run as the script has them
        // from here on.
        TMyConnection* session = script_.Connection();
        const bool escapes = !session || session->BackslashEscapes();
        if (joinable_ == TJoinable::Yes && group_.size() == 1 &&
            !PlainRows(group_.front().Insert.Text, group_.front().RowsFrom, escapes)) {
            SendGroup(stop);
            if (stop) return true;
        }
        if (!group_.empty() &&
            (joinable_ == TJoinable::No || !PlainRows(unit.Insert.Text, unit.RowsFrom, escapes))) {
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
        units->BeginClass = first.Begin.Class;
        units->InsertClass = first.Insert.Class;
        units->CommitClass = first.Commit.Class;
        units->Units.reserve(group.size());
        for (const TUnit& unit : group) {
            units->Units.push_back({TMyConnection::EncodeText(unit.Begin.Text, unicode_),
                                    TMyConnection::EncodeText(unit.Insert.Text, unicode_),
                                    TMyConnection::EncodeText(unit.Commit.Text, unicode_),
                                    unit.Insert.Place});
        }
    }
    // Where the unit's BEGIN went, its other statements follow; the joined
    // statement stands where its first INSERT does.
    bool away = false;
    {
        const TPlaceGuard guard(script_);
        script_.SetPlace(first.Insert.Place);
        away = Send(joined, first.Insert.Class, stop, units);
    }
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
    script_.RunText(held.Text, held.Class, stop);
}

void TInsertJoiner::SendHeld(const THeld& held, bool& stop) {
    bool away = false;
    {
        // Sent elsewhere, it is reported where it stands in the script.
        const TPlaceGuard guard(script_);
        script_.SetPlace(held.Place);
        away = Send(held.Text, held.Class, stop);
    }
    if (!away && !stop) RunHere(held, stop);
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

bool TInsertJoiner::Send(const QString& text, const TStatementClass& kind, bool& stop,
                         const std::shared_ptr<const TJoinedInsert>& joined) {
    return downstream_ && downstream_(text, kind, stop, joined);
}
