#include "dump/ParallelRestore.h"

#include <QHash>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "dump/DumpLayout.h"
#include "dump/InsertJoiner.h"
#include "platform/db/EDAError.h"
#include "platform/db/MyConnection.h"
#include "platform/db/MyReader.h"
#include "platform/rtl/ScopeGuard.h"
#include "script/DAScript.h"

namespace {

// What the workers may hold queued in all before the reader waits for them,
// shared out evenly: enough to keep every session busy (a worker's share
// holds dozens of the dump's statements), little enough to keep memory flat
// however many sessions load.
constexpr qsizetype kQueueTotal = 16 * 1024 * 1024;
constexpr qsizetype kQueueLeast = 1024 * 1024;
// Failures not yet reported keep their statement whole up to this many
// bytes in all, and only its start beyond: a worker never waits for the
// reader, which may itself be waiting for a lock the worker holds.
constexpr qsizetype kFailureBytes = 16 * 1024 * 1024;
constexpr qsizetype kFailureHead = 1024;
constexpr auto kIdleInterval = std::chrono::milliseconds(50);
// Definitions of small tables queued ahead for each extra session: enough to
// keep it busy while the reader reads on, few enough that the tables named
// as loading (see Overlaps) stay few.
constexpr std::size_t kDefinitionsAhead = 2;

// A session setting that a session reading the same script would also have:
// SET of session or user variables, SET NAMES, USE. Settings for the whole
// server, accounts and a single transaction are no such thing.
bool IsSessionSetting(const TStatementClass& kind) {
    return kind.Kind == TStatementKind::Use ||
           (kind.Kind == TStatementKind::Set && kind.SessionSetting);
}

// Statements after which the script's session may hold locks into the
// statements that follow (an explicit lock or transaction): a section
// loading elsewhere could then wait for it while it waits for the section.
bool HoldsLocks(const TStatementClass& kind) {
    return kind.OpensTransaction || kind.OpensLock;
}

// Statements that may run on the script's session while sections load, as
// long as they name no table a section is loading: they neither read rows
// nor depend on them (not CREATE TABLE ... SELECT or ... LIKE, which read
// other tables).
bool MayOverlap(const TStatementClass& kind) {
    switch (kind.Kind) {
        case TStatementKind::DropTable:
        case TStatementKind::CreateSequence:
        case TStatementKind::SetSequence:
            return true;
        case TStatementKind::CreateTable:
            return !kind.ReadsTables;
        default:
            return false;
    }
}

QString Literal(const QString& value) {
    QString quoted = value;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

}  // namespace

struct TParallelRestore::TShared {
    struct TFailure {
        QByteArray statement;
        TStatementClass kind;
        TDAScript::TPlace place;  // where the statement stands in the script
        EDAError error;
    };
    std::mutex mutex;
    // The reader waits on it for room in a queue, for idle workers and for
    // failures; workers signal only those changes.
    std::condition_variable progressed;
    bool stopping = false;
    std::deque<TFailure> failures;
    qsizetype failureBytes = 0;
    // Tables whose sections are queued or loading: their worker and how many.
    QHash<QString, std::pair<int, int>> loading;
    // What one worker may hold queued.
    qsizetype queueLimit = kQueueTotal;
    // Definitions queued and not yet run, on all workers.
    std::size_t definitions = 0;
    // A statement of a loading table ran (its count in `loading` fell).
    std::condition_variable tableProgressed;
    // Tables whose statement after the rows is queued and has not run: no
    // new section of theirs may queue behind it, which it would wait for.
    QSet<QString> afterRows;
};

class TParallelRestore::TWorker {
  public:
    struct TItem {
        QByteArray statement;
        TStatementClass kind;
        bool quiet = false;  // a replayed setting: its failure was reported already
        bool endsSection = false;
        bool definition = false;  // a small table's DROP TABLE or CREATE TABLE
        bool afterRows = false;   // runs once it is the last of its table's statements
        QByteArray otherwise;     // runs when the statement fails (its failure is reported)
        QString table;
        TDAScript::TPlace place;  // where the statement stands in the script
        // A joined INSERT: the units it stands for, which run instead when
        // it fails.
        std::shared_ptr<const TJoinedInsert> joined;
        qsizetype Size() const { return statement.size() + (joined ? joined->Bytes() : 0); }
    };

