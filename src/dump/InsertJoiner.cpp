#include "dump/InsertJoiner.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <optional>
#include <utility>

#include "dump/DumpFormat.h"
#include "dump/DumpLayout.h"
#include "dump/RowStream.h"
#include "platform/db/EDAError.h"
#include "platform/db/LongValues.h"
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

namespace {

// The server's refusals of LOAD DATA LOCAL: the command not allowed
// (local_infile off) and, in later versions, the capability disabled.
bool RefusesStreams(int code) {
    return code == 1148 || code == 4166;
}

// Runs a joined INSERT, or the statement of `units`' stream with their rows
// served as its file: true when every row went in as the units would have
// put it (a stream with no warning at all).
bool WentIn(TMyConnection& session, const QByteArray& statement,
            const TJoinedInsert* units) noexcept {
    if (!units || !units->Stream) return !Attempt(session, statement);
    std::vector<std::string_view> rows;
    rows.reserve(units->Units.size());
    for (const TJoinedInsert::TUnit& unit : units->Units) {
        rows.emplace_back(unit.Insert.constData() + unit.RowsFrom,
                          static_cast<std::size_t>(unit.Insert.size() - unit.RowsFrom));
    }
    TRowStreamSource source(*units->Stream, std::move(rows));
    try {
        return session.LoadLocal(statement, source).warnings == 0;
    } catch (const EDAError& e) {
        if (RefusesStreams(e.ErrorCode()) && units->StreamsRefused) *units->StreamsRefused = true;
    } catch (...) {
    }
    return false;
}

}  // namespace