    TWorker(TShared& shared, std::unique_ptr<TMyConnection> session)
        : shared_(shared), session_(std::move(session)), thread_([this] { Run(); }) {}
    ~TWorker() {
        if (thread_.joinable()) thread_.join();
    }
    TWorker(const TWorker&) = delete;
    TWorker& operator=(const TWorker&) = delete;

    // Guarded by the shared mutex.
    std::deque<TItem> queue;
    qsizetype queuedBytes = 0;
    bool running = false;
    std::size_t settingsSeen = 0;
    std::condition_variable work;  // something was queued, or the run stops

    bool Idle() const { return queue.empty() && !running; }
    // Statements after a table's rows (its keys) queued or running here:
    // they take long, and rows queued behind them would wait.
    int building = 0;

  private:
    void Run() noexcept {
        std::unique_lock lock(shared_.mutex);
        for (;;) {
            work.wait(lock, [this] { return shared_.stopping || !queue.empty(); });
            if (shared_.stopping) return;
            TItem item = std::move(queue.front());
            queue.pop_front();
            const qsizetype size = item.Size();
            running = true;
            if (item.afterRows) {
                // The table's rows may still load on other sessions; what
                // was queued before this item runs without waiting for it.
                shared_.tableProgressed.wait(lock, [this, &item] {
                    const auto found = shared_.loading.constFind(item.table);
                    return shared_.stopping || found == shared_.loading.cend() ||
                           found->second <= 1;
                });
                if (shared_.stopping) return;
            }
            lock.unlock();
            std::optional<EDAError> failure;
            try {
                if (item.joined) {
                    RunJoined(item);
                } else if (!item.otherwise.isEmpty()) {
                    RunOrOtherwise(item);
                } else {
                    session_->ExecSQLBytes(item.statement);
                }
            } catch (const EDAError& e) {
                failure = e;
            } catch (const Exception& e) {
                failure = EDAError(0, e.Message());
            } catch (const std::exception& e) {
                failure = EDAError(0, QString::fromLocal8Bit(e.what()));
            } catch (...) {
                failure = EDAError(0, QStringLiteral("Unknown error"));
            }
            lock.lock();
            if (failure && !item.quiet && !shared_.stopping) {
                QByteArray statement = std::move(item.statement);
                if (shared_.failureBytes + statement.size() > kFailureBytes)
                    statement.truncate(kFailureHead);
                shared_.failureBytes += statement.size();
                shared_.failures.push_back(
                    {std::move(statement), std::move(item.kind), item.place, *failure});
            }
            if (item.endsSection) {
                auto found = shared_.loading.find(item.table);
                if (found != shared_.loading.end() && --found->second <= 0)
                    shared_.loading.erase(found);
                shared_.tableProgressed.notify_all();
            }
            if (item.definition) --shared_.definitions;
            if (item.afterRows) {
                shared_.afterRows.remove(item.table);
                --building;
            }
            const bool hadNoRoom = queuedBytes > shared_.queueLimit / 2;
            queuedBytes -= size;
            running = false;
            if ((failure && !item.quiet) || queue.empty() || item.definition ||
                (hadNoRoom && queuedBytes <= shared_.queueLimit / 2)) {
                shared_.progressed.notify_one();
            }
        }
    }

    // A statement with one to run in its place when it fails; the first
    // failure is the one reported, the second's would be another's.
    void RunOrOtherwise(const TItem& item) {
        try {
            session_->ExecSQLBytes(item.statement);
        } catch (const Exception&) {
            try {
                session_->ExecSQLBytes(item.otherwise);
            } catch (const Exception&) {
            }
            throw;
        }
    }

    // A joined INSERT: when it fails, the units it stands for run instead
    // and each of their failures goes to the reader as its own.
    void RunJoined(TItem& item) {
        RunJoinedInsert(*session_, item.statement, *item.joined,
                        [this](const QByteArray& statement, const TStatementClass& kind,
                               const TDAScript::TPlace& place, const EDAError& error) {
                            const std::lock_guard lock(shared_.mutex);
                            if (shared_.stopping) return;
                            QByteArray kept = statement;
                            if (shared_.failureBytes + kept.size() > kFailureBytes)
                                kept.truncate(kFailureHead);
                            shared_.failureBytes += kept.size();
                            shared_.failures.push_back({std::move(kept), kind, place, error});
                            shared_.progressed.notify_one();
                        });
        item.joined.reset();
    }

    TShared& shared_;
    std::unique_ptr<TMyConnection> session_;
    std::thread thread_;  // last: starts once the rest is ready
};

TParallelRestore::TParallelRestore(TDAScript& script, int sessions, bool unicode,
                                   std::function<void()> idle)
    : script_(script),
      maxSessions_(sessions),
      unicode_(unicode),
      idle_(std::move(idle)),
      shared_(std::make_unique<TShared>()) {
    shared_->queueLimit = std::max(kQueueLeast, kQueueTotal / std::max(1, sessions));
    // The settings the session was given before the script: every extra
    // session starts from them, then follows the script's own.
    TMyConnection* session = script_.Connection();
    if (session && session->Connected()) {
        TMyReader reader(session);
        reader.SetFetchAll(true);
        reader.SetSQL(
            QStringLiteral("SELECT @@character_set_client, @@character_set_results, "
                           "@@collation_connection, @@sql_mode, @@time_zone"));
        reader.Open();
        if (!reader.Eof()) {
            const auto value = [&reader](int i) {
                return reader.IsNull(i) ? QStringLiteral("NULL") : Literal(reader.AsString(i));
            };
            settings_.push_back(
                QStringLiteral("SET character_set_client = %1, character_set_results = %2, "
                               "collation_connection = %3, sql_mode = %4, time_zone = %5")
                    .arg(value(0), value(1), value(2), value(3), value(4))
                    .toUtf8());
        }
        reader.Close();
    }
}

TParallelRestore::~TParallelRestore() {
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        for (const auto& worker : workers_) {
            worker->queue.clear();
            worker->work.notify_one();
        }
        shared_->tableProgressed.notify_all();
    }
    workers_.clear();  // joins each worker, then closes its session
}

int TParallelRestore::SessionsOpened() const {
    return static_cast<int>(workers_.size());
}

bool TParallelRestore::Loading(const QString& table) const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->loading.contains(table.toLower());
}

bool TParallelRestore::RowsLoading(const QString& table) const {
    const QString lower = table.toLower();
    const std::lock_guard lock(shared_->mutex);
    const auto found = shared_->loading.constFind(lower);
    // Its keys, queued after its rows, are the last of its statements.
    return found != shared_->loading.cend() &&
           !(found->second == 1 && shared_->afterRows.contains(lower));
}

QByteArray TParallelRestore::Encode(const QString& text) const {
    return TMyConnection::EncodeText(text, unicode_);
}

bool TParallelRestore::Dispatch(const QString& text, const TStatementClass& kind, bool& stop,
                                const std::shared_ptr<const TJoinedInsert>& joined) {
    joined_ = joined;
    const bool taken = DispatchStatement(text, kind, stop);
    joined_.reset();
    return taken;
}