void RunJoinedInsert(
    TMyConnection& session, const QByteArray& joined, const TJoinedInsert& units,
    const std::function<void(const QByteArray& statement, const TStatementClass& kind,
                             const TDAScript::TPlace& place, const EDAError& error)>&
        failed) noexcept {
    if (WentIn(session, joined, &units)) return;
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

TInsertJoiner::TInsertJoiner(TDAScript& script, bool unicode, TDownstream downstream,
                             TRowStreams streams)
    : script_(script),
      unicode_(unicode),
      downstream_(std::move(downstream)),
      streams_(unicode ? TRowStreams::Off : streams),
      target_(0),
      streamsRefused_(std::make_shared<std::atomic<bool>>(false)) {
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

namespace {

// The name as the script's bytes in a hexadecimal literal, so that nothing
// in it can change the query; the lookups name their table outright, as a
// literal with an introducer, which the server answers without opening
// every table of the database.
QString TableCondition(const QString& table, bool unicode, const char* schemaColumn,
                       const char* nameColumn) {
    const QString hex = QString::fromLatin1(TMyConnection::EncodeText(table, unicode).toHex());
    return QStringLiteral("%1 = DATABASE() AND %2 = _utf8mb4 X'%3' AND BINARY %2 = X'%3'")
        .arg(QLatin1String(schemaColumn), QLatin1String(nameColumn), hex);
}

}  // namespace

void TInsertJoiner::LookUpTable() {
    joinable_ = TJoinable::No;  // unless the server says otherwise
    columns_.clear();
    TMyConnection* session = script_.Connection();
    if (!session || !session->Connected()) return;
    try {
        TMyReader reader(session);
        reader.SetFetchAll(true);
        reader.SetSQL(QStringLiteral("SELECT ENGINE, TABLE_TYPE, @@character_set_client, "
                                     "@@character_set_connection, @@local_infile "
                                     "FROM information_schema.TABLES WHERE ") +
                      TableCondition(sectionTable_, unicode_, "TABLE_SCHEMA", "TABLE_NAME"));
        reader.Open();
        const bool joinable =
            !reader.Eof() && reader.AsString(0) == u"InnoDB" && reader.AsString(1) == u"BASE TABLE";
        const QString sessionCharset = reader.Eof() ? QString() : reader.AsString(3);
        const bool streamable = !reader.Eof() &&
                                StreamableCharset(reader.AsString(2), sessionCharset) &&
                                reader.AsString(4) == u"1";
        reader.Close();
        joinable_ = joinable ? TJoinable::Yes : TJoinable::No;
        if (!joinable || streams_ == TRowStreams::Off || !streamable || *streamsRefused_) return;
        reader.SetSQL(QStringLiteral("SELECT COLUMN_NAME, DATA_TYPE, CHARACTER_SET_NAME, "
                                     "IS_GENERATED, EXTRA FROM information_schema.COLUMNS WHERE ") +
                      TableCondition(sectionTable_, unicode_, "TABLE_SCHEMA", "TABLE_NAME") +
                      QStringLiteral(" ORDER BY ORDINAL_POSITION"));
        reader.Open();
        for (; !reader.Eof(); reader.Next()) {
            TColumnFacts column;
            column.Name = reader.AsString(0);
            column.Stream =
                StreamColumn(reader.AsString(1), reader.IsNull(2) ? QString() : reader.AsString(2),
                             sessionCharset);
            column.Hidden = reader.AsString(3) != u"NEVER" ||
                            reader.AsString(4).contains(QLatin1String("INVISIBLE"));
            columns_.push_back(std::move(column));
        }
        reader.Close();
    } catch (const Exception&) {
        // Then its rows run as the script has them, or as joined INSERTs.
        columns_.clear();
    }
}

std::shared_ptr<const TRowStreamPlan> TInsertJoiner::StreamPlan(const TUnit& unit) {
    if (streams_ == TRowStreams::Off || *streamsRefused_ || columns_.empty()) return nullptr;
    TMyConnection* session = script_.Connection();
    if (!session) return nullptr;
    const bool escapes = session->BackslashEscapes();
    const QString& text = unit.Insert.Text;
    const qsizetype headFrom = unit.Insert.Class.HeadFrom;
    const QString head = text.mid(headFrom, unit.RowsFrom - headFrom);
    if (plan_ && planHead_ == head && plan_->BackslashEscapes == escapes) return plan_;
    plan_.reset();
    planHead_ = head;
    const std::optional<TInsertHead> insert = ReadInsertHead(head, session->AnsiQuotes());
    if (!insert) return nullptr;
    auto plan = std::make_shared<TRowStreamPlan>();
    plan->BackslashEscapes = escapes;
    QStringList names;
    const auto take = [&plan, &names](const TColumnFacts& column, const QString& name) {
        if (!column.Stream) return false;
        plan->Columns.push_back(*column.Stream);
        names << name;
        return true;
    };
    if (insert->Columns.isEmpty()) {
        // Every column, as the INSERT without a list fills them; a dump
        // names its columns when some are generated or invisible.
        for (const TColumnFacts& column : columns_) {
            if (column.Hidden || !take(column, StreamColumnName(column.Name))) return nullptr;
        }
    } else {
        for (qsizetype i = 0; i < insert->Columns.size(); ++i) {
            const auto found = std::find_if(columns_.begin(), columns_.end(), [&](const auto& c) {
                return c.Name.compare(insert->BareNames[i], Qt::CaseInsensitive) == 0;
            });
            if (found == columns_.end() || !take(*found, insert->Columns[i])) return nullptr;
        }
    }
    plan->Statement = TMyConnection::EncodeText(LoadDataStatement(*insert, names), unicode_);
    plan_ = std::move(plan);
    return plan_;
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
        columns_.clear();
        plan_.reset();
        planHead_.clear();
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
    HoldUnit(std::move(unit), stop);
    return true;
}

void TInsertJoiner::HoldUnit(TUnit unit, bool& stop) {
    const qint64 bytes = unit.Insert.Text.size();
    TMyConnection* session = script_.Connection();
    const bool escapes = !session || session->BackslashEscapes();
    const auto plain = [escapes](const TUnit& u) {
        return PlainRows(u.Insert.Text, u.RowsFrom, escapes);
    };
    // The table is looked up once a unit could join another, or could go
    // as a stream of its own.
    const bool couldStream = streams_ == TRowStreams::Every ||
                             (streams_ == TRowStreams::Tables && bytes >= target_ / 4 * 3);
    if (joinable_ == TJoinable::Unknown && (!group_.empty() || couldStream)) {
        LookUpTable();
        // The unit held alone so far may begin the stream.
        if (group_.size() == 1 && joinable_ == TJoinable::Yes &&
            !TLongValues::MayHoldWords(group_.front().Insert.Text))
            groupPlan_ = StreamPlan(group_.front());
    }
    if (joinable_ == TJoinable::No) {
        // Its units run as the script has them from here on.
        SendGroup(stop);
        if (!stop) SendUnit(unit, stop);
        return;
    }
    // Only rows that mean the same in one statement as in several join or
    // stream; a stream reads its rows as strictly itself (and its units run
    // as they are when it cannot), so they are not looked at twice. A value
    // too long for statement text stands in one as a word of the long-value
    // store, which only the INSERT puts back.
    const std::shared_ptr<const TRowStreamPlan> plan =
        joinable_ == TJoinable::Yes && !TLongValues::MayHoldWords(unit.Insert.Text)
            ? StreamPlan(unit)
            : nullptr;
    const bool plainUnit = plan || plain(unit);
    // The group goes first when the unit cannot join it: another head,
    // another form (a stream or a joined INSERT), no room left.
    if (!group_.empty() &&
        (partialHead_ != groupHead_ || plan != groupPlan_ || groupBytes_ + bytes > Limit())) {
        SendGroup(stop);
        if (stop) return;
    }
    // A joined INSERT's first unit must be plain too.
    if (!plan && joinable_ == TJoinable::Yes && group_.size() == 1 && !plain(group_.front())) {
        SendGroup(stop);
        if (stop) return;
    }
    if (!plainUnit && joinable_ == TJoinable::Yes) {
        SendGroup(stop);
        if (!stop) SendUnit(unit, stop);
        return;
    }
    groupPlan_ = plan;
    groupHead_ = partialHead_;
    groupBytes_ += bytes;
    group_.push_back(std::move(unit));
    // A group this large gains nothing from more units: it goes at once.
    if (groupBytes_ >= Limit() / 4 * 3) SendGroup(stop);
}

void TInsertJoiner::SendUnit(const TUnit& unit, bool& stop) {
    SendHeld(unit.Begin, stop);
    if (!stop) SendHeld(unit.Insert, stop);
    if (!stop) SendHeld(unit.Commit, stop);
}

void TInsertJoiner::SendGroup(bool& stop) {
    // Taken out first: whatever happens below, nothing is sent twice.
    std::vector<TUnit> group = std::move(group_);
    group_.clear();
    groupBytes_ = 0;
    const std::shared_ptr<const TRowStreamPlan> plan = std::move(groupPlan_);
    groupPlan_.reset();
    if (group.empty()) return;
    if (group.size() == 1 && !plan) {
        SendUnit(group.front(), stop);
        return;
    }
    QString statement;
    if (plan) {
        statement = TMyConnection::DecodeText(
            std::string_view(plan->Statement.constData(),
                             static_cast<std::size_t>(plan->Statement.size())),
            unicode_);
        ++streamCount_;
    } else {
        qsizetype length = 0;
        for (const TUnit& unit : group) length += unit.Insert.Text.size() + 1;
        statement.reserve(length);
        statement += group.front().Insert.Text;
        for (std::size_t k = 1; k < group.size(); ++k) {
            statement += u',';
            statement += QStringView(group[k].Insert.Text).mid(group[k].RowsFrom);
        }
        ++joinedCount_;
    }

    const TUnit& first = group.front();
    SendHeld(first.Begin, stop);
    if (stop) return;
    // The units' bytes: for the session that runs them elsewhere, and for a
    // stream, whose rows are read from them.
    std::shared_ptr<TJoinedInsert> units;
    if (downstream_ || plan) {
        units = std::make_shared<TJoinedInsert>();
        units->BeginClass = first.Begin.Class;
        units->InsertClass = first.Insert.Class;
        units->CommitClass = first.Commit.Class;
        units->Stream = plan;
        units->StreamsRefused = streamsRefused_;
        units->Units.reserve(group.size());
        for (const TUnit& unit : group) {
            QByteArray insert = TMyConnection::EncodeText(unit.Insert.Text, unicode_);
            // The rows start after the head's bytes.
            const qsizetype rowsFrom =
                TMyConnection::EncodeText(unit.Insert.Text.left(unit.RowsFrom), unicode_).size();
            units->Units.push_back({TMyConnection::EncodeText(unit.Begin.Text, unicode_),
                                    std::move(insert),
                                    TMyConnection::EncodeText(unit.Commit.Text, unicode_),
                                    unit.Insert.Place, rowsFrom});
        }
    }
    // Where the unit's BEGIN went, its other statements follow; the joined
    // statement stands where its first INSERT does.
    bool away = false;
    {
        const TPlaceGuard guard(script_);
        script_.SetPlace(first.Insert.Place);
        away = Send(statement, first.Insert.Class, stop, units);
    }
    if (stop) return;
    if (away || RunJoinedHere(statement, group, units.get(), stop))
        SendHeld(group.back().Commit, stop);
}

bool TInsertJoiner::RunJoinedHere(const QString& statement, const std::vector<TUnit>& group,
                                  const TJoinedInsert* units, bool& stop) {
    TMyConnection* session = script_.Connection();
    if (!session) return false;
    {
        const TQuietSession quiet(*session);
        if (WentIn(*session, session->EncodeText(statement), units)) return true;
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