bool TParallelRestore::DispatchStatement(const QString& text, const TStatementClass& kind,
                                         bool& stop) {
    if (!decided_) {
        decided_ = true;
        enabled_ = maxSessions_ > 0 && dumplayout::IsDumpScript(text);
    }
    if (!enabled_) return false;
    ReportFailures(stop);
    if (stop) return true;

    const auto allIdle = [this] { return AllIdle(); };
    if (pinned_ >= 0) {
        Queue(pinned_, Encode(text), kind, false, {}, stop);
        if (!stop) WaitUntil(allIdle, stop);
        return true;
    }

    if (section_ != -1) {
        const bool ends = dumplayout::ClosesSection(kind);
        if (section_ == -2) {
            if (ends) section_ = -1;
            return false;  // the section runs here
        }
        if (section_ == kSpread) return DispatchSpread(text, kind, ends, stop);
        const int worker = section_;
        if (!ends && !dumplayout::IsSectionStatement(kind)) {
            // Not what a dump writes here: the rest of the script keeps to
            // this section's session, so that nothing overtakes it.
            unitOpen_ = false;
            return PinTo(worker, text, kind, stop, sectionTable_);
        }
        if (ends && unitOpen_) {
            // The rows' transaction was never committed: it holds its locks
            // on that session past the section. The rest of the script runs
            // there, in order, as one session would run it; anything run
            // here could wait for those locks for ever.
            unitOpen_ = false;
            return PinTo(worker, text, kind, stop, sectionTable_);
        }
        if (dumplayout::OpensUnit(kind)) unitOpen_ = true;
        if (dumplayout::ClosesUnit(kind)) unitOpen_ = false;
        if (ends) section_ = -1;
        Queue(worker, Encode(text), kind, ends, sectionTable_, stop);
        return true;
    }

    if (dumplayout::OpensSection(kind)) {
        const QString& exact = kind.Table;
        const QString table = exact.toLower();
        // A small table's rows load whole: they make a unit or two, which
        // cannot be dealt out, and its definition may not have run yet.
        const bool spread = maxSessions_ > 1 && !small_.contains(table) && Spreadable(exact) &&
                            (!workers_.empty() || OpenWorker() >= 0);
        // Earlier sections of the table load first: all of them before
        // rows spread over the sessions, and spread rows before any.
        WaitUntil(
            [this, &table, spread] {
                const auto found = shared_->loading.constFind(table);
                return found == shared_->loading.cend() ||
                       (!spread && found->first >= 0 && !shared_->afterRows.contains(table));
            },
            stop);
        if (stop) return true;
        if (spread) {
            // The lock only kept other sessions out; the rows go to
            // several sessions at once instead.
            section_ = kSpread;
            sectionTable_ = table;
            unit_ = -1;
            return true;
        }
        const int worker = PickWorker(table);
        if (worker < 0) {
            WaitUntil(allIdle, stop);
            section_ = -2;
            return stop;
        }
        {
            const std::lock_guard lock(shared_->mutex);
            auto& entry = shared_->loading[table];
            entry.first = worker;
            ++entry.second;
        }
        section_ = worker;
        sectionTable_ = table;
        Queue(worker, Encode(text), kind, false, table, stop);
        return true;
    }
    if (HoldsLocks(kind)) {
        // Not the dump's layout: from here on the script runs on its own
        // session alone, once the sections queued so far have loaded.
        WaitUntil(allIdle, stop);
        enabled_ = false;
        return stop;
    }
    if (IsSessionSetting(kind)) {
        // Runs here now and on each extra session before its next section.
        if (kind.Kind == TStatementKind::Use) foreignKeys_ = TForeignKeys::Unknown;
        settings_.push_back(Encode(text));
        return false;
    }
    if ((kind.Kind == TStatementKind::DropTable || kind.Kind == TStatementKind::CreateTable) &&
        !kind.ReadsTables && !kind.Table.isEmpty() && small_.contains(kind.Table.toLower()) &&
        DefineElsewhere(text, kind, stop))
        return true;
    if (MayOverlap(kind) && !Overlaps(text)) {
        if (kind.Kind == TStatementKind::CreateTable && kind.ForeignKeys)
            foreignKeys_ = TForeignKeys::Some;
        return false;
    }
    // Anything else may change what the database holds.
    foreignKeys_ = TForeignKeys::Unknown;
    WaitUntil(allIdle, stop);
    return stop;
}

bool TParallelRestore::NoForeignKeys() {
    if (foreignKeys_ != TForeignKeys::Unknown) return foreignKeys_ == TForeignKeys::None;
    foreignKeys_ = TForeignKeys::Some;  // unless the server says otherwise
    TMyConnection* session = script_.Connection();
    if (!session || !session->Connected()) return false;
    try {
        // Only the extra sessions' definitions and sections run meanwhile,
        // and none of them makes a foreign key.
        TMyReader reader(session);
        reader.SetFetchAll(true);
        reader.SetSQL(
            QStringLiteral("SELECT COUNT(*) FROM information_schema.REFERENTIAL_CONSTRAINTS "
                           "WHERE CONSTRAINT_SCHEMA = DATABASE()"));
        reader.Open();
        if (!reader.Eof() && reader.AsString(0) == u"0") foreignKeys_ = TForeignKeys::None;
        reader.Close();
    } catch (const Exception&) {
        // Then every definition runs here.
    }
    return foreignKeys_ == TForeignKeys::None;
}

void TParallelRestore::SetSmallTables(const QSet<QString>& tables) {
    small_.clear();
    for (const QString& table : tables) small_.insert(table.toLower());
}

bool TParallelRestore::DefineElsewhere(const QString& text, const TStatementClass& kind,
                                       bool& stop) {
    const QString table = kind.Table.toLower();
    // A table loading elsewhere that the statement names could make it wait
    // there for what waits here; so could a foreign key (which names
    // another table) between tables that two sessions define or load.
    if (kind.ForeignKeys || Overlaps(text, table) || !NoForeignKeys()) return false;
    {
        const std::lock_guard lock(shared_->mutex);
        const auto found = shared_->loading.constFind(table);
        if (found != shared_->loading.cend() && found->first < 0) return false;  // rows spread
    }
    // The table's earlier statements, if any still load, keep it on their
    // session; its section will follow there (see PickWorker).
    const int worker = PickWorker(table);
    if (worker < 0) return false;
    WaitUntil([this] { return shared_->definitions < kDefinitionsAhead * workers_.size(); }, stop);
    if (stop) return true;
    {
        const std::lock_guard lock(shared_->mutex);
        auto& entry = shared_->loading[table];
        entry.first = worker;
        ++entry.second;
        ++shared_->definitions;
    }
    Queue(worker, Encode(text), kind, true, table, stop, TRole::Definition);
    return true;
}

bool TParallelRestore::QueueAfterRows(const QString& table, const QString& text,
                                      const TStatementClass& kind, bool& stop,
                                      const QString& otherwise) {
    if (!enabled_ || workers_.empty()) return false;
    const QString lower = table.toLower();
    if (pinned_ >= 0) {
        // Everything runs there, in order.
        Queue(pinned_, Encode(text), kind, false, {}, stop, TRole::Plain, Encode(otherwise));
        if (!stop) WaitUntil([this] { return AllIdle(); }, stop);
        return true;
    }
    int worker = -1;
    {
        const std::lock_guard lock(shared_->mutex);
        const auto found = shared_->loading.constFind(lower);
        if (found != shared_->loading.cend()) worker = found->first;
    }
    // Rows on one session: after them there. Rows spread over several, or
    // none loading: on whichever has the least to do, once they are in.
    if (worker < 0) worker = LeastBusyWorker();
    if (worker < 0) return false;
    {
        const std::lock_guard lock(shared_->mutex);
        auto& entry = shared_->loading[lower];
        if (entry.second == 0) entry.first = worker;
        ++entry.second;
        shared_->afterRows.insert(lower);
        ++workers_[worker]->building;
    }
    Queue(worker, Encode(text), kind, true, lower, stop, TRole::AfterRows, Encode(otherwise));
    return true;
}

void TParallelRestore::Finish(bool& stop) {
    if (!enabled_) return;
    WaitUntil([this] { return AllIdle(); }, stop);
}

bool TParallelRestore::DispatchSpread(const QString& text, const TStatementClass& kind, bool ends,
                                      bool& stop) {
    if (ends && unit_ < 0) {
        section_ = -1;
        return true;  // nothing was locked
    }
    if (unit_ >= 0) {
        if (!ends && dumplayout::IsSectionStatement(kind)) {
            const bool closes = dumplayout::ClosesUnit(kind);
            Queue(unit_, Encode(text), kind, closes, sectionTable_, stop);
            if (closes) unit_ = -1;
            return true;
        }
        // A unit left open at the section's end, or something a dump does
        // not write in a unit: its transaction holds locks on that session,
        // so the rest of the script runs there, in order, as one session
        // would run it; nothing overtakes it or waits on it here.
        const int worker = unit_;
        unit_ = -1;
        return PinTo(worker, text, kind, stop, sectionTable_);
    }
    if (!dumplayout::IsRows(kind) && !dumplayout::OpensUnit(kind) &&
        !dumplayout::IsKeysSwitch(kind)) {
        // The rest of the section runs here, in order, once what went
        // elsewhere has loaded.
        section_ = -2;
        WaitUntil([this] { return AllIdle(); }, stop);
        return stop;
    }
    // A unit of rows, or a statement of its own (a row, the keys' switch,
    // which InnoDB ignores): to the session with the least to do.
    const int worker = LeastBusyWorker();  // one is open: see Dispatch
    {
        const std::lock_guard lock(shared_->mutex);
        auto& entry = shared_->loading[sectionTable_];
        entry.first = -1;
        ++entry.second;
    }
    const bool opens = dumplayout::OpensUnit(kind);
    if (opens) unit_ = worker;
    Queue(worker, Encode(text), kind, !opens, sectionTable_, stop);
    return true;
}

bool TParallelRestore::PinTo(int worker, const QString& text, const TStatementClass& kind,
                             bool& stop, const QString& table) {
    pinned_ = worker;
    section_ = -1;
    Queue(worker, Encode(text), kind, true, table, stop);
    if (!stop) WaitUntil([this] { return AllIdle(); }, stop);
    return true;
}

int TParallelRestore::LeastBusyWorker() {
    {
        const std::lock_guard lock(shared_->mutex);
        for (std::size_t i = 0; i < workers_.size(); ++i) {
            if (workers_[i]->Idle()) return static_cast<int>(i);
        }
    }
    if (static_cast<int>(workers_.size()) < maxSessions_ && !openFailed_) {
        const int opened = OpenWorker();
        if (opened >= 0) return opened;
    }
    if (workers_.empty()) return -1;
    // The one with the least queued, past a session that builds a table's
    // keys (a statement of a second or more) where another can take it:
    // whatever queued behind the keys would wait, and the reader with it
    // once that queue is full.
    const std::lock_guard lock(shared_->mutex);
    int best = -1;
    for (std::size_t i = 0; i < workers_.size(); ++i) {
        const TWorker& w = *workers_[i];
        if (best >= 0) {
            const TWorker& b = *workers_[best];
            if ((w.building > 0) > (b.building > 0)) continue;
            if ((w.building > 0) == (b.building > 0) && w.queuedBytes >= b.queuedBytes) continue;
        }
        best = static_cast<int>(i);
    }
    return best;
}

bool TParallelRestore::Spreadable(const QString& table) {
    TMyConnection* session = script_.Connection();
    if (!session || !session->Connected()) return false;
    // The name as the script's bytes in a hexadecimal literal, so that
    // nothing in it can change the query; each lookup names its table
    // outright, as a literal with an introducer, which the server answers
    // without opening every table of the database (a CONVERT() of the same
    // bytes made it read them all: 3 ms a lookup among 4,600 tables, against
    // 0.1 ms). A name that is not UTF-8 is refused, which counts as no.
    const QString hex = QString::fromLatin1(Encode(table).toHex());
    const QString where = QStringLiteral(
        "%1_SCHEMA = DATABASE() AND %2 = _utf8mb4 X'%3' AND "
        "BINARY %2 = X'%3'");
    const auto lookup = [&](const char* prefix, const char* nameColumn) {
        return where.arg(QLatin1String(prefix), QLatin1String(nameColumn), hex);
    };
    try {
        TMyReader reader(session);
        reader.SetFetchAll(true);
        reader.SetSQL(
            QStringLiteral(
                "SELECT t.ENGINE, t.TABLE_TYPE, "
                "(SELECT COUNT(*) FROM information_schema.STATISTICS WHERE %2 AND INDEX_NAME = "
                "'PRIMARY'), "
                "(SELECT COUNT(*) FROM information_schema.STATISTICS WHERE %2 AND INDEX_TYPE = "
                "'FULLTEXT'), "
                "(SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE %3) "
                "FROM information_schema.TABLES t WHERE %1")
                .arg(lookup("t.TABLE", "t.TABLE_NAME"), lookup("TABLE", "TABLE_NAME"),
                     lookup("EVENT_OBJECT", "EVENT_OBJECT_TABLE")));
        reader.Open();
        const bool spreadable = !reader.Eof() && reader.AsString(0) == u"InnoDB" &&
                                reader.AsString(1) == u"BASE TABLE" && reader.AsString(2) != u"0" &&
                                reader.AsString(3) == u"0" && reader.AsString(4) == u"0";
        reader.Close();
        return spreadable;
    } catch (const Exception&) {
        return false;  // then the section loads whole on one session
    }
}

bool TParallelRestore::AllIdle() const {
    for (const auto& worker : workers_) {
        if (!worker->Idle()) return false;
    }
    return true;
}

int TParallelRestore::PickWorker(const QString& table) {
    {
        const std::lock_guard lock(shared_->mutex);
        // A table loading already keeps its sections in order on one session.
        if (const auto found = shared_->loading.constFind(table); found != shared_->loading.cend())
            return found->first;
    }
    return LeastBusyWorker();
}

int TParallelRestore::OpenWorker() {
    const TMyConnection* main = script_.Connection();
    if (!main) {
        openFailed_ = true;
        return -1;
    }
    auto session = std::make_unique<TMyConnection>();
    session->CopySettingsFrom(*main);
    // A script that never selects a database writes the one the script's
    // session was opened on.
    session->SetDatabase(main->Database());
    try {
        session->Connect();
    } catch (const Exception&) {
        // No more sessions (the server's connection limit, say): the ones
        // open go on, or the script's session loads the rows itself.
        openFailed_ = true;
        return -1;
    }
    workers_.push_back(std::make_unique<TWorker>(*shared_, std::move(session)));
    return static_cast<int>(workers_.size()) - 1;
}

void TParallelRestore::Queue(int worker, QByteArray bytes, const TStatementClass& kind,
                             bool endsSection, const QString& table, bool& stop, TRole role,
                             QByteArray otherwise) {
    TWorker& w = *workers_[worker];
    bool full = false;
    {
        const std::lock_guard lock(shared_->mutex);
        full = w.queuedBytes >= shared_->queueLimit;
    }
    // Once full, the queue drains to half before it takes more, so that the
    // reader wakes once in a while rather than for every statement.
    const qsizetype half = shared_->queueLimit / 2;
    if (full) WaitUntil([&w, half] { return w.queuedBytes <= half; }, stop);
    if (stop) return;
    const std::lock_guard lock(shared_->mutex);
    for (; w.settingsSeen < settings_.size(); ++w.settingsSeen) {
        const QByteArray& setting = settings_[w.settingsSeen];
        w.queuedBytes += setting.size();
        TWorker::TItem replayed;
        replayed.statement = setting;
        replayed.quiet = true;
        w.queue.push_back(std::move(replayed));
    }
    TWorker::TItem item;
    item.statement = std::move(bytes);
    item.kind = kind;
    item.endsSection = endsSection;
    item.definition = role == TRole::Definition;
    item.afterRows = role == TRole::AfterRows;
    item.otherwise = std::move(otherwise);
    item.table = table;
    item.place = script_.Place();
    item.joined = std::move(joined_);
    joined_.reset();
    w.queuedBytes += item.Size();
    w.queue.push_back(std::move(item));
    w.work.notify_one();
}

template <class Pred>
void TParallelRestore::WaitUntil(Pred done, bool& stop) {
    using Clock = std::chrono::steady_clock;
    auto lastIdle = Clock::now();
    std::unique_lock lock(shared_->mutex);
    for (;;) {
        if (!shared_->failures.empty()) {
            lock.unlock();
            ReportFailures(stop);
            if (stop) return;
            lock.lock();
            continue;
        }
        if (done()) return;
        shared_->progressed.wait_for(lock, kIdleInterval);
        if (Clock::now() - lastIdle >= kIdleInterval) {
            lock.unlock();
            if (idle_) idle_();
            lastIdle = Clock::now();
            lock.lock();
        }
    }
}

void TParallelRestore::ReportFailures(bool& stop) {
    for (;;) {
        std::optional<TShared::TFailure> failure;
        {
            const std::lock_guard lock(shared_->mutex);
            if (shared_->failures.empty()) return;
            failure.emplace(std::move(shared_->failures.front()));
            shared_->failures.pop_front();
            shared_->failureBytes -= failure->statement.size();
        }
        const QString text = TMyConnection::DecodeText(
            std::string_view(failure->statement.constData(),
                             static_cast<std::size_t>(failure->statement.size())),
            unicode_);
        // Reported where the statement stands, not where the reader is now.
        const rtl::TScopeGuard back(
            [this, reading = script_.Place()] { script_.SetPlace(reading); });
        script_.SetPlace(failure->place);
        script_.ReportFailure(text, failure->kind, failure->error, stop);
        if (stop) return;
    }
}

bool TParallelRestore::Overlaps(const QString& text, const QString& except) const {
    const std::lock_guard lock(shared_->mutex);
    if (shared_->loading.isEmpty()) return false;
    const QString lower = text.toLower();
    for (auto it = shared_->loading.cbegin(); it != shared_->loading.cend(); ++it) {
        if (it.key() != except && lower.contains(it.key())) return true;
    }
    return false;
}
